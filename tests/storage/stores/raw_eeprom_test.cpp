#include "tests/storage/stores/eeprom_images.h"

namespace {

using namespace eeprom;

constexpr char kFolder[] = "/var/tmp/out";

struct RawEepromTest : testing::Test {
    RawEeprom* create() const
    {
        RawEeprom* object = nullptr;
        const int description = 0;
        EXPECT_EQ(createRawEeprom(&description, &object), 0);
        return object;
    }
    static int store(RawEeprom* object, const char* path, const Bytes& bytes)
    {
        return object->write(object, path, bytes.data(), bytes.size());
    }
    void mount() const
    {
        EepromChipAttr attr{};
        ASSERT_EQ(EEFS_LibInit(&attr), 0);
    }

    const Board board = Board::ipCamera();
    const Eeprom chip{board, 0, {.pageSize = 64, .capacity = kCapacity}};
};

} // namespace

TEST_F(RawEepromTest, StoresGrowsAndCopiesOutFiles)
{
    board.makeFolder(kFolder);
    board.boot();
    RawEeprom* eeprom = create();
    ASSERT_NE(eeprom, nullptr);
    EXPECT_EQ(eeprom->status, 0U);
    EXPECT_EQ(eeprom->read(eeprom, kFolder), -1);
    EXPECT_EQ(board.logged("Fail to GetFileCount or Eeprom FileCount = 0"), 1);
    const Bytes first = noise(24);
    ASSERT_EQ(store(eeprom, "/mnt/mtd/lens.cal", first), 0);
    EXPECT_EQ(single().head.files[0].areaSize, 40U);
    ASSERT_EQ(store(eeprom, "axis", noise(100, 3)), 0);

    // 40 bytes fit the area; 41 make every file be stored anew, the grown one last.
    const Bytes fits = noise(40, 4);
    ASSERT_EQ(store(eeprom, "lens.cal", fits), 0);
    EXPECT_EQ(single().head.files[0].areaSize, 40U);
    const Bytes grown = noise(41, 5);
    ASSERT_EQ(store(eeprom, "lens.cal", grown), 0);
    EXPECT_EQ(board.logged("Eeprom_reloadAllFile"), 1);
    EXPECT_EQ(fileName(0, Layout::Newer), "axis");
    EXPECT_EQ(fileName(1, Layout::Newer), "lens.cal");
    EXPECT_EQ(single().head.files[1].inodeAddress, 120U + 56 + 116);

    ASSERT_EQ(store(eeprom, "third", {1, 2, 3}), 0);
    ASSERT_EQ(eeprom->read(eeprom, kFolder), 0);
    const auto bytesIn = [&](const char* file) {
        const std::string content = board.readFile(file);
        return Bytes(content.begin(), content.end());
    };
    EXPECT_EQ(bytesIn("/var/tmp/out/axis"), noise(100, 3));
    EXPECT_EQ(bytesIn("/var/tmp/out/lens.cal"), grown);
    board.remove("/var/tmp/out/third");
    ASSERT_EQ(eeprom->read(eeprom, "/var/tmp/out/"), 0);
    EXPECT_EQ(board.readFile("/var/tmp/out/third"), "\x01\x02\x03");

    RawEepromCaps caps{};
    ASSERT_EQ(eeprom->getCaps(eeprom, &caps), 0);
    EXPECT_EQ(bytesOf(caps), words({Eeprom::kInfo0, kCapacity, 64}));
    EXPECT_EQ(store(eeprom, "/mnt/mtd/", grown), -1);
    EXPECT_EQ(board.logged("invaild file name /mnt/mtd/"), 1);
    EXPECT_EQ(eeprom->release(eeprom), 0);
    EXPECT_EQ(single().initialised, 0U);
}

TEST_F(RawEepromTest, AReleaseBeyondTheCountLeavesItAtZero)
{
    board.boot();
    // Each single-chip create starts the count again, so the second of three releases finds it at 0.
    RawEeprom* objects[] = {create(), create(), create()};
    EXPECT_EQ(objects[0]->release(objects[0]), 0);
    EXPECT_EQ(objects[1]->release(objects[1]), 0);
    EXPECT_EQ(board.logged("No more eeprom to release(ref=0)!"), 1);
    RawEeprom* last = objects[2];
    EXPECT_EQ(last->priv->refCount, 0);
    EXPECT_EQ(last->addRef(last), 0);
    EXPECT_EQ(last->priv->refCount, 1);
    EXPECT_EQ(last->release(last), 0);
}

TEST_F(RawEepromTest, RefusesWhatTheChipCannotHold)
{
    board.boot();
    RawEeprom* eeprom = create();
    const uint32_t free = kCapacity - 120 - 56;
    ASSERT_EQ(store(eeprom, "small", noise(8)), 0);
    const Bytes before = chip.image();
    const uint32_t room = EEFS_LibFreeChip_new() + 24;
    EXPECT_EQ(store(eeprom, "small", noise(room + 1)), -1);
    EXPECT_EQ(board.logged("cannot write freeSpace"), 1);
    EXPECT_EQ(chip.image(), before);

    // A new file larger than the free space keeps what fitted, and the call fails.
    const Bytes large = noise(free);
    EXPECT_EQ(store(eeprom, "large", large), -1);
    uint32_t size = 0;
    uint32_t date = 0;
    ASSERT_EQ(EEFS_LibStat_new("large", &size, &date), 0);
    EXPECT_EQ(size, free - 24 - 56);
    EXPECT_EQ(EEFS_LibFreeChip_new(), 0U);
    EXPECT_EQ(store(eeprom, "more", {1}), -1);
    eeprom->release(eeprom);
}

TEST_F(RawEepromTest, ReportsAFailedClose)
{
    chip.write(0, twoFiles());
    board.boot();
    RawEeprom* eeprom = create();
    // The inode and the two pages of data go through; the close's writes, the commit among them, fail.
    chip.failWriteAt(4, 100);
    EXPECT_EQ(store(eeprom, "fresh", noise(100)), -1);
    chip.failWrites(0);
    EXPECT_EQ(chip.read(0, 24), slice(twoFiles(), 0, 24));
    // The file stays open in this mount; a new one sees the chip without it.
    eeprom->release(eeprom);
    eeprom = create();
    EXPECT_EQ(EEFS_LibFindFile_new("fresh"), -3);

    // A close that fails once is tried again: the entry's write here.
    chip.failWriteAt(5);
    EXPECT_EQ(store(eeprom, "fresh", noise(100)), 0);
    EXPECT_EQ(readFile("fresh"), noise(100));
    eeprom->release(eeprom);
}

TEST_F(RawEepromTest, APowerCutWhileAddingAFileLeavesTheOldFilesWhole)
{
    const Bytes before = twoFiles();
    const Bytes added = noise(150);
    int write = 1;
    for (;; ++write) {
        ASSERT_LT(write, 20);
        chip.write(0, before);
        chip.cutPowerAt(write);
        const Ending ending = board.run([&] {
            RawEeprom* eeprom = create();
            store(eeprom, "new", added);
            eeprom->release(eeprom);
        });
        chip.cutPowerAt(0);
        board.run([&] {
            mount();
            EXPECT_EQ(readFile("lens.cal"), text("hello"));
            EXPECT_EQ(EEFS_LibFindFile_new("axis"), 1);
            const int found = EEFS_LibFindFile_new("new");
            if (ending != Ending::PowerCut) {
                EXPECT_EQ(found, 2);
            }
            if (found >= 0) {
                EXPECT_EQ(readFile("new"), added) << "after a cut at write " << write;
            }
        });
        if (ending != Ending::PowerCut)
            break;
    }
    // The inode, three pages of data, the inode again, the entry and the head.
    EXPECT_EQ(write, 8);
}

TEST_F(RawEepromTest, ARewriteStoresEveryFileItCanOrFails)
{
    const Bytes three = imageOf({{0, head(344, kCapacity - 344, {{120, 24}, {200, 16}, {272, 16}})},
                                 {120, newInode(5, 1, "lens.cal")},
                                 {176, text("hello")},
                                 {200, newInode(3, 2, "axis")},
                                 {256, text("abc")},
                                 {272, newInode(2, 3, "c")},
                                 {328, text("xy")}});
    chip.write(0, three);
    board.boot();
    RawEeprom* eeprom = create();
    const Bytes grown = noise(41);

    // A file that cannot be read would be lost by the format: nothing is written.
    chip.failReadsOf(256);
    EXPECT_EQ(store(eeprom, "lens.cal", grown), -1);
    EXPECT_EQ(chip.writes(), 0);
    chip.failReadsOf(kCapacity);

    // A file that cannot be stored anew does not stop the others.
    chip.failWriteAt(3); // After the two writes of the format: the first file's inode.
    EXPECT_EQ(store(eeprom, "lens.cal", grown), -1);
    EXPECT_EQ(fileName(0, Layout::Newer), "c");
    EXPECT_EQ(readFile("c"), text("xy"));
    EXPECT_EQ(readFile("lens.cal"), grown);
    EXPECT_EQ(EEFS_LibFindFile_new("axis"), -3);
    eeprom->release(eeprom);
}

TEST_F(RawEepromTest, AWriteAfterAnEraseFormatsFirst)
{
    chip.write(0, twoFiles());
    board.run([&] {
        RawEeprom* eeprom = create();
        ASSERT_EQ(eeprom->eraseChip(eeprom), 0);
        EXPECT_EQ(chip.image(), Bytes(kCapacity));
        // A second object of the chip shares the mount, and the erase with it.
        RawEeprom* second = create();
        ASSERT_EQ(store(second, "fresh", text("new")), 0);
        second->release(second);
        eeprom->release(eeprom);
    });
    board.run([&] {
        mount();
        EXPECT_EQ(readFile("fresh"), text("new"));
        EXPECT_EQ(EEFS_LibFindFile_new("lens.cal"), -3);
    });
}

TEST_F(RawEepromTest, AHostileStoredNameIsNotCopied)
{
    board.makeFolder(kFolder);
    for (const std::string& name :
         {std::string{"../escape"}, std::string{"sub/file"}, std::string{".."}, std::string(40, 'n')}) {
        Bytes image = twoFiles();
        std::ranges::copy(Record{40}.text(0, name), image.begin() + 120 + 16);
        chip.write(0, image);
        board.run([&] {
            RawEeprom* eeprom = create();
            EXPECT_EQ(eeprom->read(eeprom, kFolder), -1) << name;
            eeprom->release(eeprom);
        });
        EXPECT_FALSE(board.exists("/var/tmp/escape")) << name;
        EXPECT_FALSE(board.exists("/var/tmp/out/sub")) << name;
        EXPECT_FALSE(board.exists("/var/tmp/out/axis")) << name << ": the copy stops at the first failure";
    }
}

TEST_F(RawEepromTest, MakesAnObjectForEachChipOfTheBoard)
{
    const Eeprom second{board, 3, {.pageSize = 32, .capacity = 1024}};
    board.node(kMiscNode).answer(0xc0044d50, words({4, 0, 2, 0, 0}));
    board.boot();
    eeParam param{};
    ASSERT_EQ(getEepromInfo(&param), 0);
    EXPECT_EQ(param.eeDevNum, 4U);

    RawEeprom* eeprom = nullptr;
    const RawEepromDesc third{.index = 1, .group = 1};
    ASSERT_EQ(createRawMultEeprom(&third, &eeprom), 0);
    ASSERT_EQ(store(eeprom, "lens.cal", text("on three")), 0);
    EXPECT_EQ(eeprom->priv->refCount, 1);
    EXPECT_EQ(second.read(120 + 56, 8), text("on three"));
    EXPECT_EQ(chip.writes(), 0);
    EXPECT_EQ(eeprom->release(eeprom), 0);
    EXPECT_EQ(chips()[3].initialised, 0U);

    RawEeprom* none = nullptr;
    for (const RawEepromDesc beyond : {RawEepromDesc{0, 2}, RawEepromDesc{4, 0}})
        EXPECT_EQ(createRawMultEeprom(&beyond, &none), -1);
    board.node(kMiscNode).refuse(0xc0044d50);
    EXPECT_EQ(createRawMultEeprom(&third, &none), -1);
    EXPECT_EQ(board.logged("Fail to get EEPROM number"), 1);
}
