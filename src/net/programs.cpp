// The device's programs that the network configuration starts: always with an argument vector, never through a
// command interpreter, so no value can change what runs.
#include "net/net.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kel::net {
namespace {

int waitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            KEL_ERROR("waitpid fail\n");
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const char* path, const char* const* arguments, bool search)
{
    pid_t child = -1;
    auto* vector = const_cast<char* const*>(arguments);
    // posix_spawn() reports a failed exec as its own result.
    const int error = search ? posix_spawnp(&child, path, nullptr, nullptr, vector, environ)
                             : posix_spawn(&child, path, nullptr, nullptr, vector, environ);
    if (error != 0)
        return -1;
    // Where the exec's failure cannot reach posix_spawn(), the child ends as a shell's would.
    constexpr int kNotStarted = 127;
    const int status = waitFor(child);
    return status == kNotStarted ? -1 : status;
}

} // namespace

int runProgram(const char* path, const char* const* arguments)
{
    return run(path, arguments, false);
}

int runCommand(const char* const* arguments)
{
    return run(arguments[0], arguments, true);
}

bool startDaemon(const char* path, const char* const* arguments)
{
    // The daemon's exec closes the pipe; a failed exec writes its errno there first.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const Descriptor reading{ends[0]};
    Descriptor writing{ends[1]};
    // A middle process starts the daemon and ends at once, so the daemon is nobody's child here, and nobody waits
    // for it to end. Only calls that are safe after fork() run in the children.
    const pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        const pid_t daemon = fork();
        if (daemon == 0) {
            execv(path, const_cast<char* const*>(arguments));
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(ends[1], &error, sizeof error);
            _exit(127);
        }
        _exit(daemon < 0 ? 127 : 0);
    }
    const int started = waitFor(middle);
    writing.close();
    int error = 0;
    const ssize_t length = reading.read(bytesOf(error));
    return started == 0 && length == 0;
}

} // namespace kel::net
