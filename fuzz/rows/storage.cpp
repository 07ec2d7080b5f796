// Storage: the flash driver's partitions and their descriptions, disks, the EEPROM driver, the real-time clock's
// memory, the FPGA's flash and the coprocessor's eMMC.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/storage/disk.h"
#include "sim/storage/eeprom.h"
#include "sim/storage/flash_counters.h"
#include "sim/storage/fpga_flash.h"
#include "sim/storage/rtc.h"
#include "sim/storage/slave_storage.h"

#include <kel/disk.h>
#include <kel/eeprom.h>
#include <kel/flash.h>
#include <kel/fpga_flash.h>
#include <kel/product.h>
#include <kel/rtc.h>
#include <kel/slave_storage.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

FUZZ_ROWS(kStorageRows);

namespace {

namespace answers = sim::fuzzed;

/// A camera whose flash driver serves its program and erase counters on netlink.
sim::Board flashBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::FlashCounters>();
    return board;
}

void flash(const sim::Board& /*board*/)
{
    // Start-up reads the driver's partitions and their descriptions.
    KEL_flashDeinit();
    KEL_flashIinit();
    FlashInfo info{};
    KEL_getFlashInfo(&info);
    auto table = std::make_unique<PartionObj>();
    KEL_getPartionInfo(table.get());
    PartionObj64* entries = nullptr;
    KEL_getPartionInfo64(&entries);
    uint32_t address = 0;
    KEL_getFpgaStartAddress(&address);
    int fd = -1;
    int index = -1;
    const std::string name = fuzz::text(24);
    if (KEL_flashOpenPartion(name.c_str(), &fd, &index) == 0) {
        Flash_createPartionTab(static_cast<uint32_t>(index), fd);
        uint64_t physical = 0;
        Flash_LookupTab(fuzz::value(), &physical, index);
    }
    uint32_t counters[2] = {};
    constexpr const char* kCounted[] = {"syslog", "backup", "config"};
    const uint32_t partition = fuzz::value() % (std::size(kCounted) + 1);
    KEL_getFlashPEStatus(partition < std::size(kCounted) ? kCounted[partition] : fuzz::text(16).c_str(), counters);
    uint8_t flag = 0;
    KEL_flashReadBackUpFlag(static_cast<int>(fuzz::value() % 4), static_cast<int>(fuzz::value() % 64),
                            static_cast<int>(fuzz::value() % 4096), &flag);
    std::vector<uint8_t> version(fuzz::kRoom);
    KEL_readBootBackupVerFromFlash(version.data());
    KEL_readBackupVer(version.data());
    KEL_getUpdateState();
    KEL_readSysState();
    int errors = 0;
    KEL_readErrCount(&errors);
    KEL_flashReadCryptoUpFlag(version.data(), fuzz::value() % fuzz::kRoom);
    KEL_checkUpgradeMap();

    RawFlash* raw = nullptr;
    const RawFlashDesc desc{};
    if (createRawFlash(&desc, &raw) != 0 || !raw)
        return;
    FlashCaps caps{};
    raw->getCaps(raw, &caps);
    raw->read(raw, version.data(), fuzz::value(), static_cast<int32_t>(fuzz::value() % fuzz::kRoom));
    KelUint64 mapped = 0;
    raw->getPartitionMapedAddr(raw, fuzz::value(), &mapped);
    uint32_t type = 0;
    raw->getPrevUpgradedType(raw, &type);
    raw->release(raw);
}

sim::Board disks()
{
    const sim::Board board = sim::Board::ipCamera();
    constexpr uint64_t kSize = 1 << 20;
    constexpr uint16_t kScsiAndCards = 5;
    board.part<sim::Identity>().setItem(HWID_DISK_INTERFACE, kScsiAndCards);
    const sim::Disks& disks = board.part<sim::Disks>();
    disks.scsi('a', kSize, false, {2});
    disks.scsi('b', kSize, true);
    disks.sdCard(0, kSize);
    return board;
}

void disk(const sim::Board& /*board*/)
{
    if (ide_init() != 0)
        return;
    IdeInfo info{};
    ide_getinfo(&info);
    ide_getinfo64(&info);
    ide_get_no(fuzz::text(16).c_str());
    std::vector<uint8_t> room(fuzz::kRoom);
    std::vector<uint8_t> thresholds(fuzz::kRoom);
    for (int number = 0; number < StorageGetDevices(); ++number) {
        StorageGetInfo(number, room.data());
        ide_get_smart_attr(number, room.data());
        ide_get_threshold_attr(number, thresholds.data());
        ide_get_smart_threshold_attr(number, room.data(), thresholds.data());
        ide_get_detail(number, room.data());
        ide_read(number, 1, fuzz::value() % 2048, room.data());
        ide_setstandby(number, static_cast<int>(fuzz::value()));
        ide_wakeup(number);
    }
    ide_diskstate();
}

void rtc(const sim::Board& /*board*/)
{
    KEL_rtcDeinit();
    KEL_rtcInit();
    KEL_rtcIsDevExist();
    uint32_t time[RTC_TIME_WORDS] = {};
    KEL_rtcReadTime(time);
    KEL_rtcWriteTime(fuzz::given<std::array<uint32_t, RTC_TIME_WORDS>>()->data());
    std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
    KEL_rtcWriteSram(fuzz::value(), room.data(), fuzz::value() % fuzz::kRoom);
    KEL_rtcReadSram(fuzz::value(), room.data(), fuzz::value() % fuzz::kRoom);
}

/// A board without a real-time clock, whose memory an SRAM file stands in for.
sim::Board withoutRtc()
{
    const sim::Board board = sim::Board::bare();
    board.part<sim::Identity>().setName("DEMO-IP-CAMERA");
    sim::fitSramFiles(board);
    return board;
}

/// The first chunk of a configuration image: its length, and the products that it suits, this one among them at
/// times.
std::vector<uint8_t> fpgaImageHeader()
{
    constexpr char kMagic[] = "fpgastart";
    constexpr size_t kHeader = 32;
    constexpr size_t kLengthAt = 9;
    constexpr size_t kEntry = 144;
    constexpr size_t kName = 128;
    std::vector<uint8_t> header(kHeader);
    std::copy_n(kMagic, kLengthAt, header.begin());
    const std::string length = std::to_string(fuzz::value() % (3 * sim::FpgaFlash::kBlockSize));
    std::ranges::copy(length, header.begin() + kLengthAt);
    const char* product = "";
    KEL_productGetName(&product);
    for (uint32_t entries = 1 + fuzz::value() % 3; entries > 0; --entries) {
        std::vector<uint8_t> entry(kEntry);
        const std::string name = fuzz::value() % 2 == 0 ? std::string{product} : fuzz::text(kName - 1);
        std::ranges::copy(name, entry.begin());
        entry[kName] = 'p';
        header.insert(header.end(), entry.begin(), entry.end());
    }
    return header;
}

void fpgaFlash(const sim::Board& /*board*/)
{
    KEL_fpgaPcieIntDisable();
    KEL_fpgaPcieIntEnable();
    FpgaFlashCaps caps{};
    KEL_fpgaGetCaps(&caps);
    std::vector<uint8_t> room(fuzz::kRoom);
    constexpr uint32_t kMostChunk = 2 * sim::FpgaFlash::kBlockSize + 1;
    if (KEL_fpgaFlashOpen() == 0) {
        const std::vector<uint8_t> header = fpgaImageHeader();
        KEL_fpgaFlashWrite(header.data(), static_cast<int>(header.size()));
        for (uint32_t chunk = fuzz::value() % 4; chunk > 0; --chunk) {
            const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % kMostChunk);
            KEL_fpgaFlashWrite(data.data(), static_cast<int>(data.size()));
        }
        KEL_fpgaFlshRead(room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom), fuzz::value());
        KEL_fpgaFlashClose();
    }
    if (KEL_fpgaFPNFlashOpen() == 0) {
        KEL_fpgaFPNFlashWRSet(fuzz::value() % 2);
        const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % kMostChunk);
        const uint32_t offset = fuzz::value() % sim::FpgaFlash::kSize;
        KEL_fpgaFPNFlashWrite(data.data(), static_cast<int>(data.size()), offset);
        KEL_fpgaFPNFlashRead(room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom), fuzz::value());
        KEL_fpgaFPNFlashClose();
    }
}

/// A camera with a coprocessor module, whose eMMC holds a partition table, and a slave chip's flash.
sim::Board slaveStorageBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::SlaveEmmc>().partition({"boot", "updateflag", "app"});
    board.part<sim::SlaveFlash>();
    return board;
}

/// The protective record, the table's header and its entries.
constexpr size_t kPartitionTable = 34 * 512;

void slaveStorage(const sim::Board& board)
{
    std::vector<uint8_t> room = fuzz::bytes(fuzz::kRoom);
    if (KEL_slvEmmcOpen() == 0) {
        // The eMMC is there once its bus is switched over. The input changes some bytes of its partition table,
        // which the coprocessor's software wrote.
        const sim::BlockMedium& emmc = board.part<sim::SlaveEmmc>().medium;
        static const sim::Bytes kTable = emmc.at(0, kPartitionTable);
        emmc.put(0, kTable);
        if (const std::optional<sim::Bytes> changed = answers::frame(answers::Arguments, kPartitionTable))
            emmc.put(fuzz::value() % kPartitionTable, *changed);
        KEL_slvEmmcGetDevNum();
        KEL_slvEmmcRawRead(room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom), fuzz::value());
        GptPartitionInfo info{};
        get_partition_info_efi(static_cast<int>(fuzz::value() % 130), &info);
        get_partition_info_efi_by_name(fuzz::text(40).c_str(), &info);
        int fd = -1;
        int number = -1;
        if (KEL_slvEmmcOpenPartion(fuzz::text(40).c_str(), &fd, &number) == 0)
            close(fd);
        // A sparse image for the coprocessor, from the input.
        const std::vector<uint8_t> image = fuzz::bytes(fuzz::value() % fuzz::kRoom);
        KEL_slvEmmcSparseWrite(image.data(), static_cast<int>(image.size()), fuzz::value() % kPartitionTable);
        KEL_slvEmmcClose();
    }
    if (KEL_slvFlashOpen() == 0) {
        KEL_slvFlshRead(room.data(), static_cast<int>(fuzz::value() % fuzz::kRoom), fuzz::value());
        KEL_slvFlashClose();
    }
}

/// A chip whose driver's description of it comes from the input, with the library's files on it.
struct Chip {
    explicit Chip(const sim::Board& board) : eeprom{board, 0, {.pageSize = 64, .capacity = 8192}} {}

    sim::Eeprom eeprom;
};

sim::Board eepromBoard()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<Chip>();
    return board;
}

void eepromDriver(const sim::Board& board)
{
    board.part<Chip>().eeprom.write(0, fuzz::bytes(512));
    EepromChipAttr attr{};
    if (EEFS_LibInit(&attr) != 0)
        return;
    uint32_t count = 0;
    EEFS_LibGetFileCount(&count);
    EEFS_LibGetFileCount_new(&count);
    std::vector<char> name(EEFS_NAME_SIZE);
    uint32_t size = 0;
    EEFS_LibGetFileInfo(fuzz::value() % (EEFS_MAX_FILES + 1), name.data(), &size);
    if (const int fd = EEFS_LibOpen(fuzz::text(EEFS_NAME_SIZE - 1).c_str()); fd >= 0) {
        std::vector<uint8_t> room(fuzz::kRoom);
        uint32_t read = 0;
        EEFS_LibRead(fd, room.data(), fuzz::value() % fuzz::kRoom, &read);
        EEFS_LibClose(fd);
    }
    EEFS_LibFreeChip();
    EEFS_LibExit();
}

/// A camera with the coprocessor's eMMC, whose cards the kernel lists under /sys/bus/mmc.
sim::Board slaveEmmc()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::SlaveEmmc>();
    return board;
}

} // namespace

const std::initializer_list<fuzz::Row> kStorageRows = {
    {.name = "flash",
     .board = flashBoard,
     .answers = answers::NodeRecords | answers::FlashDescriptions | answers::NetlinkAnswers,
     .calls = flash,
     .inChild = true},
    {.name = "disk", .board = disks, .answers = answers::NodeRecords | answers::DiskAnswers, .calls = disk},
    {.name = "eeprom_driver",
     .board = eepromBoard,
     .answers = answers::NodeRecords | answers::EepromDescription,
     .calls = eepromDriver},
    {.name = "rtc", .board = sim::Board::ipCamera, .answers = answers::NodeRecords, .calls = rtc},
    {.name = "rtc_sram_file", .board = withoutRtc, .answers = answers::NodeRecords, .calls = rtc},
    // A process streams one configuration image.
    {.name = "fpga_flash",
     .board = sim::Board::ipCamera,
     .answers = answers::NodeRecords,
     .calls = fpgaFlash,
     .inChild = true},
    {.name = "slave_storage", .board = slaveStorageBoard, .answers = answers::NodeRecords, .calls = slaveStorage},
    // What the kernel says of the disks and cards under /sys.
    {.name = "disk_sysfs",
     .board = disks,
     .files = {"/sys/block/sda/removable", "/sys/block/sda/size", "/sys/block/sdb/removable", "/sys/block/sdb/size",
               "/sys/block/mmc0/size", "/sys/block/mmc0/device/type", "/sys/block/mmc1/device/type",
               "/sys/block/mmcblk0/mmcblk0p1/size"},
     .calls = disk},
    {.name = "slave_emmc_sysfs",
     .board = slaveEmmc,
     // The cards' block folders are the model's; a card of the input's own lists an entry there.
     .files = {"/sys/bus/mmc/devices/mmc0:aaaa/type", "/sys/bus/mmc/devices/mmc1:0001/type",
               "/sys/bus/mmc/devices/mmc3:0002/type", "/sys/bus/mmc/devices/mmc3:0002/block/mmc"},
     .calls = slaveStorage},
};
