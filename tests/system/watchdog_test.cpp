#include "sim/storage/flash.h"
#include "sim/system/watchdog.h"
#include "tests/test.h"

#include <kel/backup_boot.h>
#include <kel/flash.h>
#include <kel/system.h>
#include <kel/watchdog.h>

#include <algorithm>

namespace {

constexpr uint32_t kFeed = 0xC0105700;
constexpr uint32_t kReadTime = 0x80105701;
constexpr uint32_t kStart = 0xC0105702;
constexpr uint32_t kStop = 0xC0105703;

/// The 16-byte record of a request: its first word, then the feed type, and zeros.
Bytes record(uint32_t first, uint16_t type = 0)
{
    return words({first, type, 0, 0});
}

/// The process's watchdog record, which is data of the library's.
const WdtObj& watchdogState()
{
    return *static_cast<const WdtObj*>(exportedData("gWdtObj"));
}

/// The system object of a board that has booted.
SystemWrapper* systemObject()
{
    static const uint32_t desc = 0;
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&desc, &object), 0);
    return object;
}

Board watchdogCamera(uint16_t autoStart = 1)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(26, autoStart);
    return board;
}

int errorCount()
{
    int count = 0;
    EXPECT_EQ(KEL_readErrCount(&count), 0);
    return count;
}

} // namespace

TEST(Watchdog, SendsTheDriverItsRecordsAndOpensTheNodeOnce)
{
    const Board board = watchdogCamera();
    board.part<WatchdogTimer>().setTime(1234);
    board.boot();
    const Node& node = board.node(kWatchdogNode);

    uint32_t time = 7;
    EXPECT_EQ(KEL_wdtTime(&time), -1) << "the node is not open";
    EXPECT_EQ(time, 7U);
    EXPECT_EQ(KEL_wdtOpen(0), 0);
    EXPECT_EQ(KEL_wdtOpen(5000), 0) << "already open: no start";
    EXPECT_EQ(KEL_wdtSetPeriod(0), -1);
    EXPECT_EQ(KEL_wdtClose(), 0);
    EXPECT_EQ(KEL_wdtSetPeriod(30000), 0);
    EXPECT_EQ(KEL_wdtOpen(WDT_STORED_PERIOD), 0);
    for (const int type : {1, 2, 3})
        EXPECT_EQ(KEL_wdtFeed(type), 0);
    for (const int type : {0, 4, -1})
        EXPECT_EQ(KEL_wdtFeed(type), -1);
    EXPECT_EQ(KEL_wdtTime(&time), 0);
    EXPECT_EQ(time, 1234U);
    EXPECT_EQ(KEL_wdtStop(), 0);
    EXPECT_NE(watchdogState().fd, 0) << "a stop leaves the node open";

    EXPECT_EQ(node.calls(), (std::vector<Call>{{kStart, record(30000)},
                                               {kFeed, record(~0U, 1)},
                                               {kFeed, record(~0U, 2)},
                                               {kFeed, record(~0U, 3)},
                                               {kReadTime, record(~0U)},
                                               {kStop, record(0)}}));
    EXPECT_EQ(board.logged("The Wdt type is invalid"), 3);
    EXPECT_EQ(board.logged("just open hardware watchdog dev!"), 2);
}

TEST(Watchdog, StartsWithTheLoadPeriodAndFailsWithoutItsNode)
{
    const Board board = watchdogCamera();
    board.run([&] {
        EXPECT_EQ(KEL_wdtOpen(WDT_STORED_PERIOD), 0);
        EXPECT_THAT(board.node(kWatchdogNode).calls(kStart), ElementsAre(record(60000)));
    });

    board.remove(kWatchdogNode);
    board.run([] {
        EXPECT_EQ(KEL_wdtOpen(1000), -1);
        EXPECT_EQ(KEL_wdtFeed(3), -1);
        EXPECT_EQ(KEL_wdtStop(), -1);
        EXPECT_EQ(watchdogState().fd, 0) << "the next call tries again";
    });
    EXPECT_EQ(board.logged("wdt open error"), 3);
}

TEST(Watchdog, RebootsTheBoardWhenTheFeedingStops)
{
    const Board board = watchdogCamera();
    const WatchdogTimer& timer = board.part<WatchdogTimer>();
    Stopwatch watch;
    const Ending ending = board.run([] {
        ASSERT_EQ(KEL_wdtOpen(5000), 0);
        for (int feed = 0; feed < 10; ++feed) {
            sleepMs(4000);
            ASSERT_EQ(KEL_wdtFeed(3), 0);
        }
        idle();
    });

    EXPECT_EQ(ending, Ending::Rebooted);
    EXPECT_EQ(timer.expiries(), 1U);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(45000));

    // A stopped watchdog lets the board live.
    EXPECT_EQ(board.run([] {
        ASSERT_EQ(KEL_wdtOpen(5000), 0);
        ASSERT_EQ(KEL_wdtStop(), 0);
        sleepMs(60000);
    }),
              Ending::Finished);
    EXPECT_EQ(timer.expiries(), 1U);
}

TEST(Watchdog, ObjectIsAloneInItsProcessAndCountsFromZero)
{
    watchdogCamera().boot();

    Watchdog* first = nullptr;
    ASSERT_EQ(createWatchdog(&first), 0);
    Watchdog* second = nullptr;
    EXPECT_EQ(createWatchdog(&second), -1);
    EXPECT_EQ(createWatchdog(nullptr), -1);
    EXPECT_EQ(first->release(first), 0) << "at 0 a release keeps the object";
    EXPECT_EQ(createWatchdog(&second), -1);

    EXPECT_EQ(first->setTime(first, 0), -1);
    EXPECT_EQ(first->setTime(first, 8000), 0);
    EXPECT_EQ(first->start(first), 0);
    EXPECT_EQ(first->feed(first), 0);
    EXPECT_EQ(first->feed(nullptr), -1);
    EXPECT_EQ(first->stop(first), 0);
    EXPECT_EQ(first->addRef(first), 0);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(watchdogState().fd, 0) << "the last release closes the node";

    ASSERT_EQ(createWatchdog(&second), 0);
    EXPECT_EQ(second->addRef(second), 0);
    EXPECT_EQ(second->release(second), 0);
}

TEST(Watchdog, ObjectsFirstFeedClearsTheBootFailureCount)
{
    const Board board = watchdogCamera();
    board.run([] { ASSERT_EQ(KEL_flashWriteBackUpFlag(1, 0, 0, 3), 0); });
    board.run([] {
        EXPECT_EQ(errorCount(), 3);
        Watchdog* dog = nullptr;
        ASSERT_EQ(createWatchdog(&dog), 0);
        ASSERT_EQ(dog->feed(dog), 0);
        EXPECT_EQ(errorCount(), 0);
        dog->addRef(dog);
        dog->release(dog);
    });
}

TEST(Watchdog, SystemSlotsFollowTheBoardsWatchdogFlag)
{
    const Board board = watchdogCamera(0);
    board.run([&] {
        SystemWrapper* system = systemObject();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->startWatchDogTimer(system, 5000), -1);
        EXPECT_EQ(system->resetWatchDogTimer(system), -1);
        EXPECT_EQ(system->startWatchDogTimer(nullptr, 5000), -1);
        EXPECT_EQ(system->resetWatchDogTimer(nullptr), -1);
        EXPECT_EQ(system->aolNeedWatchDog(nullptr), -1);
        EXPECT_EQ(system->aolNeedWatchDog(system), 1);
    });
    EXPECT_THAT(board.node(kWatchdogNode).calls(), IsEmpty());

    board.part<Identity>().setItem(26, 1);
    board.remove(kWatchdogNode);
    board.run([] {
        SystemWrapper* system = systemObject();
        EXPECT_EQ(system->startWatchDogTimer(system, 5000), 0) << "even when the start fails";
    });
}

TEST(Watchdog, SystemFeedingClearsTheCountOnceTheStartHasProvedGood)
{
    const struct {
        uint16_t category;
        int clearedOnFeed;
    } cases[] = {{2, 1}, {4, 6}, {1, 61}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.category);
        const Board board = watchdogCamera();
        board.part<Identity>().setItem(19, each.category);
        board.run([] { ASSERT_EQ(KEL_flashWriteBackUpFlag(1, 0, 0, 3), 0); });
        board.part<Flash>().forgetOperations();
        board.run([&] {
            SystemWrapper* system = systemObject();
            ASSERT_EQ(system->startWatchDogTimer(system, 60000), 0);
            for (int feed = 1; feed <= 70; ++feed) {
                ASSERT_EQ(system->resetWatchDogTimer(system), 0);
                ASSERT_EQ(errorCount(), feed < each.clearedOnFeed ? 3 : 0) << feed;
            }
        });
        const std::vector<std::string> operations = board.part<Flash>().operations();
        EXPECT_EQ(std::count_if(operations.begin(), operations.end(),
                                [](const std::string& operation) { return operation.starts_with("erase updateflag"); }),
                  1)
            << "cleared once";
        EXPECT_EQ(board.node(kWatchdogNode).calls(kFeed).size(), 70U);
    }
}

TEST(Watchdog, TheDaemonsThreadStartsTheWatchdogAndFeedsItEveryTenSeconds)
{
    const Board board = watchdogCamera();
    board.run(
        [&] {
            const uint64_t start = nowMs();
            debug_aol();
            debug_aol();
            sleepMs(35000);
            std::vector<uint64_t> feeds;
            for (const Journal::Entry& entry : board.node(kWatchdogNode).journal().entries()) {
                if (entry.tag == kFeed)
                    feeds.push_back((entry.timeMs - start + 500) / 1000);
            }
            EXPECT_THAT(feeds, ElementsAre(0, 10, 20, 30)) << "one thread, whose first feed follows the start";
            EXPECT_NE(*static_cast<SystemWrapper**>(exportedData("gwrapper")), nullptr);
        },
        "Orvend");
    EXPECT_THAT(board.node(kWatchdogNode).calls(kStart), ElementsAre(record(60000)));
    EXPECT_EQ(board.part<WatchdogTimer>().expiries(), 0U);
}

TEST(Watchdog, LegacyFeedClearsTheCountOnTheFirstCallOnly)
{
    const Board board = watchdogCamera();
    board.run([] { ASSERT_EQ(KEL_flashWriteBackUpFlag(1, 0, 0, 3), 0); });
    board.part<Flash>().forgetOperations();
    board.run([] {
        ASSERT_EQ(startWatchDogTimer(60000), 0);
        EXPECT_EQ(errorCount(), 3);
        for (int feed = 0; feed < 3; ++feed)
            ASSERT_EQ(resetWatchDogTimer(), 0);
        EXPECT_EQ(errorCount(), 0);
    });
    const std::vector<std::string> operations = board.part<Flash>().operations();
    EXPECT_EQ(std::count_if(operations.begin(), operations.end(),
                            [](const std::string& operation) { return operation.starts_with("erase updateflag"); }),
              1);
    EXPECT_THAT(board.node(kWatchdogNode).calls(kStart), ElementsAre(record(60000)));
    EXPECT_EQ(board.node(kWatchdogNode).calls(kFeed).size(), 3U);

    const Board off = watchdogCamera(0);
    off.run([] {
        EXPECT_EQ(startWatchDogTimer(60000), -1);
        EXPECT_EQ(resetWatchDogTimer(), -1);
    });
    EXPECT_THAT(off.node(kWatchdogNode).calls(), IsEmpty());
}
