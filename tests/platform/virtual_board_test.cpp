/*
 * Checks the simulated board itself: what a program on it can reach, what a reboot keeps, how its
 * clock advances and how a fuzzed table request is bounded. Programs run on the board either after
 * boot, in the test's own flow, or inside run, which reports how they ended.
 */
#include "sim/core/identity.h"
#include "sim/fuzzed.h"
#include "tests/test.h"

#include <osa.h>

#include <atomic>
#include <ctime>
#include <sys/reboot.h>
#include <thread>
#include <unistd.h>

TEST(VirtualBoard, KeepsTheMachineOutOfReach)
{
    const Board board = Board::bare();
    board.boot();

    EXPECT_NE(shell("touch /usr/bin/new").status, 0);
    EXPECT_NE(shell("touch /host/build/new").status, 0);
    // The whole listing is compared, so one extra device or one visible kernel setting fails the
    // test.
    EXPECT_EQ(shell("ls /dev /proc/sys/vm").output, "/dev:\nnull\nurandom\nzero\n\n/proc/sys/vm:\n");
    EXPECT_THAT(shell("ip -o link show up").output, IsEmpty());
    EXPECT_FALSE(board.exists("/home"));
}

TEST(VirtualBoard, ARebootKeepsOnlyWhatADeviceKeeps)
{
    const Board board = Board::bare();
    const auto flash = board.storage("flash", 1);

    // The body ends at the reboot, and the boot after it starts the board again, so the checks
    // below see the state of the second start.
    const Ending ending = board.run([&] {
        flash[0] = 7;
        for (const char* file : {"/mnt/file", "/tmp/file", "/var/tmp/file"})
            board.writeFile(file, "x");
        OSA_ipcShmOpen(7, 4, OSA_IPC_CREATE);
        reboot(RB_AUTOBOOT);
    });
    board.boot();

    EXPECT_EQ(ending, Ending::Rebooted);
    EXPECT_EQ(flash[0], 7);
    EXPECT_TRUE(board.exists("/mnt/file"));
    EXPECT_FALSE(board.exists("/tmp/file") || board.exists("/var/tmp/file"));
    EXPECT_EQ(OSA_ipcShmOpen(7, 4, 0), nullptr);
}

TEST(VirtualBoard, TheClockStaysWhileANewThreadRuns)
{
    const Board board = Board::bare();
    board.boot();
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_MONOTONIC, &time);
        return time.tv_sec * 1'000'000'000LL + time.tv_nsec;
    };

    // A sleeper gives the clock a deadline to jump to whenever it wrongly finds every thread waiting. Many short-lived
    // threads, each of which runs and never waits, give it many chances to miss a thread just made.
    std::atomic<bool> done{false};
    std::thread sleeper{[&] {
        while (!done)
            usleep(1'000'000);
    }};
    // A plain integer is enough, because each thread is joined before the next one starts.
    int64_t longestRun = 0;
    for (int round = 0; round < 3000; ++round) {
        std::thread{[&] {
            const int64_t start = now();
            for (int spin = 0; spin < 200'000; ++spin)
                asm volatile("");
            longestRun = std::max(longestRun, now() - start);
        }}.join();
    }
    done = true;
    sleeper.join();

    // A wrong jump to the sleeper's deadline can add up to a second, far more than the spin itself
    // takes.
    EXPECT_LT(longestRun, 500'000'000);
}

TEST(VirtualBoard, ATableGivesNoMoreEntriesThanItsCountToldTheCaller)
{
    const Board board = Board::twoChipCamera();
    Node& map = board.node(kChannelMapNode);
    // The count comes from a fuzzer's input, as 1: the caller makes room for one entry.
    fuzzed::consult(fuzzed::NodeRecords);
    fuzzed::begin(Bytes{0, 1, 0, 0, 0});
    uint32_t count = 0;
    ASSERT_EQ(map.ioctl(-1, kGetChannelCount, &count), 0);
    ASSERT_EQ(count, 1U);
    // The fuzzed input covers the count request alone; the table request after it must still keep
    // to the count already told.
    fuzzed::end();

    constexpr uint8_t kUntouched = 0xee;
    // There is room for two entries, so a write beyond the promised one shows up in the second
    // instead of damaging other memory.
    Bytes room(2 * kChannelEntrySize, kUntouched);
    ASSERT_EQ(map.ioctl(-1, kGetChannels, room.data()), 0);
    EXPECT_NE(Bytes(room.begin(), room.begin() + kChannelEntrySize), Bytes(kChannelEntrySize, kUntouched));
    EXPECT_EQ(Bytes(room.begin() + kChannelEntrySize, room.end()), Bytes(kChannelEntrySize, kUntouched));
}
