/*
 * Checks the file store in the lens partition, through its object and its file system calls,
 * against images built by hand. lensImage lays out a partition independently of the library, so a
 * test can give the library an image to read or compare what it wrote byte for byte, once
 * withoutTimes has cleared the time stamps. Work on the flash happens inside board.run, and faults
 * are set on the flash beforehand or between two stores. Log counts add up over a whole test,
 * which is why some loops compare them with a running number. The later tests use a NAND partition
 * of 16 blocks to try bad and failing blocks.
 */
#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/lens_flash.h>

#include <numeric>

namespace {

constexpr uint32_t kSize = 1 << 20; // The lens partition of the ready-made boards.
// The header has an entry of 32 bytes per file from byte 20 on. Eight entries end at byte 276.
constexpr uint32_t kHead = 308;
constexpr uint32_t kSub = 96;

struct StoredFile {
    std::string name;
    Bytes data;
    uint32_t area = 0; ///< 0 for the data's length; zeros fill the rest.
    // Left empty, the right sum is computed. A test sets it to plant a file whose data does not
    // match.
    std::optional<uint32_t> sum = {};
};

uint32_t sumOf(const Bytes& data)
{
    // Adds the bytes as unsigned 32-bit numbers. For the text data this is 100 + 97 + 116 + 97 =
    // 410.
    return std::accumulate(data.begin(), data.end(), 0U);
}

/// A partition's content, laid out by hand: the header, then each file packed behind the one before, then zeros.
Bytes lensImage(const std::vector<StoredFile>& files, uint32_t size = kSize)
{
    Record head{kHead};
    Bytes body;
    uint32_t offset = kHead;
    for (size_t index = 0; index < files.size(); ++index) {
        const StoredFile& file = files[index];
        const uint32_t area = file.area ? file.area : file.data.size();
        // The entry takes the offset before it moves on. A first file of 5 bytes lies at 308, and
        // the next one at 308 + 96 + 5 = 409.
        head.u32(20 + 32 * index, offset);
        Record sub{kSub + area};
        sub.u32(0, 0xcbba7531).u32(4, file.data.size()).u32(8, area).u32(12, file.sum.value_or(sumOf(file.data)));
        sub.put(24, text(file.name)).put(kSub, file.data);
        body = join({body, sub});
        offset += kSub + area;
    }
    // Written after the loop, when the offset has become the first free byte and the rest of the
    // partition is the free size. Without files these are 308 and 1048268.
    head.u32(0, 0xdeef5123).u32(4, 0x1000).u32(8, offset).u32(12, size - offset).u32(16, files.size());
    Bytes image = join({head, body});
    image.resize(size);
    return image;
}

/// The partition with the time stamps of its files cleared, which no hand-made image can know.
Bytes withoutTimes(Bytes image)
{
    // The count comes from the image, so it is capped at the eight entries the header has room
    // for.
    for (uint32_t index = 0; index < u32At(image, 16) && index < 8; ++index) {
        const uint32_t offset = u32At(image, 20 + 32 * index);
        // The 8 bytes at offset 16 of a file's header hold its time. lensImage leaves them zero,
        // so both sides of a comparison agree.
        std::fill_n(image.begin() + offset + 16, 8, 0);
    }
    return image;
}

LenFlash_t* createLens()
{
    LenFlash_t* lens = nullptr;
    EXPECT_EQ(createRawLenFlash("", &lens), 0);
    return lens;
}

int store(LenFlash_t* lens, const char* name, const Bytes& data)
{
    return lens->write(lens, name, data.data(), data.size());
}

struct LensFlashTest : testing::Test {
    Bytes lens() const { return withoutTimes(flash.read("lens")); }

    const Board board = Board::ipCamera();
    // A reference into the board, which therefore has to be declared first.
    Flash& flash = board.part<Flash>();
};

TEST_F(LensFlashTest, FormatsAForeignPartitionOnEachFlash)
{
    const struct {
        Flash::Kind kind;
        Bytes desc; // NAND moves whole erase blocks.
    } cases[] = {
        {Flash::Nor, words({3, kSize, 0x10000, 0x10000})},
        {Flash::Nand, words({4, kSize, 0x20000, 0x20000})},
        {Flash::Emmc, words({5, kSize, 512, 0x4000})},
    };
    int formatted = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        flash.fit(each.kind).write("lens", 0, text("foreign"));
        board.run([&] {
            LenFsDesc desc{};
            ASSERT_EQ(LenFS_Init(&desc), 0);
            EXPECT_EQ(bytesOf(desc), each.desc);
            LenFS_Deinit();
        });
        EXPECT_EQ(flash.read("lens"), lensImage({}));
        // The message must come once more for each flash kind when the foreign content is
        // replaced, and not again in the second run, which finds the header that the first one
        // stored.
        EXPECT_EQ(board.logged("Lens Partition filesystem needs inited!"), ++formatted);
        board.run([] {
            LenFsDesc desc{};
            ASSERT_EQ(LenFS_Init(&desc), 0);
        });
        EXPECT_EQ(board.logged("Lens Partition filesystem needs inited!"), formatted) << "a formatted one stays";
    }
}

TEST_F(LensFlashTest, ReadsAHandMadeImageAndWritesTheSameBytes)
{
    // The names have 8, 20 and 39 characters. 39 is the longest that is taken, and the store of 40
    // further down is refused.
    const std::vector<StoredFile> files{
        {"zoom.cal", noise(24, 1)}, {std::string(20, 'n'), noise(5000, 2)}, {std::string(39, 'm'), noise(24, 3)}};
    flash.write("lens", 0, lensImage(files));
    board.makeFolder("/mnt/out");
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        // The folder may be given with or without a slash at its end.
        EXPECT_EQ(lens->read(lens, files[0].name.c_str(), "/mnt/out/"), 0);
        EXPECT_EQ(lens->read(lens, files[1].name.c_str(), "/mnt/out"), 0);
        EXPECT_EQ(lens->read(lens, "focus", "/mnt/out"), -1);
        EXPECT_EQ(lens->release(lens), 0);
    });
    EXPECT_EQ(text(board.readFile("/mnt/out/zoom.cal")), files[0].data);
    EXPECT_EQ(text(board.readFile("/mnt/out/" + files[1].name)), files[1].data);
    // Taken from the image built by hand. The library's own stores of the same files in the same
    // order must reproduce it.
    const Bytes handMade = flash.read("lens");

    flash.fit(Flash::Nand);
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        for (const StoredFile& file : files)
            ASSERT_EQ(store(lens, file.name.c_str(), file.data), 0);
        EXPECT_EQ(store(lens, std::string(40, 'm').c_str(), files[0].data), -1);
        lens->release(lens);
    });
    EXPECT_EQ(lens(), handMade);
}

TEST_F(LensFlashTest, UpdatesInPlaceOrMovesTheFileBehindTheOthers)
{
    const Bytes a = noise(100, 1);
    const Bytes b = noise(200, 2);
    const Bytes c = noise(300, 3);
    flash.write("lens", 0, lensImage({{"a", a}, {"b", b}, {"c", c}}));
    board.run([&] {
        LenFlash_t* lens = createLens();
        // c is the last file, so it can grow from 300 to 400 bytes where it stands, with only free
        // space behind it.
        ASSERT_EQ(store(lens, "c", noise(400, 4)), 0);
        lens->release(lens);
    });
    EXPECT_EQ(board.logged("File already stands by the tail, not move!"), 1);
    EXPECT_EQ(lens(), lensImage({{"a", a}, {"b", b}, {"c", noise(400, 4)}}));

    board.run([&] {
        LenFlash_t* lens = createLens();
        // 150 bytes exceed the 100 that a has, and b follows directly. So a is taken out, b and c
        // move down, and a goes to the end. b is then file 0, and its 10 bytes fit into the 200 it
        // already has.
        ASSERT_EQ(store(lens, "a", noise(150, 5)), 0);
        ASSERT_EQ(store(lens, "b", noise(10, 6)), 0);
        lens->release(lens);
    });
    EXPECT_EQ(board.logged("Filename[a] exists[Id=0], update it!"), 1);
    EXPECT_EQ(board.logged("Filename[b] exists[Id=0], update it!"), 1) << "b has moved down";
    // The shorter content keeps its room, and zeros fill the rest of it.
    EXPECT_EQ(lens(), lensImage({{"b", noise(10, 6), 200}, {"c", noise(400, 4)}, {"a", noise(150, 5)}}));
}

TEST_F(LensFlashTest, RefusesANinthFileAndOneThatDoesNotFit)
{
    board.run([&] {
        LenFlash_t* lens = createLens();
        // The file is one byte too long: 96 + 1048173 is 1048269, and 1048268 bytes are free.
        EXPECT_EQ(store(lens, "big", Bytes(kSize - kHead - kSub + 1)), -1);
        // All eight places are still free, so the refused file has not taken one.
        for (int index = 0; index < 8; ++index)
            ASSERT_EQ(store(lens, ("f" + std::to_string(index)).c_str(), text("x")), 0);
        EXPECT_EQ(store(lens, "f8", text("x")), -1);
        lens->release(lens);
    });
    EXPECT_EQ(board.logged("No enough free size[1048268] < at least[96 + 1048173]"), 1);
    EXPECT_EQ(board.logged("Files in lens partition is already full[number=8]!"), 1);
}

TEST_F(LensFlashTest, ExportsNoFileWhoseSumIsWrongButTheOthers)
{
    flash.write("lens", 0, lensImage({{"bad", text("data"), 0, 1}, {"good", text("fine")}}));
    // The path and its end must fit 40 bytes.
    const std::string folder = "/mnt/" + std::string(25, 'd');
    board.makeFolder(folder);
    board.run([&] {
        LenFlash_t* lens = createLens();
        // A null name exports all files. One bad sum makes the result -1, but the files behind it
        // are still written.
        EXPECT_EQ(lens->read(lens, nullptr, folder.c_str()), -1);
        ASSERT_EQ(store(lens, "12345678", text("8")), 0);
        ASSERT_EQ(store(lens, "123456789", text("9")), 0);
        // The folder has 30 characters. With the slash, 8 characters of name and the terminator
        // that is exactly 40, and a ninth character is one too many.
        EXPECT_EQ(lens->read(lens, "12345678", folder.c_str()), 0);
        EXPECT_EQ(lens->read(lens, "123456789", folder.c_str()), -1);
        lens->release(lens);
    });
    EXPECT_EQ(board.logged("Sum check is wrong: actual[410], original[1]"), 1);
    EXPECT_FALSE(board.exists(folder + "/bad"));
    EXPECT_EQ(board.readFile(folder + "/good"), "fine");
    EXPECT_EQ(board.readFile(folder + "/12345678"), "8");
    EXPECT_FALSE(board.exists(folder + "/123456789"));
    EXPECT_EQ(board.logged("File destination Exceeds buf length!"), 1);
}

TEST_F(LensFlashTest, RefusesAStoredNameThatLeavesTheFolder)
{
    board.makeFolder("/mnt/out");
    int refused = 0;
    for (const std::string& name : {std::string("../escape"), std::string(".."), std::string(40, 'x')}) {
        SCOPED_TRACE(name);
        Bytes image = lensImage({{"good", text("fine")}, {"placeholder", text("evil")}});
        // Covers the whole name field, so nothing of the placeholder is left, and the name of 40
        // characters has no terminator.
        Record named{40};
        named.put(0, bytesAt(name.data(), name.size()));
        // The first file takes 96 + 4 bytes behind the header, and the name lies 24 bytes into the
        // second file's header. The sum covers only the data, so it still matches and the refusal
        // must come from the name.
        std::ranges::copy(named, image.begin() + kHead + kSub + 4 + 24);
        flash.write("lens", 0, image);
        board.run([&] {
            LenFlash_t* lens = createLens();
            EXPECT_EQ(lens->read(lens, nullptr, "/mnt/out"), -1);
            lens->release(lens);
        });
        // The file before the refused one is exported even though the call as a whole fails.
        EXPECT_EQ(board.readFile("/mnt/out/good"), "fine");
        EXPECT_FALSE(board.exists("/mnt/escape"));
        EXPECT_EQ(board.logged("Failed to export file[fileNo=1]"), ++refused);
    }
}

TEST_F(LensFlashTest, RefusesADamagedDirectoryWithoutTouchingTheFlash)
{
    const Bytes sound = lensImage({{"a", text("first")}, {"b", text("second")}});
    // Where b starts, behind the header and the 96 + 5 bytes of a. Its length is at offset 4 and
    // its area at offset 8. The length of 7 below is one more than its 6 bytes.
    const uint32_t fileB = kHead + kSub + 5;
    const struct {
        const char* damage;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"nine files", 16, 9},
        {"free space beyond the end", 12, kSize},
        {"a file beyond the end", 20, kSize - 4},
        {"a file at the header", 20, 0},
        {"a length beyond the area", fileB + 4, 7},
        {"an area beyond the end", fileB + 8, kSize},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.damage);
        Bytes image = sound;
        Record word{4};
        word.u32(0, each.value);
        std::ranges::copy(word, image.begin() + each.offset);
        flash.write("lens", 0, image);
        // Clears the record after the image is laid, so that the check below sees only what the
        // library does.
        flash.forgetOperations();
        board.run([&] {
            LenFlash_t* lens = createLens();
            // Creation succeeds in spite of the damage and does not format the partition. The
            // refusal comes from each later call, for an existing name as well as for a new one.
            ASSERT_NE(lens, nullptr);
            EXPECT_EQ(lens->read(lens, "b", "/tmp"), -1);
            EXPECT_EQ(store(lens, "b", Bytes(5000)), -1);
            EXPECT_EQ(store(lens, "c", Bytes(5000)), -1);
            lens->release(lens);
        });
        EXPECT_THAT(flash.operations(), IsEmpty());
    }
}

TEST_F(LensFlashTest, AllowsTheObjectOnceAndGivesItsCaps)
{
    board.run([&] {
        LenFlash_t* lens = createLens();
        // Starts with a valid pointer, so the test can see that the refused creation sets it to
        // null.
        LenFlash_t* second = lens;
        EXPECT_EQ(createRawLenFlash("", &second), -1);
        EXPECT_EQ(second, nullptr);

        LenFlashCaps caps{};
        ASSERT_EQ(lens->getCaps(lens, &caps), 0);
        EXPECT_EQ(bytesOf(caps), words({4, kSize, 0x20000, 0x20000}));
        EXPECT_EQ(lens->read(lens, nullptr, "/tmp"), -1);
        EXPECT_EQ(lens->addRef(lens), 0);
        // One release ends the object although addRef was called before, and the creation below
        // then succeeds. A caller cannot keep the object alive with addRef.
        EXPECT_EQ(lens->release(lens), 0);

        lens = createLens();
        ASSERT_NE(lens, nullptr);
        EXPECT_EQ(lens->erase(lens), 0);
        EXPECT_EQ(lens->dump(lens), 0);
        lens->release(lens);
    });
    EXPECT_EQ(board.logged("Already exist a instance to operate with Lens Flash!"), 1);
    EXPECT_EQ(board.logged("No file exists in lens partition!"), 1);
}

/// A NAND lens partition of 16 blocks: the file system loses the last blocks to bad ones, but never one of its files.
struct LensNandTest : LensFlashTest {
    static constexpr uint32_t kBlock = 0x20000;

    // The base has already set up the board and its flash, which is now divided anew. Each file
    // takes 96 + 131072 bytes, so with the header of 308 they end 500 bytes into block 2.
    LensNandTest() { flash.fit(Flash::Nand, {{"U-Boot", 4 * kBlock}, {"lens", 16 * kBlock}, {"config", kBlock}}); }

    /// Two files over blocks 0 to 2.
    std::vector<StoredFile> files() const { return {{"a", noise(kBlock, 1)}, {"b", noise(kBlock, 2)}}; }
};

TEST_F(LensNandTest, ToleratesTwelveUnreadableBlocksButNotOneThatHoldsFiles)
{
    flash.write("lens", 0, lensImage(files(), 16 * kBlock));
    // Each block fails the read at start-up and the one that loads the files.
    const auto failReads = [&](std::vector<size_t> blocks, int times) {
        for (const size_t block : blocks)
            flash.failReads("lens", block, times);
    };
    // Twelve blocks, none of which holds a file. Both reads of each may fail, and the export still
    // succeeds.
    failReads({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 2);
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        EXPECT_EQ(lens->read(lens, nullptr, "/tmp"), 0);
        lens->release(lens);
    });

    // Block 3 makes it thirteen, one more than is tolerated. One failure each is enough, as the
    // creation already ends at the first read.
    failReads({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1);
    board.run([&] {
        LenFlash_t* lens = nullptr;
        EXPECT_EQ(createRawLenFlash("", &lens), -1);
    });
    EXPECT_EQ(board.logged("the num of badblocks is overflowed"), 1);

    // A single bad block is within the limit at start-up, but this one holds the end of b, so
    // loading the files fails.
    failReads({2}, 2);
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        EXPECT_EQ(lens->read(lens, nullptr, "/tmp"), -1);
        // A failed load leaves no image behind, so a write loads again rather than storing half of one.
        EXPECT_EQ(store(lens, "c", text("new")), 0);
        lens->release(lens);
    });
    EXPECT_EQ(withoutTimes(flash.goodBlocks("lens")),
              lensImage({files()[0], files()[1], {"c", text("new")}}, 16 * kBlock));
}

TEST_F(LensNandTest, NeverFormatsAPartitionWhoseHeaderItCouldNotRead)
{
    flash.write("lens", 0, lensImage(files(), 16 * kBlock));
    // Block 0 holds the header. A failed read says nothing about its content, and formatting here
    // would lose both files.
    flash.failReads("lens", 0, 1);
    flash.forgetOperations();
    board.run([] {
        LenFsDesc desc{};
        EXPECT_EQ(LenFS_Init(&desc), -1);
    });
    EXPECT_THAT(flash.operations(), IsEmpty());
}

TEST_F(LensNandTest, RefusesBeforeErasingWhenTheFilesDoNotFitTheGoodBlocks)
{
    // Leaves blocks 0, 1, 2 and 15, which is 524288 bytes, although the partition's size is still
    // 16 blocks.
    for (const size_t block : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        flash.markBad("lens", block);
    flash.forgetOperations();
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_EQ(store(lens, "a", noise(2 * kBlock, 1)), 0);
        // The first file ends at 308 + 96 + 262144 = 262548. The second would end at 524788, 500
        // bytes more than the good blocks hold, and a must stay as it was stored.
        EXPECT_EQ(store(lens, "b", noise(2 * kBlock, 2)), -1);
        lens->release(lens);
    });
    EXPECT_EQ(withoutTimes(flash.goodBlocks("lens")),
              slice(lensImage({{"a", noise(2 * kBlock, 1)}}, 16 * kBlock), 0, 4 * kBlock));
}

TEST_F(LensNandTest, FailsAChangeThatABlockOfFilesDidNotTake)
{
    flash.write("lens", 0, lensImage(files(), 16 * kBlock));
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        flash.failErases("lens", 1, 1);
        // The result is -1, yet c stays in the image that the object holds in memory. The same
        // goes for d below, whose block was not written.
        EXPECT_EQ(store(lens, "c", text("new")), -1);
        flash.failWrites("lens", 2, 1);
        EXPECT_EQ(store(lens, "d", text("new")), -1);
        flash.failErases("lens", 15, 1);
        // This store succeeds and writes the image with c and d in it, so the files whose stores
        // failed are on the flash in the end.
        EXPECT_EQ(store(lens, "e", text("new")), 0) << "the block stands behind the files";
        lens->release(lens);
    });
    EXPECT_EQ(
        withoutTimes(flash.goodBlocks("lens")),
        lensImage({files()[0], files()[1], {"c", text("new")}, {"d", text("new")}, {"e", text("new")}}, 16 * kBlock));
}

TEST_F(LensNandTest, WritesTheOtherBlocksWhenABlockOfFilesDoesNotErase)
{
    flash.write("lens", 0, lensImage(files(), 16 * kBlock));
    board.run([&] {
        LenFlash_t* lens = createLens();
        ASSERT_NE(lens, nullptr);
        // The new file starts 500 bytes into block 2 and the header is in block 0, so block 1 has
        // the same content before and after the change.
        flash.failErases("lens", 1, 1);
        // One block that does not erase makes the store fail, but must not keep the blocks behind
        // it from being written.
        EXPECT_EQ(store(lens, "c", text("new")), -1);
        lens->release(lens);
    });
    // Block 1 kept its old content, which the change left as it was; the blocks around it hold the header and c.
    EXPECT_EQ(withoutTimes(flash.goodBlocks("lens")),
              lensImage({files()[0], files()[1], {"c", text("new")}}, 16 * kBlock));
}

} // namespace
