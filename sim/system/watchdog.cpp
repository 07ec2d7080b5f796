/*
 * Runs a watchdog on the board's clock. Requests on the node change a timer shared by the whole
 * process, and a detached thread, started with the first arming, sleeps until the deadline and
 * then ends the process as a reboot. The count of expiries lies in board storage, so it outlasts
 * that process. The reboot request on the misc node ends the process the same way.
 */
#include "sim/system/watchdog.h"

#include "sim/clock.h"
#include "sim/core/identity.h"
#include "sim/process.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace sim {
namespace {

constexpr uint32_t kFeed = 0xC0105700;
constexpr uint32_t kReadTime = 0x80105701;
constexpr uint32_t kStart = 0xC0105702;
constexpr uint32_t kStop = 0xC0105703;
constexpr uint32_t kMiscReboot = 0xc0044d05;
constexpr size_t kRecord = 16;

/// The timer of this life of the board; a reboot ends the process, and with it the timer.
struct Timer {
    std::atomic<bool> armed{false};
    std::atomic<uint64_t> period{0};
    // A point on the board's clock in milliseconds, not a remaining time.
    std::atomic<uint64_t> deadline{0};
    std::once_flag started;
};
Timer timer;

void watch(uint32_t* expiries)
{
    for (;;) {
        const uint64_t now = nowMs();
        if (!timer.armed) {
            sleepMs(1000);
            continue;
        }
        const uint64_t deadline = timer.deadline;
        // A feed does not wake this thread; it only moves the deadline, which is read again after
        // the sleep. Armed at 0 for 5000 and fed at 3000, the thread wakes at 5000, finds 8000 and
        // sleeps 3000 more.
        if (now < deadline) {
            sleepMs(static_cast<uint32_t>(deadline - now));
            continue;
        }
        // Counted first, because nothing after endProcess() would run.
        __atomic_add_fetch(expiries, 1, __ATOMIC_SEQ_CST);
        fprintf(stderr, "virtual board: the watchdog expired at %llu ms\n", static_cast<unsigned long long>(now));
        endProcess(Ending::Rebooted);
    }
}

void arm(uint64_t period, uint32_t* expiries)
{
    // Armed comes last, so that the thread does not meet a fresh start with an old deadline.
    timer.period = period;
    timer.deadline = nowMs() + period;
    timer.armed = true;
    // Later starts reuse the one thread, which keeps the counter it was first given.
    std::call_once(timer.started, [expiries] { std::thread{watch, expiries}.detach(); });
}

uint32_t wordOf(void* argument)
{
    uint32_t value = 0;
    memcpy(&value, argument, sizeof value);
    return value;
}

} // namespace

WatchdogTimer::WatchdogTimer(const Board& board)
{
    const std::span<uint8_t> words = board.storage("watchdog", 2 * sizeof(uint32_t));
    expiries_ = reinterpret_cast<uint32_t*>(words.data());
    time_ = expiries_ + 1;
    // The handlers capture the storage pointers, not `this`, so they do not need the WatchdogTimer
    // object.
    uint32_t* expiries = expiries_;
    uint32_t* time = time_;
    board.node(kWatchdogNode)
        .on(kStart, kRecord,
            [expiries](void* argument) {
                arm(wordOf(argument), expiries);
                return 0;
            })
        .on(kFeed, kRecord,
            [](void*) {
                // A feed does not start a stopped timer.
                if (timer.armed)
                    timer.deadline = nowMs() + timer.period;
                return 0;
            })
        .on(kStop, kRecord,
            [](void*) {
                timer.armed = false;
                return 0;
            })
        .on(kReadTime, kRecord, [time](void* argument) {
            memcpy(argument, time, sizeof *time);
            return 0;
        });
}

void fitRebootRequest(const Board& board)
{
    board.node(kMiscNode).on(kMiscReboot, 0, [](void*) -> int {
        // A nonzero answer from the running board makes the request fail with -EIO, and the
        // process goes on.
        if (const Board* running = Board::current(); running && running->noteSystemCall("reboot") != 0)
            return -EIO;
        endProcess(Ending::Rebooted);
    });
}

} // namespace sim
