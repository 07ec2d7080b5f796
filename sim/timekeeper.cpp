#include "sim/timekeeper.h"

#include "sim/clock.h"
#include "sim/intercept.h"
#include "sim/process.h"
#include "sim/sandbox.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sim {
namespace {

constexpr int64_t kShortestPause = 20'000;
constexpr int64_t kLongestPause = 2 * kMillisecond;
/// Room for the whole text of a thread's status.
constexpr size_t kProcTextSize = 4096;

/// Visits the numbered entries of a folder.
template <class Visitor>
void forAllNumbers(const char* folder, Visitor visit)
{
    DIR* entries = opendir(folder);
    if (!entries)
        return;
    while (const dirent* entry = readdir(entries)) {
        if (const int number = atoi(entry->d_name))
            visit(number);
    }
    closedir(entries);
}

/// A file of the sandbox's procfs, kept open: each read from the start gives its text as it is now.
class ProcFile {
public:
    ProcFile() = default;
    ProcFile(ProcFile&& other) noexcept : fd_{std::exchange(other.fd_, -1)} {}
    ProcFile& operator=(ProcFile&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~ProcFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    /// False when the thread or process behind it has gone.
    bool open(const char* path)
    {
        fd_ = SIM_REAL(open, "open64")(path, O_RDONLY | O_CLOEXEC);
        require(fd_ >= 0 || errno == ENOENT || errno == ESRCH, std::string{"watch "} + path);
        return fd_ >= 0;
    }

    /// The whole text, or null when the thread or process has ended.
    const char* read(std::span<char> into) const
    {
        const ssize_t length = pread(fd_, into.data(), into.size() - 1, 0);
        if (length < 0)
            return nullptr;
        into[length] = '\0';
        return into.data();
    }

private:
    int fd_ = -1;
};

/// Every thread of the sandbox but the timekeeper's. Reading a thread's status is what a check costs, so the list and
/// the open files are kept from one check to the next, for as long as no thread or process has been made.
class Threads {
public:
    Threads()
    {
        // One open file for each thread; the timekeeper's limit does not bind the program.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        require(newest_.open((std::string{kRealProc} + "/loadavg").c_str()), "watch the newest thread");
    }

    /// True when every thread waits, and none woke up since the last call that gave true.
    bool allWait()
    {
        if (!complete())
            relist();
        // The threads are read one by one, and one may wake another meanwhile. Two passes that find each thread with
        // the same count of waits prove that none did, and that at the moment between them all waited. A thread made
        // since the listing would be missed, so the list must still be complete at that moment.
        if (!readAll(Pass::First) || !complete())
            return false;
        if (!confirmed_) {
            confirmed_ = listedAgain();
            if (!confirmed_) {
                listedUpTo_ = kUnknown;
                return false;
            }
        }
        return readAll(Pass::Second);
    }

private:
    struct Watched {
        pid_t thread;
        ProcFile status;
        unsigned long waits = 0;
    };
    enum class Pass { First, Second };

    /// The last process or thread number given out in the sandbox's PID namespace.
    long newestNumber()
    {
        const char* text = newest_.read(text_);
        const char* last = text ? strrchr(text, ' ') : nullptr;
        return last ? strtol(last, nullptr, 10) : kUnknown;
    }

    bool complete() { return listedUpTo_ != kUnknown && newestNumber() == listedUpTo_; }

    /// Visits every thread of the sandbox but the timekeeper's.
    template <class Visitor>
    static void forAllThreads(Visitor visit)
    {
        forAllNumbers(kRealProc, [&](int process) {
            if (process == kTimekeeper)
                return;
            char tasks[kPathSize];
            snprintf(tasks, sizeof tasks, "%s/%d/task", kRealProc, process);
            forAllNumbers(tasks, [&](int thread) { visit(process, thread); });
        });
    }

    void relist()
    {
        // Read first: a thread made during the listing changes it, and so is found next time.
        listedUpTo_ = newestNumber();
        confirmed_ = false;
        threads_.clear();
        forAllThreads([&](int process, int thread) {
            char path[kPathSize];
            snprintf(path, sizeof path, "%s/%d/task/%d/status", kRealProc, process, thread);
            Watched& watched = threads_.emplace_back(Watched{thread, {}});
            if (!watched.status.open(path))
                listedUpTo_ = kUnknown;
        });
    }

    /// A thread's number is given out before the thread shows in its process's folder, and meanwhile its maker runs.
    /// So a listing made then misses the thread although the newest number is its own. Once a pass has found every
    /// listed thread waiting, every such maker has finished, and a second listing that finds the same threads proves
    /// the first complete.
    bool listedAgain() const
    {
        std::vector<pid_t> listed;
        for (const Watched& watched : threads_)
            listed.push_back(watched.thread);
        std::vector<pid_t> found;
        forAllThreads([&](int, int thread) { found.push_back(thread); });
        std::ranges::sort(listed);
        std::ranges::sort(found);
        return found == listed;
    }

    /// Notes each thread's count of waits in the first pass, and compares it in the second. False as soon as one
    /// thread can run; that one is read first next time, since it is the likeliest to be running still.
    bool readAll(Pass pass)
    {
        for (auto watched = threads_.begin(); watched != threads_.end(); ++watched) {
            if (!readOne(*watched, pass)) {
                std::rotate(threads_.begin(), watched, watched + 1);
                return false;
            }
        }
        return true;
    }

    bool readOne(Watched& watched, Pass pass)
    {
        constexpr char kState[] = "\nState:\t";
        constexpr char kWaits[] = "\nvoluntary_ctxt_switches:";
        const char* text = watched.status.read(text_);
        if (!text) {
            listedUpTo_ = kUnknown; // It has ended, and may have made another before.
            return false;
        }
        const char* state = strstr(text, kState);
        const char* waits = strstr(text, kWaits);
        if (!state || !waits || !strchr(kWaitingStates, state[strlen(kState)]))
            return false;
        const unsigned long count = strtoul(waits + strlen(kWaits), nullptr, 10);
        if (pass == Pass::First)
            watched.waits = count;
        return count == watched.waits;
    }

    static constexpr long kUnknown = -1;
    static constexpr int kTimekeeper = 1;
    static constexpr size_t kPathSize = 96;
    /// Sleeping, a zombie, stopped and traced.
    static constexpr char kWaitingStates[] = "SZTt";

    ProcFile newest_;
    std::array<char, kProcTextSize> text_;
    long listedUpTo_ = kUnknown;
    /// Whether a second listing has found the same threads.
    bool confirmed_ = false;
    std::vector<Watched> threads_;
};

bool everyThreadWaits()
{
    static auto* threads = new Threads;
    return threads->allWait();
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
