// The files under /mnt, which stand on the device's flash and last over a reboot.
#pragma once

#include "sim/board.h"

namespace sim {

/// `board.part<MountedFiles>().cutPowerAt(3)`: the power goes at the third change of a file under /mnt from now, in any
/// process of the board. A change is a write (write, pwrite, or the flush of a stdio stream), a truncation (truncate,
/// ftruncate, or an open that truncates a file that exists), a rename, a sync (fsync, fdatasync), the removal of a
/// file (unlink, unlinkat, remove) or of a folder (rmdir, unlinkat with AT_REMOVEDIR, remove). The call that the power
/// cuts does half of its work when it has halves: a write stores the first half of its bytes; a truncation, a rename,
/// a sync and a removal are not done. What the calls before it did stays, as the file system has it on the flash.
class MountedFiles {
public:
    explicit MountedFiles(const Board& board);

    /// 0 for never.
    void cutPowerAt(int change) const;
    /// Since the last cut was set: "write PATH", "truncate PATH", "rename FROM TO", "sync PATH", "unlink PATH" and
    /// "rmdir PATH", in order.
    std::vector<std::string> changes() const { return changes_.texts(); }

    enum class Change { Write, Truncate, Rename, Sync, Unlink, Rmdir };
    /// True while a cut is set and this process runs on the board: only then does a change cost a look at its path.
    static bool cutting();
    /// Counts a change of a file; true when the power goes in it, and the caller then ends the process with
    /// Ending::PowerCut once it has done the change's half. Files outside /mnt do not count.
    static bool cutsPowerIn(Change change, const std::string& path, const std::string& other = {});
    /// For the calls that intercept.cpp catches: ends the process when the power goes in this change, once the change
    /// has done its half. `written` is what a write was to store.
    static void endIfCutIn(Change change, int fd, ByteView written = {});
    /// A removal of the file or folder at the path, which is not done when the power goes in it.
    static void endIfCutInRemoval(Change change, const char* path);
    /// An open() with these flags, which may truncate the file.
    static void endIfCutInOpen(const char* path, int flags);
    /// The path of an open file, as this process sees it.
    static std::string pathOf(int fd);

private:
    SharedCounter untilPowerCut_;
    Journal changes_;
};

} // namespace sim
