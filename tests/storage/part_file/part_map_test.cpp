#include "sim/storage/flash.h"
#include "tests/storage/part_file/cramfs_image.h"

#include <kel/flash.h>

namespace {

constexpr uint64_t MiB = 0x100000;
constexpr uint64_t kNone = 0xffffffff;
constexpr uint32_t kSwitchPartRequest = 0xc0045805;
/// Page 4 of block 0 of "updateflag": which copies the boot loader starts.
constexpr size_t kBootCopyRecord = 4 * 0x800;

// The driver pairs "partition" and "Kernel" with copies at 9 and 10 MiB; "web" has no backup and "romfs" a zero one.
struct PartMap : testing::Test {
    void SetUp() override
    {
        flash.fit(Flash::Nand, {{"U-Boot", MiB, 0xf00000},
                                {"partition", MiB, 9 * MiB},
                                {"Kernel", MiB, 10 * MiB},
                                {"web", MiB, kNone},
                                {"romfs", MiB, 0},
                                {"updateflag", MiB},
                                {"config", 3 * MiB},
                                {"partition2", MiB},
                                {"Kernel2", MiB}});
        board.node(kPartitionNode).answer(kSwitchPartRequest, words({1})); // The boot loader can start either copy.
    }

    /// One life of the board, with the local raw-flash object.
    void run(const std::function<void(RawFlash*)>& body) const
    {
        board.run([&] {
            RawFlashDesc desc{};
            RawFlash* raw = nullptr;
            ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
            body(raw);
            raw->release(raw);
        });
    }

    int applied(RawFlash* raw, const std::string& name, const std::string& content, uint32_t length = 0) const
    {
        const CramfsImage image = madeByMkfsCramfs(board, {{name, content}});
        return raw->setPartitionMap(raw, image.bytes.data(), length);
    }

    /// An upgrade's first write, after which the boot-copy record shows what the boot loader is to start.
    Bytes bootCopyAfterAWrite(RawFlash* raw) const
    {
        const Bytes kernel = noise(flash.blockSize(), 5);
        EXPECT_EQ(raw->write(raw, kernel.data(), 2 * MiB, kernel.size()), static_cast<int>(kernel.size()));
        return flash.read("updateflag", kBootCopyRecord, 8);
    }

    const Board board = Board::ipCamera();
    Flash& flash = board.part<Flash>();
};

int64_t mapped(RawFlash* raw, uint64_t address)
{
    KelUint64 to = 0x5555;
    return raw->getPartitionMapedAddr(raw, address, &to) == 0 ? static_cast<int64_t>(to) : -1;
}

// CR LF ends, comments, a continued record, quotes and blanks, and four hexadecimal digits without their "0x".
constexpr char kVersion2[] = "# name,cs,offset,size,mask,fs_flags,fs_type,mount,backup\r\n"
                             "U-Boot, 0, 0x00000000, 0x00100000, R, , , \"\", 0x00f00000\r\n"
                             "partition, 0, 0x00100000, 0x00100000, RW, R, cramfs,\\   \r\n"
                             "   \"mount -t cramfs /dev/mtd1 /a\", 0x00800000\r\n"
                             "\r\n"
                             "Kernel,0,0x00200000,0x00100000,RW,RW,squashfs,\"\",0x00a00000\r\n"
                             "web,0,0x00300000,0x00100000,RW,,ext4,\"\",1234\r\n"
                             "END\r\n"
                             "romfs,0,0x00400000,0x00100000,RW,,ext4,\"\",0x00b00000\r\n";

TEST_F(PartMap, MapsThroughTheDriversTableUntilAFileIsApplied)
{
    run([&](RawFlash* raw) {
        EXPECT_EQ(mapped(raw, 0x100000), 0x900000);
        EXPECT_EQ(mapped(raw, 0x900000), 0x900000);
        EXPECT_EQ(mapped(raw, 0), 0);
        EXPECT_EQ(mapped(raw, 0x300000), 0x300000);
        EXPECT_EQ(mapped(raw, 0x400000), 0x400000);
        EXPECT_EQ(mapped(raw, 0x123), -1);
        // No file has named a backup for the boot-copy record.
        EXPECT_EQ(bootCopyAfterAWrite(raw), hex("01000000 ffffffff"));
    });
}

TEST_F(PartMap, WritesTheCopyThatIsNotRunning)
{
    const struct {
        uint64_t address;
        int64_t fromMain;
        int64_t fromBackup;
    } cases[] = {
        {0x100000, 0x800000, 0x100000}, {0x800000, 0x800000, 0x100000},
        {0x200000, 0xa00000, 0x200000}, {0, 0, 0},
        {0x300000, 0x34, 0x300000},     {0x400000, -1, -1},
    };
    run([&](RawFlash* raw) {
        ASSERT_EQ(applied(raw, "partitionV2.txt", kVersion2), 0);
        for (const auto& each : cases)
            EXPECT_EQ(mapped(raw, each.address), each.fromMain) << each.address;
        // The main copies run: the text's backup of "partition" goes into the record with the switch.
        EXPECT_EQ(bootCopyAfterAWrite(raw), hex("01000000 00008000"));
    });
    // The next start runs the backup copies, and an upgrade writes the main ones.
    run([&](RawFlash* raw) {
        ASSERT_EQ(applied(raw, "partitionV2.txt", kVersion2), 0);
        for (const auto& each : cases)
            EXPECT_EQ(mapped(raw, each.address), each.fromBackup) << each.address;
    });
}

TEST_F(PartMap, KeepsTheMapAsItWasAfterAFileThatDoesNotParse)
{
    const std::string fiveFields = "Kernel, 0, 0x00200000, 0x00100000, RW\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"partitionV2.txt", fiveFields},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RO, , , \"\", 0x00c00000\n"},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , fat, \"\", 0x00c00000\n"},
        {"partitionV3.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"" + std::string(1024, 'm') + "\", 0xc\n"},
        {"partitionV3.txt", "sixteen-letters!, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n"},
        {"partition.txt", std::string(6, 'p') + "," + fiveFields},
    };
    run([&](RawFlash* raw) {
        ASSERT_EQ(applied(raw, "partitionV2.txt", kVersion2), 0);
        for (const auto& each : cases) {
            EXPECT_EQ(applied(raw, each.name, each.content), -1) << each.content;
            EXPECT_EQ(mapped(raw, 0x200000), 0xa00000);
        }
        // An image cut short of its file.
        const CramfsImage image = madeByMkfsCramfs(board, {{"partition.txt", fiveFields}});
        EXPECT_EQ(raw->setPartitionMap(raw, image.bytes.data(), 100), -1);
        EXPECT_EQ(raw->setPartitionMap(nullptr, image.bytes.data(), 0), -1);
        EXPECT_EQ(mapped(raw, 0x200000), 0xa00000);
    });
}

TEST_F(PartMap, EndsTheTableAtAShortRecordAndAppliesWhatCameBefore)
{
    constexpr char kShort[] = "Kernel,0,0x1,0x1,RW,,,\"\",0x0001\n";
    static_assert(sizeof kShort - 2 == 31);
    run([&](RawFlash* raw) {
        ASSERT_EQ(applied(raw, "partitionV2.txt",
                          "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n" + std::string{kShort} +
                              "web, 0, 0x00300000, 0x00100000, RW, , , \"\", 0x00d00000\n"),
                  0);
        EXPECT_EQ(mapped(raw, 0x200000), 0xc00000);
        EXPECT_EQ(mapped(raw, 0x300000), -1);
        // A first-version record has no backup.
        ASSERT_EQ(applied(raw, "partition.txt", "Kernel, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00c00000\n"), 0);
        EXPECT_EQ(mapped(raw, 0x200000), 0x200000);
    });
}

TEST_F(PartMap, AppliesNoMoreThanTheFlashHasAndNothingWithoutSwitchableCopies)
{
    std::string tooMany;
    for (size_t index = 0; index <= flash.layout().size(); ++index)
        tooMany += "part" + std::to_string(index) + ", 0, 0x0" + std::to_string(index) + "000000, 0x00100000, RW\n";
    run([&](RawFlash* raw) {
        EXPECT_EQ(applied(raw, "partition.txt", tooMany), -1);
        EXPECT_EQ(mapped(raw, 0x100000), 0x900000);
    });

    board.node(kPartitionNode).answer(kSwitchPartRequest, words({0}));
    run([&](RawFlash* raw) {
        EXPECT_EQ(applied(raw, "partitionV2.txt", kVersion2), 0);
        EXPECT_EQ(mapped(raw, 0x100000), 0x900000);
    });
}

} // namespace
