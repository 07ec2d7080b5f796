// The board's clock. It stands still while any thread of any process in the sandbox can run, and jumps to the next
// deadline when all are waiting. So a wait of minutes takes no time, and a short time-out never loses a race against a
// busy machine. A thread that spins without waiting stops the clock.
//
// The clock governs clock_gettime(), gettimeofday(), time(), the sleeps, the timed semaphore waits, poll() and
// select(). Timed waits on a condition variable or a future do not follow it: use Signal or waitUntil().
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace sim {

inline constexpr int64_t kMillisecond = 1'000'000;
inline constexpr int64_t kSecond = 1000 * kMillisecond;

uint64_t nowMs();
void sleepMs(uint32_t milliseconds);
/// Returns when everything else has done what it can do without time passing.
void settle();
/// Tests the condition every millisecond. False when it has not come true in time.
bool waitUntil(const std::function<bool()>& condition, uint32_t milliseconds = 10'000);

/// Gives the clock up for the machine's, for good. For benchmarks and for users' programs; call it before a board
/// starts.
void useRealTime();
bool runsInRealTime();

/// While one exists the clock moves no faster than the machine's: for a program of the system that sleeps by that.
class MachinePace {
public:
    MachinePace();
    ~MachinePace();
    MachinePace(const MachinePace&) = delete;
};

class Stopwatch {
public:
    uint64_t elapsedMs() const { return nowMs() - start_; }

private:
    uint64_t start_ = nowMs();
};

constexpr int64_t toNanoseconds(const timespec& time)
{
    return time.tv_sec * kSecond + time.tv_nsec;
}

constexpr timespec toTimespec(int64_t nanoseconds)
{
    return {static_cast<time_t>(nanoseconds / kSecond), static_cast<long>(nanoseconds % kSecond)};
}

} // namespace sim
