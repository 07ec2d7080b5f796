// The power fails at each step of a change to what the library stores: each erase and write of a flash or EEPROM, each
// write to another chip's storage, and each write, truncation, rename, sync and removal of a file or folder under /mnt.
// The next boot must find what docs/power_cuts.md promises for that store, and the store ready for the next change.
#include "sim/core/video_config.h"
#include "sim/motion/ptz_boards.h"
#include "sim/motion/simple_motor.h"
#include "sim/net/links.h"
#include "sim/storage/fpga_flash.h"
#include "sim/storage/mounted_files.h"
#include "sim/storage/rtc.h"
#include "sim/storage/slave_storage.h"
#include "sim/video/traffic_camera.h"
#include "tests/faults/stored_files.h"
#include "tests/storage/boot_env/boot_loader_tools.h"
#include "tests/storage/part_file/cramfs_image.h"
#include "tests/storage/stores/eeprom_images.h"

#include <kel/boot_env.h>
#include <kel/cfg_file.h>
#include <kel/flag_file.h>
#include <kel/flash.h>
#include <kel/fpga_flash.h>
#include <kel/key_value.h>
#include <kel/lens_flash.h>
#include <kel/motor_ptz.h>
#include <kel/net.h>
#include <kel/net_ip6.h>
#include <kel/optical_axis.h>
#include <kel/reboot.h>
#include <kel/rtc.h>
#include <kel/simple_ptz.h>
#include <kel/slave_storage.h>
#include <kel/system.h>
#include <kel/video_input.h>
#include <kel/video_sys_config.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

using namespace stored;

constexpr uint64_t MiB = 0x100000;
constexpr uint64_t kKernel = 2 * MiB;       ///< Where the partition of the upgrade begins on the small flash.
constexpr uint64_t kKernelBackup = 6 * MiB; ///< Where its backup copy stands, in the partition "backup".
constexpr uint8_t kBegun = 0x55;
constexpr uint8_t kEnded = 0xaa;
constexpr uint8_t kErased = 0xff;

/// What the power can cut in a change.
enum class Steps {
    Flash,      ///< The boot flash's erases and writes.
    Eeprom,     ///< The EEPROM's writes.
    Files,      ///< Writes, truncations, renames, syncs and removals of the files and folders under /mnt.
    FpgaFlash,  ///< The FPGA flash's erases and writes.
    SlaveEmmc,  ///< The writes to the coprocessor's eMMC.
    SlaveFlash, ///< The writes to a slave chip's flash.
    SlaveFlags, ///< The writes to the flag partition of the coprocessor's eMMC.
};

/// The partition "updateflag" of the coprocessor's eMMC, which has a node of its own.
BlockMedium& slaveFlagPartition(const Board& board)
{
    return dynamic_cast<BlockMedium&>(board.node("/dev/mmc2p2"));
}

/// A store, one change to it, and what a cut at any step of that change must leave.
struct Store {
    std::string name;
    Steps steps;
    /// For the files: the kinds of step that the change must take, each of which a round cuts.
    std::set<std::string> kinds;
    /// Files that each hold, after a cut at any step, what they held before the change or what they hold after it,
    /// with the same mode.
    std::vector<std::string> files;
    /// Describes the board and lays down what stands before the change.
    std::function<void(const Board&)> fit;
    /// The board, when it is not the ready-made camera.
    std::function<Board()> board = Board::ipCamera;
    /// What a process on the board does.
    Board::Body change;
    /// Boots again and checks the rest of the promise, if there is more. `cut` is false once the change went through.
    std::function<void(const Board&, bool cut)> check;
};

/// The chip of the EEPROM files.
struct EepromChip {
    explicit EepromChip(const Board& board) : chip{board, 0, {.pageSize = 64, .capacity = eeprom::kCapacity}} {}

    Eeprom chip;
};

/// Makes the Nth step from now the last before the cut; 0 for none.
void cutAt(const Board& board, Steps steps, int step)
{
    switch (steps) {
    case Steps::Flash:
        board.part<Flash>().cutPowerAt(step);
        return;
    case Steps::Eeprom:
        board.part<EepromChip>().chip.cutPowerAt(step);
        return;
    case Steps::Files:
        board.part<MountedFiles>().cutPowerAt(step);
        return;
    case Steps::FpgaFlash:
        board.part<FpgaFlash>().cutPowerAt(step);
        return;
    case Steps::SlaveEmmc:
        *board.part<SlaveEmmc>().medium.untilPowerCut = step;
        return;
    case Steps::SlaveFlash:
        *board.part<SlaveFlash>().medium.untilPowerCut = step;
        return;
    case Steps::SlaveFlags:
        *slaveFlagPartition(board).untilPowerCut = step;
        return;
    }
}

/// Each file's mode and content, or "(absent)".
std::vector<std::string> contentsOf(const Board& board, const std::vector<std::string>& files)
{
    std::vector<std::string> contents;
    for (const std::string& file : files) {
        struct stat status {};
        if (stat(board.path(file).c_str(), &status) != 0) {
            contents.emplace_back("(absent)");
            continue;
        }
        char mode[16];
        snprintf(mode, sizeof mode, "mode %o: ", status.st_mode & 07777);
        contents.push_back(mode + board.readFile(file));
    }
    return contents;
}

/// So that each round cuts the change of the same files, what an earlier cut left there goes.
void emptyFlashFolders(const Board& board)
{
    for (const auto& entry : std::filesystem::directory_iterator{board.path("/mnt")})
        std::filesystem::remove_all(entry.path());
}

// A firmware upgrade of a partition that has a backup copy: the boot loader trusts the image only when the upgrade has
// ended, and falls back to the backup when it has begun and not ended.

/// A small flash with the partitions of every change, in place of the one before, which it erases. The kernel has a
/// backup copy, so that a write to it begins an upgrade.
void fitSmallFlash(const Board& board, Flash::Kind kind = Flash::Nand)
{
    board.part<Flash>().fit(kind, {{"U-Boot", MiB / 2},
                                   {"hwid", MiB / 2},
                                   {"updateflag", MiB},
                                   {"Kernel", MiB, kKernelBackup},
                                   {"romfs", 2 * MiB},
                                   {"lens", MiB},
                                   {"backup", MiB}});
}

/// Two erase blocks, each written by a call of its own.
Bytes imageFor(const Flash& flash, uint32_t seed)
{
    return noise(2 * flash.blockSize(), seed);
}

/// The local raw-flash object of one upgrade, released at the end of its scope.
struct UpgradeFlash {
    UpgradeFlash()
    {
        RawFlashDesc desc{};
        EXPECT_EQ(createRawFlashLocal(&desc, &raw), 0);
    }
    UpgradeFlash(const UpgradeFlash&) = delete;
    ~UpgradeFlash()
    {
        if (raw) {
            EXPECT_EQ(raw->release(raw), 0);
        }
    }

    /// Writes the image at `at`, one erase block in each call, as a part of the upgrade image up to `end`.
    void write(const Bytes& image, uint64_t at, uint64_t end) const
    {
        const uint32_t block = Board::current()->part<Flash>().blockSize();
        for (uint64_t done = 0; done < image.size(); done += block) {
            FlashPartWriteInfo info{image.data() + done, at + done, block, at, end};
            ASSERT_EQ(raw->writePartition(raw, &info), static_cast<int>(block)) << at + done;
        }
    }

    RawFlash* raw = nullptr;
};

void upgrade()
{
    const UpgradeFlash flash;
    ASSERT_NE(flash.raw, nullptr);
    flash.write(imageFor(Board::current()->part<Flash>(), 2), kKernel, kKernel + MiB);
}

void checkUpgrade(const Board& board, bool cut)
{
    const Flash& flash = board.part<Flash>();
    const Bytes image = flash.read("Kernel", 0, imageFor(flash, 2).size());
    const uint8_t begun = flash.read("updateflag", 0, 1)[0];
    const uint8_t ended = flash.read("updateflag", flash.pageSize() == 1 ? 0x40 : flash.pageSize(), 1)[0];
    EXPECT_EQ(flash.read("backup", 0, image.size()), imageFor(flash, 1)) << "the backup copy is whole";
    if (image != imageFor(flash, 1) && image != imageFor(flash, 2)) {
        EXPECT_EQ(begun, kBegun) << "a half-written image";
        EXPECT_EQ(ended, kErased) << "a half-written image";
    }
    if (ended == kEnded || !cut) {
        EXPECT_EQ(image, imageFor(flash, 2));
        EXPECT_EQ(ended, kEnded);
    }
    const uint8_t state = ended == kEnded ? kEnded : begun == kBegun ? kBegun : kErased;
    board.run([state] { EXPECT_EQ(KEL_getUpdateState(), state); });

    // The upgrade is tried again.
    ASSERT_EQ(board.run(upgrade), Ending::Finished);
    EXPECT_EQ(flash.read("Kernel", 0, image.size()), imageFor(flash, 2));
    EXPECT_EQ(flash.read("updateflag", 0, 1)[0], kBegun);
}

Store upgradeOn(Flash::Kind kind, const char* name)
{
    return {
        .name = std::string{"an upgrade on "} + name,
        .steps = Steps::Flash,
        .fit =
            [kind](const Board& board) {
                fitSmallFlash(board, kind);
                Flash& flash = board.part<Flash>();
                flash.write("Kernel", 0, imageFor(flash, 1));
                flash.write("backup", 0, imageFor(flash, 1));
            },
        .change = upgrade,
        .check = checkUpgrade,
    };
}

std::string valueOf(const char* name)
{
    char value[64]{};
    return getBootParameter(name, value, sizeof value) == 0 ? value : "(none)";
}

int mountEeprom()
{
    EepromChipAttr attr{};
    return EEFS_LibInit(&attr);
}

/// Where the head of the EEPROM points past its last file: the two files' 272 bytes, the new file's inode of 56 and
/// its area of 150 bytes rounded up to 4, plus 16.
constexpr uint32_t kFreeAfterNewFile = 272 + 56 + 152 + 16;

LenFlash_t* createLens()
{
    LenFlash_t* lens = nullptr;
    EXPECT_EQ(createRawLenFlash("", &lens), 0);
    return lens;
}

int storeLensFile(const char* name, const Bytes& data)
{
    LenFlash_t* lens = createLens();
    if (!lens)
        return -1;
    const int stored = lens->write(lens, name, data.data(), data.size());
    lens->release(lens);
    return stored;
}

/// The file as the lens object exports it, or nothing.
Bytes lensFile(const char* name)
{
    LenFlash_t* lens = createLens();
    if (!lens)
        return {};
    const int exported = lens->read(lens, name, "/tmp");
    lens->release(lens);
    return exported == 0 ? text(Board::current()->readFile(std::string{"/tmp/"} + name)) : Bytes{};
}

/// Page 0 of block 1 of the update flags on eMMC, whose blocks are 16 KiB and pages 512 bytes. The flag lies in the
/// page's second half.
constexpr uint32_t kEmmcFlagPage = 0x4000;
constexpr int kEmmcFlag = 300;

/// What a flag page held before the change.
Bytes oldFlagPage()
{
    return noise(512, 1);
}

/// The page is read, changed in one byte and written back whole in one write, whose second half a cut leaves old.
void checkFlagPage(Bytes page, int flag, uint8_t value, bool cut)
{
    const Bytes old = oldFlagPage();
    EXPECT_EQ(page[flag], cut ? old[flag] : value);
    page[flag] = old[flag];
    EXPECT_EQ(page, old) << "every other flag as it was";
}

/// Block 1 of the update flags: the failed-boot count in byte 0 of page 0, the backup version in byte 0 of page 2.
struct BootCount {
    uint8_t count;
    uint8_t version;
};

BootCount bootCount(const Flash& flash)
{
    const uint64_t block = flash.blockSize();
    return {flash.read("updateflag", block, 1)[0], flash.read("updateflag", block + 2 * flash.pageSize(), 1)[0]};
}

constexpr char kMainCopy[] = "/mnt/mtd/Config/record";
constexpr char kBackupCopy[] = "/mnt/backup/Config/record";

void makeConfigFolders(const Board& board)
{
    for (const char* folder : {"/mnt/mtd/Config", "/mnt/backup/Config"}) {
        board.remove(folder);
        board.makeFolder(folder);
    }
}

void writeRecord(std::string_view data)
{
    CfgFileHandle handle = nullptr;
    ASSERT_EQ(KEL_CfgFileOpen("record", &handle), 0);
    EXPECT_EQ(KEL_CfgFileWrite(handle, data.data(), static_cast<int>(data.size()), 1), static_cast<int>(data.size()));
    KEL_CfgFileClose(handle);
}

std::string readRecord(size_t size)
{
    CfgFileHandle handle = nullptr;
    std::string data(size, '\0');
    if (KEL_CfgFileOpen("record", &handle) != 0 ||
        KEL_CfgFileRead(handle, data.data(), static_cast<int>(size)) != static_cast<int>(size))
        data = "(unreadable)";
    KEL_CfgFileClose(handle);
    return data;
}

/// The value that the settings file holds under the key, when its checksum holds.
std::string checkedValue(const char* key)
{
    char word[128]{}; // The reader takes a word of up to 127 characters.
    return KEL_strGetValCheckSum(kSettings, key, '=', word, nullptr) == 0 ? word : "(unchecked)";
}

constexpr char kSettingsBackup[] = "/mnt/backup/Config/SysConfig1";
constexpr char kSoundSettings[] = "\tbusinessType=1\n\tstandard=0\n\tSnapMode=4\n\tcrcSum=3293\n";

constexpr char kEth1Backup[] = "/mnt/backup/Config/network1";
constexpr char kEth1Settings[] = "USEDHCP = 0\nHOSTIP = 10.0.0.5\nGATEWAYIP = 10.0.0.1\n";

std::string ethAttribute(int type, const char* name = "eth1")
{
    char value[32]{};
    return GetEthAttr(name, type, value, sizeof value) == 0 ? value : "(unread)";
}

bool holds(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

NetDdnsConfig ddnsConfig(int32_t word)
{
    NetDdnsConfig config{.word1 = word, .text1 = "ddns.example", .text2 = "camera", .word2 = word};
    return config;
}

mode_t modeOf(const Board& board, const char* file)
{
    struct stat status {};
    return stat(board.path(file).c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

void saveAvsFile(const Bytes& data)
{
    AvsFileParam param{.name = "camera0.avs", .data = data.data(), .size = static_cast<uint32_t>(data.size())};
    EXPECT_EQ(KEL_Videoin_saveAvsFileLocal(0, &param), 0);
}

constexpr char kBridges[] = "bridgeprefix=\"br\"\nstp_state=2\nBRIDGES=\"0 1\"\nSSIF[0]=\"\"\nSSIF[1]=\"\"\n";

constexpr char kKillLineStore[] = "/mnt/mtd/KillShutLine/Config";
constexpr char kKillLineBackup[] = "/mnt/backup/KillShutLine/Config";
/// One line: each save turns the order of the lines round, and the test runs the change again after a cut.
constexpr char kKillLines[] = "Channel0 = 3\n";
constexpr char kFlagFile[] = "/mnt/mtd/flgFile";
constexpr char kIpSetFlag[] = "/mnt/mtd/Config/ipSetFlag";

/// The FPGA's configuration image, with the chunk in front that names the products it is for.
constexpr uint32_t kFpgaBlock = FpgaFlash::kBlockSize;

Bytes fpgaImage(uint32_t seed)
{
    return noise(4 * kFpgaBlock, seed);
}

void writeFpgaImage()
{
    ASSERT_EQ(KEL_fpgaFlashOpen(), 0);
    Record header{32 + 144};
    header.text(0, "fpgastart").text(9, std::to_string(4 * kFpgaBlock)).text(32, "DEMO-IP-CAMERA").text(160, "pcie");
    EXPECT_EQ(KEL_fpgaFlashWrite(header.data(), static_cast<int>(header.size())), static_cast<int>(header.size()));
    const Bytes image = fpgaImage(2);
    EXPECT_EQ(KEL_fpgaFlashWrite(image.data(), static_cast<int>(image.size())), static_cast<int>(image.size()));
    EXPECT_EQ(KEL_fpgaFlashClose(), 0);
}

constexpr uint32_t kEmmcWrite = 4096; ///< Four of the medium's blocks of 1 KiB.

Bytes emmcContent(uint32_t seed)
{
    return noise(kEmmcWrite, seed);
}

/// A medium written block by block, in order, holds the new bytes up to the cut and the old ones from there.
void checkWrittenInOrder(const BlockMedium& medium, const Bytes& old, const Bytes& fresh)
{
    const Bytes left = medium.at(0, fresh.size());
    const size_t same = std::ranges::mismatch(left, fresh).in1 - left.begin();
    EXPECT_EQ(slice(left, same, left.size() - same), slice(old, same, left.size() - same));
}

constexpr uint32_t kSlaveFlashWrite = 4 * 0x10000; ///< Four of the chip's blocks of 64 KiB.

/// Block 1, page 2 of the slave's flags: blocks of 16 KiB, pages of 512 bytes. The flag lies in the page's second half.
constexpr uint32_t kSlaveFlagPage = 0x4000 + 2 * 512;
constexpr int kSlaveFlag = 300;

constexpr char kEth0File[] = "/mnt/mtd/Config/network";
constexpr char kEth0Backup[] = "/mnt/backup/Config/network";
constexpr char kSramSubstitute[] = "/mnt/mtd/RtcSramFile";

/// A camera whose clock has no SRAM: the cells are kept in a file under /mnt instead.
Board cameraWithoutClock()
{
    const Board board = Board::ipCamera();
    board.remove(kRtcNode);
    return board;
}

/// The IPv6 settings of eth0 in their three copies, in the order in which they are saved.
const std::vector<std::string> kIp6Copies{"/mnt/mtd/Config/networkip6", "/mnt/backup/Config/networkip6",
                                          "/mnt/mtd/net/networkip6"};

// Records that their writer programs once into an erased unit of the update flags: block 2 holds the CRC records and
// block 3 the crypto-upgrade record, each in the first write unit of its block (a NAND page, a NOR erase block, an
// eMMC sector). On NOR and NAND a new record goes in after its block was erased; on eMMC the sector is written over.

constexpr int kCrcBlock = 2;
constexpr int kCryptoBlock = 3;

bool isNor(const Flash& flash)
{
    return flash.pageSize() == 1;
}

/// The unit that holds a record: the library's write unit.
uint32_t recordUnit(const Flash& flash)
{
    return isNor(flash) ? flash.blockSize() : flash.pageSize();
}

/// The record that fills the whole unit, so that a cut in its write leaves part of it.
Bytes recordFor(const Flash& flash, uint32_t seed)
{
    return noise(recordUnit(flash), seed);
}

Bytes recordLeft(const Board& board, int block)
{
    const Flash& flash = board.part<Flash>();
    return flash.read("updateflag", uint64_t(block) * flash.blockSize(), recordUnit(flash));
}

bool isEmmc(const Flash& flash)
{
    return flash.pageSize() == Flash::kEmmcSector;
}

/// Writes the record as its callers do: the CRC records, and on NOR and NAND the crypto-upgrade record too, go into a
/// block erased first.
void storeFlagRecord(int block, uint32_t seed)
{
    const Flash& flash = Board::current()->part<Flash>();
    const Bytes record = recordFor(flash, seed);
    if (block == kCrcBlock || !isEmmc(flash)) {
        EXPECT_EQ(block == kCrcBlock ? KEL_flashClearCrc() : KEL_flashClearBackUpFlag(block), 0);
    }
    if (block == kCrcBlock) {
        EXPECT_EQ(KEL_flashWriteCrc(record.data(), record.size() / 8), 0);
    } else {
        EXPECT_EQ(KEL_flashWriteCryptoUpFlag(record.data(), record.size()), 0);
    }
}

/// The unit holds the old record or the new one. A cut erase leaves the first half of the block erased: on NAND the
/// whole unit, on NOR, whose unit is the erase block, the first half in front of the old record's second half. A cut
/// write leaves the first half of the new record in front of erased bytes (NOR, NAND), or in front of the old record's
/// second half (eMMC, whose sector is written over). Never bytes that neither record held there.
Store onceWrittenRecord(Flash::Kind kind, const char* kindName, int block)
{
    return {
        .name = std::string{block == kCrcBlock ? "the CRC records on " : "the crypto-upgrade record on "} + kindName,
        .steps = Steps::Flash,
        .fit =
            [kind, block](const Board& board) {
                fitSmallFlash(board, kind);
                Flash& flash = board.part<Flash>();
                flash.write("updateflag", uint64_t(block) * flash.blockSize(), recordFor(flash, 1));
            },
        .change = [block] { storeFlagRecord(block, 2); },
        .check =
            [block](const Board& board, bool cut) {
                const Flash& flash = board.part<Flash>();
                const Bytes old = recordFor(flash, 1);
                const Bytes fresh = recordFor(flash, 2);
                const size_t half = fresh.size() / 2;
                const bool writtenOver = isEmmc(flash) && block != kCrcBlock;
                Bytes torn = writtenOver ? old : Bytes(old.size(), kErased);
                std::copy_n(fresh.begin(), half, torn.begin());
                // A cut erase clears the first half of the block: on NOR the unit is the block itself.
                Bytes halfErased = old;
                std::fill_n(halfErased.begin(), std::min<size_t>(flash.blockSize() / 2, old.size()), kErased);
                const Bytes left = recordLeft(board, block);
                EXPECT_THAT(left, testing::AnyOf(old, halfErased, fresh, torn));
                if (!cut) {
                    EXPECT_EQ(left, fresh);
                }
                // Whatever the cut left, the next record goes in as the first did.
                ASSERT_EQ(board.run([block] { storeFlagRecord(block, 3); }), Ending::Finished);
                EXPECT_EQ(recordLeft(board, block), recordFor(flash, 3));
            },
    };
}

constexpr uint8_t kWaitBackup = 0x6a;

/// Byte 0 of each of the first pages of block 0, the upgrade's progress.
Bytes progressFlags(const Flash& flash)
{
    const uint32_t page = isNor(flash) ? 64 : flash.pageSize();
    Bytes flags;
    for (uint32_t at = 0; at < 5; ++at)
        flags.push_back(flash.read("updateflag", at * page, 1)[0]);
    return flags;
}

/// A flag written into its erased page on NOR or NAND: the upgrade ended, and the backup copy must be refreshed.
Store updateFlagOn(Flash::Kind kind, const char* kindName)
{
    return {
        .name = std::string{"an update flag on "} + kindName,
        .steps = Steps::Flash,
        .fit =
            [kind](const Board& board) {
                fitSmallFlash(board, kind);
                board.run([] {
                    ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, static_cast<char>(kBegun)), 0);
                    ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 1, 0, static_cast<char>(kEnded)), 0);
                });
            },
        .change = [] { EXPECT_EQ(KEL_gotoStateWaitbackup(), 0); },
        .check =
            [](const Board& board, bool cut) {
                const Flash& flash = board.part<Flash>();
                const Bytes flags = progressFlags(flash);
                EXPECT_EQ(slice(flags, 0, 3), hex("55 aa ff")) << "the other flags as they were";
                EXPECT_THAT(flags[3], testing::AnyOf(kErased, kWaitBackup));
                if (!cut) {
                    EXPECT_EQ(flags[3], kWaitBackup);
                }
                // A page that the cut left erased takes the flag; one that holds it already answers that it does.
                board.run([] { EXPECT_EQ(KEL_gotoStateWaitbackup(), 0); });
                EXPECT_EQ(progressFlags(flash), hex("55 aa ff 6a ff"));
            },
    };
}

// The boot loader of a product with switchable copies starts the copies that page 4 of block 0 names. An upgrade
// writes the copies that do not run, and at its first write erases block 0, writes that record naming them, and then
// the begin flag.

constexpr uint32_t kSwitchPartRequest = 0xc0045805;
constexpr uint64_t kKernelCopy = 3 * MiB; ///< The kernel's second copy, a partition of its own.

/// The partition file of the upgrade image, which pairs the kernel with its second copy.
Bytes& partitionImage()
{
    static Bytes image;
    return image;
}

/// An upgrade as its program makes it: the image's partition file applied, the kernel written where the map says.
void switchedUpgrade()
{
    const UpgradeFlash flash;
    ASSERT_NE(flash.raw, nullptr);
    ASSERT_EQ(flash.raw->setPartitionMap(flash.raw, partitionImage().data(), partitionImage().size()), 0);
    KelUint64 to = 0;
    ASSERT_EQ(flash.raw->getPartitionMapedAddr(flash.raw, kKernel, &to), 0);
    flash.write(imageFor(Board::current()->part<Flash>(), 2), to, to + MiB);
}

Bytes bootCopyRecord(const Flash& flash)
{
    return flash.read("updateflag", 4 * flash.pageSize(), 8);
}

void checkBootCopy(const Board& board, bool cut)
{
    const Flash& flash = board.part<Flash>();
    const Bytes record = bootCopyRecord(flash);
    // Running from the main copies, the upgrade names the second ones; the partition file names no other offset.
    const Bytes secondCopies = hex("01000000 ffffffff");
    EXPECT_THAT(record, testing::AnyOf(Bytes(8, kErased), secondCopies)) << "erased or whole";
    if (flash.read("updateflag", 0, 1)[0] == kBegun) {
        EXPECT_EQ(record, secondCopies) << "the begin flag follows the record";
    }
    const Bytes old = imageFor(flash, 1);
    const Bytes fresh = imageFor(flash, 2);
    EXPECT_EQ(flash.read("Kernel", 0, old.size()), old) << "the running copy";
    if (!cut) {
        EXPECT_EQ(flash.read("Kernel2", 0, fresh.size()), fresh);
    }
    // The next start takes the copies that the record names for the running ones, and the upgrade, tried again,
    // writes the others and names them.
    board.run([&record, &secondCopies] {
        uint8_t fromBackup = 0xee;
        ASSERT_EQ(KEL_bootFromBackupPart(&fromBackup), 0);
        EXPECT_EQ(fromBackup, record == secondCopies ? 1 : 0);
        switchedUpgrade();
    });
    const Bytes named = bootCopyRecord(flash);
    EXPECT_EQ(named[0], record == secondCopies ? 0 : 1);
    EXPECT_EQ(flash.read(named[0] == 1 ? "Kernel2" : "Kernel", 0, fresh.size()), fresh) << "the named copy is new";
    EXPECT_EQ(flash.read("updateflag", 0, 1)[0], kBegun);
}

// Deletions. A removal of a file or a folder is whole or not done; a cut between two leaves the earlier ones done.
// The files are listed in the order in which the reset removes them: one file of each folder that it deletes.

const std::vector<std::string> kResetFiles{
    "/mnt/mtd/Config/network", "/mnt/backup/Config/network", "/mnt/mtd/Log/day1",   "/mnt/mtd/net/networkip6",
    "/mnt/mtd/bootConfig",     "/mnt/mtd/audiofiles/ring",   "/mnt/mtd/Database/db"};
/// Files that no reset touches.
constexpr char kUntouched[] = "/mnt/data/untouched";

void writeFiles(const Board& board, const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        board.writeFile(file, "stored " + file);
}

/// The reset removes in its order: a file stands only where every later one stands too.
void checkRemovedInOrder(const Board& board, const std::vector<std::string>& order)
{
    const std::vector<std::string> left = contentsOf(board, order);
    for (size_t file = 1; file < left.size(); ++file) {
        if (left[file] == "(absent)") {
            EXPECT_EQ(left[file - 1], "(absent)") << order[file] << " before " << order[file - 1];
        }
    }
}

/// The reset by keep-lists: everything under the reset folders that the keep-list does not name.
constexpr char kKeepList[] = "/mnt/pd/FactoryDefault.WhiteList";
constexpr char kResetDirs[] = "/mnt/pd/FactoryDefault.ResetDir";
const std::vector<std::string> kKeptByList{"/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Config/a.cfg", kKeepList,
                                           kResetDirs};
const std::vector<std::string> kRemovedByList{"/mnt/mtd/Config/other", "/mnt/mtd/Config/sub/b", "/mnt/mtd/Log/day1"};

/// The short reset keeps the accounts and the network settings of its configuration folders.
const std::vector<std::string> kKeptByShortReset{"/mnt/mtd/Config/network", "/mnt/backup/Config/network",
                                                 "/mnt/mtd/Config/Account1Sec"};
const std::vector<std::string> kRemovedByShortReset{"/mnt/mtd/Config/other", "/mnt/mtd/Config/sub/b",
                                                    "/mnt/backup/Config/other", "/mnt/mtd/Database/db"};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// A file of the lens partition as the object exports it, whole, or nothing.
void checkLensFileWholeOrGone(const char* name, const Bytes& data, bool mayStand)
{
    const Bytes exported = lensFile(name);
    if (!mayStand) {
        EXPECT_EQ(exported, Bytes{}) << name;
    } else {
        EXPECT_THAT(exported, testing::AnyOf(data, Bytes{})) << name;
    }
}

int eraseLensFiles()
{
    LenFlash_t* lens = createLens();
    if (!lens)
        return -1;
    const int erased = lens->erase(lens);
    lens->release(lens);
    return erased;
}

/// The EEPROM's files, as a mount finds them: their count, or -1.
int eepromFileCount()
{
    uint32_t count = 0;
    return mountEeprom() == 0 && EEFS_LibGetFileCount_new(&count) == 0 ? static_cast<int>(count) : -1;
}

/// Both files whole, or none of them: the head is what says which files there are.
void checkEepromWholeOrEmpty(bool cut)
{
    const int count = eepromFileCount();
    EXPECT_THAT(count, testing::AnyOf(0, 2));
    if (!cut) {
        EXPECT_EQ(count, 0);
    }
    if (count == 2) {
        EXPECT_EQ(eeprom::readFile("lens.cal"), text("hello"));
        EXPECT_GE(EEFS_LibFindFile_new("axis"), 0);
    }
}

/// Every file dropped from the EEPROM by `empty`, after which the chip takes a new file.
Store eepromEmptied(const char* name, int (*empty)())
{
    return {
        .name = name,
        .steps = Steps::Eeprom,
        .fit = [](const Board& board) { board.part<EepromChip>().chip.write(0, eeprom::twoFiles()); },
        .change =
            [empty] {
                ASSERT_EQ(mountEeprom(), 0);
                EXPECT_EQ(empty(), 0);
            },
        .check =
            [empty](const Board& board, bool cut) {
                board.run([empty, cut] {
                    checkEepromWholeOrEmpty(cut);
                    EXPECT_EQ(empty(), 0);
                    EXPECT_EQ(eepromFileCount(), 0);
                    EXPECT_EQ(eeprom::writeFile("new", noise(150, 4)), 0);
                    EXPECT_EQ(eeprom::readFile("new"), noise(150, 4));
                });
            },
    };
}

// Under backupV4 the write path erases block 0 at its first write, and then marks each stage of the upgrade in the
// first byte of its own page: 0x75 once a partition of the backup set is written, 0x77 with the kernel or the root file
// system, 0x7a with the partitions after them. The release erases block 0 again: no upgrade is under way.

/// The partitions of the upgrade, in the order it writes them; "app" belongs to the second backup set.
constexpr const char* kV4Partitions[] = {"app", "Kernel", "romfs", "lens"};
constexpr uint32_t kSecondBackupSet = 0x21001;

/// A block of its own for each partition: their names differ in length.
Bytes v4Image(const Flash& flash, std::string_view name)
{
    return noise(flash.blockSize(), name.size());
}

/// Whether the upgrade has begun to write the partition.
bool v4Written(const Flash& flash, const char* name)
{
    return flash.read(name, 0, flash.pageSize()) != Bytes(flash.pageSize(), kErased);
}

void upgradeV4()
{
    const Flash& chip = Board::current()->part<Flash>();
    const UpgradeFlash flash;
    ASSERT_NE(flash.raw, nullptr);
    for (const char* name : kV4Partitions) {
        const Flash::Partition& partition = chip.partition(name);
        flash.write(v4Image(chip, name), partition.offset, partition.offset + partition.size);
    }
}

Store backupV4Upgrade()
{
    return {
        .name = "a backupV4 upgrade's stages",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                board.part<Flash>().fit(Flash::Nand, {{"U-Boot", MiB / 2},
                                                      {"hwid", MiB / 2},
                                                      {"updateflag", MiB},
                                                      {"Kernel", MiB},
                                                      {"romfs", MiB},
                                                      {"app", MiB, kSecondBackupSet},
                                                      {"lens", MiB}});
                board.writeFile("/var/aolFromBackUpV4", "");
            },
        .change = upgradeV4,
        .check =
            [](const Board& board, bool cut) {
                // The stages stand in their order, each behind the one before; erased before the first and after
                // the release.
                const Flash& flash = board.part<Flash>();
                const Bytes stages = slice(progressFlags(flash), 0, 3);
                EXPECT_THAT(stages, testing::AnyOf(hex("ff ff ff"), hex("75 ff ff"), hex("75 77 ff"), hex("75 77 7a")));
                const bool released = stages == hex("ff ff ff");
                if (!cut) {
                    EXPECT_TRUE(released);
                }
                // Each partition is written behind its stage; block 0 is erased again only after the last write.
                if (!released) {
                    EXPECT_TRUE(!v4Written(flash, "Kernel") || stages[1] == 0x77);
                    EXPECT_TRUE(!v4Written(flash, "lens") || stages[2] == 0x7a);
                } else if (v4Written(flash, "app")) {
                    EXPECT_EQ(flash.read("lens", 0, flash.blockSize()), v4Image(flash, "lens")) << "released early";
                }
                const uint8_t last = stages[2] != kErased ? stages[2] : stages[1] != kErased ? stages[1] : stages[0];
                board.run([last] {
                    ASSERT_EQ(KEL_writeBackupVer(4), 0);
                    EXPECT_EQ(KEL_getUpdateState(), last) << "the next start reports the last stage";
                    upgradeV4();
                });
                EXPECT_EQ(slice(progressFlags(board.part<Flash>()), 0, 3), hex("ff ff ff"));
            },
    };
}

/// A store of the simple motor PTZ, rewritten whole by `change` on a head that stands at (300, 400): its three files
/// hold preset 1 and scan 0 before. The next boot loads every file, and the preset and the scan stored before.
Store simplePtzStore(const char* name, const char* file, int (*change)())
{
    return {
        .name = name,
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {file},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.writeFile("/mnt/mtd/Config/Tour", noise(2592, 3));
                board.writeFile("/mnt/mtd/Config/PresetPos", Record{4080}.u32(16, 11).u32(20, 12).u32(28, 1));
                board.writeFile("/mnt/mtd/Config/Scan", Record{120}.put(0, words({1, 2, 1, 3, 4, 0})));
                board.part<MiscMotor>().standAt(300, 400);
            },
        .board = simpleMotorHead,
        .change =
            [change] {
                ASSERT_EQ(ptz_initpreset(), 0);
                ASSERT_EQ(ptz_open(), 0);
                EXPECT_EQ(change(), 0);
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                board.run([] {
                    EXPECT_EQ(ptz_initpreset(), 0);
                    ASSERT_EQ(ptz_open(), 0);
                    EXPECT_EQ(ptz_gotopreset(1), 0);
                    EXPECT_EQ(ptz_scan(91), 0);
                });
                // The head went to the preset; the next change stores where it stood before.
                board.part<MiscMotor>().standAt(300, 400);
            },
    };
}

constexpr char kPtzPresets[] = "/mnt/mtd/Config/PresetFile";
constexpr char kPtzLensPositions[] = "/mnt/mtd/Config/PresetExFile";

/// The traffic camera's shutter mode, which its general options keep in both copies of the video-input settings with
/// the rotation: the primary is replaced first, then the backup.
Store trafficShutterMode()
{
    // Every key that the assembly and the options read, so that no defaults are written; the sum is of the characters
    // but the line feeds.
    constexpr char kStored[] =
        "\tbusinessType=0\n\tExposure=1\n\tdefaultExp=0\n\tDenoise1=3\n\tDenoise2=3\n\tDenoise3=3\n\tDenoise4=3\n\tcrcSum=7080\n";
    const auto board = [] {
        const Board camera = sim::trafficCameraBoard();
        camera.part<VideoConfig>().input(0).words.u32(16, 0x100).u32(20, 0x4000);
        return camera;
    };
    const auto shutterMode = [] {
        VideoInputDesc desc{};
        VideoInput* input = nullptr;
        uint8_t mode = 0;
        return createVideoInput(&desc, &input) == 0 && input->getDoubleExposure(input, &mode) == 0 ? int(mode) : -1;
    };
    return {
        .name = "the traffic camera's shutter mode",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kSettings, kSettingsBackup},
        .fit =
            [kStored](const Board& camera) {
                makeConfigFolders(camera);
                camera.writeFile("/var/custom/SysCaps", "SINGLE_SHUTTER:\nDenoise3=1,1,0,\nEND\n");
                camera.writeFile(kSettings, kStored);
                camera.writeFile(kSettingsBackup, kStored);
            },
        .board = board,
        .change =
            [] {
                VideoInputDesc desc{};
                VideoInput* input = nullptr;
                ASSERT_EQ(createVideoInput(&desc, &input), 0);
                const VideoInOptions options{.rotation = 1, .doubleExposure = 2};
                EXPECT_EQ(input->setOptions(input, &options), 0);
            },
        .check =
            [shutterMode](const Board& camera, bool /*cut*/) {
                camera.run([&] { EXPECT_THAT(shutterMode(), testing::AnyOf(1, 2)); });
                if (holds(camera.readFile(kSettingsBackup), "Exposure=2")) {
                    EXPECT_THAT(camera.readFile(kSettings), HasSubstr("Exposure=2")) << "the primary is replaced first";
                }
            },
    };
}

/// A motor PTZ's preset stored again, over an older one, with its lens position. The SRAM-file driver writes each
/// record of the two files in place, one write each, the preset file first.
Store motorPtzPreset()
{
    // Three user presets and the library's two: each store is eleven writes.
    constexpr uint32_t kRecords = 5;
    constexpr size_t kPresetsSize = 4 + 16 * kRecords;
    constexpr size_t kLensesSize = 32 * kRecords;
    constexpr size_t kRecordAt = 4 + 16 * 2;
    constexpr size_t kLensAt = 32 * 2;
    const Bytes oldRecord = words({1000, 2500, 1, 100});
    const Bytes newRecord = words({9000, 4000, 1, 100});
    const Bytes oldLens = Record{32}.u32(0, 1).u32(4, std::bit_cast<uint32_t>(0.25F));
    const Bytes newLens = Record{32}.u32(0, 1).u32(4, std::bit_cast<uint32_t>(0.5F));
    const auto store = [] {
        VideoInputDesc desc{};
        VideoInput* input = nullptr;
        ASSERT_EQ(createVideoInput(&desc, &input), 0);
        const PtzDesc ptzDesc{};
        PtzHandle handle = nullptr;
        ASSERT_EQ(KEL_ptzCreate(&ptzDesc, &handle), 0);
        EXPECT_EQ(PTZ_addPreset(handle, 3), 0);
    };
    return {
        .name = "a preset of the motor PTZ",
        .steps = Steps::Files,
        .kinds = {"truncate", "write"},
        .fit =
            [=](const Board& board) {
                board.makeFolder("/mnt/mtd/Config");
                board.writeFile(kPtzPresets,
                                Record{kPresetsSize}.u32(0, 3).put(kRecordAt, oldRecord).put(4, oldRecord));
                board.writeFile(kPtzLensPositions, Record{kLensesSize}.put(kLensAt, oldLens).put(0, oldLens));
                board.part<MotorPtzHead>().place({9000, 4000});
                board.part<MotorLens>().set(
                    {.zoomPosition = 0.5F, .dzoomPosition = 100, .zoomMaxStep = 3000, .afMaxStep = 2000});
            },
        .board =
            [] {
                const Board board = motorDome();
                board.part<PtzGeometryFiles>().setConfig(PtzGeometryFiles::config(kRecords - 2));
                return board;
            },
        .change = store,
        .check =
            [=](const Board& board, bool cut) {
                const Bytes presets = text(board.readFile(kPtzPresets));
                const Bytes lenses = text(board.readFile(kPtzLensPositions));
                ASSERT_EQ(presets.size(), kPresetsSize);
                ASSERT_EQ(lenses.size(), kLensesSize);
                EXPECT_EQ(slice(presets, 0, 20), join({words({3}), oldRecord})) << "the other presets";
                EXPECT_EQ(slice(lenses, 0, 32), oldLens);
                const Bytes record = slice(presets, kRecordAt, 16);
                const Bytes halfWritten = join({slice(newRecord, 0, 8), slice(oldRecord, 8, 8)});
                EXPECT_THAT(record, testing::AnyOf(oldRecord, newRecord, halfWritten));
                const Bytes lens = slice(lenses, kLensAt, 32);
                EXPECT_THAT(lens, testing::AnyOf(oldLens, newLens));
                if (lens == newLens) {
                    EXPECT_EQ(record, newRecord) << "a new lens position only behind its new preset";
                }
                if (cut) {
                    // The next store goes through over what the cut left.
                    ASSERT_EQ(board.run(store), Ending::Finished);
                    EXPECT_EQ(slice(text(board.readFile(kPtzPresets)), kRecordAt, 16), newRecord);
                    EXPECT_EQ(slice(text(board.readFile(kPtzLensPositions)), kLensAt, 32), newLens);
                }
            },
    };
}

const std::vector<Store> kStores{
    upgradeOn(Flash::Nor, "NOR"),
    upgradeOn(Flash::Nand, "NAND"),
    upgradeOn(Flash::Emmc, "eMMC"),
    {
        .name = "a boot-parameter change",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                board.part<Flash>().write("hwid", 0, madeByMkenvimage(board, "a=1\n"));
            },
        .change = [] { EXPECT_EQ(setBootParameter("b", "2"), 0); },
        .check =
            [](const Board& board, bool cut) {
                // The change may lose every parameter, but the next one must reach the boot loader.
                board.run([cut] {
                    if (!cut) {
                        EXPECT_EQ(valueOf("a") + valueOf("b"), "12");
                    }
                    EXPECT_EQ(setBootParameter("c", "3"), 0);
                    EXPECT_EQ(valueOf("c"), "3");
                });
                EXPECT_THAT(printedByFwPrintenv(board), HasSubstr("c=3\n"));
            },
    },
    {
        .name = "a new EEPROM file",
        .steps = Steps::Eeprom,
        .fit = [](const Board& board) { board.part<EepromChip>().chip.write(0, eeprom::twoFiles()); },
        .change =
            [] {
                ASSERT_EQ(mountEeprom(), 0);
                EXPECT_EQ(eeprom::writeFile("new", noise(150, 3)), 0);
            },
        .check =
            [](const Board& board, bool cut) {
                const Eeprom& chip = board.part<EepromChip>().chip;
                board.run([cut] {
                    ASSERT_EQ(mountEeprom(), 0);
                    EXPECT_EQ(eeprom::readFile("lens.cal"), text("hello"));
                    EXPECT_GE(EEFS_LibFindFile_new("axis"), 0);
                    const bool found = EEFS_LibFindFile_new("new") >= 0;
                    EXPECT_TRUE(found || cut);
                    if (found) {
                        EXPECT_EQ(eeprom::readFile("new"), noise(150, 3)) << "the file is absent or whole";
                    }
                    EXPECT_EQ(eeprom::writeFile("new", noise(150, 4)), 0);
                    EXPECT_EQ(eeprom::readFile("new"), noise(150, 4));
                });
                EXPECT_EQ(u32At(chip.read(12, 4), 0), kFreeAfterNewFile) << "the space of the cut creation is reused";
            },
    },
    {
        .name = "a lens file",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                board.run([] {
                    ASSERT_EQ(storeLensFile("zoom.cal", noise(100, 5)), 0);
                    ASSERT_EQ(storeLensFile("focus.cal", noise(200, 6)), 0);
                });
            },
        .change = [] { EXPECT_EQ(storeLensFile("iris.cal", noise(300, 7)), 0); },
        .check =
            [](const Board& board, bool cut) {
                // The change may lose every lens file, but the next write must work.
                board.run([cut] {
                    if (!cut) {
                        EXPECT_EQ(lensFile("zoom.cal"), noise(100, 5));
                        EXPECT_EQ(lensFile("iris.cal"), noise(300, 7));
                    }
                    EXPECT_EQ(storeLensFile("iris.cal", noise(50, 8)), 0);
                    EXPECT_EQ(lensFile("iris.cal"), noise(50, 8));
                });
            },
    },
    {
        .name = "an update flag on eMMC",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                fitSmallFlash(board, Flash::Emmc);
                board.part<Flash>().write("updateflag", kEmmcFlagPage, oldFlagPage());
            },
        .change = [] { EXPECT_EQ(KEL_flashWriteBackUpFlag(1, 0, kEmmcFlag, 0x42), 0); },
        .check =
            [](const Board& board, bool cut) {
                checkFlagPage(board.part<Flash>().read("updateflag", kEmmcFlagPage, 512), kEmmcFlag, 0x42, cut);
            },
    },
    {
        .name = "the failed-boot count cleared",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                Flash& flash = board.part<Flash>();
                Bytes page(flash.pageSize(), kErased);
                page[0] = 3;
                flash.write("updateflag", flash.blockSize(), page);
                page[0] = 4;
                flash.write("updateflag", flash.blockSize() + 2 * flash.pageSize(), page);
                // Under backupV4 the library knows the backup version from its start, and writes it back.
                board.writeFile("/var/aolFromBackUpV4", "");
            },
        .change = [] { KEL_clearResetCount(); },
        .check =
            [](const Board& board, bool cut) {
                const Flash& flash = board.part<Flash>();
                const BootCount left = bootCount(flash);
                EXPECT_THAT(left.count, testing::AnyOf(3, 0, kErased));
                EXPECT_THAT(left.version, testing::AnyOf(4, kErased)) << "the erase takes the version along";
                if (!cut) {
                    EXPECT_EQ(left.count, 0);
                    EXPECT_EQ(left.version, 4);
                }
                // The next clear writes the version back.
                ASSERT_EQ(board.run([] { KEL_clearResetCount(); }), Ending::Finished);
                EXPECT_EQ(bootCount(flash).count, 0);
                EXPECT_EQ(bootCount(flash).version, 4);
            },
    },
    {
        .name = "a dual-copy record",
        .steps = Steps::Files,
        .kinds = {"truncate", "write", "sync"},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                for (const char* copy : {kMainCopy, kBackupCopy})
                    board.writeFile(copy, "");
                board.run([] { writeRecord("old record"); });
            },
        .change = [] { writeRecord("new record"); },
        .check =
            [](const Board& board, bool cut) {
                // Before the open below mends them: the main copy is written first, while the backup stays sound.
                if (holds(board.readFile(kBackupCopy), "new record")) {
                    EXPECT_THAT(board.readFile(kMainCopy), HasSubstr("new record")) << "the main copy goes first";
                }
                board.run([cut] {
                    const std::string read = readRecord(10);
                    if (cut) {
                        EXPECT_THAT(read, testing::AnyOf("old record", "new record"));
                    } else {
                        EXPECT_EQ(read, "new record");
                    }
                });
                EXPECT_EQ(board.readFile(kMainCopy), board.readFile(kBackupCopy)) << "the open repaired the other copy";
            },
    },
    {
        .name = "a settings file of keys and values",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kSettings},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.run([] {
                    const KeyValueEntry entries[] = {entry("rotate90", 1), entry("isRotate", 1), entry("mirror", 0)};
                    ASSERT_EQ(KEL_saveKeysValue(kSettings, entries, 3), 0);
                });
            },
        .change =
            [] {
                const KeyValueEntry entries[] = {entry("rotate90", 0), entry("isRotate", 0), entry("Exposure", 7)};
                EXPECT_EQ(KEL_saveKeysValue(kSettings, entries, 3), 0);
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                board.run([] {
                    const std::string values = checkedValue("rotate90") + checkedValue("mirror");
                    EXPECT_THAT(values, testing::AnyOf("10", "00")) << "every value is read, and its checksum holds";
                });
            },
    },
    {
        .name = "video-input settings mended from their backup",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kSettings, kSettingsBackup},
        .fit =
            [](const Board& board) {
                // The sum holds no longer: a value was damaged.
                board.writeFile(kSettings, "\tbusinessType=0\n\tstandard=1\n\tSnapMode=7\n\tcrcSum=3293\n");
                board.writeFile(kSettingsBackup, kSoundSettings);
            },
        .change =
            [] {
                uint32_t value = 0;
                EXPECT_EQ(KEL_getSysParam("standard", &value), 0);
                EXPECT_EQ(value, 0U);
            },
    },
    {
        .name = "a network setting and its backup",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kEth1File, kEth1Backup},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.writeFile(kEth1File, kEth1Settings);
                board.writeFile(kEth1Backup, kEth1Settings);
                // The replaced copy keeps its mode, which is not the one of a new file.
                chmod(board.path(kEth1File).c_str(), 0640);
            },
        .change = [] { EXPECT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.6"), 0); },
        .check =
            [](const Board& board, bool /*cut*/) {
                board.run([] {
                    EXPECT_THAT(ethAttribute(ETH_ATTR_HOSTIP), testing::AnyOf("10.0.0.5", "10.0.0.6"));
                    EXPECT_EQ(ethAttribute(ETH_ATTR_GATEWAYIP), "10.0.0.1");
                });
                EXPECT_EQ(modeOf(board, kEth1File), 0640U);
                if (holds(board.readFile(kEth1Backup), "10.0.0.6")) {
                    EXPECT_THAT(board.readFile(kEth1File), HasSubstr("10.0.0.6")) << "the primary is replaced first";
                }
            },
    },
    {
        .name = "the kill-shut line in its flash stores",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kKillLineStore, kKillLineBackup},
        .fit =
            [](const Board& board) {
                board.writeFile(kKillLineStore, kKillLines);
                board.writeFile(kKillLineBackup, kKillLines);
            },
        .change =
            [] {
                const KillShutLineOption option{.channel = 0, .value = 9};
                EXPECT_EQ(VIDEOINPUT_saveKillShutLine(&option, 0xC), 0);
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                // The backup takes the new value only after the main copy.
                if (holds(board.readFile(kKillLineBackup), "Channel0 = 9")) {
                    EXPECT_THAT(board.readFile(kKillLineStore), HasSubstr("Channel0 = 9\n"));
                }
            },
    },
    {
        .name = "the name servers",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kResolver},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.writeFile(kResolver, "nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 2001:db8::1\n");
            },
        .change = [] { EXPECT_EQ(NetSetDNSAddress("192.0.2.53", "198.51.100.53"), 0); },
    },
    {
        .name = "an IPv6 setting",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kEth0Ip6},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.writeFile(kEth0Ip6, "HOSTIP = 2001:db8::5\nSUBPREFIX = 64\nPRIO = 1\n");
            },
        .change = [] { EXPECT_EQ(NetWorkSetConfig6(kEth0Ip6, "PRIO", "0"), 0); },
    },
    {
        .name = "the bridge configuration",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kBridgeConfig},
        .fit = [](const Board& board) { board.writeFile(kBridgeConfig, kBridges); },
        .board =
            [] {
                const Board board = Board::ipCamera();
                addNetLink("eth0", "side0");
                return board;
            },
        .change =
            [] {
                const int made =
                    makeBridge([](NetBridge* bridge) { EXPECT_EQ(updateBrConfigFile(bridge, "SSIF", "eth0"), 0); });
                EXPECT_EQ(made, 0);
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                EXPECT_THAT(board.readFile(kBridgeConfig), HasSubstr("SSIF[0]=\"\"\n")) << "the other bridge's line";
            },
    },
    {
        .name = "the dynamic-DNS settings",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kDdns},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.run([] {
                    const NetDdnsConfig old = ddnsConfig(1);
                    ASSERT_EQ(NetSetDDNSConfig(&old), 0);
                });
            },
        .change =
            [] {
                const NetDdnsConfig config = ddnsConfig(2);
                EXPECT_EQ(NetSetDDNSConfig(&config), 0);
            },
    },
    {
        .name = "the PPPoE account",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kPapSecrets, kPppoeEnable},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.makeFolder("/mnt/mtd/Config/ppp");
                board.run([] {
                    const NetPppoeConfig old{.enable = 1, .user = "camera", .password = "old-word"};
                    ASSERT_EQ(NetSetPPPoEConfig(&old), 0);
                });
            },
        .change =
            [] {
                const NetPppoeConfig config{.enable = 0, .user = "camera", .password = "new-word"};
                EXPECT_EQ(NetSetPPPoEConfig(&config), 0);
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                EXPECT_EQ(modeOf(board, kPapSecrets), 0600U);
                // The switch reads 1 when PPPoE is off.
                if (board.readFile(kPppoeEnable) == "1\n") {
                    EXPECT_THAT(board.readFile(kPapSecrets), HasSubstr("new-word")) << "the account goes first";
                }
            },
    },
    {
        .name = "the boot loader's memory setting",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kBootConfig},
        .fit = [](const Board& board) { board.writeFile(kBootConfig, "mem=128M\n"); },
        .change = [] { EXPECT_EQ(setLinuxMemory(64), 0); },
    },
    {
        .name = "a load-file link",
        .steps = Steps::Files,
        .kinds = {"rename"},
        .fit =
            [](const Board& board) {
                board.makeFolder("/mnt/mtd/Config");
                board.makeFolder("/var/custom/afConfig/day");
                board.makeFolder("/var/custom/afConfig/night");
                board.run([] { ASSERT_EQ(symlink("/var/custom/afConfig/day", "/mnt/mtd/Config/afConfig"), 0); });
            },
        .change =
            [] {
                static const uint32_t desc = 0;
                SystemWrapper* system = nullptr;
                ASSERT_EQ(createSystemWrapper(&desc, &system), 0);
                EXPECT_EQ(system->setLoadFile(system, 2, "night"), 0);
            },
        .check =
            [](const Board& board, bool cut) {
                board.run([cut] {
                    char target[64] = {};
                    ASSERT_GT(readlink("/mnt/mtd/Config/afConfig", target, sizeof target - 1), 0)
                        << "a choice always stands";
                    if (cut) {
                        EXPECT_THAT(std::string{target},
                                    testing::AnyOf("/var/custom/afConfig/day", "/var/custom/afConfig/night"));
                    } else {
                        EXPECT_STREQ(target, "/var/custom/afConfig/night");
                    }
                });
            },
    },
    {
        .name = "a saved panorama file",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kSavedAvs},
        .fit = [](const Board& board) { board.writeFile(kSavedAvs, noise(3000, 1)); },
        .change = [] { saveAvsFile(noise(2000, 2)); },
    },
    {
        .name = "the optical axis's flash copies",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {"/mnt/mtd/3A/Lightcenter_config.bin", "/mnt/backup/3A/Lightcenter_config.bin"},
        .fit =
            [](const Board& board) {
                board.writeFile("/var/Lightcenter_config.bin", words({1, 1000, 500, 1920, 1080, 4501}));
                for (const char* copy : {"/mnt/mtd/3A/Lightcenter_config.bin", "/mnt/backup/3A/Lightcenter_config.bin"})
                    board.writeFile(copy, words({0, 900, 600, 1920, 1080, 4500}));
            },
        .change = [] { EXPECT_EQ(KEL_backUpOpticalAxis(0), 0); },
    },
    {
        .name = "a flag in the flag file",
        .steps = Steps::Files,
        .kinds = {"write"},
        .files = {kFlagFile},
        .fit = [](const Board& board) { board.writeFile(kFlagFile, std::string(FILE_FLAG_COUNT, '\1')); },
        .change = [] { EXPECT_EQ(KEL_setFlieFlag(FILE_FLAG_COUNT - 1, 9), 0); },
        .check =
            [](const Board& board, bool /*cut*/) {
                board.run([] {
                    for (int flag = 0; flag < FILE_FLAG_COUNT - 1; ++flag) {
                        uint8_t value = 0;
                        EXPECT_EQ(KEL_getFlieFlag(flag, &value), 0);
                        EXPECT_EQ(value, 1) << "flag " << flag;
                    }
                });
            },
    },
    {
        .name = "the mark of reset network settings",
        .steps = Steps::Files,
        .kinds = {"write"},
        .files = {kIpSetFlag},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.writeFile(kIpSetFlag, "Z");
                // The SRAM copy is sound and holds no reset of its own, so the file's mark decides.
                board.part<Rtc>().sram[RTC_SRAM_NETRESET] = 0;
                board.run([] { ASSERT_EQ(NET_writeIpCrc(), 0); });
            },
        .change = [] { EXPECT_EQ(NetConfigBeenReset(), 1); },
    },
    {
        .name = "the FPGA's image",
        .steps = Steps::FpgaFlash,
        .fit = [](const Board& board) { board.part<FpgaFlash>().preset(0, fpgaImage(1)); },
        .change = writeFpgaImage,
        .check =
            [](const Board& board, bool /*cut*/) {
                const FpgaFlash& flash = board.part<FpgaFlash>();
                // The FPGA loads nothing from a first page that is erased. Only a cut in the write of that page,
                // the last of all, leaves it partly written, behind an image that is new.
                constexpr uint32_t kPage = FpgaFlash::kPageSize;
                const Bytes image = flash.contents(0, 4 * kFpgaBlock);
                if (image != fpgaImage(2) && slice(image, 0, kPage) != Bytes(kPage, 0xff)) {
                    EXPECT_EQ(slice(image, kPage, image.size() - kPage),
                              slice(fpgaImage(2), kPage, image.size() - kPage));
                }
                ASSERT_EQ(board.run(writeFpgaImage), Ending::Finished);
                EXPECT_EQ(flash.contents(0, 4 * kFpgaBlock), fpgaImage(2));
            },
    },
    {
        .name = "a raw write to the coprocessor's eMMC",
        .steps = Steps::SlaveEmmc,
        .fit = [](const Board& board) { board.part<SlaveEmmc>().medium.put(0, emmcContent(1)); },
        .change =
            [] {
                ASSERT_EQ(KEL_slvEmmcOpen(), 0);
                const Bytes content = emmcContent(2);
                EXPECT_EQ(KEL_slvEmmcRawWrite(content.data(), kEmmcWrite, 0), 0);
                KEL_slvEmmcClose();
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                checkWrittenInOrder(board.part<SlaveEmmc>().medium, emmcContent(1), emmcContent(2));
            },
    },
    {
        .name = "a write to a slave chip's flash",
        .steps = Steps::SlaveFlash,
        .fit = [](const Board& board) { board.part<SlaveFlash>().medium.put(0, noise(kSlaveFlashWrite, 1)); },
        .change =
            [] {
                ASSERT_EQ(KEL_slvFlashOpen(), 0);
                const Bytes content = noise(kSlaveFlashWrite, 2);
                EXPECT_EQ(KEL_slvFlashWrite(content.data(), kSlaveFlashWrite, 0), 0);
                KEL_slvFlashClose();
            },
        .check =
            [](const Board& board, bool /*cut*/) {
                checkWrittenInOrder(board.part<SlaveFlash>().medium, noise(kSlaveFlashWrite, 1),
                                    noise(kSlaveFlashWrite, 2));
            },
    },
    {
        .name = "a flag in the flag page of the coprocessor's eMMC",
        .steps = Steps::SlaveFlags,
        .fit = [](const Board& board) { slaveFlagPartition(board).put(kSlaveFlagPage, oldFlagPage()); },
        .board =
            [] {
                const Board board = Board::ipCamera();
                board.part<SlaveEmmc>().partition({"boot", "updateflag"});
                return board;
            },
        .change =
            [] {
                ASSERT_EQ(KEL_slvEmmcOpen(), 0);
                EXPECT_EQ(KEL_slvEmmcWriteBackUpFlag(1, 2, kSlaveFlag, 0x55), 0);
                KEL_slvEmmcClose();
            },
        .check =
            [](const Board& board, bool cut) {
                checkFlagPage(slaveFlagPartition(board).at(kSlaveFlagPage, 512), kSlaveFlag, 0x55, cut);
            },
    },
    {
        .name = "eth0's address in its files and in the clock's SRAM file",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = {kEth0File, kEth0Backup},
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.run([] { ASSERT_EQ(SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "10.0.0.5"), 0); });
            },
        .board = cameraWithoutClock,
        .change = [] { EXPECT_EQ(SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "10.0.0.6"), 0); },
        .check =
            [](const Board& board, bool cut) {
                if (holds(board.readFile(kEth0Backup), "10.0.0.6")) {
                    EXPECT_THAT(board.readFile(kEth0File), HasSubstr("10.0.0.6")) << "the primary is replaced first";
                }
                // The driver writes each range of cells in place: the address and then its check word.
                const Bytes cells = text(board.readFile(kSramSubstitute));
                ASSERT_EQ(cells.size(), 251U);
                const Bytes address = slice(cells, RTC_SRAM_IPADDR, 4);
                EXPECT_THAT(address, testing::AnyOf(hex("0a 00 00 05"), hex("0a 00 00 06")));
                board.run([&] {
                    const bool sound = NET_checkIpCrc() == 0;
                    EXPECT_TRUE(sound || address == hex("0a 00 00 06")) << "only a new address can lack its check";
                    EXPECT_TRUE(sound || cut);
                    EXPECT_THAT(ethAttribute(ETH_ATTR_HOSTIP, "eth0"), testing::AnyOf("10.0.0.5", "10.0.0.6"));
                });
            },
    },
    {
        .name = "an IPv6 setting in its three copies",
        .steps = Steps::Files,
        .kinds = {"write", "sync", "rename"},
        .files = kIp6Copies,
        .fit =
            [](const Board& board) {
                makeConfigFolders(board);
                board.remove("/mnt/mtd/net");
                for (const std::string& copy : kIp6Copies)
                    board.writeFile(copy, "HOSTIP = 2001:db8::5\nSUBPREFIX = 64\nPRIO = 1\n");
            },
        .change = [] { EXPECT_EQ(NetWorkSaveAttributes("eth0", ETH_ATTR6_PRIO, "0"), 0); },
        .check =
            [](const Board& board, bool /*cut*/) {
                // The copies are saved one after the other: a new copy follows only new ones.
                for (size_t copy = 1; copy < kIp6Copies.size(); ++copy) {
                    if (holds(board.readFile(kIp6Copies[copy]), "PRIO = 0")) {
                        EXPECT_THAT(board.readFile(kIp6Copies[copy - 1]), HasSubstr("PRIO = 0")) << copy;
                    }
                }
            },
    },
    onceWrittenRecord(Flash::Nor, "NOR", kCrcBlock),
    onceWrittenRecord(Flash::Nand, "NAND", kCrcBlock),
    onceWrittenRecord(Flash::Nor, "NOR", kCryptoBlock),
    onceWrittenRecord(Flash::Nand, "NAND", kCryptoBlock),
    onceWrittenRecord(Flash::Emmc, "eMMC", kCryptoBlock),
    updateFlagOn(Flash::Nor, "NOR"),
    updateFlagOn(Flash::Nand, "NAND"),
    {
        .name = "the boot-copy record at an upgrade's begin",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                // Both copies of the kernel are partitions of the table, so the boot loader can start either.
                Flash& flash = board.part<Flash>();
                flash.fit(Flash::Nand, {{"U-Boot", MiB / 2},
                                        {"hwid", MiB / 2},
                                        {"updateflag", MiB},
                                        {"Kernel", MiB, kKernelCopy},
                                        {"Kernel2", MiB}});
                board.node(kPartitionNode).answer(kSwitchPartRequest, words({1}));
                flash.write("Kernel", 0, imageFor(flash, 1));
                flash.write("Kernel2", 0, imageFor(flash, 1));
                if (partitionImage().empty())
                    partitionImage() =
                        madeByMkfsCramfs(board, {{"partitionV2.txt", "Kernel,0,0x00200000,0x00100000,RW,RW,squashfs,"
                                                                     "\"\",0x00300000\nEND\n"}})
                            .bytes;
            },
        .change = switchedUpgrade,
        .check = checkBootCopy,
    },
    {
        .name = "the factory reset without lists",
        .steps = Steps::Files,
        .kinds = {"unlink", "rmdir"},
        .files = joined(kResetFiles, {kUntouched}),
        .fit = [](const Board& board) { writeFiles(board, joined(kResetFiles, {kUntouched})); },
        .change = [] { EXPECT_EQ(resetSystemNoReboot(), 0); },
        .check =
            [](const Board& board, bool cut) {
                checkRemovedInOrder(board, kResetFiles);
                if (!cut) {
                    for (const char* folder : {"/mnt/mtd/Config", "/mnt/backup/Config", "/mnt/mtd/Log", "/mnt/mtd/net",
                                               "/mnt/mtd/audiofiles", "/mnt/mtd/Database"})
                        EXPECT_TRUE(std::filesystem::is_directory(board.path(folder))) << folder << " made anew";
                }
            },
    },
    {
        .name = "the factory reset by keep-lists",
        .steps = Steps::Files,
        .kinds = {"unlink", "rmdir"},
        .files = joined(kKeptByList, kRemovedByList),
        .fit =
            [](const Board& board) {
                writeFiles(board, joined(kKeptByList, kRemovedByList));
                board.writeFile(kKeepList, "/mnt/mtd/Config/Account1Sec\n/mnt/mtd/Config/*.cfg\n");
                board.writeFile(kResetDirs, "/mnt/mtd/Config/\n/mnt/mtd/Log\n");
            },
        .change = [] { EXPECT_EQ(resetSystemNoReboot(), 0); },
    },
    {
        .name = "the short factory reset",
        .steps = Steps::Files,
        .kinds = {"unlink", "rmdir"},
        .files = joined(kKeptByShortReset, kRemovedByShortReset),
        .fit = [](const Board& board) { writeFiles(board, joined(kKeptByShortReset, kRemovedByShortReset)); },
        .change = [] { EXPECT_EQ(resetSystemEx(), 0); },
        .check =
            [](const Board& board, bool cut) {
                if (!cut) {
                    EXPECT_TRUE(std::filesystem::is_directory(board.path("/mnt/mtd/Database"))) << "made anew";
                }
            },
    },
    {
        .name = "the lens files erased",
        .steps = Steps::Flash,
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                board.run([] {
                    ASSERT_EQ(storeLensFile("zoom.cal", noise(100, 5)), 0);
                    ASSERT_EQ(storeLensFile("focus.cal", noise(200, 6)), 0);
                });
            },
        .change = [] { EXPECT_EQ(eraseLensFiles(), 0); },
        .check =
            [](const Board& board, bool cut) {
                board.run([cut] {
                    checkLensFileWholeOrGone("zoom.cal", noise(100, 5), cut);
                    checkLensFileWholeOrGone("focus.cal", noise(200, 6), cut);
                    // The erase, run again, takes what the cut left; the partition then takes new files.
                    EXPECT_EQ(eraseLensFiles(), 0);
                    checkLensFileWholeOrGone("zoom.cal", {}, false);
                    EXPECT_EQ(storeLensFile("iris.cal", noise(50, 8)), 0);
                    EXPECT_EQ(lensFile("iris.cal"), noise(50, 8));
                });
            },
    },
    simplePtzStore("a preset of the simple motor PTZ", "/mnt/mtd/Config/PresetPos", [] { return ptz_setpreset(2); }),
    simplePtzStore("a scan limit of the simple motor PTZ", "/mnt/mtd/Config/Scan", [] { return ptz_setscan(84); }),
    // The library's calls are reached only once it is loaded on the board.
    eepromEmptied("the EEPROM files cleared", [] { return EEFS_LibClearFiles_new(); }),
    eepromEmptied("the EEPROM erased", [] { return EEFS_LibEarseChip(); }),
    backupV4Upgrade(),
    motorPtzPreset(),
    trafficShutterMode(),
};

void PrintTo(const Store& store, std::ostream* out)
{
    *out << store.name;
}

class PowerCut : public testing::TestWithParam<Store> {};

} // namespace

/// The change is cut at its first step, then at its second, and so on, until it goes through. The board stays: each
/// round fits its state afresh.
TEST_P(PowerCut, KeepsThePromiseOfItsStoreAtEachStep)
{
    const Store& store = GetParam();
    const Board board = store.board();
    cutAt(board, store.steps, 0);

    // What the files hold before the change and after it.
    store.fit(board);
    const std::vector<std::string> before = contentsOf(board, store.files);
    ASSERT_EQ(board.run(store.change), Ending::Finished);
    const std::vector<std::string> after = contentsOf(board, store.files);
    if (!store.files.empty()) {
        ASSERT_NE(before, after) << "the change changes nothing";
    }

    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("cut at step " + std::to_string(step));
        ASSERT_LT(step, 100);
        if (store.steps == Steps::Files)
            emptyFlashFolders(board);
        store.fit(board);
        const Ending ending = board.run([&] {
            cutAt(board, store.steps, step);
            store.change();
        });
        cutAt(board, store.steps, 0);
        const bool cut = ending == Ending::PowerCut;
        ASSERT_TRUE(cut || ending == Ending::Finished);
        const std::vector<std::string> left = contentsOf(board, store.files);
        for (size_t file = 0; file < left.size(); ++file)
            EXPECT_THAT(left[file], testing::AnyOf(before[file], after[file])) << store.files[file];
        if (store.check)
            store.check(board, cut);
        if (cut && !store.files.empty()) {
            // What the cut left in the folders does not stand in the way of the next change.
            ASSERT_EQ(board.run(store.change), Ending::Finished);
            EXPECT_EQ(contentsOf(board, store.files), after);
        }
        if (!cut)
            break;
    }
    const int cuts = step - 1;
    EXPECT_GT(cuts, 0) << "the change was never cut";
    std::string seen;
    if (store.steps == Steps::Files) {
        // The last round's count ran out without a cut: it saw every step of the change.
        std::set<std::string> kinds;
        for (const std::string& change : board.part<MountedFiles>().changes()) {
            kinds.insert(change.substr(0, change.find(' ')));
            seen += "; " + change;
        }
        EXPECT_EQ(kinds, store.kinds);
    }
    RecordProperty("cuts", cuts);
    printf("[ cuts     ] %s: %d%s\n", store.name.c_str(), cuts, seen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Stores, PowerCut, testing::ValuesIn(kStores), [](const auto& row) {
    std::string name;
    for (const char letter : row.param.name)
        name += std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
});
