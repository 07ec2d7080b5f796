#pragma once

#include "sim/board.h"

namespace sim {

/// The one-time-programmable memory's user controller, behind /dev/mem: `board.attach<Otp>("/dev/mem", board)`.
///
/// The library reaches a register by mapping its page for one access, so the controller acts on each opening of the
/// node: an operation whose start word was written the time before is carried out then. The two user words and their
/// locks last over a reboot, as fuses do.
class Otp : public Device {
public:
    static constexpr uint32_t kWorkMode = 0x040a0000;
    static constexpr uint32_t kOpStart = 0x040a0004;
    static constexpr uint32_t kWordIndex = 0x040a0038;
    static constexpr uint32_t kWriteData = 0x040a003c;
    static constexpr uint32_t kReadData = 0x040a0040;
    static constexpr uint32_t kLockStatus = 0x040a0048;
    static constexpr uint32_t kStatus = 0x040a004c;

    explicit Otp(const Board& board);

    /// The word as burned, and whether it is locked.
    uint32_t word(int index) const;
    bool locked(int index) const;
    void burn(int index, uint32_t value) const;
    /// Operations carried out, by work mode.
    int operations(int mode) const;
    /// From the first operation of the work mode on, the controller carries operations out but stays busy; -1 mends it.
    void hangFrom(int mode) const;

    int open(int fd, int flags) override;

private:
    void answerFromInput(int fd) const;

    struct State;
    Board board_;
    State* state_;
};

} // namespace sim
