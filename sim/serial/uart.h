#pragma once

#include "sim/board.h"

#include <array>

namespace sim {

/// A UART of the driver, /dev/kemUart<index>: keeps its 8-byte attribute record, takes writes and serves input that
/// the test gives. Its Node stays scriptable: refuse a request to make it fail.
class Uart {
public:
    Uart(const Board& board, uint32_t index);

    void send(ByteView bytes);
    /// What the library wrote, one entry per write.
    const Journal& wire() const { return wire_; }
    Bytes attributes() const;
    Node& node() const { return node_; }

private:
    Node& node_;
    Shared<std::array<uint8_t, 8>> attributes_;
    std::mutex mutex_;
    Bytes input_;
    Journal wire_;
};

Uart& fitUart(const Board& board, uint32_t index);

} // namespace sim
