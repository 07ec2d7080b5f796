#include "sim/storage/rtc.h"
#include "sim/system/watchdog.h"
#include "tests/test.h"

#include <kel/flash.h>
#include <kel/reboot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kKeepList[] = "/mnt/pd/FactoryDefault.WhiteList";
constexpr char kResetDirs[] = "/mnt/pd/FactoryDefault.ResetDir";

/// A camera with a user's files, and a few that the firmware must keep.
Board cameraWithFiles()
{
    const Board board = Board::ipCamera();
    for (const char* file :
         {"/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Config/a.cfg", "/mnt/mtd/Config/sub/b.cfg", "/mnt/mtd/Config/.x",
          "/mnt/mtd/Config/other", "/mnt/mtd/Log/day1", "/mnt/keep/file", "/mnt/data/untouched"})
        board.writeFile(file, "1");
    return board;
}

bool present(const char* path)
{
    struct stat status {};
    return lstat(path, &status) == 0;
}

void writeResetFlag(const Board& board, bool valid)
{
    std::string content = "made by the web service.";
    // The standard CRC-32 of the first 23 bytes.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 0; at < 23; ++at) {
        crc ^= static_cast<uint8_t>(content[at]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
    }
    crc = ~crc;
    content.resize(24);
    content += std::to_string(valid ? crc : crc + 1);
    board.writeFile("/mnt/mtd/Config/resetFlag", content);
}

} // namespace

TEST(FactoryReset, KeepsWhatTheListNamesAndRemovesTheRest)
{
    const Board board = cameraWithFiles();
    board.writeFile(kKeepList,
                    " /mnt/mtd/Config/Account1Sec \r\n\n/mnt/mtd/Config/*.cfg\n/mnt/mtd/Config/?x\n/mnt/keep/*");
    board.writeFile(kResetDirs, "/mnt/mtd/Config/\n/mnt/mtd/Log\n/mnt/keep\n");
    Rtc& rtc = board.part<Rtc>();
    std::fill(rtc.sram.begin(), rtc.sram.begin() + 56, 0x33);

    board.run([] {
        ASSERT_EQ(symlink("/mnt/keep", "/mnt/mtd/Config/link"), 0);
        ASSERT_NE(freopen("/mnt/console", "w", stdout), nullptr);
        ASSERT_EQ(resetSystemNoReboot(), 0);

        for (const char* kept : {"/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Config/a.cfg", "/mnt/keep/file",
                                 "/mnt/data/untouched", "/mnt/mtd/Config"})
            EXPECT_TRUE(present(kept)) << kept;
        for (const char* removed : {"/mnt/mtd/Config/sub", "/mnt/mtd/Config/.x", "/mnt/mtd/Config/other",
                                    "/mnt/mtd/Config/link", "/mnt/mtd/Log"})
            EXPECT_FALSE(present(removed)) << removed;
    });
    EXPECT_EQ(slice(rtc.sram, 0, 2), hex("00 00"));
    EXPECT_EQ(slice(rtc.sram, 38, 6), hex("33 66 00 00 00 00"));
    EXPECT_EQ(board.logged("reset system by white file."), 1);
    EXPECT_THAT(board.readFile("/mnt/console"), HasSubstr("system reset ok! this process do not reboot!\n"));
}

TEST(FactoryReset, AnUnusableListDeletesNothing)
{
    for (const char* keepList : {"", " \r\n\n \n"}) {
        SCOPED_TRACE(keepList);
        const Board board = cameraWithFiles();
        board.writeFile(kKeepList, keepList);
        board.writeFile(kResetDirs, "/mnt/mtd/Config\n/mnt/mtd/Log\n");
        Rtc& rtc = board.part<Rtc>();
        rtc.sram[39] = 0x33;

        EXPECT_EQ(board.run([] { EXPECT_EQ(resetSystem(), -1); }), Ending::Finished);
        EXPECT_TRUE(board.exists("/mnt/mtd/Config/other"));
        EXPECT_TRUE(board.exists("/mnt/mtd/Log/day1"));
        EXPECT_EQ(rtc.sram[39], 0x33);
        EXPECT_EQ(board.logged("reset System Local Failed."), 1);

        board.run([] {
            // The console is where a success would be told.
            ASSERT_NE(freopen("/mnt/console", "w", stdout), nullptr);
            EXPECT_EQ(resetSystemNoReboot(), -1);
        });
        EXPECT_TRUE(board.exists("/mnt/mtd/Config/other"));
        EXPECT_THAT(board.readFile("/mnt/console"), Not(HasSubstr("system reset ok!")));
    }
}

TEST(FactoryReset, ChoosesOneCompletePairOfLists)
{
    const struct {
        const char* what;
        std::vector<const char*> lists;
        int resetFlag; // -1 none, 0 a wrong check, 1 a good one
        const char* cleaned;
    } cases[] = {
        {"the first place lacks its folder list",
         {"/mnt/pd/FactoryDefault.WhiteList", "/mnt/custom/FactoryDefault.WhiteList",
          "/mnt/custom/FactoryDefault.ResetDir"},
         -1,
         "custom"},
        {"a good reset flag takes the extended list",
         {"/mnt/pd/FactoryDefault.WhiteList", "/mnt/pd/FactoryDefault.WhiteListEX", "/mnt/pd/FactoryDefault.ResetDir"},
         1,
         "pd-ex"},
        {"a wrong check takes the normal list",
         {"/mnt/pd/FactoryDefault.WhiteList", "/mnt/pd/FactoryDefault.WhiteListEX", "/mnt/pd/FactoryDefault.ResetDir"},
         0,
         "pd"},
        {"never a normal list for an extended reset",
         {"/mnt/pd/FactoryDefault.WhiteList", "/mnt/pd/FactoryDefault.ResetDir"},
         1,
         "default"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const Board board = cameraWithFiles();
        for (const std::string list : each.lists) {
            // Each list keeps only the file named after it, so that the survivor tells which list was used.
            const std::string name = list.starts_with("/mnt/pd") ? (list.ends_with("EX") ? "pd-ex" : "pd") : "custom";
            board.writeFile(list, list.ends_with("ResetDir") ? "/mnt/mtd/Config" : "/mnt/mtd/Config/" + name);
            board.writeFile("/mnt/mtd/Config/" + name, "1");
        }
        if (each.resetFlag >= 0)
            writeResetFlag(board, each.resetFlag == 1);
        board.run([] { ASSERT_EQ(resetSystemNoReboot(), 0); });
        for (const char* name : {"pd", "pd-ex", "custom"})
            EXPECT_EQ(board.exists(std::string{"/mnt/mtd/Config/"} + name), std::string_view{name} == each.cleaned)
                << name;
        EXPECT_EQ(board.logged("reset system default."), std::string_view{"default"} == each.cleaned ? 1 : 0);
    }
}

TEST(FactoryReset, WithoutListsEmptiesTheConfigurationAndKeepsOnlyTheAccountsInTheShortReset)
{
    const Board board = cameraWithFiles();
    for (const char* file : {"/mnt/mtd/Config/network", "/mnt/mtd/Config/deviceInfo", "/mnt/backup/Config/network2",
                             "/mnt/backup/Config/other", "/mnt/mtd/Database/db"})
        board.writeFile(file, "1");
    board.run([] {
        ASSERT_EQ(resetSystemEx(), 0);
        for (const char* kept : {"/mnt/mtd/Config/Account1Sec", "/mnt/mtd/Config/network", "/mnt/mtd/Config/deviceInfo",
                                 "/mnt/backup/Config/network2", "/mnt/mtd/Database", "/mnt/mtd/Log/day1"})
            EXPECT_TRUE(present(kept)) << kept;
        for (const char* removed : {"/mnt/mtd/Config/a.cfg", "/mnt/mtd/Config/sub", "/mnt/mtd/Config/.x",
                                    "/mnt/backup/Config/other", "/mnt/mtd/Database/db"})
            EXPECT_FALSE(present(removed)) << removed;

        ASSERT_EQ(resetSystemNoReboot(), 0);
        EXPECT_FALSE(present("/mnt/mtd/Config/Account1Sec"));
        EXPECT_FALSE(present("/mnt/mtd/Log/day1"));
        EXPECT_TRUE(present("/mnt/mtd/Config"));
        EXPECT_TRUE(present("/mnt/mtd/Log"));
        EXPECT_EQ(KEL_deleteFile("/mnt/no-such-file"), -1);
    });
}

TEST(FactoryReset, ResetsEveryChipAfterTheUpgradeAndFeedsTheWatchdogWhileItWaits)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).writeFile("/mnt/mtd/Config/slave-setting", "1");
    board.writeFile("/mnt/mtd/Config/master-setting", "1");
    const Ending ending = board.run([&] {
        ASSERT_EQ(Flash_writeUpgradeFlag(1), 0);
        std::thread{[] {
            sleepMs(25000);
            Flash_writeUpgradeFlag(0);
        }}.detach();
        const uint64_t start = nowMs();
        board.node(kMiscNode).on(0xc0044d05, 0, [start](void*) -> int {
            EXPECT_THAT(nowMs() - start, AboutMs(32000));
            endProcess(Ending::Rebooted);
        });
        resetSystem();
    });

    EXPECT_EQ(ending, Ending::Rebooted);
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/master-setting"));
    EXPECT_FALSE(board.chip(1).exists("/mnt/mtd/Config/slave-setting"));
    EXPECT_EQ(board.chip(1).logged("reset system default."), 1);
    EXPECT_EQ(board.node(kWatchdogNode).calls(0xC0105700),
              (std::vector<Bytes>{words({~0U, 2, 0, 0}), words({~0U, 1, 0, 0}), words({~0U, 2, 0, 0}),
                                  words({~0U, 1, 0, 0}), words({~0U, 2, 0, 0}), words({~0U, 1, 0, 0})}));
}
