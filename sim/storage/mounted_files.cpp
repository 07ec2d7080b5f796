// The power cuts of the files under /mnt, and the calls of libc that change a file there besides write(), fsync() and
// open(), which intercept.cpp catches.
#include "sim/storage/mounted_files.h"

#include "sim/intercept.h"
#include "sim/system/memory_map.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr std::string_view kFlashFolder = "/mnt/";

// The replaced libc functions get no board from their callers, so they find the part here.
// constinit makes it null before any constructor runs, and cutting() is false until it is set.
constinit std::atomic<const MountedFiles*> watched = nullptr;
// Indexed by the value of Change, so both lists must keep the same order: Change::Sync is 3 and
// picks "sync ".
constexpr const char* kChangeNames[] = {"write ", "truncate ", "rename ", "sync ", "unlink ", "rmdir "};

} // namespace

MountedFiles::MountedFiles(const Board& /*board*/)
{
    watched = this;
}

void MountedFiles::cutPowerAt(int change) const
{
    // Setting 0 keeps the list readable. The clearing comes before the counter is set, so that no
    // change counted for the new cut is lost from the list.
    if (change > 0)
        changes_.clear();
    *untilPowerCut_ = change;
}

bool MountedFiles::cutting()
{
    const MountedFiles* files = watched;
    return files && *files->untilPowerCut_ > 0 && Board::current();
}

// Call it once for each change, as it lowers the counter: after cutPowerAt(3) it returns false at
// 2 and 1, and true at 0. The change that is cut is listed too. The first path alone decides
// whether a change counts; the other just goes into the entry.
bool MountedFiles::cutsPowerIn(Change change, const std::string& path, const std::string& other)
{
    const MountedFiles* files = watched;
    if (!cutting() || !path.starts_with(kFlashFolder))
        return false;
    files->changes_.append(0, text(kChangeNames[static_cast<int>(change)] + path + (other.empty() ? "" : " " + other)));
    return --*files->untilPowerCut_ == 0;
}

std::string MountedFiles::pathOf(int fd)
{
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = readlink(link, path, sizeof path);
    // readlink() adds no closing null, so the length sets the end. A failure gives an empty path,
    // which is not under /mnt/ and so is not counted.
    return length > 0 ? std::string{path, static_cast<size_t>(length)} : std::string{};
}

void MountedFiles::endIfCutIn(Change change, int fd, ByteView written)
{
    if (!cutting() || !cutsPowerIn(change, pathOf(fd)))
        return;
    // Half is rounded down: of 5 bytes, 2 are stored.
    if (!written.empty())
        SIM_REAL(write, "write")(fd, written.data(), written.size() / 2);
    endProcess(Ending::PowerCut);
}

void MountedFiles::endIfCutInRemoval(Change change, const char* path)
{
    if (cutting() && path && cutsPowerIn(change, path))
        endProcess(Ending::PowerCut);
}

void MountedFiles::endIfCutInOpen(const char* path, int flags)
{
    // cutsPowerIn() must stand last, because it counts: opening a file that does not exist yet
    // truncates nothing and must leave the counter alone.
    if (cutting() && (flags & O_TRUNC) && access(path, F_OK) == 0 && cutsPowerIn(Change::Truncate, path))
        endProcess(Ending::PowerCut);
}

} // namespace sim

using namespace sim;
using Change = MountedFiles::Change;

namespace {

/// A stream's flush is one write of what it holds and has not written yet.
void flushWithCut(FILE* stream)
{
    // glibc keeps the unwritten bytes between these two pointers. With none pending there is no
    // write to count, so an fclose() right after an fflush() adds nothing.
    if (stream && stream->_IO_write_ptr > stream->_IO_write_base)
        MountedFiles::endIfCutIn(Change::Write, fileno(stream),
                                 {reinterpret_cast<const uint8_t*>(stream->_IO_write_base),
                                  static_cast<size_t>(stream->_IO_write_ptr - stream->_IO_write_base)});
}

} // namespace

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    // Does not use endIfCutIn(), which would put the half at the descriptor's position instead of
    // at the given offset.
    if (MountedFiles::cutting() && MountedFiles::cutsPowerIn(Change::Write, MountedFiles::pathOf(fd))) {
        SIM_REAL(pwrite, "pwrite64")(fd, data, size / 2, offset);
        endProcess(Ending::PowerCut);
    }
    return SIM_REAL(pwrite, "pwrite64")(fd, data, size, offset);
}

int ftruncate(int fd, off_t length) noexcept
{
    MountedFiles::endIfCutIn(Change::Truncate, fd);
    return SIM_REAL(ftruncate, "ftruncate64")(fd, length);
}

int truncate(const char* path, off_t length) noexcept
{
    if (MountedFiles::cutting() && MountedFiles::cutsPowerIn(Change::Truncate, path))
        endProcess(Ending::PowerCut);
    return SIM_REAL(truncate, "truncate64")(path, length);
}

int rename(const char* from, const char* to) noexcept
{
    if (MountedFiles::cutting() && MountedFiles::cutsPowerIn(Change::Rename, from, to))
        endProcess(Ending::PowerCut);
    return SIM_REAL(rename, "rename")(from, to);
}

int unlink(const char* path) noexcept
{
    MountedFiles::endIfCutInRemoval(Change::Unlink, path);
    return SIM_REAL(unlink, "unlink")(path);
}

int rmdir(const char* path) noexcept
{
    MountedFiles::endIfCutInRemoval(Change::Rmdir, path);
    return SIM_REAL(rmdir, "rmdir")(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept
{
    if (MountedFiles::cutting()) {
        // A name relative to an open folder needs that folder's path in front before it can be
        // matched: folder /mnt/a and name b give /mnt/a/b.
        const std::string full =
            path[0] == '/' || folder == AT_FDCWD ? std::string{path} : MountedFiles::pathOf(folder) + "/" + path;
        MountedFiles::endIfCutInRemoval((flags & AT_REMOVEDIR) ? Change::Rmdir : Change::Unlink, full.c_str());
    }
    return SIM_REAL(unlinkat, "unlinkat")(folder, path, flags);
}

// libc's remove() reaches unlink() and rmdir() inside itself, past the two above.
int remove(const char* path) noexcept
{
    struct stat status {};
    // lstat() does not follow a symbolic link, so a link to a folder counts as an unlink. A path
    // that does not exist counts as nothing.
    if (MountedFiles::cutting() && lstat(path, &status) == 0)
        MountedFiles::endIfCutInRemoval(S_ISDIR(status.st_mode) ? Change::Rmdir : Change::Unlink, path);
    return SIM_REAL(remove, "remove")(path);
}

int fdatasync(int fd)
{
    MountedFiles::endIfCutIn(Change::Sync, fd);
    return SIM_REAL(fdatasync, "fdatasync")(fd);
}

// The check runs before the real call, which would create the file and so hide whether there was
// one to truncate.
FILE* fopen(const char* path, const char* mode)
{
    // "w" and "w+" truncate the file.
    if (mode && mode[0] == 'w')
        MountedFiles::endIfCutInOpen(path, O_TRUNC);
    std::string given;
    return SIM_REAL(fopen, "fopen64")(givenMemoryMap(path, given), mode);
}

int fflush(FILE* stream)
{
    flushWithCut(stream);
    return SIM_REAL(fflush, "fflush")(stream);
}

int fclose(FILE* stream)
{
    flushWithCut(stream);
    return SIM_REAL(fclose, "fclose")(stream);
}
