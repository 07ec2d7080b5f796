#include "sim/process.h"

#include "sim/coverage.h"
#include "sim/sandbox.h"
#include "sim/shared.h"

#include <thread_setup.h>

#include <csignal>
#include <filesystem>
#include <malloc.h>
#include <map>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace sim {
namespace {

constexpr int kRebootedCode = 101;
constexpr int kPowerCutCode = 102;

/// This process's children, with the endings of those that were joined.
std::map<pid_t, std::optional<Ending>>& children()
{
    static auto* all = new std::map<pid_t, std::optional<Ending>>;
    return *all;
}

const SharedCounter& failures()
{
    static const SharedCounter counter;
    return counter;
}

} // namespace

Ending endingOf(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return WTERMSIG(waitStatus) == SIGTERM ? Ending::Stopped : Ending::Crashed;
    switch (WEXITSTATUS(waitStatus)) {
    case EXIT_SUCCESS:
        return Ending::Finished;
    case kRebootedCode:
        return Ending::Rebooted;
    case kPowerCutCode:
        return Ending::PowerCut;
    default:
        return Ending::Crashed;
    }
}

void endProcess(Ending ending)
{
    fflush(stdout); // What the program has printed is already on the device's console.
    addReachedEdges();
    _exit(ending == Ending::Rebooted ? kRebootedCode : kPowerCutCode);
}

Process Process::fork(const std::function<void()>& body)
{
    failures(); // The child must inherit the counter, not make its own.
    fflush(nullptr);
    const pid_t pid = ::fork();
    require(pid >= 0, "fork");
    if (pid == 0) {
        children().clear();
        body();
        stopAllProcesses();
        exit(EXIT_SUCCESS);
    }
    children()[pid].reset();
    return Process{pid};
}

Ending Process::join() const
{
    std::optional<Ending>& ending = children()[pid_];
    if (ending)
        return *ending;
    int status = 0;
    require(TEMP_FAILURE_RETRY(waitpid(pid_, &status, 0)) == pid_, "join a process");
    ending = endingOf(status);
    if (ending == Ending::Crashed) {
        fprintf(stderr, "virtual board: process %d crashed with wait status %#x\n", pid_, status);
        noteFailure();
    }
    return *ending;
}

Ending Process::stop() const
{
    if (!children()[pid_])
        syscall(SYS_tkill, pid_, SIGTERM);
    return join();
}

void idle()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    TEMP_FAILURE_RETRY(sigwaitinfo(&stop, nullptr));
}

void stopAllProcesses()
{
    for (const auto& [pid, ending] : children())
        Process{pid}.stop();
}

void noteFailure()
{
    ++*failures();
}

bool anyFailure()
{
    return *failures() != 0;
}

int openDescriptorCount()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator{"/proc/self/fd"}, {}));
}

size_t heapInUse()
{
    // A thread still setting up its own heap would show in the count later.
    platform::awaitThreadsSetUp();
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

} // namespace sim
