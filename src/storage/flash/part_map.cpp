#include "storage/flash/part_map.h"

#include "base/buffer.h"
#include "base/lasting.h"
#include "storage/flash/part_text.h"
#include "storage/flash/table.h"

#include <kel/part_file.h>

#include <algorithm>

using namespace kel;
using namespace kel::flash;

namespace {

constexpr uint32_t kNoBackupWord = 0xffffffff;

struct Map {
    Buffer<PartionEntry> entries;
    uint32_t count = 0;
};

constinit Lasting<Map> map;
constinit bool partMapFlushed = false;
constinit uint32_t backupOffset = 0;

/// Which copy booted: 1 for the backup copies. 0 until start-up has found out.
uint8_t bootFromBack()
{
    uint8_t flag = 0;
    return KEL_bootFromBackupPart(&flag) == 0 ? flag : 0;
}

/// The map exists where the boot loader can start either copy, and holds no more partitions than the driver's table.
bool hasMap()
{
    if (driverValues().bootSupportSwitchPart != 1)
        return false;
    if (!map->entries) {
        map->entries = Buffer<PartionEntry>{partitions().size()};
        if (!map->entries)
            KEL_ERROR("OSA_memCalloc failed !\n");
    }
    return static_cast<bool>(map->entries);
}

std::span<const PartionEntry> searched()
{
    if (partMapFlushed)
        return {map->entries.data(), map->count};
    return partitions();
}

} // namespace

uint32_t kel::flash::partMapBackupOffset()
{
    return backupOffset;
}

void kel::flash::setPartMapBackupOffset(uint32_t offset)
{
    backupOffset = offset;
}

int Flash_flushPart(RawFlash* object, const void* image, uint32_t length)
{
    if (!object || !image)
        return OSA_EFAIL;
    const Buffer<char> text{PART_FILE_MAX};
    if (!text)
        return KEL_FAIL("fail to malloc memory for partition\n");
    uint32_t version = 0;
    if (const int status = readPartFile(image, length, text.data(), &version); status != 0) {
        KEL_ERROR("fail to get partition\n");
        return status;
    }

    PartInfo records[kMostRecords];
    const int count = parsePartitionText(text.data(), version, records);
    if (count < 0)
        return KEL_FAIL("fail to parse partition\n");
    if (!hasMap()) {
        KEL_INFO("boot dont support switch part, partition not applied\n");
        return 0;
    }
    if (static_cast<size_t>(count) > map->entries.size())
        return KEL_FAIL("partition lists %d partitions, flash has %zu\n", count, map->entries.size());

    const uint8_t booted = bootFromBack();
    for (int index = 0; index < count; ++index) {
        const PartInfo& record = records[index];
        PartionEntry& entry = map->entries[index];
        entry = {.size = record.size, .offset = record.offset, .backupOffset = record.backupOffset};
        copyText(entry.name, textIn(record.name));
        if ((textIn(record.name) == "partition" || textIn(record.name) == "dtb") && booted == 0)
            backupOffset = static_cast<uint32_t>(record.backupOffset);
    }
    map->count = count;
    KEL_INFO("flush device partition\n");
    partMapFlushed = true;
    return 0;
}

int Flash_getFlashAddr(RawFlash* object, uint64_t address, uint64_t* mapped)
{
    if (!object || !mapped)
        return OSA_EFAIL;
    const std::span<const PartionEntry> table = searched();
    const auto entry = std::ranges::find_if(
        table, [address](const PartionEntry& each) { return each.offset == address || each.backupOffset == address; });
    if (entry == table.end())
        return KEL_FAIL("can't find :%llx in current partition\n", address);

    const uint64_t candidate = entry->offset == address ? entry->backupOffset : address;
    const auto low = static_cast<uint32_t>(candidate);
    if (low == kNoBackupWord || low == 0 || nameBegins(*entry, "U-Boot")) {
        *mapped = address;
        return 0;
    }
    if (!partMapFlushed) {
        *mapped = candidate;
        return 0;
    }
    // The copy that is not running receives the writes.
    if (const uint8_t booted = bootFromBack(); booted == 1)
        *mapped = entry->offset;
    else if (booted == 0)
        *mapped = candidate;
    return 0;
}
