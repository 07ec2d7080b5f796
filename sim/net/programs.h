// Stand-ins for the device's programs that the library starts: telnetd, sshd, kill, killall, the bridge service.
#pragma once

#include "sim/board.h"

#include <string>
#include <vector>

namespace sim {

/// Puts a stand-in at `path` of the board, before it boots, that records its arguments and ends with `status`. A
/// program of /bin replaces the system's one for this board only.
void addRecordingProgram(const Board& board, const std::string& path, int status = 0);

/// The board's /bin, /lib and /usr/lib are the system's; a folder of links to what they hold lets one entry be
/// replaced or added for this board only.
void makeOwnFolder(const Board& board, const std::string& folder);

/// Gives the board the host's remote-call library, librpc.so, which records "rpc COMMAND ARGUMENT FLAG" among the
/// runs, and refuses while `refuses` is set (a file, so that it holds for the library's children too).
void addRemoteCallLibrary(const Board& board);
void refuseRemoteCalls(const Board& board, bool refuses);

/// What the stand-ins recorded, one "NAME ARGUMENTS" a run, in order.
std::vector<std::string> programRuns(const Board& board);

/// Waits, by the machine's clock, up to two seconds for a daemon's stand-in to record this run.
bool waitForRun(const Board& board, const std::string& line);

} // namespace sim
