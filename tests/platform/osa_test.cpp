/*
 * Exercises the OSA wrappers for queues, semaphores, threads, tasks and System V objects through
 * their C handles. Results are judged by return codes, by counters that the thread bodies raise,
 * and by elapsed time. The sleeps order the steps: a thread must reach its blocking call, or a
 * task its fifth step, before the deletion that is under test.
 */
#include "tests/test.h"

#include <osa.h>

#include <filesystem>

TEST(Osa, QueueIsBoundedAndKeepsItsOrder)
{
    OSA_QueHandle queue = nullptr;
    ASSERT_EQ(OSA_queCreate(2, &queue), 0);
    // Only the addresses count, so the elements stay uninitialised: the queue hands back the
    // pointer that was put.
    int items[3];
    const Stopwatch watch;

    EXPECT_EQ(OSA_quePut(queue, &items[0], 0), 0);
    EXPECT_EQ(OSA_quePut(queue, &items[1], 0), 0);
    // Both slots are taken, so this put waits its whole time-out, fails and leaves the count at 2.
    EXPECT_EQ(OSA_quePut(queue, &items[2], 600'000), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(600'000));
    EXPECT_EQ(OSA_queGetCount(queue), 2U);

    void* item = nullptr;
    EXPECT_TRUE(OSA_queGet(queue, &item, 0) == 0 && item == &items[0]);
    EXPECT_EQ(OSA_quePut(queue, &items[2], 0), 0);
    EXPECT_TRUE(OSA_queGet(queue, &item, -1) == 0 && item == &items[1]);
    EXPECT_TRUE(OSA_queGet(queue, &item, 5) == 0 && item == &items[2]);
    EXPECT_EQ(OSA_queGet(queue, &item, 0), -1);
    OSA_queDelete(queue);
}

TEST(Osa, AThreadCanBeEndedWhileItBlocks)
{
    OSA_SemHandle semaphore = nullptr;
    OSA_semCreate(0, &semaphore);
    OSA_semPostIfZero(semaphore);
    // The count is already 1, so this post adds nothing; that is why the loop below passes once
    // and not twice.
    OSA_semPostIfZero(semaphore);
    static std::atomic<int> passes;
    const auto body = [](void* handle) {
        while (OSA_semPend(static_cast<OSA_SemHandle>(handle), -1) == 0)
            ++passes;
        return 0;
    };
    const OSA_ThrAttrs attrs{"a name longer than the kernel keeps", OSA_SCHED_FIFO, 1000};
    OSA_ThrHandle thread = nullptr;

    ASSERT_EQ(OSA_thrCreate(&attrs, body, semaphore, &thread), 0);
    settle();

    // The thread has used the one post and is blocked in an endless pend, so the deletion has to
    // end it there.
    EXPECT_EQ(OSA_thrDelete(thread), 0);
    EXPECT_EQ(passes, 1);
    OSA_semDelete(semaphore);
}

TEST(Osa, AStoppedTaskLoopsFromItsStartToItsDeletion)
{
    static std::atomic<int> steps;
    const auto step = [](void*) {
        OSA_msleep(10);
        return ++steps;
    };
    const OSA_TskAttrs attrs{.step = step, .stopped = 1};
    OSA_TskHandle task = nullptr;
    ASSERT_EQ(OSA_tskCreate(&attrs, &task), 0);

    sleepMs(100);
    OSA_tskStart(task);
    sleepMs(45);
    EXPECT_EQ(OSA_tskDelete(task), 0);
    sleepMs(100);

    // Steps end about 10, 20, 30 and 40 ms after the start. The fifth is under way at 45 ms and
    // still completes; the last sleep shows that no sixth follows.
    EXPECT_EQ(steps, 5);
}

TEST(Osa, AStoppedTaskTakesNoThreadUntilItIsStarted)
{
    const auto threads = [] { return std::ranges::distance(std::filesystem::directory_iterator{"/proc/self/task"}); };
    const auto step = [](void*) {
        OSA_msleep(10);
        return 0;
    };
    const OSA_TskAttrs attrs{.step = step, .stopped = 1};
    const auto before = threads();
    OSA_TskHandle never = nullptr;
    OSA_TskHandle started = nullptr;
    ASSERT_EQ(OSA_tskCreate(&attrs, &never), 0);
    ASSERT_EQ(OSA_tskCreate(&attrs, &started), 0);
    EXPECT_EQ(threads(), before);

    EXPECT_EQ(OSA_tskStart(started), 0);
    EXPECT_GT(threads(), before);
    // A joined thread may still be listed for a moment, so the count is not checked after the deletions.
    EXPECT_EQ(OSA_tskDelete(never), 0);
    EXPECT_EQ(OSA_tskDelete(started), 0);
}

TEST(Osa, SystemVObjectsOutliveTheirProcess)
{
    EXPECT_EQ(OSA_ipcSemOpen(7, 1, 0), -1);
    EXPECT_EQ(OSA_ipcShmOpen(7, 4, 0), nullptr);

    Process::fork([] {
        OSA_ipcSemLock(OSA_ipcSemOpen(7, 1, OSA_IPC_CREATE));
        void* memory = OSA_ipcShmOpen(7, 4, OSA_IPC_CREATE);
        OSA_ipcShmClose(strcpy(static_cast<char*>(memory), "abc"));
    }).join();

    // Opening with the create flag again finds the semaphore as the child left it, locked at 0.
    EXPECT_EQ(OSA_ipcSemGetVal(OSA_ipcSemOpen(7, 1, OSA_IPC_CREATE)), 0);
    EXPECT_STREQ(static_cast<char*>(OSA_ipcShmOpen(7, 4, 0)), "abc");
}
