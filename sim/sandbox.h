// The sandbox: namespaces and a root in which the library can erase, delete and reconfigure without harm.
#pragma once

#include <string>

namespace sim {

/// Moves into the sandbox. The program must have been started by scripts/sandbox; otherwise it ends here. The call
/// returns in a child process, while the first process stays behind to keep the clock.
///
/// What boards keep over a reboot goes into the machine's folder `keepIn` when one is given.
void enterSandbox(const char* keepIn = nullptr);
bool inSandbox();
/// How often process 1 of the sandbox, which stands where the init process does, got SIGRTMIN.
int initSignals();
bool keepsOnMachine();

/// Makes an empty root in `folder`: the system's programs read-only, and no device of the machine.
void furnishRoot(const std::string& folder);
/// Puts a folder in `at`, a path of this process.
void bindFolder(const std::string& folder, const std::string& at);
/// Makes this process visible in its root's /proc.
void linkOwnProcEntry();

/// Paths that are the same in every root.
inline constexpr char kBuildFolder[] = "/host/build";
inline constexpr char kRealProc[] = "/host/proc";
inline constexpr char kBoardsFolder[] = "/boards";
inline constexpr char kKeptFolder[] = "/kept";

struct ShellResult {
    int status;
    std::string output; ///< Standard output and standard error.
};

/// Runs a command line in this process's root. The system's programs are on the path.
ShellResult shell(const std::string& command);

/// Ends the process because the board was misused or cannot be set up.
[[noreturn]] void fatal(const std::string& reason);
/// fatal(), with errno, unless `succeeded`.
void require(bool succeeded, const std::string& what);

} // namespace sim
