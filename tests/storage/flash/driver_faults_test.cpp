// Faults that the MTD driver reports only on the side: a page that its ECC could not mend comes back with success and
// is counted in its statistics, and a block whose erase failed takes the next write with success.
#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/flash.h>
#include <kel/lens_flash.h>

#include <fcntl.h>
#include <functional>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kBlock = 0x20000;
constexpr uint32_t kPage = 0x800;
constexpr uint64_t MiB = 0x100000;

RawFlash* openFlash()
{
    RawFlashDesc desc{};
    RawFlash* flash = nullptr;
    EXPECT_EQ(createRawFlashLocal(&desc, &flash), 0);
    return flash;
}

TEST(FlashDriverFaults, APageTheEccCouldNotMendFailsEachReaderWithItsOwnLineAndWritesNothing)
{
    const struct {
        const char* reader;
        const char* partition;
        size_t block;
        size_t blocks; ///< From `block` on.
        std::function<int(const Flash&)> read;
        const char* line;
    } cases[] = {
        {"lens file system", "lens", 0, 1,
         [](const Flash&) {
             LenFsDesc desc{};
             return LenFS_Init(&desc);
         },
         "Failed to read lens partition!"},
        // Five of its eight blocks unreadable, though none holds files: more than the file system may lose.
        {"lens file system, most blocks", "lens", 3, 5,
         [](const Flash&) {
             LenFsDesc desc{};
             return LenFS_Init(&desc);
         },
         "the num of badblocks is overflowed"},
        {"boot environment", "hwid", 0, 1,
         [](const Flash&) {
             char value[32] = {};
             return getBootParameter("HWID", value, sizeof value);
         },
         "Fail to read env section"},
        {"flag page", "updateflag", 3, 1,
         [](const Flash&) {
             uint8_t flag = 0;
             return KEL_flashReadBackUpFlag(3, 0, 0, &flag);
         },
         "red data failed"},
        {"raw-flash read", "Kernel", 1, 1,
         [](const Flash& flash) {
             RawFlash* raw = openFlash();
             Bytes block(kBlock);
             const int result = raw->read64(raw, block.data(), flash.partition("Kernel").offset + kBlock, kBlock);
             raw->release(raw);
             return result < 0 ? result : 0;
         },
         "Read Fail: 0,20000,20000"},
    };
    for (const auto& each : cases) {
        for (const bool mended : {false, true}) {
            SCOPED_TRACE(std::string{each.reader} + (mended ? ", bits flipped" : ", uncorrectable"));
            const Board board = Board::ipCamera();
            Flash& flash = board.part<Flash>().fit(Flash::Nand);
            // An empty lens file system, and an environment; neither reader checks more than this.
            flash.write("lens", 0, Record{308}.u32(0, 0xdeef5123).u32(4, 0x1000).u32(8, 308).u32(12, MiB - 308));
            flash.write("hwid", 0, join({hex("00000000"), text(std::string{"HWID=IPC-1\0", 12})}));
            for (size_t block = each.block; block < each.block + each.blocks; ++block) {
                if (mended)
                    flash.flipBits(each.partition, block);
                else
                    flash.failReads(each.partition, block);
            }
            flash.forgetOperations();

            board.run([&] {
                // The boot environment prints its lines; the others log them.
                testing::internal::CaptureStdout();
                EXPECT_EQ(each.read(flash), mended ? 0 : -1);
                const bool printed = testing::internal::GetCapturedStdout().find(each.line) != std::string::npos;
                EXPECT_EQ(printed || board.logged(each.line) != 0, !mended);
            });
            EXPECT_THAT(flash.operations(), IsEmpty());
        }
    }
}

TEST(FlashDriverFaults, TheModelCountsWhatTheEccMetAsTheKernelDoes)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().fit(Flash::Nand);
    flash.markBad("config", 5).flipBits("config", 1, 1).failReads("config", 2, 1);
    const Bytes page = noise(kPage, 6);
    Bytes other = page;
    other[10] ^= 0x5a; // Only the first of the page's eight ECC steps changes.

    board.run([&] {
        const int node = open(flash.nodeOf("config").c_str(), O_RDWR);
        ASSERT_GE(node, 0);
        const auto counts = [&] {
            mtd_ecc_stats stats{};
            EXPECT_EQ(ioctl(node, ECCGETSTATS, &stats), 0);
            return std::vector<uint32_t>{stats.corrected, stats.failed, stats.badblocks, stats.bbtblocks};
        };
        // The library seeks and reads, and so does this test: the board models no pread().
        const auto readAt = [&](off_t offset, size_t size) {
            Bytes bytes(size);
            EXPECT_EQ(lseek(node, offset, SEEK_SET), offset);
            EXPECT_EQ(read(node, bytes.data(), size), static_cast<ssize_t>(size));
            return bytes;
        };
        const auto writeAt = [&](const Bytes& bytes) {
            EXPECT_EQ(lseek(node, 0, SEEK_SET), 0);
            EXPECT_EQ(write(node, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        };
        EXPECT_EQ(counts(), (std::vector<uint32_t>{0, 0, 1, 0}));

        // The same bytes again change no cell, and match their ECC.
        writeAt(page);
        writeAt(page);
        EXPECT_EQ(readAt(0, kPage), page);
        EXPECT_EQ(counts(), (std::vector<uint32_t>{0, 0, 1, 0}));
        // Other bytes leave the AND of both, whose step no longer matches its ECC.
        writeAt(other);
        Bytes both = page;
        both[10] &= other[10];
        EXPECT_EQ(readAt(0, kPage), both);
        EXPECT_EQ(counts(), (std::vector<uint32_t>{0, 1, 1, 0}));

        EXPECT_EQ(readAt(kBlock, 2 * kPage), Bytes(2 * kPage, 0xff)); // A bit flip in each page, mended.
        EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 1, 0}));
        EXPECT_NE(readAt(2 * kBlock, kPage), Bytes(kPage, 0xff)); // Noise, with success.
        EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1 + 8, 1, 0}));
        EXPECT_EQ(readAt(2 * kBlock, kPage), Bytes(kPage, 0xff));
        close(node);
    });
}

TEST(FlashDriverFaults, ABlockThatDoesNotEraseIsMarkedBadAndTheUpgradeStillReadsBack)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().fit(
        Flash::Nand, {{"U-Boot", MiB}, {"updateflag", MiB}, {"Kernel", MiB, 5 * MiB}, {"romfs", 2 * MiB}});
    // An old image: a write over cells that were not erased would mix with it.
    flash.write("Kernel", 0, noise(MiB, 4));
    flash.failErases("Kernel", 2);
    const Bytes image = noise(5 * kBlock, 5);
    const uint64_t kernel = flash.partition("Kernel").offset;

    board.run([&] {
        RawFlash* raw = openFlash();
        ASSERT_NE(raw, nullptr);
        ASSERT_EQ(raw->write64(raw, image.data(), kernel, image.size()), static_cast<int>(image.size()));
        Bytes back(image.size());
        EXPECT_EQ(raw->read64(raw, back.data(), kernel, back.size()), static_cast<int>(back.size()));
        EXPECT_EQ(back, image);
        EXPECT_EQ(raw->release(raw), 0);
    });

    EXPECT_TRUE(flash.isBad("Kernel", 2));
    EXPECT_EQ(board.logged("Flash_doFlashWrite:fd"), 3);
    EXPECT_EQ(board.logged("MEMSETBADBLOCK: setBadBlock"), 1);
    EXPECT_EQ(flash.goodBlocks("Kernel", image.size()), image);
}

} // namespace
