// The processes that run on boards.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace sim {

enum class Ending { Finished, Rebooted, PowerCut, Stopped, Crashed };

Ending endingOf(int waitStatus);
/// Ends this process at once, as a reboot or a power cut does: nothing is flushed and no destructor runs.
[[noreturn]] void endProcess(Ending ending);

class Process {
public:
    /// Runs `body` in a child process, which then exits normally.
    static Process fork(const std::function<void()>& body);

    pid_t pid() const { return pid_; }
    /// Waits for the end. A crash counts as a failure of the test.
    Ending join() const;
    /// Asks the process to end, and joins it. One that waits in idle() exits normally.
    Ending stop() const;

private:
    friend void stopAllProcesses();
    explicit Process(pid_t pid) : pid_{pid} {}

    pid_t pid_;
};

/// Waits until this process is stopped.
void idle();
/// Stops every child process that has not been joined.
void stopAllProcesses();

/// Marks the test as failed, from any process.
void noteFailure();
bool anyFailure();

/// The number of this process's open descriptors, to show a leak.
int openDescriptorCount();
/// The bytes that this process holds on the heap, for the same.
size_t heapInUse();

} // namespace sim
