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
    EXPECT_EQ(shell("ls /dev /proc/sys/vm").output, "/dev:\nnull\nurandom\nzero\n\n/proc/sys/vm:\n");
    EXPECT_THAT(shell("ip -o link show up").output, IsEmpty());
    EXPECT_FALSE(board.exists("/home"));
}

TEST(VirtualBoard, ARebootKeepsOnlyWhatADeviceKeeps)
{
    const Board board = Board::bare();
    const auto flash = board.storage("flash", 1);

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

    EXPECT_LT(longestRun, 500'000'000);
}
