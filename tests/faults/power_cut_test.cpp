// The power fails at each erase and write of a change to what the library stores. The next boot must find the library
// able to load, what it stored either old or new or marked as unfinished, and the store ready for the next change.
#include "sim/device.h"
#include "tests/storage/boot_env/boot_loader_tools.h"
#include "tests/storage/stores/eeprom_images.h"

#include <kel/boot_env.h>
#include <kel/cfg_file.h>
#include <kel/flash.h>
#include <kel/lens_flash.h>

namespace {

constexpr uint64_t MiB = 0x100000;
constexpr uint64_t kKernel = 2 * MiB; ///< Where the partition of the upgrade begins on the small flash.
constexpr uint8_t kBegun = 0x55;
constexpr uint8_t kEnded = 0xaa;
constexpr uint8_t kErased = 0xff;

/// One change that a power cut may interrupt.
struct Change {
    std::string name;
    /// Describes the board and lays down what stands before the change.
    std::function<void(const Board&)> fit;
    /// Makes the Nth erase or write from now the last before the cut; 0 for none.
    std::function<void(const Board&, int)> cutAt;
    /// What a process on the board does.
    Board::Body change;
    /// Boots again and checks what must hold. `cut` is false once the change went through.
    std::function<void(const Board&, bool cut)> check;
};

void cutFlashAt(const Board& board, int operation)
{
    board.part<Flash>().cutPowerAt(operation);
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
                                   {"Kernel", MiB, 5 * MiB},
                                   {"romfs", 2 * MiB},
                                   {"lens", MiB}});
}

/// Two erase blocks, each written by a call of its own.
Bytes imageFor(const Flash& flash, uint32_t seed)
{
    return noise(2 * flash.blockSize(), seed);
}

void upgrade()
{
    const Flash& flash = Board::current()->part<Flash>();
    const Bytes image = imageFor(flash, 2);
    RawFlashDesc desc{};
    RawFlash* raw = nullptr;
    ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
    for (uint64_t done = 0; done < image.size(); done += flash.blockSize()) {
        FlashPartWriteInfo info{image.data() + done, kKernel + done, flash.blockSize(), kKernel, kKernel + MiB};
        ASSERT_EQ(raw->writePartition(raw, &info), static_cast<int>(flash.blockSize()));
    }
    EXPECT_EQ(raw->release(raw), 0);
}

void checkUpgrade(const Board& board, bool cut)
{
    const Flash& flash = board.part<Flash>();
    const Bytes image = flash.read("Kernel", 0, imageFor(flash, 2).size());
    const uint8_t begun = flash.read("updateflag", 0, 1)[0];
    const uint8_t ended = flash.read("updateflag", flash.pageSize() == 1 ? 0x40 : flash.pageSize(), 1)[0];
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

Change upgradeOn(Flash::Kind kind, const char* name)
{
    return {
        .name = std::string{"an upgrade on "} + name,
        .fit =
            [kind](const Board& board) {
                fitSmallFlash(board, kind);
                board.part<Flash>().write("Kernel", 0, imageFor(board.part<Flash>(), 1));
            },
        .cutAt = cutFlashAt,
        .change = upgrade,
        .check = checkUpgrade,
    };
}

std::string valueOf(const char* name)
{
    char value[64]{};
    return getBootParameter(name, value, sizeof value) == 0 ? value : "(none)";
}

/// The chip of the EEPROM files.
struct EepromChip {
    explicit EepromChip(const Board& board) : chip{board, 0, {.pageSize = 64, .capacity = eeprom::kCapacity}} {}

    Eeprom chip;
};

int mountEeprom()
{
    EepromChipAttr attr{};
    return EEFS_LibInit(&attr);
}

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

constexpr char kMainCopy[] = "/mnt/mtd/Config/record";
constexpr char kBackupCopy[] = "/mnt/backup/Config/record";

/// Both copies of the record, behind one count of writes.
struct RecordCopies {
    explicit RecordCopies(const Board& board)
    {
        for (const char* copy : {kMainCopy, kBackupCopy})
            registerDevice(board.path(copy), &files);
    }

    CutFiles files;
};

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

const std::vector<Change> kChanges{
    upgradeOn(Flash::Nor, "NOR"),
    upgradeOn(Flash::Nand, "NAND"),
    upgradeOn(Flash::Emmc, "eMMC"),
    {
        .name = "a boot-parameter change",
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                board.part<Flash>().write("hwid", 0, madeByMkenvimage(board, "a=1\n"));
            },
        .cutAt = cutFlashAt,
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
        .fit = [](const Board& board) { board.part<EepromChip>().chip.write(0, eeprom::twoFiles()); },
        .cutAt = [](const Board& board, int write) { board.part<EepromChip>().chip.cutPowerAt(write); },
        .change =
            [] {
                ASSERT_EQ(mountEeprom(), 0);
                EXPECT_EQ(eeprom::writeFile("new", noise(150, 3)), 0);
            },
        .check =
            [](const Board& board, bool cut) {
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
            },
    },
    {
        .name = "a lens file",
        .fit =
            [](const Board& board) {
                fitSmallFlash(board);
                board.run([] {
                    ASSERT_EQ(storeLensFile("zoom.cal", noise(100, 5)), 0);
                    ASSERT_EQ(storeLensFile("focus.cal", noise(200, 6)), 0);
                });
            },
        .cutAt = cutFlashAt,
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
        .name = "a dual-copy record",
        .fit =
            [](const Board& board) {
                board.makeFolder("/mnt/mtd/Config");
                board.makeFolder("/mnt/backup/Config");
                for (const char* copy : {kMainCopy, kBackupCopy})
                    board.writeFile(copy, "");
                board.part<RecordCopies>();
                board.run([] { writeRecord("old record"); });
            },
        .cutAt = [](const Board& board, int write) { board.part<RecordCopies>().files.cutPowerAt(write); },
        .change = [] { writeRecord("new record"); },
        .check =
            [](const Board& board, bool cut) {
                board.run([cut] {
                    const std::string read = readRecord(10);
                    if (cut) {
                        EXPECT_THAT(read, testing::AnyOf("old record", "new record"));
                    } else {
                        EXPECT_EQ(read, "new record");
                    }
                });
            },
    },
};

class PowerCut : public testing::TestWithParam<Change> {};

} // namespace

/// The change is cut at its first erase or write, then at its second, and so on, until it goes through. The board
/// stays: each round fits its state afresh.
TEST_P(PowerCut, LeavesWhatTheNextBootNeedsAtEachEraseAndWrite)
{
    const Change& change = GetParam();
    const Board board = Board::ipCamera();
    int cutAt = 1;
    for (;; ++cutAt) {
        SCOPED_TRACE("cut at operation " + std::to_string(cutAt));
        ASSERT_LT(cutAt, 100);
        change.fit(board);
        change.cutAt(board, cutAt);
        const Ending ending = board.run(change.change);
        change.cutAt(board, 0);
        ASSERT_THAT(ending, testing::AnyOf(Ending::Finished, Ending::PowerCut));
        change.check(board, ending == Ending::PowerCut);
        if (ending != Ending::PowerCut)
            break;
    }
    EXPECT_GT(cutAt, 1) << "the change was never cut";
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCut, testing::ValuesIn(kChanges), [](const auto& row) {
    std::string name;
    for (const char letter : row.param.name)
        name += std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
});
