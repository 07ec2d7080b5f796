/*
 * Builds the driver's serial-port map as a block of 692 bytes and registers it as the answer to
 * the map request on the misc node. fitSerialPorts() is the ready-made setup: it passes two ports
 * to setSerialMap(), which gets the bytes from serialMap(), then accepts the transceiver requests
 * and fits the two tty lines. A test with other ports can call setSerialMap() itself.
 */
#include "sim/serial/serial_ports.h"

#include "sim/core/identity.h"
#include "sim/serial/serial_line.h"

namespace sim {
namespace {

constexpr uint32_t kMapRequest = 0xc0044d08;
constexpr uint32_t kSetTransceiverDirection = 0xc0044d04;
constexpr uint32_t kSetTransceiverMode = 0xc0044d20;
constexpr size_t kTransceiverRecordSize = 8;

/// Ten entries and bytes of the driver's own after them.
constexpr size_t kMapSize = 692;
constexpr size_t kMapEntries = 10;
/// The port number that ends the map.
constexpr uint32_t kEndMark = 10;
constexpr uint32_t kFullDuplex = 0xFFFF;
constexpr uint32_t kHalfDuplex = 1;

namespace entry {
constexpr size_t kSize = 60;
constexpr size_t kDuplex = 16;
constexpr size_t kFunction = 20;
constexpr size_t kPort = 24;
constexpr size_t kBusType = 28;
constexpr size_t kStatusLine = 32;
constexpr size_t kHas485Status = 41;
constexpr size_t kCommType = 48;
constexpr size_t kTtyIndex = 49;
constexpr size_t kTtyIndexValid = 50;
constexpr size_t kUsbResettable = 51;
constexpr size_t kUsbRs485 = 52;
} // namespace entry

} // namespace

Record serialMap(const std::vector<MapPort>& ports)
{
    Record map{kMapSize};
    for (size_t index = 0; index < ports.size(); ++index) {
        const MapPort& port = ports[index];
        // Entries lie back to back, 60 bytes each: the port number of entry 1 is at 60 + 24 = 84.
        const size_t at = index * entry::kSize;
        map.u32(at + entry::kDuplex, port.rs485 ? kHalfDuplex : kFullDuplex)
            .u32(at + entry::kFunction, port.function)
            .u32(at + entry::kPort, port.port)
            .u32(at + entry::kBusType, port.busType)
            .u32(at + entry::kStatusLine, port.statusLine)
            .u8(at + entry::kHas485Status, port.has485Status)
            .u8(at + entry::kCommType, port.commType)
            .u8(at + entry::kUsbResettable, port.usbResettable)
            .u8(at + entry::kUsbRs485, port.usbRs485);
        // Index 0 is a usable tty, so the valid byte, not the index, tells whether there is one.
        // For -1 neither byte is written.
        if (port.ttyIndex >= 0)
            map.u8(at + entry::kTtyIndex, port.ttyIndex).u8(at + entry::kTtyIndexValid, 1);
    }
    // Two ports put the mark at 2 * 60 + 24 = 144, the port field of the first free entry. Ten
    // ports fill the map, and no mark is written.
    if (ports.size() < kMapEntries)
        map.u32(ports.size() * entry::kSize + entry::kPort, kEndMark);
    return map;
}

void setSerialMap(const Board& board, const std::vector<MapPort>& ports)
{
    board.node(kMiscNode).answer(kMapRequest, serialMap(ports));
}

void fitSerialPorts(const Board& board)
{
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}});
    // The transceivers' direction and mode.
    board.node(kMiscNode)
        .accept(kSetTransceiverDirection, kTransceiverRecordSize)
        .accept(kSetTransceiverMode, kTransceiverRecordSize);
    board.writeFile("/proc/BootInfo/bootpara", "");
    fitSerialLine(board, "/dev/ttyS0");
    fitSerialLine(board, "/dev/ttyS1");
}

} // namespace sim
