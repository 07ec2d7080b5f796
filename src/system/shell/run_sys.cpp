// The library's one way of running a command line through the shell.
#include "base/sync.h"

#include <kel/system.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kel;

namespace {

constexpr int kNoCommand = 1;
constexpr int kShellMissing = 127;

/// The dispositions of SIGINT and SIGQUIT are the process's, shared by every command that runs at the time: the first
/// command in saves them and the last one out puts them back, so that overlapping commands cannot leave them ignored.
struct Dispositions {
    Mutex mutex;
    int running = 0;
    struct sigaction interrupt = {};
    struct sigaction quit = {};
};

constinit Dispositions dispositions;

/// Ignores the two signals while the first command runs. False when they cannot be set.
bool enter(struct sigaction& interrupt, struct sigaction& quit)
{
    const Lock lock{dispositions.mutex};
    if (dispositions.running == 0) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (sigaction(SIGINT, &ignore, &dispositions.interrupt) != 0)
            return false;
        if (sigaction(SIGQUIT, &ignore, &dispositions.quit) != 0) {
            sigaction(SIGINT, &dispositions.interrupt, nullptr);
            return false;
        }
    }
    ++dispositions.running;
    interrupt = dispositions.interrupt;
    quit = dispositions.quit;
    return true;
}

bool leave()
{
    const Lock lock{dispositions.mutex};
    if (--dispositions.running > 0)
        return true;
    const bool interruptBack = sigaction(SIGINT, &dispositions.interrupt, nullptr) == 0;
    return sigaction(SIGQUIT, &dispositions.quit, nullptr) == 0 && interruptBack;
}

int waitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

int run_sys(const char* command)
{
    if (!command)
        return kNoCommand;

    struct sigaction interrupt = {};
    struct sigaction quit = {};
    if (!enter(interrupt, quit))
        return -1;
    // The parent reaps its own child: no SIGCHLD handler of the program may take the status first.
    sigset_t childSignal;
    sigset_t mask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    if (pthread_sigmask(SIG_BLOCK, &childSignal, &mask) != 0) {
        leave();
        return -1;
    }

    const pid_t child = vfork();
    if (child == 0) {
        // The child shares the parent's memory until exec, so it only restores what the shell is to inherit.
        if (sigaction(SIGINT, &interrupt, nullptr) == 0 && sigaction(SIGQUIT, &quit, nullptr) == 0 &&
            sigprocmask(SIG_SETMASK, &mask, nullptr) == 0)
            execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(kShellMissing);
    }
    const int status = child < 0 ? -1 : waitFor(child);

    const bool actionsBack = leave();
    if (pthread_sigmask(SIG_SETMASK, &mask, nullptr) != 0 || !actionsBack)
        return -1;
    return status;
}

int KEL_systemCmd(const char* command)
{
    return run_sys(command);
}
