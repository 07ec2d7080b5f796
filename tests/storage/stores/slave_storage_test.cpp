#include "sim/storage/slave_storage.h"
#include "tests/test.h"

#include <kel/crc.h>
#include <kel/flash.h>
#include <kel/slave_storage.h>

namespace {

struct SlaveEmmcTest : testing::Test {
    void open() const
    {
        board.boot();
        ASSERT_EQ(KEL_slvEmmcOpen(), 0);
    }
    void TearDown() override { KEL_slvEmmcClose(); }

    const Board board = Board::ipCamera();
    const SlaveEmmc& emmc = board.part<SlaveEmmc>();
    BlockMedium& medium = emmc.medium;
};

Bytes sparseHeader(uint32_t blockSize, uint32_t blocks, uint32_t chunks)
{
    return join({hex("3a ff 26 ed 01 00 00 00 1c 00 0c 00"), words({blockSize, blocks, chunks, 0})});
}

Bytes rawChunk(uint32_t blocks, const Bytes& data)
{
    return join({words({0xcac1, blocks, static_cast<uint32_t>(12 + data.size())}), data});
}

Bytes dontCare(uint32_t blocks)
{
    return words({0xcac3, blocks, 12});
}

int writeSparse(const Bytes& image, uint32_t offset)
{
    return KEL_slvEmmcSparseWrite(image.data(), image.size(), offset);
}

uint32_t crcOf(const Bytes& bytes)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, bytes.data(), bytes.size());
    return crc;
}

} // namespace

TEST_F(SlaveEmmcTest, WritesOnlyBlocksThatDifferAndPadsTheLast)
{
    open();
    EXPECT_THAT(board.node("/dev/kemTX1").calls(), ElementsAre(Call{0xc0045400, words({0})}));
    medium.put(0, Bytes(2048, 0xee));
    const Bytes image = noise(700);

    ASSERT_EQ(KEL_slvEmmcRawWrite(image.data(), 700, 512), 0);
    ASSERT_EQ(KEL_slvEmmcRawWrite(image.data(), 700, 512), 0);
    EXPECT_EQ(*medium.writes, 2);
    Bytes read(2048);
    EXPECT_EQ(KEL_slvEmmcRawRead(read.data(), 2048, 0), 2048);
    EXPECT_EQ(read, join({Bytes(512, 0xee), image, Bytes(324), Bytes(512, 0xee)}));

    EXPECT_EQ(KEL_slvEmmcRawRead(read.data(), 1000, 0), -1);
    EXPECT_EQ(KEL_slvEmmcRawWrite(image.data(), 512, 100), -1);
    EXPECT_EQ(KEL_slvEmmcRawWrite(image.data(), 700, 0xfffffe00), -1);
    *medium.failingWrites = 1;
    EXPECT_EQ(KEL_slvEmmcRawWrite(image.data(), 512, 0), -1);
    *medium.failingReads = 1;
    EXPECT_EQ(KEL_slvEmmcRawWrite(image.data(), 512, 0), -1);
    EXPECT_EQ(*medium.writes, 2);
}

TEST_F(SlaveEmmcTest, GivesTheDeviceFiveSecondsToAppear)
{
    board.node("/dev/kemTX1").accept(0xc0045400);
    board.boot();
    const int descriptors = openDescriptorCount();

    const Stopwatch watch;
    EXPECT_EQ(KEL_slvEmmcOpen(), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(5000));
    EXPECT_EQ(KEL_slvEmmcRawWrite("x", 1, 0), -1);
    KEL_slvEmmcClose();
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(SlaveEmmcTest, FindsThePartitionsThatSgdiskMade)
{
    emmc.partition({"boot", "updateflag", "a-name-of-thirty-six-characters-0123"});
    open();

    GptPartitionInfo info;
    ASSERT_EQ(get_partition_info_efi_by_name("updateflag", &info), 0);
    EXPECT_EQ(bytesOf(info), Record{76}.put(0, words({4096, 2048, 512})).text(12, "updateflag").text(44, "U-Boot"));
    ASSERT_EQ(get_partition_info_efi(3, &info), 0);
    EXPECT_STREQ(info.name, "a-name-of-thirty-six-characters");
    EXPECT_EQ(get_partition_info_efi(129, &info), -1);
    EXPECT_EQ(get_partition_info_efi_by_name("absent", &info), -2);

    int fd = 0;
    int number = 0;
    ASSERT_EQ(KEL_slvEmmcOpenPartion("updateflag", &fd, &number), 0);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(deviceOf(fd), deviceAt("/dev/mmc2p2"));
    close(fd);
    EXPECT_EQ(KEL_slvEmmcOpenPartion("absent", &fd, &number), -1);
    EXPECT_EQ(std::pair(fd, number), std::pair(-1, -1));
}

TEST_F(SlaveEmmcTest, RefusesADamagedPartitionTable)
{
    emmc.partition({"boot"});
    open();
    const Bytes good = medium.at(512, 92);
    const struct {
        size_t at;
        Bytes value;
        const char* reason;
    } faults[] = {
        {0, text("X"), "signature is wrong"},
        {12, words({0x7fffffff}), "header_size incorrect"},
        {16, words({1}), "Header CRC is wrong"},
        {24, words({2}), "my_lba incorrect"},
        {40, words({0x75e001}), "first_usable_lba incorrect"},
        {48, words({0x75e001}), "last_usable_lba incorrect"},
        {72, words({0x800002}), "Can't read GPT Entries"},
        {80, words({0x02000080}), "Can't allocate"},
        {80, words({16384, 1}), "sizeof_partition_entry incorrect"},
        {88, words({1}), "Array CRC is wrong"},
    };
    for (const auto& fault : faults) {
        Record header{92};
        header.put(0, good).u32(16, 0).put(fault.at, fault.value);
        medium.put(512, header.u32(16, crcOf(header)));

        GptPartitionInfo info;
        EXPECT_EQ(get_partition_info_efi_by_name("boot", &info), -1) << fault.reason;
        EXPECT_EQ(board.logged(fault.reason), 1) << fault.reason;
    }
}

TEST_F(SlaveEmmcTest, ExpandsASparseImageAsSimg2imgDoes)
{
    open();
    const Bytes image = join(
        {sparseHeader(4096, 8, 4), rawChunk(2, noise(8192)), dontCare(3), rawChunk(1, noise(4096, 2)), dontCare(2)});
    board.writeFile("/tmp/sparse", image);
    ASSERT_EQ(shell("simg2img /tmp/sparse /tmp/plain").status, 0);
    medium.put(0, Bytes(34816, 0xee));

    ASSERT_EQ(writeSparse(image, 1024), 0);
    EXPECT_EQ(medium.at(0, 34816), join({Bytes(1024, 0xee), text(board.readFile("/tmp/plain")), Bytes(1024, 0xee)}));
}

TEST_F(SlaveEmmcTest, WritesALargeImageWithoutMoreMemory)
{
    struct Watched : BlockMedium {
        using BlockMedium::BlockMedium;
        ssize_t write(int fd, ByteView from) override
        {
            peak = std::max(peak, heapInUse());
            return BlockMedium::write(fd, from);
        }
        size_t peak = 0;
    };
    const Watched& watched = board.attach<Watched>("/dev/mmc2", board, "/dev/mmc2", 1 << 20);
    open();
    const Bytes plain = noise(512 << 10);
    board.writeFile("/tmp/plain", plain);
    ASSERT_EQ(shell("img2simg /tmp/plain /tmp/sparse").status, 0);
    const Bytes image = text(board.readFile("/tmp/sparse"));

    const size_t before = heapInUse();
    ASSERT_EQ(writeSparse(image, 0), 0);
    EXPECT_LE(watched.peak, before + 8192);
    EXPECT_EQ(watched.at(0, plain.size()), plain);
}

TEST_F(SlaveEmmcTest, RefusesADamagedSparseImage)
{
    open();
    const Bytes block = noise(512);
    const Bytes whole = join({sparseHeader(512, 1, 1), rawChunk(1, block)});
    const struct {
        Bytes image;
        uint32_t offset;
        const char* reason;
    } faults[] = {
        {slice(whole, 0, 27), 0, "Invalid sparse format"},
        {Record{552}.put(0, whole).u16(4, 2), 0, "Invalid sparse format"},
        {slice(whole, 0, 39), 0, "No.0 chunk size error"},
        {slice(whole, 0, 551), 0, "No.0 chunk size error"},
        {sparseHeader(500, 1, 1), 0, "not aligned"},
        {join({sparseHeader(512, 1, 1), rawChunk(0x800001, block)}), 0, "No.0 chunk size error"},
        {join({sparseHeader(512, 1, 1), dontCare(0x800001)}), 0, "larger than partiton"},
        {join({sparseHeader(512, 0x800001, 1), rawChunk(1, block)}), 0, "beyond 4 GiB"},
        {join({sparseHeader(512, 2, 2), dontCare(1), rawChunk(1, block)}), 0xfffffe00, "beyond 4 GiB"},
        {join({sparseHeader(512, 1, 1), words({0xcac2, 1, 16, 7})}), 0, "unknow chunk type cac2"},
        {join({sparseHeader(512, 2, 1), dontCare(1)}), 0, "!= ext4 image size"},
    };
    for (const auto& fault : faults) {
        const int before = board.logged(fault.reason);
        EXPECT_EQ(writeSparse(fault.image, fault.offset), -1) << fault.reason;
        EXPECT_EQ(board.logged(fault.reason), before + 1) << fault.reason;
    }
    EXPECT_EQ(*medium.writes, 0);
}

TEST(SlaveFlashTest, ProgramsWholeBlocksBetweenStartAndEnd)
{
    const Board board = Board::ipCamera();
    BlockMedium& medium = board.part<SlaveFlash>().medium;
    board.boot();
    const Bytes image = noise(0x10010);
    medium.put(0x10000, join({slice(image, 0, 0x10000), Bytes(0x10000, 0xff)}));

    EXPECT_LT(KEL_slvFlashWrite(image.data(), image.size(), 0x10000), 0);
    ASSERT_EQ(KEL_slvFlashOpen(), 0);
    EXPECT_LT(KEL_slvFlashWrite(image.data(), image.size(), 0x8000), 0);
    EXPECT_GE(KEL_slvFlashWrite(image.data(), image.size(), 0x10000), 0);
    Bytes read(0x20000);
    EXPECT_EQ(KEL_slvFlshRead(read.data(), 0x20000, 0x10000), 0x20000);
    KEL_slvFlashClose();

    EXPECT_EQ(read, join({image, Bytes(0xfff0)}));
    EXPECT_EQ(*medium.writes, 1);
    EXPECT_THAT(medium.calls(), ElementsAre(Call{0xc0047301}, Call{0xc0047302}));
}

TEST_F(SlaveEmmcTest, WritesAnUpgradeFlagIntoTheFlagPartitionOfTheSlave)
{
    emmc.partition({"boot", "updateflag"});
    open();

    // Blocks of 16 KiB and pages of 512 bytes: block 1, page 2, byte 3. The rest of the page keeps its bytes.
    ASSERT_EQ(KEL_slvEmmcWriteBackUpFlag(1, 2, 3, 0x55), 0);
    ASSERT_EQ(KEL_slvEmmcWriteBackUpFlag(1, 2, 3, 0x55), 0);
    const std::string content = board.readFile("/dev/mmc2p2");
    const Bytes flags{content.begin(), content.begin() + 0x4800};
    EXPECT_EQ(flags, join({Bytes(0x4403), hex("55"), Bytes(0x3fc)}));
    EXPECT_EQ(board.logged("same, backUpFLag"), 1);
    EXPECT_EQ(KEL_slvEmmcWriteBackUpFlag(-1, 0, 0, 0x55), -1);
}

TEST_F(SlaveEmmcTest, WritesNoUpgradeFlagWhereTheSlaveHasNoFlagPartition)
{
    emmc.partition({"boot"});
    open();

    EXPECT_EQ(KEL_slvEmmcWriteBackUpFlag(0, 0, 0, 0x55), 0);
    EXPECT_EQ(board.logged("Not support backup partition !!!"), 1);
}
