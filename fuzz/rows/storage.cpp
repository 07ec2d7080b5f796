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
#include <kel/record.h>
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

/// An address on the flash: mostly at the start of a block, at times anywhere, at times past the end.
uint64_t flashAddress(const FlashCaps& caps)
{
    const uint32_t blocks = caps.blockSize > 0 ? caps.totalSize / caps.blockSize : 0;
    const uint64_t block = blocks > 0 ? uint64_t{fuzz::value() % (blocks + 2)} * caps.blockSize : fuzz::value();
    return fuzz::value() % 8 == 0 ? block + fuzz::value() % 4096 : block;
}

/// The raw flash object's writes, erases and partition writes, and the flags that the upgrade path keeps, where the
/// input gives the driver's answers and what is written.
void flashWrites(const sim::Board& /*board*/)
{
    RawFlash* raw = nullptr;
    const RawFlashDesc desc{.chip = 0, .singleChip = fuzz::value() % 2, .keepFileSystems = fuzz::value() % 3};
    if (createRawFlash(&desc, &raw) != 0 || !raw)
        return;
    raw->addRef(raw);
    FlashCaps caps{};
    raw->getCaps(raw, &caps);
    // Up to two blocks, so that a write crosses into the next one.
    const auto length = [&caps] { return fuzz::value() % (2 * std::max<uint32_t>(caps.blockSize, 4096) + 1); };
    for (uint32_t turn = 1 + fuzz::value() % 3; turn > 0; --turn) {
        const std::vector<uint8_t> data = fuzz::bytes(length());
        const uint64_t address = flashAddress(caps);
        const auto size = static_cast<int32_t>(data.size());
        switch (fuzz::value() % 8) {
        case 0:
            raw->write(raw, data.data(), static_cast<uint32_t>(address), size);
            break;
        case 1:
            raw->erase(raw, static_cast<uint32_t>(address), size);
            break;
        case 2:
            raw->write64(raw, data.data(), address, data.size());
            break;
        case 3:
            raw->erase64(raw, address, data.size());
            break;
        case 4: {
            std::vector<uint8_t> room(data.size());
            raw->read64(raw, room.data(), address, room.size());
            break;
        }
        case 5:
            raw->setPartitionMap(raw, data.data(), static_cast<uint32_t>(data.size()));
            break;
        default: {
            // A piece of an image that runs from loadAddr to epAddr.
            const uint64_t load = fuzz::value() % 2 == 0 ? address : flashAddress(caps);
            FlashPartWriteInfo info{.buffer = data.data(),
                                    .address = address,
                                    .length = data.size(),
                                    .loadAddr = load,
                                    .epAddr = fuzz::value() % 4 == 0 ? 0 : load + length()};
            raw->writePartition(raw, &info);
            break;
        }
        }
    }
    if (fuzz::value() % 4 == 0)
        raw->abort(raw);
    raw->release(raw);
    raw->release(raw);

    // The upgrade's flags in their blocks.
    const int block = static_cast<int>(fuzz::value() % 5);
    KEL_flashWriteBackUpFlag(block, static_cast<int>(fuzz::value() % 64), static_cast<int>(fuzz::value() % 4096),
                             static_cast<char>(fuzz::value()));
    const std::vector<uint8_t> records = fuzz::bytes(8 * (fuzz::value() % 64));
    KEL_flashWriteCrc(records.data(), static_cast<uint32_t>(records.size() / 8));
    const std::vector<uint8_t> crypto = fuzz::bytes(fuzz::value() % 4096);
    KEL_flashWriteCryptoUpFlag(crypto.data(), static_cast<uint32_t>(crypto.size()));
    switch (fuzz::value() % 6) {
    case 0:
        KEL_flashClearBackUpFlag(block);
        break;
    case 1:
        KEL_flashClearCrc();
        break;
    case 2:
        KEL_gotoStateWaitbackup();
        break;
    case 3:
        KEL_gotoStateInit();
        break;
    default:
        KEL_writeBackupVer(fuzz::value() % 6);
        break;
    }
    uint8_t flag = 0;
    KEL_bootFromBackupPart(&flag);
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
    // Writes, and reads past the 32-bit sector numbers.
    for (int number = 0; number < StorageGetDevices(); ++number) {
        const uint32_t sectors = fuzz::value() % 8;
        const uint64_t first =
            fuzz::value() % 2 == 0 ? fuzz::value() % 2048 : (uint64_t{fuzz::value()} << 32) | fuzz::value();
        const std::vector<uint8_t> data = fuzz::bytes(sectors * 512);
        ide_write(number, sectors, first, data.data());
        ide_write64(number, sectors, first, data.data());
        std::vector<uint8_t> read(sectors * 512 + 1);
        ide_read64(number, sectors, first, read.data());
    }
    ide_setstandby_multi(fuzz::value(), static_cast<int>(fuzz::value() % 3));
    ide_wakeupimmediate();
    ide_s_diskspeed(static_cast<int>(fuzz::value()));
    ide_d_diskspeed(static_cast<int>(fuzz::value()));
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
    // The device record beside the clock, which the driver keeps.
    KEL_recordDeinit();
    KEL_recordInit();
    KEL_recordGetRunTime(room.data());
    KEL_recordCompleteUpdate();
    KEL_recordGetUpdateTime(room.data());
    KEL_recordGetMac(fuzz::value(), fuzz::value());
    KEL_recordSetMacChange(fuzz::given<RecordMacChange>().get());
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
    static constexpr uint32_t kCapacity = 8192;
    explicit Chip(const sim::Board& board) : eeprom{board, 0, {.pageSize = 64, .capacity = kCapacity}} {}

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

/// The chip's files as ordinary files: the chip holds what the input wrote into it, and the copies go to a folder of
/// their own.
void rawEeprom(const sim::Board& board)
{
    constexpr char kCopies[] = "/var/tmp/eeprom";
    const std::vector<uint8_t> stored = fuzz::bytes(fuzz::value() % 1024);
    board.part<Chip>().eeprom.write(fuzz::value() % (Chip::kCapacity - stored.size() + 1), stored);
    board.makeFolder(kCopies);
    RawEeprom* object = nullptr;
    const RawEepromDesc desc{.index = fuzz::value() % 3, .group = fuzz::value() % 2};
    static const uint32_t single = 0;
    const bool multiple = fuzz::value() % 2 == 0;
    if ((multiple ? createRawMultEeprom(&desc, &object) : createRawEeprom(&single, &object)) != 0 || !object)
        return;
    object->addRef(object);
    RawEepromCaps caps{};
    object->getCaps(object, &caps);
    const std::vector<uint8_t> data = fuzz::bytes(fuzz::value() % 2048);
    object->write(object, fuzz::text(48).c_str(), data.data(), static_cast<uint32_t>(data.size()));
    object->read(object, kCopies);
    if (multiple)
        KEL_MultRawEepromRdById(object->priv, fuzz::value() % 10, kCopies, desc.index);
    else
        KEL_RawEepromRdById(object->priv, fuzz::value() % 10, kCopies);
    if (fuzz::value() % 8 == 0)
        object->eraseChip(object);
    object->release(object);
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
    // Each writes into the flash of a board of its own, with the upgrade path's state of a process.
    {.name = "flash_writes",
     .board = flashBoard,
     .answers = answers::NodeRecords | answers::FlashDescriptions,
     .calls = flashWrites,
     .inChild = true},
    {.name = "flash_writes_nor",
     .board = [] { return *sim::Board::named("nor-camera"); },
     .answers = answers::NodeRecords | answers::FlashDescriptions,
     .calls = flashWrites,
     .inChild = true},
    {.name = "flash_writes_emmc",
     .board = [] { return *sim::Board::named("emmc-camera"); },
     .answers = answers::NodeRecords | answers::FlashDescriptions,
     .calls = flashWrites,
     .inChild = true},
    {.name = "disk", .board = disks, .answers = answers::NodeRecords | answers::DiskAnswers, .calls = disk},
    {.name = "eeprom_driver",
     .board = eepromBoard,
     .answers = answers::NodeRecords | answers::EepromDescription,
     .calls = eepromDriver},
    {.name = "raw_eeprom",
     .board = eepromBoard,
     .answers = answers::NodeRecords | answers::EepromDescription,
     .calls = rawEeprom},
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
