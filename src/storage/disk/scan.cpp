// Finding the recording media of the board's disk interface.
#include "base/text.h"
#include "storage/disk/disks.h"
#include "storage/disk/sysfs.h"

#include <kel/flash.h>
#include <kel/product.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <linux/fs.h>

using namespace kel;
using namespace kel::disk;

static_assert(sizeof(IdeInfo) == 272 && offsetof(IdeInfo, ide_cap) == 16);
static_assert(sizeof(DiskIdentity) == 128 && offsetof(DiskIdentity, serial) == 64 &&
              offsetof(DiskIdentity, revision) == 96 && offsetof(DiskIdentity, sectors) == 120);

namespace {

constexpr Request<uint64_t> kGetSize{BLKGETSIZE64};
constexpr ValueRequest<uint32_t> kSetPioMode{HDIO_SET_PIO_MODE};
constexpr uint32_t kPioMode = 4;
constexpr char kCardPrefix[] = "/dev/mmc";
constexpr int kCards = 5;
constexpr int kCardSlots = 20;
constexpr char kEmmcDataName[] = "QXfs";

enum Interface { kSata = 3, kSdAndEmmc = 4, kSataAndCards = 5, kUsbCards = 7 };

bool isFull()
{
    return info.ide_num >= IDE_MAX_DISKS;
}

/// The next free entry; null when all are taken.
Disk* nextDisk()
{
    return isFull() ? nullptr : &disks[info.ide_num];
}

void addDisk(Type type, uint64_t sectors)
{
    const uint32_t number = info.ide_num++;
    disks[number].type = type;
    info.ide_cap[number] = sectors;
    info.ide_port |= 1U << number;
    info.ide_msk |= 1U << number;
}

bool capacityOf(const Disk& disk, uint64_t& sectors)
{
    uint64_t bytes = 0;
    if (FileRef{disk.fd}.request(kGetSize, bytes) != 0) {
        perror("ide_init:BLKGETSIZE64");
        return false;
    }
    sectors = bytes / IDE_SECTOR_SIZE;
    return true;
}

void setPioMode(const Disk& disk)
{
    if (FileRef{disk.fd}.request(kSetPioMode, kPioMode) != 0)
        perror("ioctl:HDIO_SET_PIO_MODE");
}

/// Whether "/dev/sd<letter>" exists and is removable as the scan wants it.
bool scsiDiskWanted(char letter, bool removable, Caller caller = {})
{
    unsigned value = 0;
    TextFile state{FixedText<40>{"/sys/block/sd%c/removable", letter}.c_str()};
    char line[32]{};
    if (!state.readLine(line) || sscanf(line, "%u", &value) != 1)
        logError(caller, "fscanf state failed !\n");
    if (!Descriptor::open(FixedText<20>{"/dev/sd%c", letter}.c_str(), O_RDONLY))
        return false;
    return (value == 1) == removable;
}

/// Calls `found` with each wanted SCSI disk's letter, as long as there is room.
template <class Found>
void forScsiDisks(bool removable, Found found, Caller caller = {})
{
    for (char letter = 'a'; letter <= 'j' && !isFull(); ++letter) {
        if (scsiDiskWanted(letter, removable, caller))
            found(letter);
    }
}

int SATA_scanDev()
{
    const uint32_t first = info.ide_num;
    forScsiDisks(false, [](char letter) {
        Disk& disk = *nextDisk();
        for (const char* form : {"/dev/sd%c6", "/dev/sd%c2", "/dev/sd%c"}) {
            formatText(disk.name, form, letter);
            if (Descriptor::open(disk.name, O_RDONLY))
                break;
        }
        addDisk(Type::Sata, 0);
    });
    KEL_INFO("SATA_scanDev gIdeInfo.ide_num = %d\n", info.ide_num);

    for (uint32_t number = first; number < info.ide_num; ++number) {
        Disk& disk = disks[number];
        disk.fd = Descriptor::open(disk.name, O_RDWR | O_DIRECT).release();
        disk.fdSync = Descriptor::open(disk.name, O_RDWR | O_SYNC).release();
        if (disk.fd < 0 || disk.fdSync < 0) {
            KEL_ERROR("open %s fail!\n", disk.name);
            continue;
        }
        uint64_t sectors = 0;
        if (capacityOf(disk, sectors))
            info.ide_cap[number] = sectors;
        KEL_INFO("\tgDevInfo[%d],name = %s,capacity = %llu,fd=%d,fd_sync=%d\n", number, disk.name,
                 static_cast<unsigned long long>(info.ide_cap[number]), disk.fd, disk.fdSync);
        setPioMode(disk);
    }
    return 0;
}

/// Whole SCSI disks with one descriptor each.
void scanWholeDisks(bool removable, Type type, int flags, Caller caller)
{
    const auto found = [type, flags, caller](char letter) {
        const uint32_t number = info.ide_num;
        Disk& disk = *nextDisk();
        formatText(disk.name, "/dev/sd%c", letter);
        addDisk(type, 0);
        disk.fd = Descriptor::open(disk.name, flags).release();
        if (disk.fd < 0) {
            logError(caller, "open %s fail!\n", disk.name);
            return;
        }
        KEL_INFO("%s mode -- O_RDWR | O_SYNC | O_DIRECT\n", disk.name);
        KEL_INFO("gDevInfo[%d].fd=%d\n", number, disk.fd);
        uint64_t sectors = 0;
        if (capacityOf(disk, sectors))
            info.ide_cap[number] = sectors;
        KEL_INFO("cap %llu\n", static_cast<unsigned long long>(info.ide_cap[number]));
        setPioMode(disk);
    };
    forScsiDisks(removable, found, caller);
}

int SATA_scanFull()
{
    scanWholeDisks(false, Type::Sata, O_RDWR | O_SYNC | O_DIRECT, Caller{});
    return 0;
}

// A card in a reader is opened for synchronous writes only; its log line names direct I/O as that of a fixed disk does.
int USBTOSD_scanFull()
{
    scanWholeDisks(true, Type::UsbCard, O_RDWR | O_SYNC, Caller{});
    return 0;
}

const char* withoutDev(const char* name)
{
    constexpr std::string_view kDev = "/dev/";
    return std::string_view{name}.starts_with(kDev) ? name + kDev.size() : name;
}

/// Makes the card that opened under the next entry's name the next disk, with the size that /sys gives for it; -1
/// when /sys has none.
int addCard(Descriptor card, Caller caller = {})
{
    Disk& disk = *nextDisk();
    uint64_t sectors = 0;
    switch (sysfs::readSectors(FixedText<64>{"%s/%s/size", "/sys/block", withoutDev(disk.name)}.c_str(), sectors)) {
    case sysfs::Size::Missing:
        return fail(caller, "Get sd capacity failed\n");
    case sysfs::Size::NoNumber:
        logError(caller, "fscanf capacity failed !\n");
        break;
    case sysfs::Size::Read:
        break;
    }
    disk.fd = card.release();
    addDisk(Type::SdCard, sectors);
    KEL_INFO("SD capacity = %llu\n", static_cast<unsigned long long>(sectors * IDE_SECTOR_SIZE));
    return 0;
}

int SDIO_scanFull()
{
    for (int index = 0; index < kCards && !isFull(); ++index) {
        Disk& disk = *nextDisk();
        formatText(disk.name, "%s%d", kCardPrefix, index);
        Descriptor card = Descriptor::open(disk.name, O_RDWR | O_SYNC);
        if (card.fd() <= 0)
            return 0;
        KEL_INFO("%s mode -- O_RDWR | O_SYNC\n", disk.name);
        if (addCard(std::move(card)) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

/// The first SD card of the slots, as disk 0; the eMMC comes after it.
int SDIO_scanDev()
{
    Disk& disk = *nextDisk();
    Descriptor card;
    for (int index = 0; index < kCardSlots && !card; ++index) {
        const FixedText<48> type{"%s%d%s", "/sys/block/mmc", index, "/device/type"};
        if (!sysfs::cardTypeIs(type.c_str(), "SD"))
            continue;
        formatText(disk.name, "%s%d", kCardPrefix, index);
        card = Descriptor::open(disk.name, O_RDWR | O_SYNC);
        if (card)
            KEL_INFO("%s mode -- O_RDWR | O_SYNC\n", disk.name);
        else if (index == kCardSlots - 1)
            return KEL_FAIL("open %s fail!\n", disk.name);
    }
    return card ? addCard(std::move(card)) : KEL_FAIL("Get sd capacity failed\n");
}

/// The number of the partition named for recorded data, or -1.
int emmcDataPartition()
{
    constexpr char kNode[] = "/dev/kemPartion";
    if (!Descriptor::open(kNode))
        return KEL_FAIL("Can't open %s\n", kNode);
    PartionObj64* table = nullptr;
    if (KEL_getPartionInfo64(&table) != 0 || !table)
        return KEL_FAIL("Get partion64 info failed, try partion32 again\n");
    for (uint32_t index = 0; index < table->partionNum; ++index) {
        if (textIn(table->entries[index].name) == kEmmcDataName)
            return static_cast<int>(index + 1);
    }
    KEL_INFO("Get partion :%s failed\n", kEmmcDataName);
    return OSA_EFAIL;
}

int EMMC_scanDev()
{
    const int partition = emmcDataPartition();
    Disk* disk = partition > 0 ? nextDisk() : nullptr;
    if (!disk)
        return OSA_EFAIL;
    formatText(disk->name, "/dev/mmcblk0p%d", partition);
    Descriptor node = Descriptor::open(disk->name, O_RDWR | O_SYNC);
    if (!node) {
        KEL_INFO("open %s fail!\n", disk->name);
        return OSA_EFAIL;
    }
    KEL_INFO("%s mode -- O_RDWR | O_SYNC\n", disk->name);
    uint64_t sectors = 0;
    if (sysfs::readSectors(FixedText<64>{"%s/%s/%s/size", "/sys/block", "mmcblk0", withoutDev(disk->name)}.c_str(),
                           sectors) == sysfs::Size::Missing) {
        KEL_INFO("Get EMMC capacity failed\n");
        return OSA_EFAIL;
    }
    disk->fd = node.release();
    addDisk(Type::EmmcData, sectors);
    KEL_INFO("EMMC capacity = %llu\n", static_cast<unsigned long long>(sectors * IDE_SECTOR_SIZE));
    return 0;
}

/// Closes the descriptors; `leftOpen` tells of each, for a scan that finds them still open.
void closeDisk(uint32_t number, Disk& disk, bool leftOpen)
{
    if (disk.fd > 0) {
        if (leftOpen)
            KEL_INFO("disk[%d] fd[%d] not close, close it.\n", number, disk.fd);
        close(disk.fd);
    }
    if (disk.fdSync > 0) {
        if (leftOpen)
            KEL_INFO("disk[%d] fd_sync[%d] not close, close it.\n", number, disk.fdSync);
        close(disk.fdSync);
    }
    disk.fd = disk.fdSync = -1;
}

} // namespace

namespace kel::disk {

Disk* diskNumbered(int number, const char* format, Caller caller)
{
    if (number < 0 || static_cast<uint32_t>(number) >= info.ide_num) {
        logError(caller, format, number, info.ide_num);
        return nullptr;
    }
    return &disks[number];
}

} // namespace kel::disk

int ide_init()
{
    for (uint32_t number = 0; number < IDE_MAX_DISKS; ++number) {
        closeDisk(number, disks[number], true);
        disks[number].name[0] = '\0';
        disks[number].type = Type::None;
    }
    const int interface = KEL_productGetHwidInfo(HWID_DISK_INTERFACE);
    KEL_INFO("Store interface: %d!\n", interface);
    info = {};

    switch (interface) {
    case kSata:
        return SATA_scanDev();
    case kSdAndEmmc: {
        const int card = SDIO_scanDev();
        const int emmc = EMMC_scanDev();
        return card == 0 || emmc == 0 ? 0 : OSA_EFAIL;
    }
    case kSataAndCards:
        SATA_scanFull();
        return SDIO_scanFull();
    case kUsbCards:
        return USBTOSD_scanFull();
    case 1:
    case 2:
        return OSA_EFAIL;
    default:
        KEL_WARN("unknow store interface: %d!\n", interface);
        return OSA_EFAIL;
    }
}

int ide_unload()
{
    for (uint32_t number = 0; number < info.ide_num; ++number)
        closeDisk(number, disks[number], false);
    info.ide_num = 0;
    return 0;
}

int ide_getinfo(IdeInfo* out)
{
    if (!out)
        return OSA_EFAIL;
    *out = info;
    return static_cast<int>(info.ide_num);
}

int ide_getinfo64(IdeInfo* out)
{
    if (!out)
        return OSA_EFAIL;
    memcpy(out, &info, offsetof(IdeInfo, ide_cap));
    std::copy_n(info.ide_cap, info.ide_num, out->ide_cap);
    return static_cast<int>(info.ide_num);
}

int ide_get_no(const char* name)
{
    if (!name)
        return OSA_EFAIL;
    for (uint32_t number = 0; number < info.ide_num; ++number) {
        if (textIn(disks[number].name).starts_with(name))
            return static_cast<int>(number);
    }
    return OSA_EFAIL;
}

int StorageGetDevices()
{
    return static_cast<int>(info.ide_num);
}

int StorageGetInfo(int number, void* out)
{
    struct StorageInfo {
        char name[64];
        KelUint64 sectors;
        uint8_t reserved[120];
    };
    static_assert(sizeof(StorageInfo) == 192);
    if (out)
        memset(out, 0, sizeof(StorageInfo));
    const Disk* disk = diskNumbered(number, "StorageGetInfo failed, dev = %d, ide_num = %d\n");
    if (!disk || !out)
        return OSA_EFAIL;
    StorageInfo record{};
    copyText(record.name, textIn(disk->name));
    record.sectors = info.ide_cap[number];
    memcpy(out, &record, sizeof record);
    return 0;
}
