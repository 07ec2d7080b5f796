#include "sim/timekeeper.h"

#include "sim/clock.h"
#include "sim/intercept.h"
#include "sim/process.h"
#include "sim/sandbox.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int64_t kShortestPause = 20'000;
constexpr int64_t kLongestPause = 2 * kMillisecond;

/// Visits the numbered entries of a folder until the visitor gives false.
template <class Visitor>
bool forAllNumbers(const char* folder, Visitor visit)
{
    DIR* entries = opendir(folder);
    if (!entries)
        return false;
    bool all = true;
    while (const dirent* entry = all ? readdir(entries) : nullptr) {
        if (const int number = atoi(entry->d_name))
            all = visit(number);
    }
    closedir(entries);
    return all;
}

/// Folds a waiting thread's identity and its count of waits into the fingerprint. False when it is not waiting.
bool addWaitingThread(const char* tasks, int thread, uint64_t& fingerprint)
{
    char text[4096];
    snprintf(text, sizeof text, "%s/%d/status", tasks, thread);
    const int fd = SIM_REAL(open, "open64")(text, O_RDONLY);
    const ssize_t length = SIM_REAL(read, "read")(fd, text, sizeof text - 1);
    close(fd);
    text[std::max<ssize_t>(length, 0)] = '\0';

    constexpr char kState[] = "\nState:\t";
    constexpr char kWaits[] = "\nvoluntary_ctxt_switches:";
    const char* state = strstr(text, kState);
    const char* waits = strstr(text, kWaits);
    if (!state || !waits || !strchr("SZTt", state[strlen(kState)]))
        return false;
    fingerprint = (fingerprint * 31 + thread) * 1'000'003 + strtoul(waits + strlen(kWaits), nullptr, 10);
    return true;
}

/// A fingerprint of all threads; nothing when one of them can run.
std::optional<uint64_t> waitingThreads()
{
    uint64_t fingerprint = 0;
    const bool allWait = forAllNumbers(kRealProc, [&](int process) {
        char tasks[64];
        snprintf(tasks, sizeof tasks, "%s/%d/task", kRealProc, process);
        return process == 1 ||
               forAllNumbers(tasks, [&](int thread) { return addWaitingThread(tasks, thread, fingerprint); });
    });
    return allWait ? std::optional{fingerprint} : std::nullopt;
}

/// The threads are read one by one, and one may wake another meanwhile. Two equal passes prove that none did.
bool everyThreadWaits()
{
    const auto first = waitingThreads();
    return first && first == waitingThreads();
}

std::optional<int64_t> nextDeadline()
{
    std::optional<int64_t> next;
    for (const auto& sleeper : clockState().sleepers) {
        if (sleeper.thread != 0)
            next = std::min<int64_t>(next.value_or(INT64_MAX), sleeper.deadline);
    }
    return next;
}

/// Moves the clock by at most `limit`. True when that woke a thread.
bool advance(int64_t limit)
{
    ClockState& clock = clockState();
    if (!nextDeadline() || !everyThreadWaits())
        return false;
    const int64_t now = clock.now += std::clamp<int64_t>(nextDeadline().value_or(0) - clock.now, 0, limit);

    // One thread at a time: the others' entries change as soon as it runs.
    for (auto& sleeper : clock.sleepers) {
        if (sleeper.thread != 0 && sleeper.deadline <= now) {
            syscall(SYS_tkill, sleeper.thread.exchange(0), kWakeSignal);
            return true;
        }
    }
    return false;
}

/// Waits on the machine's clock, or until a thread sets a new deadline. True in the second case.
bool rest(int64_t pause)
{
    sem_t* newSleeper = &clockState().newSleeper;
    timespec now{};
    SIM_REAL(clock_gettime, "clock_gettime")(CLOCK_MONOTONIC, &now);
    const timespec end = toTimespec(toNanoseconds(now) + pause);
    const bool woken = SIM_REAL(sem_clockwait, "sem_clockwait")(newSleeper, CLOCK_MONOTONIC, &end) == 0;
    while (sem_trywait(newSleeper) == 0) {
    }
    return woken;
}

int exitCodeOf(int status)
{
    if (WIFSIGNALED(status)) {
        fprintf(stderr, "virtual board: the program died: %s\n", strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    if (endingOf(status) != Ending::Rebooted)
        return WEXITSTATUS(status);
    // A user's program may reboot the board. A test that means to does so inside Board::run().
    fprintf(stderr, "virtual board: rebooting\n");
    return runsInRealTime() ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int keepTimeUntilEndOf(pid_t program)
{
    int64_t pause = kShortestPause;
    while (true) {
        // The first process also inherits the orphans.
        int status = 0;
        for (pid_t ended; (ended = waitpid(-1, &status, WNOHANG)) > 0;) {
            if (ended == program)
                return exitCodeOf(status);
        }

        const bool woken = rest(pause);
        const int64_t limit = clockState().paceHolders == 0 ? INT64_MAX : woken ? 0 : pause;
        const bool advanced = advance(limit);
        pause = woken || advanced ? kShortestPause : std::min(2 * pause, kLongestPause);
    }
}

} // namespace sim
