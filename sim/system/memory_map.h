// The memory map that a process reads of itself. The real one varies from run to run, so a test gives its own.
#pragma once

#include "sim/board.h"

#include <string>

namespace sim {

/// From now on this process's /proc/PID/maps reads `text`, when opened with fopen(), as the library does; the entry's
/// other files stay the real ones.
void giveMemoryMap(const Board& board, const std::string& text);

/// qemu-user answers a process's own /proc/PID/maps itself, before the board's file is reached, so a map that the board
/// gives stands beside it: the path to open in place of `path`, kept in `given`.
const char* givenMemoryMap(const char* path, std::string& given);

} // namespace sim
