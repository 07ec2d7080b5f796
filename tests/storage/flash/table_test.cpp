#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/flash.h>

#include <unistd.h>

namespace {

constexpr uint32_t kBlock = 0x20000;

TEST(FlashTable, KnowsTheGeometryAndTheNodesOfEachKind)
{
    const struct {
        const char* board;
        Bytes info;
        const char* node;
    } cases[] = {
        {"nor-camera", words({3, 0xe0000, 0x10000, 0x10000}), "/dev/mtd/2"},
        {"nand-camera", words({4, 0x80000, 0x800, 0x20000}), "/dev/mtd/2"},
        {"emmc-camera", words({5, 0xe0000, 512, 16384}), "/dev/mmcblk0p3"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.board);
        Board::named(each.board)->run([&] {
            FlashInfo info{};
            ASSERT_EQ(KEL_getFlashInfo(&info), 0);
            EXPECT_EQ(bytesOf(info), each.info);

            int fd = 0;
            int index = 0;
            ASSERT_EQ(KEL_flashOpenPartion("updateflag", &fd, &index), 0);
            EXPECT_EQ(index, 2);
            EXPECT_EQ(deviceOf(fd), deviceAt(each.node));
            close(fd);
            EXPECT_EQ(KEL_flashOpenPartion("update", &fd, &index), -1);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(index, -1);
        });
    }
}

TEST(FlashTable, ReadsTheTableFromANewOrAnOldDriver)
{
    const Board board = Board::ipCamera();
    Flash::Layout layout{{"first", kBlock}, {"sixteen-letters!", 2 * kBlock, 0x1'00000005}};
    while (layout.size() < 40)
        layout.push_back({"more" + std::to_string(layout.size()), kBlock});
    board.part<Flash>().fit(Flash::Nand, layout);

    const auto expectTable = [](uint32_t count, uint64_t backupOffset) {
        PartionObj64* table = nullptr;
        ASSERT_EQ(KEL_getPartionInfo64(&table), 0);
        ASSERT_EQ(table->partionNum, count);
        EXPECT_EQ(bytesOf(table->entries[1]),
                  Record{40}.text(0, "sixteen-letters").u64(16, 2 * kBlock).u64(24, kBlock).u64(32, backupOffset));
        PartionObj copy{};
        copy.entries[1].name[15] = '#';
        ASSERT_EQ(KEL_getPartionInfo(&copy), 0);
        EXPECT_EQ(copy.partionNum, 32U);
        EXPECT_EQ(slice(bytesOf(copy), 32, 28), join({text("sixteen-letters#"), words({2 * kBlock, kBlock, 5})}));
    };
    board.run([&] { expectTable(40, 0x1'00000005); });
    board.node(kPartitionNode).refuse(0xc0045806);
    board.run([&] { expectTable(32, 5); });
}

TEST(FlashTable, TakesTheFpgaAddressFromTheSocWhenTheDriverHasNone)
{
    const Board board = Board::ipCamera();
    board.node(kPartitionNode).refuse(0xc0045801);
    for (const auto& each : {std::pair{9, 0x2000000U}, {31, 0x20000000U}, {35, 0x20000000U}, {40, 0x4000000U}}) {
        board.part<Identity>().setItem(5, each.first);
        board.run([&] {
            uint32_t address = 0;
            EXPECT_EQ(KEL_getFpgaStartAddress(&address), 0);
            EXPECT_EQ(address, each.second);
        });
    }
}

TEST(FlashBlocks, LooksUpOnlyGoodBlocks)
{
    const Board board = Board::ipCamera();
    board.part<Flash>().fit(Flash::MlcNand, {{"data", 4 * kBlock}, {"fpga", kBlock}}).markBad("data", 2);
    board.boot();
    for (const char* name : {"data", "fpga"}) {
        int fd = -1;
        int index = -1;
        ASSERT_EQ(KEL_flashOpenPartion(name, &fd, &index), 0);
        EXPECT_EQ(Flash_createPartionTab(index, fd), 0);
        close(fd);
    }

    std::vector<uint64_t> found;
    for (uint64_t block = 0; block < 5; ++block)
        EXPECT_EQ(Flash_LookupTab(block * kBlock, &found.emplace_back(), 0), block < 3 ? 0 : -1);
    EXPECT_THAT(found, ElementsAre(0, kBlock, 3 * kBlock, UINT64_MAX, UINT64_MAX));
    for (const int index : {1, 2, -1})
        EXPECT_EQ(Flash_LookupTab(0, found.data(), index), -1);
    EXPECT_EQ(Flash_LookupTab(0x800, found.data(), 0), -1);
    EXPECT_EQ(board.logged("part[1]'s pGoodBlkTab doesn't create"), 1);
}

TEST(FlashBlocks, ErasesARegionAsEachKindOfFlashTakesIt)
{
    constexpr uint64_t MiB = 0x100000;
    const struct {
        Flash::Kind kind;
        uint64_t address;
        std::vector<std::string> erased;
    } cases[] = {
        // NAND begins at the partition's first good block, wherever the address lies in it.
        {Flash::Nand, MiB + 4 * kBlock, {"erase data 0 20000", "erase data 40000 20000", "erase data 60000 20000"}},
        // The boot loader's stage loses only the good block that holds the address.
        {Flash::Nand, 2 * MiB + 2 * kBlock, {"erase mini-Boot 60000 20000"}},
        // NOR erases the one block at the address, whatever the length.
        {Flash::Nor, MiB + 0x10000, {"erase data 10000 10000"}},
        {Flash::Emmc, MiB + 4 * kBlock, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.address);
        const Board board = Board::ipCamera();
        Flash& flash = board.part<Flash>().fit(each.kind, {{"U-Boot", MiB}, {"data", MiB}, {"mini-Boot", MiB}});
        if (each.kind == Flash::Nand)
            flash.markBad("data", 1).markBad("mini-Boot", 1);
        board.run([&] {
            RawFlashDesc desc{};
            RawFlash* raw = nullptr;
            ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
            EXPECT_EQ(raw->erase64(raw, each.address, 3 * kBlock), 0);
            EXPECT_EQ(raw->erase(raw, MiB, -1), -1);
            raw->release(raw);
        });
        std::vector<std::string> erased;
        for (const std::string& line : flash.operations()) {
            if (line.starts_with("erase "))
                erased.push_back(line);
        }
        EXPECT_EQ(erased, each.erased);
    }
}

TEST(FlashBlocks, ReadsOnlyWholeBlocksOfNand)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().fit(
        Flash::Nand, {{"U-Boot", kBlock}, {"data", 4 * kBlock}, {"raw", 2 * kBlock, 0xffffffff, true}});
    flash.markBad("data", 0).markBad("raw", 0);
    const Bytes image = noise(2 * kBlock, 3);
    flash.write("data", kBlock, image).write("raw", 0, image);
    board.run([&] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
        Bytes back(2 * kBlock);
        EXPECT_EQ(raw->read(raw, back.data(), kBlock, back.size()), static_cast<int>(back.size()));
        EXPECT_EQ(back, image); // The bad first block is passed over,
        back.assign(back.size(), 0);
        EXPECT_EQ(raw->read(raw, back.data(), 5 * kBlock, back.size()), static_cast<int>(back.size()));
        EXPECT_EQ(back, image); // but not in a partition that the driver reads as it lies.
        EXPECT_EQ(raw->read(raw, back.data(), kBlock + 0x800, kBlock), -1);
        EXPECT_EQ(raw->read(raw, back.data(), kBlock, 0x800), -1);
        EXPECT_EQ(raw->read(raw, back.data(), kBlock, -1), -1);
        raw->release(raw);
    });
    EXPECT_EQ(board.logged("address doesn't  align"), 2);
}

} // namespace
