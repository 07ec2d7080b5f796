// libc's clocks and timed waits, on the board's clock.
#include "sim/clock.h"

#include "sim/intercept.h"
#include "sim/sandbox.h"
#include "sim/shared.h"
#include "sim/timekeeper.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __i386__
#include <asm/ldt.h>
#endif
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#else
#define VALGRIND_HG_SEM_WAIT_POST(semaphore) static_cast<void>(semaphore)
#endif

namespace sim {
namespace {

constexpr int64_t kUptimeAtStart = 100 * kSecond;
constexpr int64_t kMicrosecond = 1000;
constexpr uint32_t kRealSettleMs = 50;

constinit ClockState* state = nullptr;

bool isVirtual()
{
    return state && !state->realTime;
}

int64_t offsetOf(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE ? state->timeOfDayOffset : 0;
}

// The emulator does not align a handler's stack as the sanitizer expects.
[[gnu::no_sanitize_address]] void onWakeSignal(int /*signal*/)
{
#ifdef __i386__
    // qemu-i386 keeps one descriptor table for all threads, and reloads the thread pointer from it when a handler
    // returns. Put this thread's back. No other thread runs now.
    uint16_t selector = 0;
    asm("mov %%gs, %0" : "=r"(selector));
    user_desc own{.entry_number = selector / 8U,
                  .base_addr = reinterpret_cast<uintptr_t>(__builtin_thread_pointer()),
                  .limit = 0xfffff,
                  .seg_32bit = 1,
                  .limit_in_pages = 1,
                  .useable = 1};
    syscall(SYS_set_thread_area, &own);
#endif
}

/// Tells the timekeeper when this thread wants to be woken.
class Alarm {
public:
    explicit Alarm(int64_t deadline) : thread_{gettid()}
    {
        if (take(deadline))
            return;
        // A process that ended while its threads waited, as a fuzz target's child does, leaves their entries until
        // their deadlines come; on a clock that hardly moves they would fill the table.
        for (auto& entry : state->sleepers) {
            if (pid_t holder = entry.thread; holder != 0 && syscall(SYS_tkill, holder, 0) != 0 && errno == ESRCH)
                entry.thread.compare_exchange_strong(holder, 0);
        }
        if (!take(deadline))
            fatal("too many threads are waiting");
    }
    ~Alarm() { entry_->thread.compare_exchange_strong(thread_, 0); }
    Alarm(const Alarm&) = delete;

private:
    bool take(int64_t deadline)
    {
        for (auto& entry : state->sleepers) {
            if (pid_t free = 0; entry.thread.compare_exchange_strong(free, thread_)) {
                entry.deadline = deadline;
                entry_ = &entry;
                sem_post(&state->newSleeper);
                return true;
            }
        }
        return false;
    }

    pid_t thread_;
    ClockState::Sleeper* entry_ = nullptr;
};

/// Runs a call that blocks without limit, until the deadline interrupts it. False in that case.
template <class Call>
bool blockUntil(int64_t deadline, int& result, Call call)
{
    if (state->now >= deadline)
        return false;
    const Alarm alarm{deadline};
    result = call();
    return result >= 0 || errno != EINTR || state->now < deadline;
}

int sleepUntil(int64_t deadline, timespec* left)
{
    int result = 0;
    if (!blockUntil(deadline, result, pause))
        return 0;
    if (left)
        *left = toTimespec(std::max<int64_t>(deadline - state->now, 0));
    return result;
}

} // namespace

void startClock()
{
    timespec today{};
    clock_gettime(CLOCK_REALTIME, &today);
    // Not restarting, so that the signal ends the call it interrupts.
    struct sigaction wake {};
    wake.sa_handler = onWakeSignal;
    sigaction(kWakeSignal, &wake, nullptr);

    state = &*Shared<ClockState>{};
    state->now = kUptimeAtStart;
    state->timeOfDayOffset = today.tv_sec * kSecond - kUptimeAtStart;
    sem_init(&state->newSleeper, 1, 0);
}

ClockState& clockState()
{
    return *state;
}

uint64_t nowMs()
{
    timespec now = toTimespec(state->now);
    if (!isVirtual())
        clock_gettime(CLOCK_MONOTONIC, &now);
    return toNanoseconds(now) / kMillisecond;
}

void sleepMs(uint32_t milliseconds)
{
    timespec time = toTimespec(milliseconds * kMillisecond);
    TEMP_FAILURE_RETRY(nanosleep(&time, &time));
}

void settle()
{
    if (!isVirtual())
        return sleepMs(kRealSettleMs);
    // The timekeeper wakes a thread only when all others wait, even one whose deadline has passed.
    const Alarm alarm{state->now + 1};
    pause();
}

bool waitUntil(const std::function<bool()>& condition, uint32_t milliseconds)
{
    const Stopwatch watch;
    while (!condition()) {
        if (watch.elapsedMs() >= milliseconds)
            return false;
        sleepMs(1);
    }
    return true;
}

void useRealTime()
{
    state->realTime = true;
}

bool runsInRealTime()
{
    return !isVirtual();
}

MachinePace::MachinePace()
{
    ++state->paceHolders;
}

MachinePace::~MachinePace()
{
    --state->paceHolders;
}

} // namespace sim

using namespace sim;

int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    if (!isVirtual() || clock < 0 || clock == CLOCK_PROCESS_CPUTIME_ID || clock == CLOCK_THREAD_CPUTIME_ID)
        return SIM_REAL(clock_gettime, "clock_gettime")(clock, now);
    // Reading the clock takes a moment, or a loop that polls it would never end.
    *now = toTimespec((state->now += 100) + offsetOf(clock));
    return 0;
}

int gettimeofday(timeval* now, void* /*zone*/) noexcept
{
    timespec exact{};
    clock_gettime(CLOCK_REALTIME, &exact);
    *now = {exact.tv_sec, static_cast<suseconds_t>(exact.tv_nsec / kMicrosecond)};
    return 0;
}

time_t time(time_t* now) noexcept
{
    timespec exact{};
    clock_gettime(CLOCK_REALTIME, &exact);
    return now ? *now = exact.tv_sec : exact.tv_sec;
}

int nanosleep(const timespec* time, timespec* left)
{
    if (!isVirtual())
        return SIM_REAL(nanosleep, "nanosleep")(time, left);
    return sleepUntil(state->now + toNanoseconds(*time), left);
}

int usleep(useconds_t microseconds)
{
    const timespec time = toTimespec(microseconds * kMicrosecond);
    return nanosleep(&time, nullptr);
}

unsigned sleep(unsigned seconds)
{
    timespec time = toTimespec(seconds * kSecond);
    return nanosleep(&time, &time) == 0 ? 0 : time.tv_sec;
}

// Helgrind sees a semaphore taken only by sem_wait(): the library's locks that are taken by a try or a timed wait would
// show it races that are none.
int sem_trywait(sem_t* semaphore) noexcept
{
    const int result = SIM_REAL(sem_trywait, "sem_trywait")(semaphore);
    if (result == 0)
        VALGRIND_HG_SEM_WAIT_POST(semaphore);
    return result;
}

int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* deadline)
{
    if (!isVirtual()) {
        const int result = SIM_REAL(sem_clockwait, "sem_clockwait")(semaphore, clock, deadline);
        if (result == 0)
            VALGRIND_HG_SEM_WAIT_POST(semaphore);
        return result;
    }
    if (sem_trywait(semaphore) == 0)
        return 0;
    if (deadline->tv_nsec < 0 || deadline->tv_nsec >= kSecond)
        return withErrno(-EINVAL);
    int result = 0;
    const bool inTime =
        blockUntil(toNanoseconds(*deadline) - offsetOf(clock), result, [=] { return sem_wait(semaphore); });
    return inTime ? result : withErrno(-ETIMEDOUT);
}

int sem_timedwait(sem_t* semaphore, const timespec* deadline)
{
    return sem_clockwait(semaphore, CLOCK_REALTIME, deadline);
}

int poll(pollfd* files, nfds_t count, int timeout)
{
    const auto real = SIM_REAL(poll, "poll");
    if (!isVirtual() || timeout <= 0)
        return real(files, count, timeout);
    int result = 0;
    const bool inTime = blockUntil(state->now + timeout * kMillisecond, result, [=] { return real(files, count, -1); });
    return inTime ? result : real(files, count, 0);
}

extern "C" int __poll_chk(pollfd* files, nfds_t count, int timeout, size_t /*room*/)
{
    return poll(files, count, timeout);
}

int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* timeout)
{
    const auto real = SIM_REAL(select, "select");
    if (!isVirtual() || !timeout)
        return real(count, readable, writable, failed, timeout);
    const int64_t deadline = state->now + timeout->tv_sec * kSecond + timeout->tv_usec * kMicrosecond;
    int result = 0;
    const bool inTime = blockUntil(deadline, result, [=] { return real(count, readable, writable, failed, nullptr); });

    // Linux leaves the time that remains in the caller's record.
    const timespec left = toTimespec(std::max<int64_t>(deadline - state->now, 0));
    *timeout = {left.tv_sec, static_cast<suseconds_t>(left.tv_nsec / kMicrosecond)};
    return inTime ? result : real(count, readable, writable, failed, timeout);
}
