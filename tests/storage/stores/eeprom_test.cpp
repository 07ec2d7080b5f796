/*
 * Runs the EEPROM file library against a simulated chip: a test lays an image on the chip, mounts
 * it, calls the library, and compares the results, the library's exported state, the chip's bytes
 * and the requests it received. Mounting comes before the file calls, and within one run a second
 * mount reuses the state of the first. That state does not outlive board.run, so an image written
 * between two runs is read afresh. The EEFS_Lib calls serve the board's one chip, and the
 * EEFS_MultLib calls take a chip number.
 */
#include "tests/storage/stores/eeprom_images.h"

#include <sys/stat.h>

namespace {

using namespace eeprom;

struct EepromTest : testing::Test {
    int mount()
    {
        EepromChipAttr attr{};
        return EEFS_LibInit(&attr);
    }

    // The board must stay declared before the chip, because members are initialised in that order
    // and the chip is built from the board.
    const Board board = Board::ipCamera();
    const Eeprom chip{board, 0, {.pageSize = 64, .capacity = kCapacity}};
};

} // namespace

TEST_F(EepromTest, FormatsABlankChipWithAFreshHead)
{
    for (const uint8_t fill : {0xff, 0x00}) {
        chip.write(0, Bytes(kCapacity, fill));
        board.run([&] {
            EepromChipAttr attr{};
            ASSERT_EQ(EEFS_LibInit(&attr), 0);
            EXPECT_EQ(attr.pageSize, 64U);
            EXPECT_EQ(attr.capacity, kCapacity);
            EXPECT_EQ(attr.info0, Eeprom::kInfo0);

            // A repeated init must answer from the state in memory: the attributes are the same,
            // and the count of chip requests does not grow.
            const int requests = chip.requests().size();
            EepromChipAttr again{};
            EXPECT_EQ(EEFS_LibInit(&again), 0);
            EXPECT_EQ(bytesOf(again), bytesOf(attr));
            EXPECT_EQ(chip.requests().size(), requests);
        });
        EXPECT_EQ(chip.read(0, 120), head(120, kCapacity - 120, {}));
        // Formatting writes the 120 bytes of the head and nothing else, so the old fill is still
        // there from byte 120 to the end.
        EXPECT_EQ(chip.read(120, kCapacity - 120), Bytes(kCapacity - 120, fill));
    }
}

TEST_F(EepromTest, FormatsAChipOfOnePage)
{
    // The second place for a head lies beyond this chip.
    const Eeprom tiny{board, 2, {.pageSize = 256, .capacity = 256}};
    board.boot();
    EepromChipAttr attr{};
    ASSERT_EQ(EEFS_MultLibInit(&attr, 2), 0);
    EXPECT_EQ(tiny.read(0, 120), head(120, 256 - 120, {}));
    // With pages of 64 bytes the second place is 128, the first page boundary behind a head of 120
    // bytes. With one page of 256 it would be 256, the first address past the end.
    EXPECT_EQ(tiny.requestsOutside(), 0);
    EEFS_MultLibExit(2);
}

TEST_F(EepromTest, ReadsAHandMadeImageInBothLayouts)
{
    // The older layout, with the head at the page boundary after a damaged first copy.
    const Bytes older = imageOf({{0, Bytes(120, 0x5a)},
                                 {128, head(268, kCapacity - 128 - 268, {{120, 24}, {204, 16}})},
                                 {248, inode(60, 5, 1000, "lens.cal")},
                                 {308, text("hello")},
                                 {332, inode(60, 0, 2000, "axis", 0)}});
    // Pointers count from the head at 128. The first file's 120 gives address 248, its inode of 60
    // bytes ends at 308, where the data starts, and its area of 24 bytes ends at 332, where the
    // second inode starts.
    chip.write(0, older);
    board.run([&] {
        ASSERT_EQ(mount(), 0);
        EXPECT_EQ(single().head.address, 128U);
        EXPECT_EQ(EEFS_LibFreeChip(), kCapacity - 128 - 268);
        uint32_t size = 0;
        uint32_t date = 0;
        EXPECT_EQ(EEFS_LibStat("lens.cal", &size, &date), 0);
        EXPECT_EQ(size, 5U);
        EXPECT_EQ(date, 1000U);
        EXPECT_EQ(fileName(0, Layout::Older), "lens.cal");
        EXPECT_EQ(fileName(1, Layout::Older), "(none)"); // Not in use.
        EXPECT_EQ(EEFS_LibFindFile("axis"), -3);
        const int fd = EEFS_LibOpen("lens.cal");
        ASSERT_EQ(fd, 0);
        Bytes data(8);
        uint32_t count = 0;
        EXPECT_EQ(EEFS_LibLSeek(fd, 1, 0), 1);
        // Asking for 8 bytes from position 1 of a 5-byte file succeeds with a count of 4: the
        // file's size limits the read, not its area of 24.
        EXPECT_EQ(EEFS_LibRead(fd, data.data(), 8, &count), 0);
        EXPECT_EQ(Bytes(data.begin(), data.begin() + count), text("ello"));
        EXPECT_EQ(EEFS_LibClose(fd), 0);
    });
    EXPECT_EQ(chip.image(), older) << "reading changes nothing";

    chip.write(0, twoFiles());
    board.run([&] {
        ASSERT_EQ(mount(), 0);
        // Starts at a value other than 0, so that the size of the empty file is seen to be
        // written.
        uint32_t size = 9;
        EXPECT_EQ(fileName(1, Layout::Newer, &size), "axis");
        EXPECT_EQ(size, 0U);
        EXPECT_EQ(readFile("lens.cal"), text("hello"));
        uint32_t area = 0;
        EXPECT_EQ(EEFS_LibFileSpace_new("lens.cal", &area), 0);
        EXPECT_EQ(area, 24U);
    });
}

TEST_F(EepromTest, WritesTheImageThatTheLayoutDescribes)
{
    chip.write(0, blank(kCapacity));
    board.boot();
    ASSERT_EQ(mount(), 0);
    ASSERT_EQ(writeFile("lens.cal", text("hello")), 0);
    const int fd = EEFS_LibOpen_new("axis");
    ASSERT_EQ(fd, 1);
    ASSERT_EQ(EEFS_LibClose_new(fd), 0);

    const Bytes image = chip.image();
    const uint32_t now = time(nullptr);
    // The library stamps the file with the current time, so the test allows 5 seconds between the
    // write and this check.
    EXPECT_THAT(u32At(image, 120 + 12), AllOf(Le(now), Ge(now - 5)));
    // Both dates are taken from the image itself, which leaves all other bytes to be compared,
    // including the 0xff in the unused rest of each area.
    EXPECT_EQ(image, twoFiles(u32At(image, 120 + 12), u32At(image, 200 + 12)));
}

TEST_F(EepromTest, FollowsTheSpaceRule)
{
    board.boot();
    ASSERT_EQ(mount(), 0);

    // An empty file gets 16 bytes; one of 5 bytes 24, which it can fill later but not pass.
    ASSERT_EQ(writeFile("empty", {}), 0);
    ASSERT_EQ(writeFile("five", noise(5)), 0);
    EXPECT_EQ(single().head.files[0].areaSize, 16U);
    EXPECT_EQ(single().head.files[1].areaSize, 24U);
    // Each file costs an inode of 56 bytes plus its area: 2048 - 120 - 72 - 80 leaves 1776.
    EXPECT_EQ(EEFS_LibFreeChip_new(), kCapacity - 120 - 56 - 16 - 56 - 24);

    int fd = EEFS_LibOpen_new("five");
    uint32_t count = 0;
    const Bytes longer = noise(30, 2);
    // A write that does not fit still returns 0 and stores what it can: 24 of 30 bytes here, then
    // none. Only the count tells the caller that data was dropped.
    EXPECT_EQ(EEFS_LibWrite_new(fd, longer.data(), 30, &count), 0);
    EXPECT_EQ(count, 24U);
    EXPECT_EQ(EEFS_LibWrite_new(fd, longer.data(), 30, &count), 0);
    EXPECT_EQ(count, 0U);
    // One file can be open at a time, and this holds for a file that exists as well as for a new
    // one. The message checked below comes once, for the new name.
    EXPECT_EQ(EEFS_LibOpen_new("empty"), -1);
    EXPECT_EQ(EEFS_LibOpen_new("new"), -1);
    EXPECT_EQ(board.logged("cannot open new file, while five is opened."), 1);
    EXPECT_EQ(EEFS_LibClose_new(fd), 0);
    EXPECT_EQ(readFile("five"), slice(longer, 0, 24));

    // Eight files at most, and the eight stay whole.
    for (const char* name : {"f2", "f3", "f4", "f5", "f6", "f7"})
        ASSERT_EQ(writeFile(name, text(name)), 0);
    // With empty, five and f2 to f7 the directory holds eight files, so this would be the ninth.
    EXPECT_EQ(EEFS_LibOpen_new("f8"), -1);
    EXPECT_EQ(readFile("f7"), text("f7"));
    uint32_t files = 0;
    EXPECT_EQ(EEFS_LibGetFileCount_new(&files), 0);
    EXPECT_EQ(files, 8U);

    fd = EEFS_LibOpen_new("five");
    Bytes data(4);
    // The third argument picks the origin: 0 the start, 1 the current position, 2 the end, and 3
    // is refused. The file is now 24 bytes long, so -20 from the end gives 4, while -25 would lie
    // before the start and fails instead of being moved to 0.
    EXPECT_EQ(EEFS_LibLSeek(fd, -1, 0), -1);
    EXPECT_EQ(EEFS_LibLSeek(fd, 100, 0), 24);
    // Past the end from anywhere lands on the end, however far.
    EXPECT_EQ(EEFS_LibLSeek(fd, -20, 2), 4);
    // The position is 4 here, so a plain 32-bit signed sum with INT32_MAX would overflow. The
    // result must still be the end.
    EXPECT_EQ(EEFS_LibLSeek(fd, INT32_MAX, 1), 24);
    EXPECT_EQ(EEFS_LibLSeek(fd, 1, 2), 24);
    EXPECT_EQ(EEFS_LibLSeek(fd, -25, 2), -1);
    EXPECT_EQ(EEFS_LibLSeek(fd, 0, 3), -1);
    // At the end of the file a read fails with -1, whereas the write into the full area above
    // returned 0 with a count of 0.
    EXPECT_EQ(EEFS_LibRead_new(fd, data.data(), 4, &count), -1);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(EEFS_LibClose_new(fd + 1), -1);
    EXPECT_EQ(EEFS_LibClose_new(fd), 0);
    // A name needs its terminator within 40 bytes, so 39 characters are the most.
    for (const char* name : {"", "a-name-of-forty-characters-is-too-long!!"})
        EXPECT_EQ(EEFS_LibOpen_new(name), -1) << name;
}

TEST_F(EepromTest, RefusesACreationWithoutRoomForTheInode)
{
    // 40 bytes free in the older layout: no room. 61: a 1-byte area while open.
    for (const auto& [freeSize, created] : {std::pair{40U, false}, {61U, true}}) {
        // An inode of the older layout takes 60 bytes. 40 free bytes cannot hold it, and 61 leave
        // exactly 1 byte for the area.
        chip.write(0, imageOf({{0, head(kCapacity - freeSize, freeSize, {})}}));
        board.run([&] {
            ASSERT_EQ(mount(), 0);
            const int fd = EEFS_LibOpen("new");
            EXPECT_EQ(fd >= 0, created);
            if (created) {
                EXPECT_EQ(single().open.areaSize, 1U);
            }
            EEFS_LibClose(fd);
        });
    }
    EXPECT_EQ(board.logged("no space left."), 1);
}

TEST_F(EepromTest, TriesFurtherPlacesForAHeadThatCannotBeWritten)
{
    const Eeprom small{board, 1, {.pageSize = 64, .capacity = 1024}};
    small.failWrites(100);
    board.boot();
    EepromChipAttr attr{};
    EXPECT_EQ(EEFS_MultLibInit(&attr, 1), -1);
    std::vector<std::string> writes;
    for (const std::string& request : small.requests())
        if (request.starts_with("write"))
            writes.push_back(request);
    // The numbers are hexadecimal: 78 is the head's 120 bytes. Address 0 is tried twice, then
    // 0x80, 0x180 and 0x300, with steps that grow by 0x80. One more such step would reach 0x500,
    // beyond the chip's 0x400 bytes.
    EXPECT_THAT(writes, ElementsAre("write 0 78", "write 0 78", "write 80 78", "write 180 78", "write 300 78"));
    EXPECT_EQ(board.logged("fs->init Failed!"), 1);
    // A failed init must leave the chip marked as not initialised, or the init below would not try
    // again once writes work.
    EXPECT_EQ(chips()[1].initialised, 0U);
    small.failWrites(0);
    EXPECT_EQ(EEFS_MultLibInit(&attr, 1), 0);
    EXPECT_EQ(EEFS_MultLibInit(&attr, 10), -1);
    EEFS_MultLibExit(1);
}

TEST_F(EepromTest, FormatsOnlyAChipWhoseHeadsWereReadAndInvalid)
{
    chip.write(0, twoFiles());
    // The head at 0 is sound but its read fails. Formatting on that ground would lose both files,
    // so the mount has to fail without a write.
    chip.failReads(1);
    board.run([&] { EXPECT_EQ(mount(), -1); });
    EXPECT_EQ(chip.writes(), 0);

    // The first place cannot be read, the second holds a head: it mounts, on the per-chip side too.
    const Bytes moved = imageOf({{0, Bytes(120, 0x5a)}, {128, slice(twoFiles(), 0, 120)}});
    chip.write(0, moved);
    // An unreadable first place alone does not end the search, because the head at 128 can still
    // be read and used.
    chip.failReads(1);
    board.run([&] {
        EepromChipAttr attr{};
        ASSERT_EQ(EEFS_MultLibInit(&attr, 0), 0);
        EXPECT_EQ(chips()[0].head.address, 128U);
        EXPECT_EQ(chips()[0].head.fileCount, 2U);
    });
    EXPECT_EQ(chip.read(0, 256), slice(moved, 0, 256));
    chip.write(0, twoFiles());
    board.run([&] {
        ASSERT_EQ(mount(), 0);
        EXPECT_EQ(readFile("lens.cal"), text("hello"));
    });

    // A file count of 9 makes the head invalid.
    chip.write(20, words({9}));
    // The mount succeeds because this head was read and found invalid, which allows a fresh one to
    // replace it. A head that could not be read does not allow that.
    board.run([&] { ASSERT_EQ(mount(), 0); });
    EXPECT_EQ(chip.read(0, 120), head(120, kCapacity - 120, {}));
}

TEST_F(EepromTest, ACloseThatFailedCanBeTriedAgain)
{
    chip.write(0, twoFiles());
    board.boot();
    ASSERT_EQ(mount(), 0);
    const int fd = EEFS_LibOpen_new("new");
    uint32_t count = 0;
    ASSERT_EQ(EEFS_LibWrite_new(fd, "12345", 5, &count), 0);
    chip.failWriteAt(3); // The head, which commits the file.
    EXPECT_EQ(EEFS_LibClose_new(fd), -1);
    // These 24 bytes hold the free pointer, the free size and the file count, so after the failed
    // close the chip still describes two files.
    EXPECT_EQ(chip.read(0, 24), slice(twoFiles(), 0, 24));
    EXPECT_EQ(EEFS_LibClose_new(fd), 0);
    EXPECT_EQ(EEFS_LibFreeChip_new(), kCapacity - 272 - 56 - 24);
    EEFS_LibExit();
    // Mounting again reads the head from the chip, which shows that the second close stored the
    // file and did not just update memory.
    ASSERT_EQ(mount(), 0);
    EXPECT_EQ(EEFS_LibFreeChip_new(), kCapacity - 272 - 56 - 24);
    EXPECT_EQ(readFile("new"), text("12345"));
}

TEST_F(EepromTest, ADamagedDirectoryNeverLeadsOutsideTheChip)
{
    // Pointers far beyond the chip, a huge free size, a name without its end.
    const Bytes damaged = imageOf({{0, head(300, 0xfffffff0, {{0xffffff00, 64}, {120, 0xffffff}})},
                                   {120, newInode(0xfffff, 1, "")},
                                   {136, Bytes(40, 'x')}});
    // The piece at 136 overwrites the name field of the inode at 120, as later pieces win. Its 40
    // bytes of x leave no room for a terminator.
    chip.write(0, damaged);
    board.boot();
    // The mount accepts this head, with its magic and its count of 2, so the calls below have to
    // check the pointers and sizes themselves.
    ASSERT_EQ(mount(), 0);
    EXPECT_EQ(EEFS_LibFindFile_new("lens"), -1);
    char name[40]{};
    EXPECT_EQ(EEFS_LibGetFileInfo_new(0, name, nullptr), -1);
    uint32_t size = 0;
    uint32_t date = 0;
    EXPECT_EQ(EEFS_LibStat_new("lens", &size, &date), -1);
    EXPECT_EQ(EEFS_LibOpen_new("lens"), -1);
    EEFS_LibDump();
    EXPECT_EQ(chip.requestsOutside(), 0);
    EXPECT_EQ(chip.image(), damaged);
}

TEST_F(EepromTest, ErasesEveryPage)
{
    chip.write(0, twoFiles());
    board.boot();
    ASSERT_EQ(mount(), 0);
    ASSERT_EQ(EEFS_LibEarseChip(), 0);
    // An erased chip reads as zeros here, not as 0xff, and takes one write for each of its 32
    // pages.
    EXPECT_EQ(chip.image(), Bytes(kCapacity));
    EXPECT_EQ(chip.writes(), static_cast<int>(kCapacity / 64));
    EXPECT_EQ(single().head.fileCount, 2U) << "the head copy stays until the next mount";
}

TEST_F(EepromTest, PrintsBytesAsAHexTable)
{
    board.boot();
    Bytes bytes(18);
    for (size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = index;
    testing::internal::CaptureStdout();
    // The second argument is the address shown for the first byte. 18 bytes from 0x10 give a full
    // row and a row of two, and the call with no bytes adds nothing, not even a heading.
    PrintHex(bytes.data(), 0x10, bytes.size());
    PrintHex(bytes.data(), 0, 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "      0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F \n"
                                                      "00000010h 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
                                                      "00000020h 10 11 \n");
}
