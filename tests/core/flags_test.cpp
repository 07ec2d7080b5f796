#include "tests/test.h"

#include "sim/core/physical_memory.h"
#include "sim/storage/rtc.h"

#include <kel/flag_file.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>
#include <kel/sem_lock.h>

#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

constexpr uint32_t kFlags = PhysicalMemory::kReservedFlags;
constexpr char kFlagFile[] = "/mnt/mtd/flgFile";

uint32_t wordAt(const void* argument, size_t index)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const uint8_t*>(argument) + 4 * index, sizeof word);
    return word;
}

} // namespace

TEST(StartUpFlag, ComesFromTheClocksSramAndThePowerMarker)
{
    const Board board = Board::ipCamera();
    auto& memory = board.part<PhysicalMemory>();
    auto& rtc = board.part<Rtc>();
    const Bytes marker = text("QCDD");

    const struct {
        const char* start;
        uint8_t rebootState, flag, check;
        bool powerStayedOn;
        int expected;
    } kStarts[] = {
        {"cold", 1, 0, 0, false, 2},
        {"warm", 1, 0, 0, true, 1},
        {"announced", 0, 5, 0x02, true, 5},
        {"damaged", 0, 5, 0x03, true, 0},
    };
    for (const auto& start : kStarts) {
        if (!start.powerStayedOn)
            memory.losePower();
        else
            memory.write(kFlags, marker);
        rtc.sram[RTC_SRAM_REBOOT] = start.rebootState;
        rtc.sram[RTC_SRAM_STARTFLAG] = start.flag;
        rtc.sram[RTC_SRAM_STARTFLAG_CRC] = start.check;
        board.run([&] {
            EXPECT_EQ(KEL_getStartUpFlag(), start.expected) << start.start;
            EXPECT_EQ(getStartUpFlag(), start.expected) << start.start;
        });
        // The flag is used up, and the marker tells the next start that power stayed on.
        EXPECT_EQ(rtc.sram[RTC_SRAM_REBOOT], 1) << start.start;
        EXPECT_EQ(rtc.sram[RTC_SRAM_STARTFLAG], 0) << start.start;
        EXPECT_EQ(rtc.sram[RTC_SRAM_STARTFLAG_CRC], 0x8d) << start.start;
        EXPECT_EQ(memory.read(kFlags, 4), marker) << start.start;
    }
    EXPECT_EQ(board.logged("KEL_startUpFlag Crc check fail!"), 1);
}

TEST(StartUpFlag, AFailedWriteOfEitherByteFails)
{
    const Board board = Board::ipCamera();
    auto& rtc = board.part<Rtc>();
    std::atomic<uint32_t>& refused = *Shared<std::atomic<uint32_t>>{};
    board.node(kRtcNode).on(0xc0045201, 12, [&](void* argument) {
        const uint32_t offset = wordAt(argument, 0);
        if (offset == refused)
            return -EIO;
        memcpy(&rtc.sram[offset], reinterpret_cast<void*>(wordAt(argument, 2)), wordAt(argument, 1));
        return 0;
    });
    board.boot();

    ASSERT_EQ(KEL_setStartUpFlag(2), 0);
    EXPECT_EQ(rtc.sram[RTC_SRAM_STARTFLAG], 2);
    EXPECT_EQ(rtc.sram[RTC_SRAM_STARTFLAG_CRC], 0xa1);
    for (const uint32_t cell : {RTC_SRAM_STARTFLAG, RTC_SRAM_STARTFLAG_CRC}) {
        refused = cell;
        EXPECT_EQ(KEL_setStartUpFlag(1), -1) << cell;
    }
}

TEST(ReservedRam, KeepsTaggedWordsInTheSecondPage)
{
    const Board board = Board::ipCamera();
    auto& memory = board.part<PhysicalMemory>();
    memory.write(kFlags + 52, join({text("KCIT"), words({4321})}));
    board.boot();

    uint8_t modes[7]{};
    EXPECT_EQ(KEL_memGetDayModeFlag(modes, 7), -1);
    EXPECT_EQ(board.logged("[get-DayNight] failed"), 1);
    const uint8_t set[3]{1, 0, 1};
    ASSERT_EQ(KEL_memSetDayModeFlag(set, 3), 0);
    ASSERT_EQ(KEL_memGetDayModeFlag(modes, 3), 0);
    EXPECT_THAT(std::span{modes}.first(3), ElementsAre(1, 0, 1));
    EXPECT_EQ(KEL_memSetDayModeFlag(set, 8), -1);

    ASSERT_EQ(KEL_setShutDownFlag(SHUTDOWN_FLAG_SHUTDOWN), 0);
    EXPECT_EQ(KEL_setShutDownFlag(12), -1);
    ASSERT_EQ(KEL_heatSetFlag(), 0);
    uint32_t word = 0;
    ASSERT_EQ(KEL_heatGetFlag(&word), 0);
    EXPECT_EQ(word, 0x48454154U);
    ASSERT_EQ(KEL_getUserTicks(&word), 0);
    EXPECT_EQ(word, 4321U);
    // The C library's comes first in the program's own search.
    auto* replacement =
        reinterpret_cast<clock_t (*)(tms*)>(dlsym(dlopen("libkel.so", RTLD_LAZY | RTLD_NOLOAD), "times"));
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(replacement(nullptr), 4321);
    EXPECT_EQ(KEL_getPowerOffFlag(&word), 0);
    EXPECT_EQ(word, 1U);
    EXPECT_EQ(KEL_getPowerOffFlag(nullptr), -1);

    EXPECT_EQ(memory.read(kFlags + 4, 4), text("TUHS"));
    EXPECT_EQ(memory.read(kFlags + 20, 16), join({text("MYAD"), words({1, 0, 1})}));
    EXPECT_EQ(memory.read(kFlags + 88, 4), text("TAEH"));
}

TEST(ReservedRam, ASinglePageHoldsTheFlagsAtItsStart)
{
    const Board board = Board::ipCamera();
    auto& memory = board.part<PhysicalMemory>();
    board.node(kMiscNode).answer(0xc0044d4b, words({PhysicalMemory::kReservedStart, 4096}));
    board.boot();

    EXPECT_EQ(KEL_getResvMemSize(), 4096U);
    ASSERT_EQ(KEL_setShutDownFlag(SHUTDOWN_FLAG_REBOOT), 0);
    uint32_t ticks = 0;
    EXPECT_EQ(KEL_getUserTicks(&ticks), -1);
    EXPECT_EQ(KEL_getUserTicks(&ticks), -1);
    EXPECT_EQ(board.logged("get User Tick fail"), 1);
    EXPECT_EQ(memory.read(PhysicalMemory::kReservedStart + 4, 4), text("TOOB"));
}

TEST(ReservedRam, WithoutTheRegionEveryFlagFails)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).refuse(0xc0044d4b);
    board.boot();

    EXPECT_EQ(KEL_getResvMemStart(), ~0U);
    EXPECT_EQ(board.logged("MEM_getResvMemStart|"), 2);
    uint32_t word = 0;
    EXPECT_EQ(KEL_getPowerOffFlag(&word), -1);
    EXPECT_EQ(KEL_heatSetFlag(), -1);
    EXPECT_EQ(KEL_setShutDownFlag(SHUTDOWN_FLAG_REBOOT), -1);
    EXPECT_EQ(board.logged("pMemAddr isnut mmaped"), 1);
}

TEST(SemLock, GivesOneSemaphoreForEachOfFiveNumbers)
{
    const Board board = Board::ipCamera();
    // The other process loads the library on its own: a child forked from a process with threads may inherit a lock
    // that one of them held.
    const Signal locked;
    const Signal seen;
    const Process other = board.start(
        [=] {
            ASSERT_TRUE(locked.wait(10'000));
            SemLockHandle same = nullptr;
            const uint32_t number = SEM_LOCK_LENS_MCU;
            ASSERT_EQ(KEL_semLockCreate(&number, &same), 0);
            EXPECT_EQ(KEL_semGetVal(same), 0);
            seen.raise();
        },
        "lens");
    board.boot();
    SemLockHandle first = nullptr;
    SemLockHandle second = nullptr;
    for (uint32_t number = 0; number < SEM_LOCK_COUNT; ++number)
        EXPECT_EQ(KEL_semLockCreate(&number, &first), 0);
    const uint32_t lens = SEM_LOCK_LENS_MCU;
    ASSERT_EQ(KEL_semLockCreate(&lens, &first), 0);
    ASSERT_EQ(KEL_semLockCreate(&lens, &second), 0);
    EXPECT_EQ(first, second);
    const uint32_t invalid = 5;
    EXPECT_EQ(KEL_semLockCreate(&invalid, &second), -1);
    EXPECT_EQ(board.logged("index=5 invalid!"), 1);

    ASSERT_EQ(KEL_semLock(first), 0);
    EXPECT_EQ(KEL_semGetVal(first), 0);
    locked.raise();
    EXPECT_TRUE(seen.wait(10'000));
    EXPECT_EQ(other.join(), Ending::Finished);
    ASSERT_EQ(KEL_semUnLock(first), 0);
    EXPECT_EQ(KEL_semGetVal(first), 1);
    EXPECT_EQ(KEL_semLock(nullptr), -1);
}

TEST(SemLock, OnlyTheLastDeleteOfANumberClosesItsSemaphore)
{
    const Board board = Board::ipCamera();
    board.boot();
    const uint32_t lens = SEM_LOCK_LENS_MCU;
    SemLockHandle first = nullptr;
    SemLockHandle second = nullptr;
    ASSERT_EQ(KEL_semLockCreate(&lens, &first), 0);
    ASSERT_EQ(KEL_semLockCreate(&lens, &second), 0);

    EXPECT_EQ(KEL_semLockDelete(first), 0);
    EXPECT_EQ(KEL_semGetVal(second), 1) << "the other user's semaphore stays open";
    EXPECT_EQ(KEL_semLockDelete(second), 0);
    EXPECT_EQ(KEL_semGetVal(second), -1);
    EXPECT_EQ(KEL_semLockDelete(second), -1) << "no user is left";
}

TEST(FlagFile, WritersInSeveralProcessesAndThreadsLoseNoFlag)
{
    const Board board = Board::ipCamera();
    // Each writer owns one flag, and must always read back what it wrote last.
    const auto writeOwnFlags = [](int first) {
        std::vector<std::jthread> threads;
        for (int flag = first; flag < first + 3; ++flag) {
            threads.emplace_back([flag] {
                for (uint8_t value = 1; value <= 60; ++value) {
                    ASSERT_EQ(KEL_setFlieFlag(flag, value), 0);
                    uint8_t read = 0;
                    ASSERT_EQ(KEL_getFlieFlag(flag, &read), 0);
                    ASSERT_EQ(read, value) << "flag " << flag;
                }
            });
        }
    };
    std::vector<Process> others;
    for (int process = 1; process <= 2; ++process)
        others.push_back(board.start([=] { writeOwnFlags(3 * process); }, "flagger"));
    board.boot();
    writeOwnFlags(0);
    for (const Process& other : others)
        EXPECT_EQ(other.join(), Ending::Finished);

    EXPECT_EQ(board.readFile(kFlagFile), std::string(9, 60) + std::string(23, 0));
}

TEST(FlagFile, HoldsThirtyTwoFlagsAndTheDeviceParameter)
{
    const Board board = Board::ipCamera();
    auto& rtc = board.part<Rtc>();
    rtc.sram[RTC_SRAM_DEVPARA] = 4;
    board.boot();

    ASSERT_EQ(KEL_setFlieFlag(31, 7), 0);
    EXPECT_EQ(KEL_setFlieFlag(32, 7), -1);
    EXPECT_EQ(board.logged("para: flagIndex = 32 is NULL!"), 1);
    EXPECT_EQ(KEL_getFlieFlag(-1, nullptr), -1);
    const uint8_t configIndex = 3;
    ASSERT_EQ(KEL_setDevicePara(&configIndex), 0);
    EXPECT_EQ(board.readFile(kFlagFile), std::string(1, 0) + "\3" + std::string(29, 0) + "\7");
    EXPECT_EQ(rtc.sram[RTC_SRAM_DEVPARA], 3);

    // Without the flag, the clock's copy holds, and is written back to the flag.
    board.node(kSramFileNode).refuse(0xc0045102);
    rtc.sram[RTC_SRAM_DEVPARA] = 4;
    uint8_t read = 0;
    ASSERT_EQ(KEL_getDevicePara(&read), 0);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(board.logged("KEL_setFileFlag Fail."), 1);
}
