#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/flash.h>

#include <cstdio>

namespace {

constexpr uint64_t MiB = 0x100000;

void writeWord(const char* path, uint32_t value)
{
    FILE* file = fopen(path, "w");
    ASSERT_NE(file, nullptr);
    fwrite(&value, sizeof value, 1, file);
    fclose(file);
}

TEST(FlashFlags, APageTakesOneWriteOnNorAndNandAndMoreOnEmmc)
{
    const struct {
        Flash::Kind kind;
        int secondByteOfAPage;
        uint32_t pageSize;
    } cases[] = {{Flash::Nand, -1, 0x800}, {Flash::Nor, -1, 0x40}, {Flash::Emmc, 0, 0x200}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        const Board board = Board::ipCamera();
        Flash& flash = board.part<Flash>().fit(each.kind);
        board.run([&] {
            EXPECT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, 0x55), 0);
            EXPECT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, 0x55), 0);
            EXPECT_EQ(KEL_flashWriteBackUpFlag(0, 0, 1, 0x5a), each.secondByteOfAPage);
            EXPECT_EQ(KEL_flashWriteBackUpFlag(0, 3, 0, 0x6a), 0);
            EXPECT_EQ(KEL_getUpdateState(), 0x55); // Without a backup version, page 3 means nothing.
            writeWord("/tmp/backupVer", 2);
            EXPECT_EQ(KEL_getUpdateState(), 0x6a);

            int count = 0;
            EXPECT_EQ(KEL_readErrCount(&count), 0);
            EXPECT_EQ(count, -1);
            EXPECT_EQ(KEL_gotoStateInit(), 0);
            EXPECT_EQ(KEL_getUpdateState(), 0xff);
        });
        EXPECT_EQ(board.logged("same, backUpFLag=85"), 1);
        EXPECT_EQ(board.logged("This page cannot be written!"), each.kind == Flash::Emmc ? 0 : 1);
        EXPECT_THAT(flash.read("updateflag", 0, 2 * each.pageSize), Each(0xff));
    }
}

TEST(FlashFlags, GivesTheLastPageThatHoldsTheCodeOfItsScheme)
{
    const struct {
        int version; ///< 0: no version file.
        Bytes pages;
        int state;
    } cases[] = {
        {4, hex("75 77 ff"), 0x77},    // backupV4
        {2, hex("75 77 ff"), 0xff},    // The codes of another scheme.
        {0, hex("55 ff 5a"), 0x5a},    // Pages need not be set in sequence.
        {0, hex("55 aa 5a 6a"), 0x5a}, // Page 3 counts under backupV2 alone.
        {2, hex("55 aa 5a 6a"), 0x6a}, // backupV2
        {3, hex("55 aa 7a 6a"), 0xaa}, // An unknown scheme is taken for none.
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.state);
        const Board board = Board::ipCamera();
        Flash& flash = board.part<Flash>().fit(Flash::Nand);
        for (size_t page = 0; page < each.pages.size(); ++page)
            flash.write("updateflag", page * 0x800, Bytes{each.pages[page]});
        board.run([&] {
            if (each.version != 0)
                writeWord("/tmp/backupVer", each.version);
            EXPECT_EQ(KEL_getUpdateState(), each.state);
        });
    }
}

TEST(FlashFlags, KeepsTheCrcAndCryptoRecordsInTheirBlocksOfTheFlagPartition)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().fit(Flash::Emmc);
    const Bytes crcs = noise(64 * 8, 4);
    board.run([&] {
        EXPECT_EQ(KEL_flashWriteCrc(crcs.data(), 65), -1); // One more than a 512-byte unit holds.
        EXPECT_EQ(KEL_flashWriteCrc(crcs.data(), 64), 0);
        EXPECT_EQ(KEL_flashWriteCrc(crcs.data(), 1), -1); // Only an erased unit takes records.
        EXPECT_EQ(KEL_flashWriteCryptoUpFlag("key", 3), 0);
        EXPECT_EQ(KEL_flashWriteCryptoUpFlag("key", 513), -1);
        char back[4] = "###";
        EXPECT_EQ(KEL_flashReadCryptoUpFlag(back, 2), 0);
        EXPECT_STREQ(back, "ke#");
    });
    EXPECT_EQ(board.logged("size=0x208, rwsize=0x200"), 1);
    EXPECT_EQ(board.logged("This page cannot be written!"), 1);
    EXPECT_EQ(flash.read("updateflag", 2 * 0x4000, 512), crcs);
    EXPECT_EQ(flash.read("updateflag", 3 * 0x4000, 512), join({text("key"), Bytes(509, 0)}));

    board.run([] { EXPECT_EQ(KEL_flashClearCrc(), 0); });
    EXPECT_THAT(flash.read("updateflag", 2 * 0x4000, 0x4000), Each(0xff));
    EXPECT_EQ(flash.read("updateflag", 3 * 0x4000, 3), text("key"));
}

TEST(FlashFlags, PutsACryptoRecordOverAnotherOnlyOnEmmc)
{
    const struct {
        Flash::Kind kind;
        int second;       ///< The result of a different record without an erase.
        const char* kept; ///< What the block then holds.
    } cases[] = {{Flash::Nand, -1, "key"}, {Flash::Emmc, 0, "abc"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        const Board board = Board::ipCamera();
        Flash& flash = board.part<Flash>().fit(each.kind);
        const size_t block = 3 * flash.blockSize();
        const size_t unit = flash.pageSize();
        board.run([&] {
            EXPECT_EQ(KEL_flashWriteCryptoUpFlag("key", 3), 0);
            EXPECT_EQ(KEL_flashWriteCryptoUpFlag("key", 3), 0); // The same record again is no change.
            EXPECT_EQ(KEL_flashWriteCryptoUpFlag("abc", 3), each.second);
        });
        EXPECT_EQ(flash.read("updateflag", block, unit), join({text(each.kept), Bytes(unit - 3, 0)}));

        board.run([] {
            EXPECT_EQ(KEL_flashClearBackUpFlag(3), 0);
            EXPECT_EQ(KEL_flashWriteCryptoUpFlag("new", 3), 0);
        });
        EXPECT_EQ(flash.read("updateflag", block, 3), text("new"));
    }
}

TEST(FlashFlags, ForgetsThatTheLastUpgradeCameOverTftp)
{
    for (const Flash::Kind kind : {Flash::Emmc, Flash::Nand}) {
        SCOPED_TRACE(kind);
        const Board board = Board::ipCamera();
        Flash& flash = board.part<Flash>().fit(kind);
        const uint32_t page = kind == Flash::Emmc ? 0x200 : 0x800;
        for (const auto& [at, code] : {std::pair{1, 0xaa}, {2, 0x5a}, {6, 0x8a}})
            flash.write("updateflag", at * page, Bytes{uint8_t(code)});
        board.run([&] {
            RawFlashDesc desc{};
            RawFlash* raw = nullptr;
            ASSERT_EQ(createRawFlash(&desc, &raw), 0);
            uint32_t type = 7;
            // A NAND page that holds a flag takes no other before the block is erased.
            EXPECT_EQ(raw->getPrevUpgradedType(raw, &type), kind == Flash::Emmc ? 0 : -1);
            EXPECT_EQ(type, 0U);
            raw->release(raw);
        });
        EXPECT_EQ(flash.read("updateflag", 6 * page, 1), kind == Flash::Emmc ? hex("ff") : hex("8a"));
    }
}

TEST(FlashFlags, ReportsAnEmmcBlockThatCouldNotBeCleared)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().fit(Flash::Emmc).failWrites("updateflag", 0);
    board.run([] { EXPECT_EQ(KEL_flashClearBackUpFlag(0), -1); });
}

TEST(FlashFlags, WithoutTheirPartitionDoNothingAndSucceed)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().fit(Flash::Nand, {{"U-Boot", MiB}, {"Kernel", MiB}});
    board.run([] {
        uint8_t flag = 7;
        EXPECT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, 0x55), 0);
        EXPECT_EQ(KEL_flashReadBackUpFlag(0, 0, 0, &flag), 0);
        EXPECT_EQ(flag, 7);
        EXPECT_EQ(KEL_flashClearBackUpFlag(0), 0);
        EXPECT_EQ(KEL_flashWriteCrc("12345678", 1), 0);
    });
    EXPECT_THAT(board.part<Flash>().operations(), IsEmpty());
}

TEST(FlashFlags, TakesAnEmptyStateFileForAnAbsentOne)
{
    Board::ipCamera().run([] {
        for (const char* path : {"/tmp/upgrade_ing", "/tmp/backupVer"})
            fclose(fopen(path, "w"));
        uint8_t version = 0;
        EXPECT_EQ(KEL_checkUpgradeMap(), 0);
        EXPECT_EQ(KEL_readBackupVer(&version), -1);
        EXPECT_EQ(Flash_writeUpgradeFlag(2), 0);
        EXPECT_EQ(KEL_checkUpgradeMap(), 2);
        writeWord("/tmp/upgrade_ing", 7);
        EXPECT_EQ(KEL_checkUpgradeMap(), 0);
        writeWord("/tmp/upgrade_ing", 0x80000001); // Unknown as well, though its low bits say 1.
        EXPECT_EQ(KEL_checkUpgradeMap(), 0);
    });
}

} // namespace
