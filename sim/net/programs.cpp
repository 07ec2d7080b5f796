/*
 * Puts shell scripts and a library link into a board's folders, and reads back the log that they
 * append to. A system folder that the board merely links to is first turned into a folder of its
 * own, so that replacing an entry does not reach the system's files. The log holds one line for
 * each run, which programRuns() splits and waitForRun() polls.
 */
#include "sim/net/programs.h"

#include "sim/clock.h"
#include "sim/sandbox.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr char kRuns[] = "/var/tmp/program-runs";

} // namespace

void makeOwnFolder(const Board& board, const std::string& folder)
{
    const fs::path own = board.path(folder);
    if (!fs::is_symlink(own))
        return;
    // The target must be read before the link goes. Removing a symlink leaves the folder behind it
    // untouched.
    const fs::path system = fs::read_symlink(own);
    fs::remove(own);
    fs::create_directory(own);
    for (const fs::directory_entry& entry : fs::directory_iterator(system))
        fs::create_symlink(entry.path(), own / entry.path().filename());
}

void addRecordingProgram(const Board& board, const std::string& path, int status)
{
    if (!inSandbox())
        fatal("programs are put only into a board of the sandbox");
    makeOwnFolder(board, fs::path{path}.parent_path().string());
    // The entry may still be a link to the system's program, and a write that followed it would
    // change the system's file.
    board.remove(path);
    // The script strips the folder from its own path: "/bin/kill -9 12" is logged as "kill -9 12".
    board.writeFile(path, "#!/bin/sh\necho \"${0##*/} $*\" >> " + std::string{kRuns} + "\nexit " +
                              std::to_string(status) + "\n");
    fs::permissions(board.path(path), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
}

void addRemoteCallLibrary(const Board& board)
{
    if (!inSandbox())
        fatal("libraries are put only into a board of the sandbox");
    // The loader looks in /lib after its cache.
    makeOwnFolder(board, "/lib");
    fs::create_symlink(std::string{kBuildFolder} + "/standins/librpc.so", board.path("/lib/librpc.so"));
}

void refuseRemoteCalls(const Board& board, bool refuses)
{
    if (refuses)
        board.writeFile("/var/tmp/rpc-refuses", "");
    else
        board.remove("/var/tmp/rpc-refuses");
}

std::vector<std::string> programRuns(const Board& board)
{
    std::istringstream runs{board.readFile(kRuns)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(runs, line);)
        lines.push_back(line);
    return lines;
}

bool waitForRun(const Board& board, const std::string& line)
{
    const MachinePace pace;
    for (int round = 0; round < 200; ++round) {
        for (const std::string& run : programRuns(board)) {
            // The whole line must match, and a run logged before the wait began counts as well.
            if (run == line)
                return true;
        }
        usleep(10 * 1000);
    }
    return false;
}

} // namespace sim
