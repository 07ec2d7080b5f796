#include "tests/system/system_object.h"
#include "tests/test.h"

#include <kel/system.h>

#include <string>

namespace {

/// The all-CPU line and one CPU's, with user, nice, system and idle ticks.
std::string stat(uint32_t user, uint32_t system, uint32_t idle)
{
    return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) +
           " 7 0 3 0 0 0\ncpu0 1 2 3 4 5 6 7\nintr 99 1 2\nctxt 4000000123\nbtime 1700000000\n";
}

} // namespace

TEST(Performance, CountsTheCpuUsageOfADeviceUpForWeeks)
{
    // Three weeks of four CPUs at 100 ticks a second: a hundred times the idle ticks needs more than 32 bits.
    const Board board = Board::ipCamera();
    board.writeFile("/proc/stat", stat(200'000'000, 100'000'000, 500'000'000));
    board.boot();
    SystemWrapper* system = systemObject();

    PerformanceInfo info{};
    ASSERT_EQ(system->getPerformanceInfo(system, 0, &info), 0);
    EXPECT_EQ(info.cpuUsage, 38U); // Since boot: 300 of 800 million ticks busy, rounded up.
    EXPECT_EQ(info.contextSwitches, 4'000'000'123U);

    board.writeFile("/proc/stat", stat(200'000'030, 100'000'010, 500'000'060));
    ASSERT_EQ(system->getPerformanceInfo(system, 3, &info), 0);
    EXPECT_EQ(info.cpuUsage, 40U);
    // No tick between two readings reads as fully busy.
    ASSERT_EQ(system->getPerformanceInfo(system, 0, &info), 0);
    EXPECT_EQ(info.cpuUsage, 100U);

    // The older function keeps its own counters, so its first reading is since boot too.
    EXPECT_EQ(__sys_get_cpuusage(), 38U);
    PerformanceInfo legacy{};
    EXPECT_EQ(getPerformanceInfo(&legacy), 0);
    EXPECT_EQ(legacy.cpuUsage, 100U);

    EXPECT_EQ(system->getPerformanceInfo(system, -1, &info), -1);
    EXPECT_EQ(board.logged("para: cpuNo less than zero"), 1);
}

TEST(Performance, ReadsZerosFromACountersFileItCannotParse)
{
    const Board board = Board::ipCamera();
    board.writeFile("/proc/stat", "cpu  busy\n");
    board.boot();
    SystemWrapper* system = systemObject();

    PerformanceInfo info{7, 7};
    ASSERT_EQ(system->getPerformanceInfo(system, 0, &info), 0);
    EXPECT_EQ(info.cpuUsage, 0U);
    EXPECT_EQ(info.contextSwitches, 0U);
    EXPECT_EQ(board.logged("[libkel] ERROR  (System_getPerformanceInfo|"), 1);
    EXPECT_EQ(board.logged("sscanf cpu  busy\n failed"), 1);
    board.remove("/proc/stat");
    EXPECT_EQ(__sys_get_cpuusage(), 0U);
    EXPECT_EQ(__sys_get_contextswitch(), 0U);
}

TEST(Performance, ReadsTheMemoryInKilobytes)
{
    const Board board = Board::ipCamera();
    board.writeFile("/proc/meminfo", "MemTotal:         507904 kB\nMemFree:           81234 kB\nBuffers: 1 kB\n");
    board.boot();
    SystemWrapper* system = systemObject();

    MemoryInfo info{};
    ASSERT_EQ(system->getMemoryInfo(system, &info), 0);
    EXPECT_EQ(info.total, 507904U);
    EXPECT_EQ(info.free, 81234U);

    board.writeFile("/proc/meminfo", "MemTotal:         262144 kB\nBuffers: 1 kB\n");
    info = {};
    EXPECT_EQ(getMemoryInfo(&info), -1);
    EXPECT_EQ(info.total, 262144U);
    EXPECT_EQ(KEL_getMemoryInfo(nullptr), -1);
    EXPECT_EQ(board.logged("para:  info is NULL"), 1);
}

TEST(Performance, PrintsTheDriversThreadList)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();

    EXPECT_EQ(system->dumpThreads(system), 0);
    EXPECT_EQ(board.logged("[libkel] not found /dev/threads!\n"), 1);
    const std::string list = std::string(200, 'a') + "\nlast thread\n";
    board.writeFile("/dev/threads", list);
    testing::internal::CaptureStdout();
    EXPECT_EQ(system->dumpThreads(system), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), list);
}
