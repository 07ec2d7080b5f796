#include "tests/system/system_object.h"
#include "tests/test.h"

#include "sim/clock.h"

#include <kel/sem_lock.h>
#include <kel/system.h>

#include <cstring>
#include <thread>

namespace {

constexpr char kStateFile[] = "/var/tmp/coprocessorState";
constexpr char kAlarmNode[] = "/dev/alarm";
constexpr uint32_t kGetSafeInfo = 0x40047302;
constexpr uint32_t kSetMaxSocketFd = 0x40047303;
constexpr uint32_t kSetMonitorParam = 0x40047304;

Board boardWithBackend(const char* chip)
{
    const Board board = Board::ipCamera();
    board.writeFile("/usr/etc/config", "VERSION=V2.1\r\nCFGPATH_ORI^/mnt/co.cfg\n");
    board.writeFile("/mnt/co.cfg", std::string{"VERSION_CHIP="} + chip + "\nVERSION=V2.1\n");
    return board;
}

} // namespace

TEST(Backend, TellsItsChipVersionAndStates)
{
    const Board board = boardWithBackend("MA2450");
    board.boot();
    SystemWrapper* system = systemObject();

    SystemBackendCaps caps;
    std::memset(&caps, 0xee, sizeof caps);
    ASSERT_EQ(system->getBackendCaps(system, &caps), 0);
    EXPECT_EQ(bytesOf(caps), Record{128}.u32(0, 1));

    SystemBackendInfo info;
    std::memset(&info, 0xee, sizeof info);
    int count = 1;
    ASSERT_EQ(system->getBackendInfo(system, 2, &info, &count), 0);
    EXPECT_EQ(bytesOf(info), Record{128}.u8(0, 1).text(4, "V2.1").text(68, "MA2450"));
    EXPECT_EQ(count, 1);

    // The upgrade state takes 0 to 6, and only type 1 has one.
    const SystemBackendUpgrade upgrade{.state = 3, .value = 0x1234};
    const SystemBackendUpgrade tooHigh{.state = 7, .value = 0};
    EXPECT_EQ(system->setBackendUpgradeState(system, 1, &tooHigh, &count), -1);
    EXPECT_EQ(board.logged("invalid upgrade state"), 1);
    EXPECT_EQ(system->setBackendUpgradeState(system, 0, &upgrade, &count), 0);
    EXPECT_EQ(count, 0);
    count = 1;
    ASSERT_EQ(system->setBackendUpgradeState(system, 1, &upgrade, &count), 0);
    EXPECT_EQ(count, 1);
    const std::string stored = board.readFile(kStateFile).substr(0, 12);
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), words({0, 3, 0x1234}));
    SystemBackendUpgradeState state;
    std::memset(&state, 0xee, sizeof state);
    ASSERT_EQ(system->getBackendUpgradeState(system, 1, &state, &count), 0);
    EXPECT_EQ(bytesOf(state), Record{64}.u32(0, 3).u8(4, 0x34));

    SystemBackendState run{};
    EXPECT_EQ(system->getBackendState(system, 3, &run, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(board.logged("[libkel] WARN  (System_getBackendState|"), 1);
    count = 0;
    EXPECT_EQ(system->getBackendState(system, 0, &run, &count), -1);
    EXPECT_EQ(system->getBackendCaps(system, nullptr), -1);
    EXPECT_EQ(board.logged("input wrong!"), 1);
    EXPECT_EQ(board.logged("input null!"), 1);
}

TEST(Backend, ReportsNoChipWithoutACoprocessor)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();

    SystemBackendCaps caps;
    std::memset(&caps, 0xee, sizeof caps);
    EXPECT_EQ(system->getBackendCaps(system, &caps), 0);
    EXPECT_EQ(bytesOf(caps), Record{128});
    SystemBackendInfo info{};
    int count = 1;
    EXPECT_EQ(system->getBackendInfo(system, 0, &info, &count), -1);
    EXPECT_EQ(board.logged("[libkel] KEL_coprocGetInfo fail\n"), 1);
    SystemBackendUpgradeState state;
    std::memset(&state, 0xee, sizeof state);
    EXPECT_EQ(system->getBackendUpgradeState(system, 1, &state, &count), 0);
    EXPECT_EQ(bytesOf(state), Record{64});
}

TEST(SafeAbnormalMonitor, PassesTheRecordsToItsNode)
{
    const Board board = Board::ipCamera();
    board.node(kAlarmNode)
        .answer(kGetSafeInfo, Record{17536}.u32(0, 0x11).u8(17535, 0x22), 17536)
        .accept(kSetMaxSocketFd, 8)
        .accept(kSetMonitorParam, 12);
    board.boot();
    SystemWrapper* system = systemObject();

    static SystemSafeAbnormalInfo info;
    std::memset(&info, 0xee, sizeof info);
    ASSERT_EQ(system->getSafeAbnormalInfo(system, &info), 0);
    EXPECT_EQ(bytesOf(info), Record{17536}.u32(0, 0x11).u8(17535, 0x22));
    ASSERT_EQ(system->setMaxSocketFdNum(system, 0x100000400ULL), 0);
    uint8_t parameters[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(system->setSafeAbnormalMonitorParam(system, parameters), 0);
    EXPECT_THAT(board.node(kAlarmNode).calls(kSetMaxSocketFd), ElementsAre(hex("00 04 00 00 01 00 00 00")));
    EXPECT_THAT(board.node(kAlarmNode).calls(kSetMonitorParam),
                ElementsAre(hex("01 02 03 04 05 06 07 08 09 0a 0b 0c")));

    board.node(kAlarmNode).refuse(kSetMaxSocketFd);
    EXPECT_EQ(system->setMaxSocketFdNum(system, 9), -1);
    EXPECT_EQ(board.logged("System_setMaxSocketFdNum : Failed to set max socket fd"), 1);
    system->release(system);

    board.remove(kAlarmNode);
    system = systemObject();
    EXPECT_EQ(system->getSafeAbnormalInfo(system, &info), -1);
    EXPECT_EQ(board.logged("System_getSafeAbnormalInfo : input wrong!"), 1);
}

TEST(SystemSlots, WaitForTheStartUpLockToBeLetGo)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();
    SemLockHandle lock = nullptr;
    const uint32_t startUp = SEM_LOCK_START_UP;
    ASSERT_EQ(KEL_semLockCreate(&startUp, &lock), 0);
    ASSERT_EQ(KEL_semLock(lock), 0);

    const uint64_t start = nowMs();
    uint64_t returnedAt = 0;
    std::thread waiter([&] {
        EXPECT_EQ(system->blockWaitForInit(system), 0);
        returnedAt = nowMs();
    });
    sleepMs(3'000);
    EXPECT_EQ(returnedAt, 0U);
    ASSERT_EQ(KEL_semUnLock(lock), 0);
    waiter.join();
    EXPECT_THAT(returnedAt - start, AboutMs(3'000));
    EXPECT_EQ(KEL_semGetVal(lock), 1);
}

TEST(SystemSlots, AnswerTheSmallQueries)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode)
        .answer(0xc0044d2d, words({5}), 4)
        .answer(0xc0044d4f, words({0x20240101}), 4)
        .answer(0xc0044d2c, Record{132}.u32(0, 0).u32(4, 7).u8(8, 2).u8(9, 9), 132)
        .accept(0xc0044d2b, 132);
    board.node("/dev/kemCpu").answer(0xc0044301, Record{256}.u8(0, 0x42).u8(255, 0x43), 256);
    board.makeFolder("/sys/power");
    board.writeFile("/sys/power/state", "");
    board.boot();
    SystemWrapper* system = systemObject();

    uint32_t word = 0;
    EXPECT_EQ(system->getWakeupMode(system, &word), 0);
    EXPECT_EQ(word, 5U);
    EXPECT_EQ(system->getUpgradeSystemInfo(system, &word), 0);
    EXPECT_EQ(word, 0x20240101U);
    SystemBinderInfo binder;
    std::memset(&binder, 0xee, sizeof binder);
    EXPECT_EQ(system->getDeviceBinderInfo(system, &binder), 0);
    EXPECT_EQ(bytesOf(binder), Record{256}.u8(0, 0x42).u8(255, 0x43));
    // A refused request still gives 0, with the record cleared.
    board.node("/dev/kemCpu").refuse(0xc0044301);
    EXPECT_EQ(system->getDeviceBinderInfo(system, &binder), 0);
    EXPECT_EQ(bytesOf(binder), Record{256});
    EXPECT_EQ(system->getDeviceBinderInfo(system, nullptr), -1);
    EXPECT_EQ(system->getSYSMemoryOperator(system, &word), -1);

    // The same values write nothing; the driver's status comes back either way.
    SystemResetSync sync{.value = 7, .byteValue = 2, .status = 0, .reserved = {}};
    EXPECT_EQ(system->defaultSync(system, &sync), 0);
    EXPECT_EQ(sync.status, 9);
    EXPECT_THAT(board.node(kMiscNode).calls(0xc0044d2b), IsEmpty());
    sync.byteValue = 3;
    EXPECT_EQ(system->defaultSync(system, &sync), 0);
    EXPECT_THAT(board.node(kMiscNode).calls(0xc0044d2b),
                ElementsAre(Record{132}.u32(0, 1).u32(4, 7).u8(8, 3).u8(9, 9)));

    EXPECT_EQ(system->needReboot(system), 0);
    *static_cast<int*>(exportedData("gNeedReboot")) = 1;
    EXPECT_EQ(system->needReboot(system), 1);

    EXPECT_EQ(system->setStandby(system), 0);
    EXPECT_EQ(board.readFile("/sys/power/state"), "mem\n");
    EXPECT_EQ(System_setStandby(nullptr), -1);
    EXPECT_EQ(board.logged("para: thiz  is NULL"), 1);

    board.node(kMiscNode).refuse(0xc0044d2d);
    EXPECT_EQ(system->getWakeupMode(system, &word), -1);
    EXPECT_EQ(board.logged("Fail to get bootmode"), 1);
}
