#pragma once

#include "sim/board.h"

namespace sim {

/// The serial ports of the ready-made boards: a map with an RS-232 console port 0 and an RS-485 PTZ port 1, and
/// their lines /dev/ttyS0 and /dev/ttyS1, and the boot-info node through which the shell hands the console over. The
/// misc node takes the transceivers' direction and mode requests.
void fitSerialPorts(const Board& board);

/// One entry of the serial-port map, for a test to put together a map of its own.
struct MapPort {
    uint32_t port;
    uint32_t function = 0;
    uint32_t busType = 0;
    bool rs485 = false;
    uint32_t statusLine = 0xFFFF;
    uint8_t has485Status = 0;
    uint8_t commType = 0;
    int ttyIndex = -1; ///< -1 for none.
    uint8_t usbResettable = 0;
    uint8_t usbRs485 = 0;
};
/// The 692 bytes of a map with these ports, and the end mark after them when there is room.
Record serialMap(const std::vector<MapPort>& ports);
/// Gives the board that map.
void setSerialMap(const Board& board, const std::vector<MapPort>& ports);

} // namespace sim
