#include "sim/storage/rtc.h"
#include "sim/system/watchdog.h"
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/flash.h>
#include <kel/reboot.h>

namespace {

constexpr uint32_t kMiscReboot = 0xc0044d05;
constexpr uint32_t kMiscShutDown = 0xc0044d0f;

/// When the misc node was asked to reboot, in ms of the board's clock; empty when it was not.
std::vector<uint64_t> rebootRequests(const Board& board)
{
    std::vector<uint64_t> times;
    for (const Journal::Entry& entry : board.node(kMiscNode).journal().entries()) {
        if (entry.tag == kMiscReboot)
            times.push_back(entry.timeMs);
    }
    return times;
}

} // namespace

TEST(Reboot, RecordsWhyAndClearsTheBootFailureCountButKeepsTheBackupVersion)
{
    const Board board = Board::ipCamera();
    board.writeFile("/proc/cmdline", "console=ttyS0 backupV4\n");
    Rtc& rtc = board.part<Rtc>();
    rtc.sram[1] = 9;
    board.run([] { ASSERT_EQ(KEL_flashWriteBackUpFlag(1, 0, 0, 3), 0); });

    const Ending ending = board.run([] { KEL_rebootLocal(); });

    EXPECT_EQ(ending, Ending::Rebooted);
    EXPECT_EQ(rtc.sram[1], 0);
    ASSERT_EQ(rebootRequests(board).size(), 1U);
    board.run([] {
        int count = -1;
        uint8_t version = 0;
        EXPECT_EQ(KEL_readErrCount(&count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(KEL_flashReadBackUpFlag(1, 2, 0, &version), 0);
        EXPECT_EQ(version, 4);
    });
}

TEST(Reboot, WaitsForARunningUpgradeAtMostTenMinutes)
{
    const struct {
        uint32_t upgradeEndsAfterMs;
        uint64_t rebootAtMs;
    } cases[] = {{0, 1000}, {25000, 31000}, {UINT32_MAX, 601000}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.upgradeEndsAfterMs);
        const Board board = Board::ipCamera();
        const Ending ending = board.run([&] {
            board.node(kMiscNode).forgetCalls();
            const uint64_t start = nowMs();
            if (each.upgradeEndsAfterMs != 0) {
                ASSERT_EQ(Flash_writeUpgradeFlag(1), 0);
                std::thread{[&] {
                    sleepMs(each.upgradeEndsAfterMs == UINT32_MAX ? 1'000'000 : each.upgradeEndsAfterMs);
                    Flash_writeUpgradeFlag(0);
                }}.detach();
            }
            board.node(kMiscNode).on(kMiscReboot, 0, [start, &each](void*) -> int {
                EXPECT_THAT(nowMs() - start, AboutMs(each.rebootAtMs));
                endProcess(Ending::Rebooted);
            });
            KEL_rebootLocal();
        });
        EXPECT_EQ(ending, Ending::Rebooted);
    }
}

TEST(Reboot, FallsBackToTheSystemCallWhenTheDriverRefuses)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).refuse(kMiscReboot);
    EXPECT_EQ(board.run([] { KEL_reboot(); }), Ending::Rebooted);
    EXPECT_THAT(board.systemCalls(), Contains("reboot"));
    EXPECT_EQ(board.logged("Fail to reboot, try system reboot"), 1);
}

TEST(Reboot, PowerOffRecordsWhyAndReturns)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).accept(kMiscShutDown);
    Rtc& rtc = board.part<Rtc>();
    EXPECT_EQ(board.run([] { KEL_shutDownSystem(); }), Ending::Finished);
    EXPECT_EQ(rtc.sram[1], 5);
    EXPECT_EQ(board.node(kMiscNode).calls(kMiscShutDown).size(), 1U);
}

TEST(Reboot, TheMasterRebootsItsSlaveChipsFirst)
{
    const Board board = Board::twoChipCamera();
    EXPECT_EQ(board.run([] { KEL_reboot(); }), Ending::Rebooted);
    EXPECT_EQ(board.chip(1).logged("!!!!!!!!slave reboot!!!!!!!!!!!!!!!!!!!"), 1);
    ASSERT_EQ(rebootRequests(board.chip(1)).size(), 1U);
    ASSERT_EQ(rebootRequests(board).size(), 1U);
    EXPECT_LE(rebootRequests(board.chip(1))[0], rebootRequests(board)[0]);
}

TEST(SystemForwarding, ASlaveAnswersItsIdentityAndRefusesWhatItDoesNotKnow)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] { setBootParameter("HWID", "SLAVE-HWID-0001"); });
    board.run([] {
        sleepMs(100);
        char hwid[256] = {};
        uint32_t length = sizeof hwid;
        EXPECT_EQ(KEL_system2SlaveChip(1, SYSTEM_SLAVE_GET_HWID, hwid, &length, 1, UINT32_MAX), 0);
        EXPECT_STREQ(hwid, "SLAVE-HWID-0001");
        EXPECT_EQ(length, 256U);

        length = 4;
        EXPECT_EQ(KEL_system2SlaveChip(1, 100, hwid, &length, 1, UINT32_MAX), -1);
        EXPECT_EQ(KEL_system2SlaveChip(1, 256, nullptr, nullptr, 0, UINT32_MAX), -1);
    });
    EXPECT_EQ(board.chip(1).logged("Can't find cmd[100]"), 1);
    EXPECT_EQ(board.logged("wrong system cmd [256]"), 1);

    // A failing read fails the master's call too.
    board.chip(1).onBoot([] { KEL_delBootParameter("HWID"); });
    board.run([] {
        sleepMs(100);
        char hwid[256] = {};
        uint32_t length = sizeof hwid;
        EXPECT_EQ(KEL_system2SlaveChip(1, SYSTEM_SLAVE_GET_HWID, hwid, &length, 1, UINT32_MAX), -1);
    });
    EXPECT_EQ(board.chip(1).logged("System_getHwidList failed to get local HWID!"), 1);
}

TEST(Reboot, ATrafficCameraStoresItsDeviceParameterFirst)
{
    const struct {
        uint16_t category;
        const char* djflag; // null: absent
        uint8_t parameter;  // 9: not stored
    } cases[] = {{1, "0x10", 1}, {1, "abc", 0}, {1, nullptr, 0}, {2, "1", 9}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.djflag ? each.djflag : "absent");
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, each.category);
        Rtc& rtc = board.part<Rtc>();
        rtc.sram[29] = 9;
        if (each.djflag)
            board.run([&] { ASSERT_EQ(setBootParameter("djflag", each.djflag), 0); });
        EXPECT_EQ(board.run([] { KEL_resetSysConfig(); }), Ending::Rebooted);
        EXPECT_EQ(rtc.sram[29], each.parameter);
    }
}
