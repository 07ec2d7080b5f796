// The library on the kernel's own MTD nodes, inside the virtual machine that the flash judge boots: the board gives
// the partition table, the kernel's NAND simulator the partitions, with their bad blocks. Each test judges by reading
// the partition back from the kernel.
#include "sim/storage/flash.h"
#include "tests/storage/flash/judge/sequences.h"
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/flash.h>

#include <fcntl.h>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using namespace judge;

constexpr size_t kEnvSize = 0x20000;

/// The partition's good blocks, as the kernel reads them.
Bytes goodBlocksOnKernel(size_t partition)
{
    const int fd = open(("/host/dev/mtd" + std::to_string(partition)).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << "the sandbox has no kernel node for partition " << partition;
    Bytes good;
    Bytes block(kNandBlockSize);
    for (uint64_t offset = 0; fd >= 0 && offset < uint64_t{kNandLayoutBlocks[partition]} * kNandBlockSize;
         offset += kNandBlockSize) {
        if (ioctl(fd, MEMGETBADBLOCK, &offset) != 0)
            continue;
        EXPECT_EQ(pread(fd, block.data(), block.size(), offset), static_cast<ssize_t>(block.size()));
        good.insert(good.end(), block.begin(), block.end());
    }
    if (fd >= 0)
        close(fd);
    return good;
}

size_t partitionNamed(const Flash& flash, std::string_view name)
{
    return &flash.partition(name) - flash.layout().data();
}

/// The boot loader's check of an environment: a CRC-32 of the rest of the block, then entries up to an empty one.
std::string entriesIfSound(const Bytes& image)
{
    uint32_t stored = 0;
    memcpy(&stored, image.data(), sizeof stored);
    if (image.size() < kEnvSize || crc32(0, image.data() + 4, kEnvSize - 4) != stored)
        return "(unsound)";
    const auto* entries = reinterpret_cast<const char*>(image.data() + 4);
    std::string all;
    for (const char* entry = entries; *entry; entry += strlen(entry) + 1)
        all += std::string{entry} + "\n";
    return all;
}

TEST(LibraryOnKernelNodes, SetsAndGetsTheBootEnvironmentPastABadBlock)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().useKernelNodes();
    const size_t hwid = partitionNamed(flash, "hwid");
    ASSERT_EQ(goodBlocksOnKernel(hwid).size(), (kNandLayoutBlocks[hwid] - 1) * kNandBlockSize)
        << "the simulator's first block of hwid should be bad";

    board.run([] {
        EXPECT_EQ(setBootParameter("ethaddr", "02:00:00:00:00:07"), 0);
        EXPECT_EQ(setBootParameter("HWID", "IPC-7"), 0);
        char value[64] = {};
        EXPECT_EQ(getBootParameter("ethaddr", value, sizeof value), 0);
        EXPECT_STREQ(value, "02:00:00:00:00:07");
    });
    board.run([] {
        char value[64] = {};
        EXPECT_EQ(getBootParameter("HWID", value, sizeof value), 0);
        EXPECT_STREQ(value, "IPC-7");
    });

    EXPECT_EQ(entriesIfSound(goodBlocksOnKernel(hwid)), "ethaddr=02:00:00:00:00:07\nHWID=IPC-7\n");
}

TEST(LibraryOnKernelNodes, WritesAPartitionPastABadBlock)
{
    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>().useKernelNodes();
    const Flash::Partition& web = flash.partition("web");
    const size_t index = partitionNamed(flash, "web");
    const Bytes image = noise(3 * kNandBlockSize + 1000, 7);

    board.run([&] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
        FlashPartWriteInfo info{image.data(), web.offset, image.size(), web.offset, web.offset + web.size};
        EXPECT_EQ(raw->writePartition(raw, &info), static_cast<int>(image.size()));
        EXPECT_EQ(raw->release(raw), 0);
    });

    const Bytes written = goodBlocksOnKernel(index);
    ASSERT_EQ(written.size(), (kNandLayoutBlocks[index] - 1) * kNandBlockSize)
        << "the simulator's second block of web should be bad";
    EXPECT_EQ(slice(written, 0, image.size()), image);
    EXPECT_THAT(slice(written, image.size(), kNandBlockSize - 1000), Each(0xff));
}

} // namespace
