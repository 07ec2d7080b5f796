// The serial-port objects of the rows whose boards carry ports: the library keeps every port object that it makes, so
// a row makes its ports once, and each input takes one of them round.
#pragma once

#include "fuzz/answered.h"
#include "sim/clock.h"

#include <kel/comm_port.h>

#include <initializer_list>
#include <vector>

namespace fuzz {

/// The objects of the ports of these numbers that the map has.
inline std::vector<CommPort*> makePorts(std::initializer_list<uint32_t> numbers)
{
    std::vector<CommPort*> made;
    for (const uint32_t number : numbers) {
        const CommPortDesc desc{.port = number};
        if (CommPort* port = nullptr; createCommPort(&desc, &port) == 0 && port)
            made.push_back(port);
    }
    return made;
}

/// One of the ports: settings and a write that the peer answers, reads, and at times its release. `answerMs` gives
/// a peer that takes the write at a poll of its own the time to answer.
inline void usePort(const std::vector<CommPort*>& ports, uint32_t answerMs = 0)
{
    if (ports.empty())
        return;
    CommPort* port = ports[value() % ports.size()];
    CommCaps caps{};
    if (port->getCaps)
        port->getCaps(port, &caps);
    if (!port->open || port->open(port) != 0)
        return;
    // Any settings: the port refuses what the line cannot take.
    const std::vector<uint8_t> settings = bytes(3);
    ComAttribute attribute{
        .baudRate = value(), .dataBits = settings[0], .parity = settings[1], .stopBits = settings[2], .reserved = 0};
    if (port->setAttribute)
        port->setAttribute(port, &attribute);
    if (port->setComType)
        port->setComType(port, value() % 2);
    const std::vector<uint8_t> sent = bytes(value() % 512);
    if (port->write)
        port->write(port, sent.data(), static_cast<int>(sent.size()));
    if (answerMs > 0)
        sim::sleepMs(answerMs);
    std::vector<uint8_t> room(kRoom);
    if (port->read)
        port->read(port, room.data(), static_cast<int>(value() % 256));
    if (port->readWithTimeOut)
        port->readWithTimeOut(port, room.data(), static_cast<int>(value() % 256), 0, 20);
    if (port->purge)
        port->purge(port, value() % 4);
    if (port->close)
        port->close(port);
    if (value() % 4 == 0 && port->release)
        port->release(port);
}

} // namespace fuzz
