// A fixed command line of the library's own, run through the shell.
#include "base/log.h"

#include <kel/serial_upgrade.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

int KEL_sysCallVfork(const char* command)
{
    if (!command)
        return -1;
    const pid_t child = vfork();
    if (child < 0) {
        KEL_INFO("Vsyscall failed!\n");
        return -1;
    }
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}
