// The GUID partition table of the coprocessor's eMMC.
#include "base/text.h"
#include "storage/slave/medium.h"

#include <kel/crc.h>
#include <kel/slave_storage.h>

#include <algorithm>

using namespace kel;
using namespace kel::slave;

static_assert(sizeof(GptPartitionInfo) == 76 && offsetof(GptPartitionInfo, type) == 44);

namespace {

constexpr uint64_t kSignature = 0x5452415020494645; // "EFI PART"
constexpr uint64_t kHeaderLba = 1;
constexpr uint64_t kLastLba = 0x75e000;
constexpr uint32_t kLastSearched = 127;
constexpr uint32_t kLargestArray = 1 << 20; // The usual one has 16 KiB.
constexpr int kNoSuchName = -2;

struct Header {
    uint64_t signature;
    uint32_t revision;
    uint32_t size;
    uint32_t crc;
    uint32_t reserved0;
    uint64_t myLba;
    uint64_t alternateLba;
    uint64_t firstUsableLba;
    uint64_t lastUsableLba;
    uint8_t diskGuid[16];
    uint64_t entriesLba;
    uint32_t entryCount;
    uint32_t entrySize;
    uint32_t entriesCrc;
    uint8_t reserved1[420];
};
static_assert(sizeof(Header) == kSectorSize && offsetof(Header, entriesLba) == 72);

struct Entry {
    uint8_t typeGuid[16];
    uint8_t uniqueGuid[16];
    uint64_t firstLba;
    uint64_t lastLba;
    uint64_t attributes;
    char16_t name[36];
};
static_assert(sizeof(Entry) == 128 && offsetof(Entry, name) == 56);

uint32_t crcOf(const void* data, size_t size)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, data, size);
    return crc;
}

class Table {
public:
    int read(Caller caller = {})
    {
        if (readHeader() != 0 || readEntries() != 0)
            return fail(caller, "%s: *** ERROR: Invalid GPT ***\n", caller.function);
        return 0;
    }

    uint32_t count() const { return header_.entryCount; }
    GptPartitionInfo describe(uint32_t number) const;
    /// The partition's number, or 0.
    uint32_t find(std::string_view name) const;

private:
    int readHeader();
    int readEntries();

    Header header_{};
    Buffer<> entries_;
};

int Table::readHeader()
{
    if (KEL_slvEmmcRawRead(&header_, sizeof header_, kHeaderLba * kSectorSize) < 0)
        return KEL_FAIL("*** ERROR: Can't read GPT header ***\n");
    if (header_.signature != kSignature)
        return KEL_FAIL("GUID Partition Table Header signature is wrong:0x%llX != 0x%llX\n", header_.signature,
                        kSignature);
    if (header_.size < offsetof(Header, reserved1) || header_.size > sizeof header_)
        return KEL_FAIL("GPT: header_size incorrect: %u\n", header_.size);
    const uint32_t stored = std::exchange(header_.crc, 0);
    if (const uint32_t crc = crcOf(&header_, header_.size); crc != stored)
        return KEL_FAIL("GUID Partition Table Header CRC is wrong:0x%08X != 0x%08X\n", stored, crc);
    if (header_.myLba != kHeaderLba)
        return KEL_FAIL("GPT: my_lba incorrect: %llX != %llX\n", header_.myLba, kHeaderLba);
    if (header_.firstUsableLba > kLastLba)
        return KEL_FAIL("GPT: first_usable_lba incorrect: %llX > %llX\n", header_.firstUsableLba, kLastLba);
    if (header_.lastUsableLba > kLastLba)
        return KEL_FAIL("GPT: last_usable_lba incorrect: %llX > %llX\n", header_.lastUsableLba, kLastLba);
    return 0;
}

int Table::readEntries()
{
    const uint64_t size = uint64_t{header_.entryCount} * header_.entrySize;
    if (size != 0 && size <= kLargestArray)
        entries_ = Buffer<>((size + kSectorSize - 1) / kSectorSize * kSectorSize);
    if (!entries_) {
        KEL_ERROR("%s: ERROR: Can't allocate 0x%llx bytes for GPT Entries\n", __func__, size);
        return KEL_FAIL("GPT: Failed to allocate memory for PTE\n");
    }
    if (header_.entrySize < sizeof(Entry))
        return KEL_FAIL("GPT: sizeof_partition_entry incorrect: %u\n", header_.entrySize);
    if (header_.entriesLba > kLastLba ||
        KEL_slvEmmcRawRead(entries_.data(), entries_.size(), header_.entriesLba * kSectorSize) < 0)
        return KEL_FAIL("*** ERROR: Can't read GPT Entries ***\n");
    if (const uint32_t crc = crcOf(entries_.data(), size); crc != header_.entriesCrc)
        return KEL_FAIL("GUID Partition Table Entry Array CRC is wrong:0x%08X != 0x%08X\n", header_.entriesCrc, crc);
    return 0;
}

GptPartitionInfo Table::describe(uint32_t number) const
{
    const auto entry = load<Entry>(&entries_[(number - 1) * header_.entrySize]);
    GptPartitionInfo info{};
    info.start = entry.firstLba;
    info.size = entry.lastLba - entry.firstLba + 1;
    info.blockSize = kSectorSize;
    for (size_t i = 0; i < sizeof info.name - 1; ++i) {
        const char low = static_cast<char>(entry.name[i]);
        info.name[i] = low == '\0' || (low >= ' ' && low <= '~') ? low : '.';
    }
    copyText(info.type, "U-Boot");
    return info;
}

uint32_t Table::find(std::string_view name) const
{
    for (uint32_t number = 1; number <= std::min(count(), kLastSearched); ++number) {
        if (name == describe(number).name)
            return number;
    }
    return 0;
}

int refuseArguments(Caller caller = {})
{
    return fail(caller, "%s: Invalid Argument(s)\n", caller.function);
}

} // namespace

int get_partition_info_efi(int number, GptPartitionInfo* info)
{
    if (number <= 0 || !info)
        return refuseArguments();
    Table table;
    if (table.read() != 0 || static_cast<uint32_t>(number) > table.count())
        return OSA_EFAIL;
    *info = table.describe(number);
    return 0;
}

int get_partition_info_efi_by_name(const char* name, GptPartitionInfo* info)
{
    if (!name || !info)
        return refuseArguments();
    Table table;
    if (table.read() != 0)
        return OSA_EFAIL;
    const uint32_t number = table.find(name);
    if (number == 0)
        return kNoSuchName;
    *info = table.describe(number);
    return 0;
}

int KEL_slvEmmcOpenPartion(const char* name, int* fd, int* number)
{
    if (!name || !fd || !number)
        return refuseArguments();
    *fd = *number = -1;
    Table table;
    const uint32_t found = table.read() == 0 ? table.find(name) : 0;
    if (found == 0) {
        KEL_WARN_BARE("Get partion %s failed!\n", name);
        return OSA_EFAIL;
    }
    const FixedText<40> path{"/dev/mmc%dp%u", KEL_slvEmmcGetDevNum(), found};
    *number = found;
    *fd = Descriptor::open(path.c_str()).release();
    return *fd >= 0 ? 0 : KEL_FAIL("open %s\n", path.c_str());
}
