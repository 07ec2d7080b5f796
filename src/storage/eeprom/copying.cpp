// Copying a chip's files to and from ordinary files: a write that repacks the chip when a file outgrows its area,
// and a read into a folder.
#include "base/buffer.h"
#include "base/log.h"
#include "base/text.h"
#include "storage/eeprom/file_system.h"
#include "storage/eeprom/raw_eeprom.h"
#include "storage/export_file.h"

#include <kel/eeprom.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kel::eefs {
namespace {

constexpr uint32_t kCopyChunk = 128;
constexpr mode_t kCopiedFileMode = 0644;

/// Logs when a stored file was last changed, in local time.
void logModification(const char* name, uint32_t date)
{
    const time_t seconds = date;
    tm local{};
    localtime_r(&seconds, &local);
    char when[sizeof "YYYY-MM-DD HH:MM:SS"]{};
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    KEL_INFO("fileName %s Last modification %s\n", name, when);
}

float percentOf(uint32_t part, uint32_t whole)
{
    return whole ? 100.0F * static_cast<float>(part) / static_cast<float>(whole) : 100.0F;
}

/// The open file of a file system, closed at the end of its scope unless close() was called.
class OpenFile {
public:
    OpenFile(FileSystem& fs, const char* name) : fs_{fs}, fd_{fs.open(name)} {}
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    /// The result of the close. A close can be tried again, and is once; after a second failure the file stays
    /// open, and the destructor tries once more.
    int close()
    {
        if (fd_ < 0)
            return 0;
        if (fs_.close(fd_) != 0 && fs_.close(fd_) != 0)
            return -1;
        fd_ = -1;
        return 0;
    }

private:
    FileSystem& fs_;
    int fd_;
};

/// Writes a whole buffer into the open file in chunks of a page. Each chunk prints a progress line, with the bytes
/// written so far or with the chunk's offset.
int writeChunks(FileSystem& fs, int fd, ConstBytes data, uint32_t pageSize, bool showsOffset, uint32_t& written)
{
    const auto length = static_cast<uint32_t>(data.size());
    const uint32_t chunk = pageSize ? pageSize : std::max(length, 1U);
    const char* progress = showsOffset ? "\rWrite address 0x%08x (%.2f%%) " : "\rwrite address 0x%08x (%.2f%%) ";
    written = 0;
    while (written < length) {
        const uint32_t asked = std::min(chunk, length - written);
        uint32_t count = 0;
        if (fs.write(fd, data.data() + written, asked, &count) != 0 || count < asked) {
            written += count;
            return -1;
        }
        const uint32_t shown = showsOffset ? written : written + asked;
        written += asked;
        printf(progress, shown, static_cast<double>(percentOf(shown, length)));
        fflush(stdout);
    }
    return 0;
}

int writeFile(FileSystem& fs, const pEepromInfo* info, const char* name, const void* buffer, uint32_t length)
{
    if (!info || !name || !buffer)
        return refuseNull();
    OpenFile file{fs, name};
    if (!file)
        return -1;
    uint32_t written = 0;
    int result = writeChunks(fs, file.fd(), bytesAt(buffer, length), info->pageSize, false, written);
    // The close commits a new file; a failure there loses it.
    if (file.close() != 0)
        result = -1;
    logUntagged(Level::Notice, "\n");
    KEL_INFO("write %s %d bytes to EEPROM done.\n", name, length);
    return result;
}

/// A file kept in memory while the chip is formatted.
struct SavedFile {
    Buffer<uint8_t> data;
    char name[EEFS_NAME_SIZE];
};

/// Formats the chip and stores every other file anew, then the new one, all packed from the start.
int reloadAllFiles(FileSystem& fs, const pEepromInfo* info, const char* name, const void* buffer, uint32_t length)
{
    if (!info || !name || !buffer)
        return refuseNull();
    if (!fs.isMounted())
        return -1;

    // Every file must be in memory before the format. One that cannot be read would be lost with it.
    SavedFile saved[EEFS_MAX_FILES]{};
    size_t savedCount = 0;
    for (uint32_t index = 0; index < fs.fileSlots(); ++index) {
        FileSystem::StoredFile stored{};
        if (!fs.storedFile(index, stored))
            return KEL_FAIL("Fail to read file %u\n", index);
        if (!stored.inUse || stored.size == 0 || textIn(stored.name) == name)
            continue;
        // A size beyond the chip, or a name without its end, cannot be read back: the file would be lost.
        if (stored.size > info->capacity || textIn(stored.name).size() >= EEFS_NAME_SIZE)
            return KEL_FAIL("Fail to read file %u\n", index);
        SavedFile& file = saved[savedCount];
        copyText(file.name, textIn(stored.name));
        OpenFile open{fs, file.name};
        if (!open)
            return -1;
        file.data = Buffer<uint8_t>(stored.size);
        if (!file.data)
            return KEL_FAIL("OSA_memCalloc %u\n", stored.size);
        uint32_t got = 0;
        if (fs.read(open.fd(), file.data.data(), stored.size, &got) != 0 || got < stored.size) {
            KEL_INFO("EEFS_LibRead %d, actually %d\n", stored.size, got);
            return -1;
        }
        if (open.close() != 0)
            return -1;
        ++savedCount;
    }

    if (fs.clearFiles() != 0)
        return KEL_FAIL("EEFS_LibClearFiles Error !\n");

    // From here on each file that is lost fails the call, but the others are still stored.
    bool lost = false;
    for (size_t index = 0; index < savedCount; ++index) {
        SavedFile& file = saved[index];
        OpenFile open{fs, file.name};
        if (!open) {
            lost = true;
            continue;
        }
        uint32_t written = 0;
        const auto size = static_cast<uint32_t>(file.data.size());
        if (writeChunks(fs, open.fd(), {file.data.data(), size}, info->pageSize, true, written) != 0) {
            KEL_ERROR("EEFS_LibWrite %d, actually %d\n", size, written);
            lost = true;
        }
        KEL_INFO("write %s %d bytes to EEPROM done.\n", file.name, written);
        file.data = {};
        lost |= open.close() != 0;
    }
    const int result = writeFile(fs, info, name, buffer, length);
    return lost ? -1 : result;
}

int copyFile(FileSystem& fs, const pEepromInfo* info, uint32_t n, const char* folder, Caller caller = {})
{
    if (!info || !folder)
        return refuseNull(caller);
    char name[EEFS_NAME_SIZE + 1]{};
    const int found = fs.fileInfo(n, name, nullptr);
    if (found != 0)
        return found;
    OpenFile file{fs, name};
    if (!file)
        return -1;
    uint32_t size = 0;
    uint32_t date = 0;
    const int stat = fs.stat(name, &size, &date);
    if (stat != 0)
        return stat;
    logModification(name, date);

    char path[kExportPathSize];
    ExportFile target = openExportFile(path, folder, {name, EEFS_NAME_SIZE}, kCopiedFileMode);
    if (target.result == ExportOpen::BadName || target.result == ExportOpen::TooLong)
        return fail(caller, "invaild file name %s\n", name);
    if (target.result != ExportOpen::Opened) {
        logError(Caller{"KEL_fileOpen"}, "Can NOT open %s!\n", path);
        return fail(caller, "open file error\n");
    }
    KEL_INFO("FileOpen %s\n", path);

    int result = 0;
    uint32_t total = 0;
    uint8_t chunk[kCopyChunk];
    while (total < size) {
        uint32_t got = 0;
        if (fs.read(file.fd(), chunk, sizeof chunk, &got) != 0 || got == 0) {
            result = -1;
            break;
        }
        const ssize_t put = target.file.write({chunk, got});
        if (put != static_cast<ssize_t>(got)) {
            KEL_INFO("write to %s error = %d\n", path, static_cast<int>(put));
            result = -1;
            break;
        }
        total += got;
        printf("\rRead address 0x%08x (%.2f%%) ", total, static_cast<double>(percentOf(total, size)));
        fflush(stdout);
    }
    logUntagged(Level::Notice, "\n");
    KEL_INFO("copy %d bytes to %s from EEPROM done.\n", total, path);
    if (target.file.close() != 0 || file.close() != 0)
        result = -1;
    return result;
}

} // namespace

int store(RawEeprom* thiz, const char* path, const void* buffer, uint32_t length, Caller caller)
{
    RawEepromObject* self = objectOf(thiz);
    if (!self || !path || !buffer)
        return fail(caller, "param is NULL!\n");
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (*name == '\0')
        return fail(caller, "invaild file name %s\n", path);

    FileSystem& fs = fileSystem(self->chip);
    const pEepromInfo* info = thiz->priv;
    if (erasedFlag(self->chip)) {
        if (fs.clearFiles() != 0)
            return fail(caller, "EEFS_LibClearFiles Error !\n");
        erasedFlag(self->chip) = false;
    }

    uint32_t area = 0;
    fs.fileSpace(name, &area);
    if (area == 0) {
        const int result = writeFile(fs, info, name, buffer, length);
        if (result != 0 && self->chip != FileSystem::kSingleChip)
            logError(caller, "Eeprom_writeFile error\n");
        return result;
    }
    uint32_t size = 0;
    uint32_t date = 0;
    fs.stat(name, &size, &date);
    logModification(name, date);
    const uint64_t room = uint64_t{fs.freeSize()} + area;
    if (room < length)
        return fail(caller, "cannot write freeSpace %d, size %d\n", static_cast<int>(room), length);
    if (area < length) {
        KEL_INFO("Eeprom_reloadAllFile\n");
        return reloadAllFiles(fs, info, name, buffer, length);
    }
    return writeFile(fs, info, name, buffer, length);
}

} // namespace kel::eefs

using kel::eefs::FileSystem;

int KEL_RawEepromRdById(pEepromInfo* info, uint32_t n, const char* folder)
{
    return kel::eefs::copyFile(*FileSystem::single(FileSystem::Newer), info, n, folder);
}

int KEL_MultRawEepromRdById(pEepromInfo* info, uint32_t n, const char* folder, uint32_t chip)
{
    FileSystem* fs = FileSystem::ofChip(chip, FileSystem::Newer);
    return fs ? kel::eefs::copyFile(*fs, info, n, folder) : -1;
}
