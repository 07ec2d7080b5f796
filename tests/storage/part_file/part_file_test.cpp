#include "sim/storage/flash.h"
#include "tests/storage/part_file/cramfs_image.h"

#include <kel/flash.h>
#include <kel/part_file.h>

namespace {

std::string partitionText(int records)
{
    std::string text = "# name, cs, offset, size, mask\n";
    for (int index = 0; index < records; ++index)
        text += "part" + std::to_string(index) + ", 0, 0x" + std::to_string(100000 + index) + ", 0x00100000, RW\n";
    return text;
}

struct PartFileTest : testing::Test {
    void SetUp() override { board.boot(); }

    std::pair<int, std::string> partFileOf(const Bytes& image) const
    {
        std::string buffer(PART_FILE_MAX, '#');
        uint32_t version = 0;
        const int status = Flash_getPartFile(image.data(), buffer.data(), &version);
        return {status == 0 ? static_cast<int>(version) : status, status == 0 ? buffer.c_str() : ""};
    }

    const Board board = Board::ipCamera();
};

TEST_F(PartFileTest, TakesTheNewestTextFileOutOfAnImage)
{
    const std::string large = partitionText(400);
    ASSERT_GT(large.size(), 3 * 4096U);
    const struct {
        std::vector<std::pair<std::string, std::string>> files;
        std::string options;
        int version;
        std::string text;
    } cases[] = {
        {{{"partition.txt", "one"}, {"partition", "not it"}}, "", 1, "one"},
        {{{"partition.txt", "one"}, {"partitionV2.txt", large}}, "", 2, large},
        {{{"partition.txt", "one"}, {"partitionV2.txt", "two"}, {"partitionV3.txt", "three"}}, "", 3, "three"},
        {{{"partitionV2.txt", "two"}}, "-p", 2, "two"},
        {{{"partition", "not it"}, {"dir/partition.txt", "not here"}}, "", -1, ""},
        {{{"partition.txt", std::string(PART_FILE_MAX - 1, 'x')}}, "", 1, std::string(PART_FILE_MAX - 1, 'x')},
        {{{"partition.txt", std::string(PART_FILE_MAX, 'x')}}, "", -1, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.files.front().first + " " + each.options);
        const CramfsImage image = madeByMkfsCramfs(board, each.files, each.options);
        EXPECT_EQ(partFileOf(image.bytes), std::pair(each.version, each.text));
    }
    uint32_t version = 0;
    EXPECT_EQ(Flash_getPartFile(nullptr, nullptr, &version), -1);
}

TEST_F(PartFileTest, LoadsAFileByItsPathAndWritesNoMoreThanItsSize)
{
    const std::string content = partitionText(100);
    const CramfsImage image =
        madeByMkfsCramfs(board, {{"a/b/file", content}, {"a/other", "x"}, {"a/b/empty", ""}, {"top", "y"}});
    const auto loaded = [&](const char* path) {
        std::string buffer(content.size() + 16, '#');
        std::string name = path;
        const int status = cramfs_load_with_name(image.bytes.data(), buffer.data(), name.data());
        return status == 0 ? buffer : std::to_string(status);
    };
    EXPECT_EQ(loaded("a/b/file"), content + std::string(16, '#'));
    EXPECT_EQ(loaded("/a//b/file/ignored"), content + std::string(16, '#'));
    EXPECT_EQ(loaded("top"), "y" + std::string(content.size() + 15, '#'));
    for (const char* path : {"a/b", "a/b/none", "a/b/empty", "", "/", "a/b/fil"})
        EXPECT_EQ(loaded(path), "-1") << path;
}

TEST_F(PartFileTest, RefusesADamagedImage)
{
    const CramfsImage good = madeByMkfsCramfs(board, {{"partition.txt", partitionText(40)}});
    const uint32_t data = good.dataOfFirstEntry();
    const struct {
        const char* fault;
        size_t at;
        Bytes value;
    } cases[] = {
        {"wrong magic", 0, words({0x28CD3D44})},
        {"unsupported features", 8, words({0x803})},
        {"root not a folder", 64, hex("a4 81")},
        {"bad root offset", 72, words({0x4c0 + (8 << 6)})},
        {"image smaller than its superblock", 4, words({75})},
        {"file past the image", CramfsImage::kFirstEntry + 8, words({4 + (0x10000 << 6)})},
        {"file of 16 MiB", CramfsImage::kFirstEntry + 4, words({0xffffff})},
        {"block past the image", data, words({0x10000000})},
        {"block before the table", data, words({0})},
        {"damaged stream", data + 8, words({0x12345678})},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.fault);
        Bytes image = good.bytes;
        std::ranges::copy(each.value, image.begin() + each.at);
        // A 16 MiB file that would run past the image.
        image.resize(image.size() + 0x20000, 0xee);
        EXPECT_EQ(partFileOf(image).first, -1);
    }
}

TEST_F(PartFileTest, EndsTheTextWhereTheDataOfAFileEndsWhenItsSizeSaysMore)
{
    const std::string content = partitionText(200);
    ASSERT_GT(content.size(), 4096U);
    CramfsImage image = madeByMkfsCramfs(board, {{"partition.txt", content}});
    // Still two blocks, of which the last makes fewer bytes than the size leaves room for.
    const size_t sizeAt = CramfsImage::kFirstEntry + 4;
    ASSERT_LT(content.size() + 100, 2 * 4096U);
    std::ranges::copy(words({u32At(image.bytes, sizeAt) + 100}), image.bytes.begin() + sizeAt);
    EXPECT_EQ(partFileOf(image.bytes), std::pair(1, content));
}

TEST_F(PartFileTest, SplitsLinesAtLineFeedsWithOrWithoutCarriageReturns)
{
    std::string text = "one\r\ntwo\nthree\r";
    char* cursor = text.data();
    std::vector<std::string> lines;
    while (const char* line = PART_getLine(&cursor))
        lines.emplace_back(line);
    EXPECT_THAT(lines, ElementsAre("one", "", "two", "three\r"));
    EXPECT_EQ(PART_getLine(nullptr), nullptr);
}

TEST(PartitionMap, AnUpgradeWritesTheCopiesThatTheImagesTextNames)
{
    constexpr uint64_t MiB = 0x100000;
    const Board board = Board::ipCamera();
    // The driver's table pairs each copy with its backup; the image's text moves the backups elsewhere.
    Flash& flash = board.part<Flash>().fit(Flash::Nand, {{"U-Boot", MiB},
                                                         {"updateflag", MiB},
                                                         {"partition", MiB, 4 * MiB},
                                                         {"Kernel", MiB, 5 * MiB},
                                                         {"partition2", MiB},
                                                         {"Kernel2", MiB},
                                                         {"config", MiB}});
    board.node(kPartitionNode).answer(0xc0045805, words({1})); // The boot loader can start either copy.
    const Bytes image =
        madeByMkfsCramfs(board, {{"partitionV2.txt", "U-Boot, 0, 0x00000000, 0x00100000, R, , , \"\", 0x00000000\n"
                                                     "partition, 0, 0x00200000, 0x00100000, RW, , , \"\", 0x00700000\n"
                                                     "Kernel, 0, 0x00300000, 0x00100000, RW, , , \"\", 0x00800000\n"}})
            .bytes;
    board.run([&] {
        RawFlashDesc desc{};
        RawFlash* raw = nullptr;
        ASSERT_EQ(createRawFlashLocal(&desc, &raw), 0);
        const auto mapped = [raw](uint64_t address) {
            KelUint64 to = 0x5555;
            return raw->getPartitionMapedAddr(raw, address, &to) == 0 ? static_cast<int64_t>(to) : -1;
        };
        EXPECT_EQ(mapped(3 * MiB), 5 * MiB);
        ASSERT_EQ(raw->setPartitionMap(raw, image.data(), image.size()), 0);
        EXPECT_EQ(mapped(3 * MiB), 8 * MiB);
        EXPECT_EQ(mapped(0), 0);
        EXPECT_EQ(mapped(5 * MiB), -1);
        // An image cut short, or a null one, leaves the map as it was.
        EXPECT_EQ(raw->setPartitionMap(raw, image.data(), 100), -1);
        EXPECT_EQ(raw->setPartitionMap(raw, nullptr, 0), -1);
        EXPECT_EQ(mapped(3 * MiB), 8 * MiB);

        const Bytes kernel = noise(0x20000, 3);
        EXPECT_EQ(raw->write(raw, kernel.data(), 3 * MiB, kernel.size()), 0x20000);
        raw->release(raw);
    });
    // The boot-copy record: the backup copies are to start next, and the text's offset of "partition" goes with them.
    EXPECT_EQ(flash.read("updateflag", 4 * 0x800, 8), hex("01000000 00007000"));
}

} // namespace
