// Boards for a network speed dome's peripherals: the misc node's heater line, whose every switch is kept with its time,
// and a dome whose head hangs off the slave chip of a two-chip device.
#pragma once

#include "sim/board.h"

#include <vector>

namespace sim {

/// The misc node's request that switches a board line: {u32 line, u32 on}.
inline constexpr uint32_t kLineSwitchRequest = 0xc0044d49;
/// The line of the window heater.
inline constexpr uint32_t kHeaterLine = 23;
/// The hardware's sub-category of a network speed dome.
inline constexpr uint16_t kNetworkDome = 4;

/// One switch of a line, as the misc node got it.
struct LineSwitch {
    uint64_t atMs; ///< On the board's clock.
    uint32_t line;
    uint32_t on;

    bool operator==(const LineSwitch&) const = default;
};

/// The misc node of the board takes the line switches, and keeps each.
void fitLineSwitches(const Board& board);
/// The misc node refuses them.
void refuseLineSwitches(const Board& board);
/// The switches that the misc node took, in order, from every process of the board.
std::vector<LineSwitch> lineSwitches(const Board& board);

/// A network speed dome on one chip: the ready-made speed dome with the sub-category of a network dome and its lines.
Board networkDome();
/// Two chips: channel 0 a camera on the master, channel 1 a network speed dome on the slave, which runs the dome's
/// PTZ-control process (`board.chip(1).part<PtzController>()`). With `domeOnSlave` false the slave is a camera too.
Board twoChipDome(bool domeOnSlave = true);

} // namespace sim
