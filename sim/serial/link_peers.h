// The far ends of the library's own serial links: the lens micro-controller and the slave board of a two-board camera.
// Each answers inside the library's write, as the real peer does well within the library's wait.
#pragma once

#include "sim/serial/serial_line.h"

#include <map>
#include <mutex>

namespace sim {

/// The lens micro-controller. It answers a request whose command code has a script with a frame of that code and the
/// request's sequence; other requests go unanswered.
class LensMcu {
public:
    LensMcu(const Board& board, const std::string& tty);

    /// The controller's frame: AA 10, sequence, length + 2, code, payload, sum, 55.
    static Bytes frame(uint8_t sequence, uint8_t code, ByteView payload);

    LensMcu& answer(uint8_t code, Bytes payload);
    /// What the controller sends on its own, or any bytes at all.
    void send(ByteView bytes) { line_.send(bytes); }
    SerialLine& line() const { return line_; }

private:
    SerialLine& line_;
    std::mutex mutex_;
    std::map<uint8_t, Bytes> answers_;
};

/// The slave board as the master sees it: it acknowledges writes that want it, answers a read of the network
/// addresses with its own, and can fall silent.
class SecondBoard {
public:
    SecondBoard(const Board& board, const std::string& tty);

    /// The 12 bytes of its read reply; 12 by default, any count for a faulty board.
    SecondBoard& addresses(Bytes reply);
    SecondBoard& silent(bool silent);
    SerialLine& line() const { return line_; }

private:
    SerialLine& line_;
    std::mutex mutex_;
    Bytes addresses_ = Bytes(12);
    bool silent_ = false;
};

} // namespace sim
