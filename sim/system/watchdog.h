// The board's watchdog. Started, it reboots the board when no feed comes within its period (in milliseconds of the
// board's clock); a feed of any type starts the period again, a stop disarms it. Its requests are those of
// `board.node(kWatchdogNode)`, 16 bytes each.
#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kWatchdogNode[] = "/dev/kemWdt";

class WatchdogTimer {
public:
    explicit WatchdogTimer(const Board& board);

    /// How often it has rebooted the board, over all lives of the board.
    uint32_t expiries() const { return *expiries_; }
    /// What the read-time request answers.
    void setTime(uint32_t value) const { *time_ = value; }

private:
    uint32_t* expiries_;
    uint32_t* time_;
};

/// Makes the misc node's reboot request reboot the board.
void fitRebootRequest(const Board& board);

} // namespace sim
