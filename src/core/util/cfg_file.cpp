// Configuration records in two copies, each with a trailer that tells whether it is sound and how new it is.
#include "base/descriptor.h"
#include "base/replacement.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/cfg_file.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

using namespace kel;

namespace {

struct Trailer {
    uint16_t sum = 0;
    std::array<char, 2> marker{'Q', 'X'};
    uint32_t version = 0;
    uint8_t reserved[119]{};
    char end = 'E';
};
static_assert(sizeof(Trailer) == 128 && offsetof(Trailer, version) == 4);

struct Copy {
    const char* label;
    FixedText<64> path;
    Descriptor file;
};

/// Empty for a copy that is not sound.
using Version = std::optional<uint32_t>;

/// What a write is to leave in each copy.
struct Content {
    ConstBytes data;
    Trailer trailer;
    bool sync;
};

struct Outcome {
    ssize_t written = -1; ///< Of the data.
    bool complete = false;
};

constexpr uint32_t kMagic = 0x12345678;
constexpr char kBrokenHandle[] = "handle is breakdown\n";

/// Guards the files of all records, and `block`.
constinit Mutex mutex;
constinit uint8_t block[4096]{};

} // namespace

struct CfgFile {
    uint32_t magic = kMagic;
    uint32_t version = 0;
    Copy main;
    Copy backup;
    Copy* current = &main; ///< The one that reads try first.

    Copy& otherThan(const Copy& copy) { return &copy == &main ? backup : main; }
};

namespace {

/// A relative name none of whose components is "..": it may name a file in a sub-folder, never one outside.
bool staysInFolder(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    while (!name.empty()) {
        const size_t end = std::min(name.find('/'), name.size());
        if (name.substr(0, end) == "..")
            return false;
        name.remove_prefix(std::min(end + 1, name.size()));
    }
    return true;
}

bool isHandle(CfgFileHandle handle)
{
    return handle && handle->magic == kMagic;
}

uint16_t addUp(uint16_t sum, ConstBytes bytes)
{
    return static_cast<uint16_t>(std::accumulate(bytes.begin(), bytes.end(), uint32_t{sum}));
}

std::optional<uint16_t> CfgFile_CalcCksum(FileRef file, int64_t length)
{
    uint16_t sum = 0;
    for (bool placed = file.seek(0); length > 0;) {
        const Bytes piece{block, static_cast<size_t>(std::min<int64_t>(length, sizeof block))};
        if (!placed || !file.readAll(piece)) {
            KEL_WARN("read file error\n");
            return std::nullopt;
        }
        sum = addUp(sum, piece);
        length -= std::ssize(piece);
    }
    return sum;
}

Version CfgFile_getFileVer(FileRef file)
{
    constexpr Trailer kBlank;
    Trailer trailer;
    const int64_t length = file.size() - int64_t{sizeof trailer};
    if (length < 0)
        return std::nullopt;
    if (!file.seek(length) || !file.readAll(bytesOf(trailer))) {
        KEL_WARN("file error\n");
        return std::nullopt;
    }
    // The sum alone would pass a copy that was cut short within a run of zeros.
    if (CfgFile_CalcCksum(file, length) != trailer.sum || trailer.marker != kBlank.marker ||
        trailer.end != kBlank.end) {
        KEL_WARN("file's crc is error\n");
        return std::nullopt;
    }
    return trailer.version;
}

int forLog(Version version)
{
    return version ? static_cast<int>(*version) : OSA_EFAIL;
}

void copyOver(const Copy& target, const Copy& source)
{
    if (!source.file.seek(0) || truncate(target.path.c_str(), 0) != 0 || !target.file.seek(0))
        return;
    ssize_t count = 0;
    do {
        count = source.file.read(block);
    } while (count > 0 && target.file.writeAll(ConstBytes{block}.first(count)));
    target.file.sync();
}

ssize_t readCopy(const Copy& copy, Bytes into)
{
    return CfgFile_getFileVer(copy.file) && copy.file.seek(0) ? copy.file.read(into) : OSA_EFAIL;
}

Outcome writeTo(FileRef file, const char* label, const Content& content)
{
    const bool placed = file.seek(0);
    if (!placed)
        KEL_INFO("OSA_fileSeek %s config file is fail!\n", label);
    Outcome outcome{.written = file.write(content.data)};
    outcome.complete = placed && outcome.written == std::ssize(content.data);
    if (!file.writeAll(bytesOf(content.trailer))) {
        KEL_INFO("OSA_fileWrite %s CfgFile_info is fail!\n", label);
        outcome.complete = false;
    }
    if (content.sync && !file.sync()) {
        KEL_INFO("OSA_fileSync %s config file is fail!\n", label);
        outcome.complete = false;
    }
    return outcome;
}

Outcome overwrite(const Copy& copy, const Content& content)
{
    return truncate(copy.path.c_str(), 0) == 0 ? writeTo(copy.file, copy.label, content) : Outcome{};
}

/// For the last sound copy, which must stay until its successor is on the disk.
Outcome replace(Copy& copy, Content content)
{
    Replacement next{copy.path.c_str()};
    if (!next)
        return {};
    content.sync = true;
    Outcome outcome = writeTo(next.file(), copy.label, content);
    outcome.complete = outcome.complete && next.commit();
    if (outcome.complete)
        copy.file = next.release();
    return outcome;
}

} // namespace

int KEL_CfgFileInit()
{
    return 0;
}

int KEL_CfgFileDeinit()
{
    return 0;
}

int KEL_CfgFileOpen(const char* name, CfgFileHandle* handle)
{
    if (!name || !handle)
        return failAssertion();
    // The name is joined to both folders, so it must not lead out of them.
    if (!staysInFolder(name))
        return KEL_FAIL("fileopen fail\n");
    std::unique_ptr<CfgFile> record{new (std::nothrow) CfgFile{
        .main = {"main", FixedText<64>{"%s%s", "/mnt/mtd/Config/", name}},
        .backup = {"bak", FixedText<64>{"%s%s", "/mnt/backup/Config/", name}},
    }};
    if (!record)
        return KEL_FAIL("malloc() failed \n");
    for (Copy* copy : {&record->main, &record->backup}) {
        copy->file = Descriptor{OSA_fileOpen(copy->path.c_str(), OSA_FILE_UPDATE)};
        if (!copy->file)
            return KEL_FAIL("fileopen fail\n");
    }

    const Lock lock{mutex};
    const Version main = CfgFile_getFileVer(record->main.file);
    const Version backup = CfgFile_getFileVer(record->backup.file);
    KEL_INFO("main ver:%d bak ver:%d main status:%d bak status:%d\n", forLog(main), forLog(backup),
             main ? 0 : OSA_EFAIL, backup ? 0 : OSA_EFAIL);
    // A copy that is not sound compares as older than any that is.
    if (main > backup)
        copyOver(record->backup, record->main);
    else if (backup > main)
        copyOver(record->main, record->backup);
    else if (!main)
        KEL_WARN_BARE("both cfg file is error\n");
    record->version = std::max(main, backup).value_or(0);
    *handle = record.release();
    return 0;
}

int KEL_CfgFileRead(CfgFileHandle handle, void* buffer, int size)
{
    if (!isHandle(handle)) {
        KEL_WARN("handle is bad\n");
        return OSA_EFAIL;
    }
    if (!buffer || size <= 0) {
        KEL_WARN("bufer is null or size is 0\n");
        return OSA_EFAIL;
    }

    const Lock lock{mutex};
    for (Copy* copy : {handle->current, &handle->otherThan(*handle->current)}) {
        if (const ssize_t count = readCopy(*copy, bytesAt(buffer, size)); count >= 0) {
            handle->current = copy;
            return count;
        }
    }
    return OSA_EFAIL;
}

int KEL_CfgFileWrite(CfgFileHandle handle, const void* buffer, int size, int sync)
{
    if (!isHandle(handle)) {
        KEL_WARN(kBrokenHandle);
        return OSA_EFAIL;
    }
    if (size <= 0) {
        KEL_WARN("size is %d\n", size);
        return OSA_EFAIL;
    }
    if (!buffer)
        return fail(Caller{"CalcCksum"}, "buf is null\n");

    const Lock lock{mutex};
    const ConstBytes data = bytesAt(buffer, size);
    const Content content{data, {.sum = addUp(0, data), .version = ++handle->version}, sync == 1};

    // The main copy goes first, unless it is the only one that holds the record.
    const Version main = CfgFile_getFileVer(handle->main.file);
    const Version backup = CfgFile_getFileVer(handle->backup.file);
    const bool mainIsLast = main > backup;
    Copy& first = mainIsLast ? handle->backup : handle->main;
    Copy& last = handle->otherThan(first);
    const Outcome ofFirst = overwrite(first, content);
    const Outcome ofLast = ofFirst.complete || !(main || backup) ? overwrite(last, content) : replace(last, content);

    const Outcome& ofMain = mainIsLast ? ofLast : ofFirst;
    const Outcome& ofBackup = mainIsLast ? ofFirst : ofLast;
    if (!ofMain.complete && !ofBackup.complete) {
        KEL_INFO("write: main_len=%d bak_len=%d\n", ofMain.written, ofBackup.written);
        return OSA_EFAIL;
    }
    handle->current = ofMain.complete ? &handle->main : &handle->backup;
    return size;
}

int KEL_CfgFileClose(CfgFileHandle handle)
{
    if (!isHandle(handle)) {
        KEL_WARN(kBrokenHandle);
        return OSA_EFAIL;
    }
    delete handle;
    return 0;
}
