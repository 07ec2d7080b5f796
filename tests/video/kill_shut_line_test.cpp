// The kill-shut line: what reaches the FPGA, and the four stored copies that keep it over reboots and upgrades.
#include "tests/video/traffic_board.h"
#include "tests/video/video_input_test.h"

#include <string>

namespace {

constexpr uint32_t kKillLine = 0xc0049919;
constexpr uint32_t kKillShutLineSlots = 0x20; // in fun[3]

constexpr char kStoreA[] = "/mnt/afix/autoFix/KillShutLine/Config";
constexpr char kStoreB[] = "/mnt/afix/autoFixBackup/KillShutLine/Config";
constexpr char kStoreC[] = "/mnt/mtd/KillShutLine/Config";
constexpr char kStoreD[] = "/mnt/backup/KillShutLine/Config";
constexpr char kStaged[] = "/var/tmp/autoFix/KillShutLine/Config";

/// A traffic camera with the IP camera's video input, whose FPGA takes the kill-shut line.
Board camera()
{
    const Board board = trafficCamera();
    board.part<VideoConfig>().input(0).words.u32(28, kKillShutLineSlots);
    board.node(kFpgaNode).accept(kKillLine, 12);
    return board;
}

/// Calls a slot of channel 0's object, and gives the object back.
template <class Slot, class Option>
int call(Slot slot, Option& option)
{
    VideoInput* object = create(0);
    if (!object)
        return -9;
    const int status = (object->*slot)(object, &option);
    object->release(object);
    return status;
}

int setLine(const KillShutLineOption& option)
{
    return call(&VideoInput::setKillShutLine, option);
}

int getLine(KillShutLineOption& option)
{
    return call(&VideoInput::getKillShutLine, option);
}

} // namespace

TEST(KillShutLine, OnAFreshBoardWritesTheFpgaAndBothFlashStoresAndReadsThemBackAfterAReboot)
{
    const Board board = camera();
    board.run([] { EXPECT_EQ(setLine({.channel = 2, .value = -7}), 0); });

    EXPECT_THAT(board.node(kFpgaNode).calls(kKillLine), ElementsAre(words({4, 2, uint32_t(-7)})));
    EXPECT_EQ(board.logged("ShutKIllline Para is different, Need save mask = 0xf \n"), 1);
    // The auto-fix areas do not exist on this board: their failure keeps neither flash store from its line.
    EXPECT_EQ(board.logged("ERROR  : /mnt/afix/autoFix/ is not exist!\n"), 1);
    EXPECT_EQ(board.readFile(kStoreC), "Channel2 = -7\n");
    EXPECT_EQ(board.readFile(kStoreD), "Channel2 = -7\n");

    board.run([] {
        KillShutLineOption option{.channel = 2};
        EXPECT_EQ(getLine(option), 0);
        EXPECT_EQ(option.value, -7);
    });
}

TEST(KillShutLine, SavesOnlyTheStoresThatLackTheLineOrHoldAnotherValue)
{
    const Board board = camera();
    board.writeFile(kStoreA, "Channel0 = 12\n");
    board.writeFile(kStoreB, "Channel0 = 13\n");
    board.writeFile(kStoreC, "Channel1 = 5\nChannel0 = 12\n");
    board.run([] { EXPECT_EQ(setLine({.channel = 0, .value = 12}), 0); });

    EXPECT_EQ(board.logged("Need save mask = 0xa \n"), 1);
    EXPECT_EQ(board.logged("Save /mnt/afix/autoFixBackup/ \n"), 1);
    EXPECT_EQ(board.logged("Save /mnt/afix/autoFix/ \n"), 0);
    EXPECT_EQ(board.readFile(kStoreC), "Channel1 = 5\nChannel0 = 12\n");
    EXPECT_EQ(board.readFile(kStoreD), "Channel0 = 12\n");

    board.run([] { EXPECT_EQ(setLine({.channel = 0, .value = 12}), 0); });
    EXPECT_EQ(board.logged("Param is Same , NO Save\n"), 0) << "store B still holds 13: the auto-fix step is empty";
}

TEST(KillShutLine, WithTheNoSyncFlagWritesTheFpgaAlone)
{
    const Board board = camera();
    board.run([] { EXPECT_EQ(setLine({.channel = 1, .value = 3, .noSync = 1}), 0); });

    EXPECT_THAT(board.node(kFpgaNode).calls(kKillLine), ElementsAre(words({4, 1, 3})));
    EXPECT_EQ(board.logged("NO Need to sync Param\n"), 1);
    EXPECT_FALSE(board.exists("/mnt/mtd/KillShutLine"));
    EXPECT_FALSE(board.exists("/mnt/backup/KillShutLine"));
}

TEST(KillShutLine, ReadsTheFirstStoreThatHasTheLineAndMendsTheOnesAbove)
{
    const struct {
        const char* name;
        const char* store;
        const char* notice; ///< What the read says of the stores above.
        const char* mended; ///< The file that the read writes the line into, if any.
    } cases[] = {
        {"the auto-fix area", kStoreA, nullptr, nullptr},
        {"its backup", kStoreB, "Save /mnt/afix/autoFix/ \n", kStaged},
        {"the configuration flash", kStoreC, "KillLine Param is not save in mnt/afix/\n", nullptr},
        {"the backup flash", kStoreD, "KillLine Param is not save in mnt/afix/\n", kStoreC},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = camera();
        board.writeFile(each.store, "Channel3 = 40\nChannel1 = 77\n");
        board.run([&] {
            KillShutLineOption option{.channel = 1};
            EXPECT_EQ(getLine(option), 0);
            EXPECT_EQ(option.value, 77);
            // The staging tree lasts until the next start.
            if (each.mended) {
                EXPECT_EQ(Board::current()->readFile(each.mended), "Channel1 = 77\n");
            }
        });
        if (each.notice) {
            EXPECT_EQ(board.logged(each.notice), 1);
        }
        EXPECT_THAT(board.node(kFpgaNode).calls(kKillLine), IsEmpty());
    }
}

TEST(KillShutLine, WithoutAStoreThatHasTheLineFailsAndLeavesTheValue)
{
    const Board board = camera();
    board.writeFile(kStoreD, "Channel0 = 1\n");
    board.run([] {
        KillShutLineOption option{.channel = 2, .value = 55};
        EXPECT_EQ(getLine(option), -1);
        EXPECT_EQ(option.value, 55);
    });
    EXPECT_EQ(board.logged("Get Channel2 from /mnt/backup/KillShutLine/Config error.\n"), 1);

    const Board empty = camera();
    empty.run([] {
        KillShutLineOption option{.channel = 2, .value = 55};
        EXPECT_EQ(getLine(option), -2) << "no store exists";
        EXPECT_EQ(option.value, 55);
    });
}

TEST(KillShutLine, RefusesAChannelAboveThreeAndABoardWithoutAnFpga)
{
    const Board board = camera();
    board.run([] {
        KillShutLineOption option{.channel = 4, .value = 1};
        EXPECT_EQ(setLine(option), -1);
        EXPECT_EQ(getLine(option), -1);
        EXPECT_EQ(VIDEOINPUT_saveKillShutLine(&option, 0xf), -1);
    });
    EXPECT_EQ(board.logged("para error: channel is 4.\n"), 3);
    EXPECT_THAT(board.node(kFpgaNode).calls(kKillLine), IsEmpty());

    const Board plain = Board::ipCamera();
    plain.part<VideoConfig>().input(0).words.u32(28, kKillShutLineSlots);
    plain.run([] { EXPECT_EQ(setLine({.channel = 0, .value = 1}), -1); });
    EXPECT_EQ(plain.logged("hFpga is NULL!\n"), 1);
}

TEST(AttributeFiles, RewriteTheLinesInReverseWithTheNewLineInPlaceOrFirst)
{
    const struct {
        const char* name;
        const char* before;
        const char* saved; ///< Channel1's new value.
        const char* after;
    } cases[] = {
        {"a name that is there", "Channel0 = 0\nChannel1 = 1\nChannel2 = 2\n", "9",
         "Channel2 = 2\nChannel1 = 9\nChannel0 = 0\n"},
        {"a new name", "Channel0 = 0\nChannel2 = 2\n", "9", "Channel1 = 9\nChannel2 = 2\nChannel0 = 0\n"},
        {"a fifth line, dropped", "a = 1\nb = 2\nc = 3\nd = 4\nChannel1 = 1\n", "9",
         "Channel1 = 9\nd = 4\nc = 3\nb = 2\na = 1\n"},
        {"an empty file", "", "9", "Channel1 = 9\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        board.writeFile("/mnt/mtd/Store/Config", each.before);
        board.run([&] { EXPECT_EQ(VIDEOINPUT_saveAttribute("/mnt/mtd/Store/", "Channel1", each.saved), 0); });
        EXPECT_EQ(board.readFile("/mnt/mtd/Store/Config"), each.after);
        EXPECT_FALSE(board.exists("/mnt/mtd/Store/Config.new"));
    }
}

TEST(AttributeFiles, GiveAValueOfAtMostFifteenCharacters)
{
    const Board board = Board::ipCamera();
    // Lines that fit the 127 characters of a read, with a name and a value far longer than a field.
    const std::string longName(120, 'n');
    board.writeFile("/mnt/mtd/a/Config", "Channel0 = 123456789012345\nChannel1 = 1234567890123456\n" + longName +
                                             " = 1\nChannel2 = " + std::string(110, 'v') + "\n");
    board.run([&] {
        char value[16];
        memset(value, 'x', sizeof value);
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", "Channel0", value), 0);
        EXPECT_EQ(std::string(value, 16), std::string("123456789012345") + '\0');
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", "Channel1", value), -1);
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", "Channel2", value), -1) << "a value of 110";
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", longName.c_str(), value), 0);
        EXPECT_EQ(std::string(value), "1");
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", "Channel3", value), -1);
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/none/Config", "Channel0", value), -2);
        EXPECT_EQ(VIDEOINPUT_getAttribute("/mnt/mtd/a/Config", nullptr, value), -1);
    });
    EXPECT_EQ(board.logged("Buffer length must longer than 16\n"), 1);
    EXPECT_EQ(board.logged("Buffer length must longer than 110\n"), 1);
    EXPECT_EQ(board.logged(" /mnt/mtd/none/Config fopen fail\n"), 1);
    EXPECT_EQ(board.logged("Invalid parameter\n"), 1);
}

TEST(AttributeFiles, StagingCopiesTheTopLevelFilesOfAnAreaWholeAndSkipsItsFolders)
{
    const Board board = Board::ipCamera();
    const Bytes large = noise(300 * 1024, 4);
    board.writeFile("/mnt/afix/autoFix/big", large);
    board.writeFile("/mnt/afix/autoFix/small", "s");
    board.writeFile("/mnt/afix/autoFix/KillShutLine/Config", "Channel0 = 1\n");
    board.makeFolder("/var/tmp/autoFix");
    board.run([&] {
        EXPECT_EQ(VIDEOINPUT_autoFixFile_copy("/mnt/afix/autoFix"), 0);
        EXPECT_EQ(VIDEOINPUT_autoFixFile_copy("/mnt/afix/none"), -1);
        EXPECT_EQ(VIDEOINPUT_autoFixFile_copy(nullptr), -1);
        const Board& self = *Board::current();
        EXPECT_EQ(self.readFile("/var/tmp/autoFix/small"), "s");
        EXPECT_EQ(text(self.readFile("/var/tmp/autoFix/big")), large);
        EXPECT_FALSE(self.exists("/var/tmp/autoFix/KillShutLine"));
    });
    EXPECT_EQ(board.logged("/mnt/afix/autoFix/KillShutLine is a directory\n"), 1);
    EXPECT_EQ(board.logged("path=/var/tmp/autoFix//small\n"), 1);
    EXPECT_EQ(board.logged("ERROR  : /mnt/afix/none is not exist!\n"), 1);
    EXPECT_EQ(board.logged("ERROR  : (null) is not exist!\n"), 1);
}
