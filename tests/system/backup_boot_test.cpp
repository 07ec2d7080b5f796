#include "tests/test.h"

#include <kel/backup_boot.h>
#include <kel/boot_env.h>
#include <kel/flash.h>

#include <unistd.h>

namespace {

constexpr char kDaemon[] = "Orvend";

/// The kernel's command line of a device whose boot loader chose the backupV4 scheme. The marker stands across the
/// 128th character, where a reader of fixed pieces would split it.
std::string commandLine(bool backupV4)
{
    std::string line = "console=ttyS0,115200 mem=64M ";
    line.resize(123, 'x');
    line += backupV4 ? " backupV4 " : " backupV2 ";
    return line + "root=/dev/mtdblock3 rootfstype=cramfs\n";
}

Board cameraBooting(bool backupV4)
{
    const Board board = Board::ipCamera();
    board.writeFile("/proc/cmdline", commandLine(backupV4));
    return board;
}

/// What the boot loader leaves on the update-flag partition before the library starts.
void bootLoaderWrites(const Board& board, uint8_t failures, bool restored)
{
    board.run([=] {
        ASSERT_EQ(KEL_gotoStateInit(), 0);
        ASSERT_EQ(KEL_flashClearBackUpFlag(1), 0);
        ASSERT_EQ(KEL_flashWriteBackUpFlag(1, 0, 0, static_cast<char>(failures)), 0);
        if (restored) {
            ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 5, 0, 'f'), 0);
        }
    });
}

} // namespace

TEST(BackupBoot, TakesTheSchemeFromTheWholeKernelCommandLine)
{
    const Board board = cameraBooting(true);
    board.run([] {
        EXPECT_EQ(KEL_aolBackUpV4(), 1);
        uint8_t version = 0;
        EXPECT_EQ(KEL_readBackupVer(&version), 0);
        EXPECT_EQ(version, 4);
    });

    board.writeFile("/proc/cmdline", commandLine(false));
    board.run([] {
        EXPECT_EQ(KEL_aolBackUpV4(), 0);
        EXPECT_EQ(KEL_isStrInFile("/proc/cmdline", "backupV2"), 1);
        EXPECT_EQ(KEL_isStrInFile("/proc/cmdline", nullptr), 0);
        EXPECT_EQ(KEL_isStrInFile("/no/such/file", "backupV2"), 0);
        // The boot parameter switches the scheme at the next start.
        ASSERT_EQ(setBootParameter("sysbackup", "4"), 0);
    });
    board.run([] {
        EXPECT_EQ(KEL_aolBackUpV4(), 1);
        EXPECT_EQ(KEL_aolNeedClearCount(), 1);
    });
}

TEST(BackupBoot, AfterAnUpgradeCutShortTheDaemonGuardsTheStartAndTheCountStays)
{
    const Board board = cameraBooting(true);
    const Ending cut = board.run([] {
        ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 0, 0, 0x75), 0);
        ASSERT_EQ(KEL_flashWriteBackUpFlag(0, 1, 0, 0x77), 0);
        endProcess(Ending::PowerCut);
    });
    ASSERT_EQ(cut, Ending::PowerCut);

    board.run(
        [] {
            EXPECT_EQ(KEL_getUpdateState(), 0x77);
            EXPECT_EQ(KEL_aolNeedWatchdog(), 1);
            EXPECT_EQ(KEL_aolNeedClearCount(), 0);
        },
        kDaemon);
    EXPECT_TRUE(board.exists("/var/powerOffBackUpV4"));

    // The upgrade is finished at the next start: nothing is left to guard.
    board.run([] { ASSERT_EQ(KEL_gotoStateInit(), 0); });
    board.remove("/var/powerOffBackUpV4");
    board.run(
        [] {
            EXPECT_EQ(KEL_getUpdateState(), 0xff);
            EXPECT_EQ(KEL_aolNeedWatchdog(), 0);
            EXPECT_EQ(KEL_aolNeedClearCount(), 1);
            KEL_aolDeInit();
            EXPECT_EQ(KEL_aolNeedWatchdog(), 0);
        },
        kDaemon);
    EXPECT_FALSE(board.exists("/var/powerOffBackUpV4"));
}

TEST(BackupBoot, AfterAnUpgradeThatCompletedOnlyARestoredSystemThatKeepsFailingNeedsTheWatchdog)
{
    const struct {
        bool backupV4;
        uint8_t failures;
        bool restored;
        int needWatchdog;
    } cases[] = {
        {true, 5, true, 1},  {true, 4, true, 0},  {true, 9, false, 0},
        {false, 4, true, 1}, {false, 3, true, 0}, {false, 9, false, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << each.backupV4 << " " << int{each.failures} << " " << each.restored);
        const Board board = cameraBooting(each.backupV4);
        bootLoaderWrites(board, each.failures, each.restored);
        board.run(
            [&] {
                EXPECT_EQ(KEL_getUpdateState(), 0xff);
                EXPECT_EQ(KEL_aolNeedWatchdog(), each.needWatchdog);
                EXPECT_EQ(KEL_aolNeedClearCount(), 1);
            },
            "xOrvendx");
        // Every other process runs the watchdog.
        board.run([] { EXPECT_EQ(KEL_aolNeedWatchdog(), 1); });
    }
}

TEST(BackupBoot, AMarkerFileChoosesBackupV4AndTheWatchdogEverywhere)
{
    const Board board = cameraBooting(false);
    board.writeFile("/var/aolFromBackUpV4", "");
    board.run(
        [] {
            EXPECT_EQ(KEL_aolNeedWatchdog(), 1);
            uint8_t version = 0;
            EXPECT_EQ(KEL_readBackupVer(&version), 0);
            EXPECT_EQ(version, 4);
        },
        kDaemon);
}
