// What the ready-made boards are put together from, for the boards of each area that build on them.
#pragma once

#include "sim/board.h"

namespace sim {

/// The SoC types of a board's master and slave chips.
inline constexpr uint8_t kMasterSoc = 40;
inline constexpr uint8_t kSlaveSoc = 41;

/// What every chip of every product has: its identity with one video channel, the misc node, the video
/// configuration, power control, memory, clock, flash, serial ports and watchdog.
Board chipOf(std::string_view product, uint8_t category, uint8_t soc);

} // namespace sim
