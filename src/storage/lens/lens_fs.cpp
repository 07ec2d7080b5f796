// The lens calibration files: a header and packed files in the flash partition "lens", rewritten whole on each change.
#include "storage/lens/lens_fs.h"

#include "base/buffer.h"
#include "base/text.h"
#include "storage/lens/partition.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

using namespace kel;
using namespace kel::lens;

static_assert(sizeof(LenFsDesc) == 16 && sizeof(LenFsFile) == 16 && offsetof(LenFsFile, sum) == 12);
static_assert(sizeof(GlobalHead) == kGlobalHeadSize && offsetof(GlobalHead, entries) == 20);
static_assert(sizeof(SubHead) == kSubHeadSize && offsetof(SubHead, name) == 24);

namespace {

int refuseArguments(Caller caller = {})
{
    return fail(caller, "Invalid input param!\n");
}

int refuseUninitialised(Caller caller = {})
{
    return fail(caller, "LenFS needs inited first!\n");
}

Bytes imageOf(void* image)
{
    return bytesAt(image, partitionSize());
}

ConstBytes imageOf(const void* image)
{
    return bytesAt(image, partitionSize());
}

/// The header, when the image's directory is sound: the header and every file within the partition.
bool headOf(const void* image, GlobalHead& head, Caller caller = {})
{
    head = load<GlobalHead>(image);
    if (head.fileCount > LENFS_MAX_FILES) {
        logError(caller, "Exceeds[cur=%d] normal max num!\n", head.fileCount);
        return false;
    }
    if (head.freeOffset < kGlobalHeadSize || head.freeOffset > partitionSize() ||
        head.freeSize > partitionSize() - head.freeOffset) {
        logError(caller, "Free memory[offset=%#x, size=%#x] outside the partition!\n", head.freeOffset, head.freeSize);
        return false;
    }
    for (uint32_t index = 0; index < head.fileCount; ++index) {
        if (SubHead file; !fileAt(image, head, index, file, caller))
            return false;
    }
    return true;
}

void stamp(SubHead& file)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    file.seconds = static_cast<uint32_t>(now.tv_sec);
    file.microseconds = static_cast<uint32_t>(now.tv_usec);
}

int writeChange(const void* image, const char* failure, Caller caller = {})
{
    return writePartition(imageOf(image)) == 0 ? 0 : fail(caller, "%s", failure);
}

} // namespace

namespace kel::lens {

bool fileAt(const void* image, const GlobalHead& head, uint32_t index, SubHead& file, Caller caller)
{
    const uint32_t offset = head.entries[index].offset;
    if (offset > partitionSize() - kSubHeadSize) {
        logError(caller, "File[%u] at %#x stands outside the partition!\n", index, offset);
        return false;
    }
    file = load<SubHead>(static_cast<const uint8_t*>(image) + offset);
    if (file.magic != kSubMagic) {
        logError(caller, "Error magic exist in Sub file system!\n");
        return false;
    }
    if (file.length > file.area || file.area > partitionSize() - kSubHeadSize - offset) {
        logError(caller, "File[%u] of %#x bytes in %#x at %#x runs outside the partition!\n", index, file.length,
                 file.area, offset);
        return false;
    }
    return true;
}

} // namespace kel::lens

uint32_t check_dataSum(const uint8_t* bytes, int length)
{
    if (!bytes || length <= 0)
        return 0;
    uint32_t sum = 0;
    for (const uint8_t byte : bytesAt(bytes, length))
        sum += byte;
    return sum;
}

int LenFS_Init(LenFsDesc* desc)
{
    if (!desc)
        return refuseArguments();
    if (state->initialised) {
        KEL_WARN("Len FS ctrl object already inited!\n");
    } else {
        if (openPartition() != 0 || formatIfForeign() != 0) {
            LenFS_Deinit();
            return OSA_EFAIL;
        }
        KEL_INFO("Lens Partition filesystem has been inited!\n");
        state->initialised = true;
    }
    *desc = {state->geometry.flashType, partitionSize(), state->geometry.rwSize, state->geometry.ersSize};
    return 0;
}

void LenFS_Deinit()
{
    *state = {};
}

int LenFS_checkState(void* image)
{
    if (!image)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    if (load<GlobalHead>(image).magic == kGlobalMagic)
        return 0;
    KEL_INFO("Firstly read all lens partition's data to buffer!\n");
    if (readPartition(imageOf(image), false) != 0) {
        // Half an image must not pass for a loaded one, or the next change would store it.
        memset(image, 0, sizeof(GlobalHead::magic));
        return KEL_FAIL("Failed to read lens partition of flash!\n");
    }
    return 0;
}

int LenFS_getFilesCount(const void* image)
{
    if (!image) {
        static_cast<void>(refuseArguments());
        return 0;
    }
    if (!state->initialised) {
        static_cast<void>(refuseUninitialised());
        return 0;
    }
    const auto count = load<GlobalHead>(image).fileCount;
    if (count > LENFS_MAX_FILES) {
        KEL_ERROR("Exceeds[cur=%d] normal max num!\n", count);
        return 0;
    }
    return static_cast<int>(count);
}

int LenFS_getFilesIndex(const char* name, const void* image)
{
    if (!name || !image)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    if (const size_t length = strlen(name); length + 1 > LENFS_NAME_SIZE)
        return KEL_FAIL("Filename's length[%d] exceeds, return error!\n", static_cast<int>(length + 1));
    GlobalHead head;
    if (!headOf(image, head))
        return OSA_EFAIL;
    for (uint32_t index = 0; index < head.fileCount; ++index) {
        SubHead file;
        if (!fileAt(image, head, index, file))
            return OSA_EFAIL;
        if (textIn(file.name) == name)
            return static_cast<int>(index);
    }
    return OSA_EFAIL;
}

int LenFS_getSingleFileInfo(const void* image, int index, LenFsFile* out)
{
    if (!image || !out || index < 0 || index >= LENFS_MAX_FILES)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    // The index is not held against the count: the entry of a file that is not there points at the global header.
    const auto head = load<GlobalHead>(image);
    SubHead file;
    if (!fileAt(image, head, index, file))
        return OSA_EFAIL;
    const auto* start = static_cast<const uint8_t*>(image) + head.entries[index].offset;
    *out = {.name = reinterpret_cast<const char*>(start + offsetof(SubHead, name)),
            .data = start + kSubHeadSize,
            .length = file.length,
            .sum = file.sum};
    return 0;
}

int LenFS_clearAllFiles(void* image)
{
    if (!image)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    auto head = load<GlobalHead>(image);
    setEmpty(head);
    memcpy(image, &head, offsetof(GlobalHead, entries));
    return writeChange(image, "Failed to write lens partition!\n");
}

int LenFS_addFile2Tail(const LenFsFile* file, void* image)
{
    if (!file || !image || !file->name || (!file->data && file->length > 0))
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    if (const size_t length = strlen(file->name); length + 1 > LENFS_NAME_SIZE)
        return KEL_FAIL("Filename's length[%d] exceeds, return error!\n", static_cast<int>(length + 1));
    GlobalHead head;
    if (!headOf(image, head))
        return OSA_EFAIL;
    if (head.fileCount > LENFS_MAX_FILES - 1)
        return KEL_FAIL("Files in lens partition is already full[number=%d]!\n", head.fileCount);
    if (head.freeSize < uint64_t{file->length} + kSubHeadSize)
        return KEL_FAIL("No enough free size[%u] < at least[%u + %u]\n", head.freeSize, kSubHeadSize, file->length);

    SubHead sub{.magic = kSubMagic, .length = file->length, .area = file->length, .sum = file->sum};
    copyText(sub.name, file->name);
    stamp(sub);
    auto* at = static_cast<uint8_t*>(image) + head.freeOffset;
    memcpy(at, &sub, sizeof sub);
    if (file->length > 0)
        memcpy(at + kSubHeadSize, file->data, file->length);

    head.entries[head.fileCount++].offset = head.freeOffset;
    head.freeOffset += kSubHeadSize + file->length;
    head.freeSize -= kSubHeadSize + file->length;
    memcpy(image, &head, sizeof head);
    return writeChange(image, "Failed to write to partition!\n");
}

namespace {

/// Moves file `index` behind the others, with its new content, in a second image that then replaces the caller's.
int moveToTail(uint8_t* image, GlobalHead& head, uint32_t index, const SubHead& changed, const LenFsFile& content)
{
    const Buffer<> moved{partitionSize()};
    if (!moved)
        return KEL_FAIL("Failed to assign memory!\n");
    memcpy(moved.data(), image, kGlobalHeadSize);
    uint32_t end = kGlobalHeadSize;
    for (uint32_t file = 0; file < head.fileCount; ++file) {
        SubHead sub;
        if (!fileAt(image, head, file, sub))
            return OSA_EFAIL;
        if (file == index)
            continue;
        const uint32_t size = kSubHeadSize + sub.area;
        const uint32_t from = head.entries[file].offset;
        const uint32_t to = file < index ? from : end;
        if (to > partitionSize() || size > partitionSize() - to)
            return KEL_FAIL("File[%u] does not fit the partition any more!\n", file);
        memcpy(moved.data() + to, image + from, size);
        end = to + size;
        if (file > index)
            head.entries[file - 1].offset = to;
    }
    if (end > partitionSize() || uint64_t{kSubHeadSize} + content.length > partitionSize() - end)
        return KEL_FAIL("File[%u] does not fit the partition any more!\n", index);

    memcpy(moved.data() + end, &changed, sizeof changed);
    memcpy(moved.data() + end + kSubHeadSize, content.data, content.length);
    head.entries[head.fileCount - 1].offset = end;
    memcpy(moved.data(), &head, sizeof head);
    memcpy(image, moved.data(), moved.size());
    return 0;
}

} // namespace

int LenFS_updateFiles(int index, const LenFsFile* file, void* image)
{
    if (!image || !file || !file->data || index < 0)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    if (index >= LenFS_getFilesCount(image))
        return refuseArguments();
    GlobalHead head;
    SubHead sub;
    if (!headOf(image, head) || !fileAt(image, head, index, sub))
        return OSA_EFAIL;
    auto* const bytes = static_cast<uint8_t*>(image);
    uint8_t* const at = bytes + head.entries[index].offset;
    sub.length = file->length;
    sub.sum = file->sum;
    stamp(sub);

    if (file->length <= sub.area) {
        memset(at + kSubHeadSize, 0, sub.area);
        memcpy(at + kSubHeadSize, file->data, file->length);
        memcpy(at, &sub, sizeof sub);
    } else {
        const bool isLast = static_cast<uint32_t>(index) + 1 == head.fileCount;
        KEL_INFO(isLast ? "File already stands by the tail, not move!\n"
                        : "New file length exceeds, reload it to the tail!\n");
        const uint32_t grow = file->length - sub.area;
        if (grow > head.freeSize)
            return KEL_FAIL("Not enough free memory[%d], add %d!\n", head.freeSize, grow);
        sub.area = file->length;
        head.freeOffset += grow;
        head.freeSize -= grow;
        if (!isLast)
            return moveToTail(bytes, head, index, sub, *file) == 0
                       ? writeChange(image, "Failed to write to lens of flash!\n")
                       : OSA_EFAIL;
        if (uint64_t{kSubHeadSize} + file->length > partitionSize() - head.entries[index].offset)
            return KEL_FAIL("File[%d] does not fit the partition any more!\n", index);
        memcpy(at + kSubHeadSize, file->data, file->length);
        memcpy(at, &sub, sizeof sub);
        memcpy(image, &head, sizeof head);
    }
    return writeChange(image, "Failed to write to lens of flash!\n");
}

int LenFS_dumpFsInfo(const void* image)
{
    if (!image)
        return refuseArguments();
    if (!state->initialised)
        return refuseUninitialised();
    const FlashInfo& geometry = state->geometry;
    const PartionEntry& entry = state->entry;
    const auto head = load<GlobalHead>(image);
    printf("################## Dump all files info in lens partition ###############\n");
    printf("Lens partition's capacity:{\nFlash desc : fd=%d, init=%d\nFlashInfo  : flashType=%d, size=%#x, "
           "eraseSize=%#x, rwSize=%#x\nPartionInfo: name=%.*s, offset=%llx, totalSize=%llx\n}\n",
           state->partition.node().fd(), state->initialised, geometry.flashType, geometry.patSize, geometry.ersSize,
           geometry.rwSize, static_cast<int>(textIn(entry.name).size()), entry.name, entry.offset, entry.size);
    printf(
        "Global header info: {\nNumber of files         : %u\nFree memory offset Point: %#x\nFree memory size        "
        ": %#x\nMagic of gblHead        : %#x\nVersion                 : %#x\nSize of gblHead         : %#x\nSize "
        "of subHead         : %#x\n}\n",
        head.fileCount, head.freeOffset, head.freeSize, head.magic, head.version, kGlobalHeadSize, kSubHeadSize);
    const uint32_t count = std::min<uint32_t>(head.fileCount, LENFS_MAX_FILES);
    for (uint32_t index = 0; index < count; ++index) {
        SubHead file;
        if (!fileAt(image, head, index, file))
            return OSA_EFAIL;
        const time_t seconds = file.seconds;
        char date[64] = "?\n";
        ctime_r(&seconds, date);
        const std::string_view name = textIn(file.name);
        printf("File[%d] info: {\nName              : %.*s\nLast modified Date: %sOffset Point      : %#x\nLength of "
               "file    : %#x\nSize of area      : %#x\nMagic of SubHead  : %#x\nSum check         : %#x\n}\n",
               index, static_cast<int>(name.size()), name.data(), date, head.entries[index].offset, file.length,
               file.area, file.magic, file.sum);
    }
    printf("######################### End dump ##############################\n");
    return 0;
}
