// The memory map that a process reads of itself. The real one varies from run to run, so a test gives its own.
#pragma once

#include "sim/board.h"

#include <string>

namespace sim {

/// From now on this process's /proc/PID/maps reads `text`; the entry's other files stay the real ones.
void giveMemoryMap(const Board& board, const std::string& text);

} // namespace sim
