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
