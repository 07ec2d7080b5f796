#include "storage/flash/table.h"

#include "base/lasting.h"
#include "base/lists.h"
#include "storage/flash/state.h"

#include <kel/product.h>

#include <algorithm>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

static_assert(sizeof(FlashInfo) == 16 && sizeof(PartionEntry) == 40 && offsetof(PartionEntry, backupOffset) == 32);
static_assert(sizeof(PartionObj64) == 8 && sizeof(PartionObj) == 4 + 32 * 28);

namespace kel::flash {
namespace {

template <class Word, size_t padding>
struct DriverEntry {
    char name[16];
    Word size;
    Word offset;
    Word reserved0;
    Word backupOffset;
    uint8_t rawAccess;
    uint8_t reserved1[padding];
};
using DriverEntry64 = DriverEntry<uint64_t, 7>;
using DriverEntry32 = DriverEntry<uint32_t, 15>;
static_assert(sizeof(DriverEntry64) == 56 && offsetof(DriverEntry64, rawAccess) == 48);
static_assert(sizeof(DriverEntry32) == 48 && offsetof(DriverEntry32, rawAccess) == 32);

struct DriverTable64 {
    uint32_t count;
    DriverEntry64* entries; // Null asks for the count alone.
};

struct DriverTable32 {
    uint32_t count;
    DriverEntry32 entries[PARTION_MAX_32];
};

constexpr char kPartitionNode[] = "/dev/kemPartion";
constexpr Request<DriverTable32> KEM_PARTION_IOCGET_INFO32{0xc0045800};
constexpr Request<uint32_t> KEM_PARTION_IOCGET_FPGAADDR{0xc0045801};
constexpr Request<uint32_t> KEM_PARTION_IOCGET_FLASHSIZE{0xc0045802};
constexpr Request<uint32_t> KEM_PARTION_IOCGET_SWITCHPART{0xc0045805};
constexpr Request<DriverTable64> KEM_PARTION_IOCGET_INFO64{0xc0045806};
constexpr Request<mtd_info_user> kGetMtdInfo{MEMGETINFO};

/// The driver's nodes are named by minor numbers, so a larger count than they can name is the driver's fault, not a
/// table: it would cost an allocation of the whole count and an open() for each.
constexpr uint32_t kMostPartitions = 256;

constexpr uint32_t kEmmcSector = 512;
constexpr uint32_t kEmmcBlock = 16384;

struct Memory {
    Buffer<PartionEntry> entries;
    std::unique_ptr<PartitionState[]> states;
};

constinit Lasting<Memory> memory;
constinit PartionObj64 table{};
constinit FlashInfo flashInfo{};
constinit DriverValues values{};

constexpr char kNoMemory[] = "OSA_memCalloc failed !\n";

template <class Entry>
int takeTable(std::span<const Entry> entries, Caller caller = {})
{
    Memory made{Buffer<PartionEntry>{entries.size()}};
    made.states.reset(new (std::nothrow) PartitionState[entries.size()]);
    if (!made.entries || !made.states)
        return fail(caller, kNoMemory);
    for (size_t index = 0; index < entries.size(); ++index) {
        const Entry& from = entries[index];
        made.entries[index] = {.size = from.size, .offset = from.offset, .backupOffset = from.backupOffset};
        copyText(made.entries[index].name, textIn(from.name));
        made.states[index].rawAccess = from.rawAccess != 0;
    }
    table = {entries.size(), made.entries.data()};
    *memory = std::move(made);
    return 0;
}

int readTable(FileRef node, Caller caller = {})
{
    if (DriverTable64 wide{}; node.request(KEM_PARTION_IOCGET_INFO64, wide) == 0 && wide.count <= kMostPartitions) {
        KEL_INFO("partionNum=%u\n", wide.count);
        const Buffer<DriverEntry64> entries{wide.count};
        if (!entries)
            return fail(caller, kNoMemory);
        wide.entries = entries.data();
        if (node.request(KEM_PARTION_IOCGET_INFO64, wide) != 0)
            return fail(caller, "Get partion64 info failed\n");
        return takeTable<DriverEntry64>(entries, caller);
    }

    logError(caller, "Get partion64 info failed, try partion32 again\n");
    DriverTable32 narrow{};
    if (node.request(KEM_PARTION_IOCGET_INFO32, narrow) != 0)
        return fail(caller, "Get partion32 info failed\n");
    KEL_INFO("partionNum=%u\n", narrow.count);
    return takeTable<DriverEntry32>({narrow.entries, std::min<size_t>(narrow.count, PARTION_MAX_32)}, caller);
}

/// Where the FPGA's part of the flash begins when the driver does not say, by SoC.
uint32_t defaultFpgaAddress()
{
    constexpr int kSocAt32MiB = 9;
    constexpr int kSocsAt512MiB[] = {31, 35};
    constexpr uint32_t MiB = 0x100000;
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    if (soc == kSocAt32MiB)
        return 32 * MiB;
    if (isOneOf(soc, kSocsAt512MiB))
        return 512 * MiB;
    return 64 * MiB;
}

int Flash_getPartionInfo()
{
    const Descriptor node = Descriptor::open(kPartitionNode);
    if (!node)
        return KEL_FAIL("Can't open %s\n", kPartitionNode);
    if (readTable(node) != 0)
        return OSA_EFAIL;

    if (node.request(KEM_PARTION_IOCGET_FPGAADDR, values.fpgaStartAddr) != 0) {
        KEL_INFO("Get fpga upgrade cfg failed, use default\n");
        values.fpgaStartAddr = defaultFpgaAddress();
    }
    if (node.request(KEM_PARTION_IOCGET_FLASHSIZE, values.totalSize) != 0)
        KEL_INFO("Get flash total size failed.\n");
    if (node.request(KEM_PARTION_IOCGET_SWITCHPART, values.bootSupportSwitchPart) != 0)
        KEL_INFO("Get bootsupportswitchpart failed.\n");
    return 0;
}

int failTable()
{
    return fail(Caller{"KEL_flashIinit"}, "Get Partion info  failed!\n");
}

int Flash_getFlashInfo()
{
    constexpr char kFirstMtd[] = "/dev/mtd/0";
    constexpr char kFirstEmmc[] = "/dev/mmcblk0p1";

    if (const Descriptor mtd = Descriptor::open(kFirstMtd)) {
        mtd_info_user info{};
        const int result = mtd.request(kGetMtdInfo, info);
        if (result != 0 || info.erasesize == 0 || info.writesize == 0) {
            KEL_ERROR("  MEMGETINFO error,ret = %d!\n", result);
            return failTable();
        }
        flashInfo = {info.type, info.size, info.type == FLASH_NOR ? info.erasesize : info.writesize, info.erasesize};
        return 0;
    }

    KEL_INFO("open %s failed, try emmc device\n", kFirstMtd);
    if (!Descriptor::open(kFirstEmmc))
        return KEL_FAIL("open %s failed!\n", kFirstEmmc);
    const uint32_t firstSize = partitions().empty() ? 0 : partitions().front().size;
    flashInfo = {FLASH_EMMC, firstSize, kEmmcSector, kEmmcBlock};
    return 0;
}

} // namespace

int probe()
{
    if ((Flash_getPartionInfo() == 0 ? Flash_getFlashInfo() : failTable()) == 0)
        return 0;
    table = {};
    return OSA_EFAIL;
}

const FlashInfo& geometry()
{
    return flashInfo;
}

const DriverValues& driverValues()
{
    return values;
}

std::span<const PartionEntry> partitions()
{
    return {table.entries, table.partionNum};
}

std::span<PartitionState> partitionStates()
{
    return {memory->states.get(), table.partionNum};
}

int partitionNamed(std::string_view name)
{
    for (const PartionEntry& entry : partitions()) {
        if (textIn(entry.name) == name)
            return &entry - table.entries;
    }
    return -1;
}

int partitionAt(uint64_t address)
{
    for (const PartionEntry& entry : partitions()) {
        if (address >= entry.offset && address - entry.offset < entry.size)
            return &entry - table.entries;
    }
    return -1;
}

FixedText<32> nodePath(int index)
{
    return isEmmc() ? FixedText<32>{"/dev/mmcblk0p%u", index + 1} : FixedText<32>{"/dev/mtd/%u", index};
}

} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int KEL_getPartionInfo(PartionObj* pPartionObj)
{
    if (!pPartionObj)
        return KEL_FAIL("para:pPartionObj is NULL\n");
    pPartionObj->partionNum = std::min<uint32_t>(table.partionNum, PARTION_MAX_32);
    for (uint32_t index = 0; index < pPartionObj->partionNum; ++index) {
        const PartionEntry& from = table.entries[index];
        PartionEntry32& to = pPartionObj->entries[index];
        memcpy(to.name, from.name, sizeof to.name - 1);
        to.size = from.size;
        to.offset = from.offset;
        to.backupOffset = from.backupOffset;
    }
    return 0;
}

int KEL_getPartionInfo64(PartionObj64** pPartionObj64)
{
    if (!pPartionObj64)
        return KEL_FAIL("para:pPartionObj64 is NULL\n");
    *pPartionObj64 = &table;
    return 0;
}

int KEL_getFlashInfo(FlashInfo* pFlashInfo)
{
    if (!pFlashInfo)
        return KEL_FAIL("para:pFlashInfo is NULL\n");
    *pFlashInfo = flashInfo;
    return 0;
}

int KEL_getFpgaStartAddress(uint32_t* pFpgaUpgradeAddr)
{
    if (!pFpgaUpgradeAddr)
        return KEL_FAIL("para:pFpgaUpgradeAddr is NULL\n");
    *pFpgaUpgradeAddr = values.fpgaStartAddr;
    return 0;
}

int KEL_flashOpenPartion(const char* name, int* fd, int* index)
{
    if (!name || !fd || !index)
        return OSA_EFAIL;
    *fd = -1;
    *index = partitionNamed(name);
    if (*index < 0) {
        KEL_WARN_BARE("Get partion %s failed!\n", name);
        return OSA_EFAIL;
    }
    const FixedText path = nodePath(*index);
    *fd = Descriptor::open(path.c_str()).release();
    return *fd >= 0 ? 0 : KEL_FAIL("open %s\n", path.c_str());
}
