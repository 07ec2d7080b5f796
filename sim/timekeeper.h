// The inside of the board's clock: what the waiting threads and the process that moves the clock share.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <semaphore.h>
#include <sys/types.h>

namespace sim {

/// Interrupts a thread whose deadline has come. Programs that the board starts ignore it by default.
inline constexpr int kWakeSignal = SIGURG;

struct ClockState {
    struct Sleeper {
        std::atomic<pid_t> thread; // 0 when the entry is free.
        alignas(8) std::atomic<int64_t> deadline;
    };

    alignas(8) std::atomic<int64_t> now; // Nanoseconds on the monotonic clock.
    int64_t timeOfDayOffset;
    std::atomic<bool> realTime;
    std::atomic<int> paceHolders;
    sem_t newSleeper;
    Sleeper sleepers[512];
};

void startClock();
ClockState& clockState();

/// The work of the sandbox's first process: moves the clock, and gives the program's exit code when it has ended.
int keepTimeUntilEndOf(pid_t program);

} // namespace sim
