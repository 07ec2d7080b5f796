#include "tests/test.h"

#include <kel/event.h>

#include <mutex>
#include <thread>

namespace {

/// Each notifier of a type, and the done masks that one waiter called back with.
class Events : public testing::Test {
protected:
    Events()
    {
        Board::ipCamera().boot();
        for (uint32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
            const NotifierDesc desc{.name = "test", .type = type};
            EXPECT_EQ(createNotifier(&desc, &notifiers[type]), 0);
        }
    }
    ~Events() override
    {
        for (Notifier* notifier : notifiers)
            notifier->release(notifier);
    }

    Waiter* waiterFor(uint32_t needEvent)
    {
        const WaiterDesc desc{.name = "test", .needEvent = needEvent, .context = this, .callback = record};
        Waiter* waiter = nullptr;
        EXPECT_EQ(createWaiter(&desc, &waiter), 0);
        return waiter;
    }

    void notify(EventType type, EventAction action)
    {
        ASSERT_EQ(notifiers[type]->notify(notifiers[type], action), 0);
        // A text that comes with the next one would be read with it.
        sleepMs(5);
    }

    std::vector<uint32_t> calls()
    {
        const std::lock_guard lock{mutex};
        return doneMasks;
    }

    static void record(uint32_t done, void* context)
    {
        auto* self = static_cast<Events*>(context);
        const std::lock_guard lock{self->mutex};
        self->doneMasks.push_back(done);
    }

    Notifier* notifiers[EVENT_TYPE_COUNT]{};
    std::mutex mutex;
    std::vector<uint32_t> doneMasks;
};

} // namespace

TEST_F(Events, AWaiterCallsBackOnceEveryNeededTypeHasReported)
{
    Waiter* waiter = waiterFor(1 << EVENT_ZOOM | 1 << EVENT_FOCUS);
    ASSERT_EQ(waiter->start(waiter), 0);

    notify(EVENT_ZOOM, EVENT_DONE);
    notify(EVENT_AEW, EVENT_CANCEL);
    EXPECT_THAT(calls(), IsEmpty());
    notify(EVENT_FOCUS, EVENT_CANCEL);
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    EXPECT_THAT(calls(), ElementsAre(2));

    // It stays active; anything before the first done ends the cycle with 0.
    notify(EVENT_PANTILT, EVENT_DONE);
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 2; }));
    notify(EVENT_ZOOM, EVENT_CANCEL);
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 3; }));
    EXPECT_THAT(calls(), ElementsAre(2, 0, 0));
    EXPECT_EQ(waiter->release(waiter), 0);
}

TEST_F(Events, AStoppedWaiterIgnoresEventsAndAStartForgetsThem)
{
    Waiter* waiter = waiterFor(1 << EVENT_ZOOM | 1 << EVENT_FOCUS);
    notify(EVENT_ZOOM, EVENT_DONE);
    ASSERT_EQ(waiter->start(waiter), 0);
    notify(EVENT_ZOOM, EVENT_DONE);
    ASSERT_EQ(waiter->stop(waiter), 0);
    notify(EVENT_FOCUS, EVENT_DONE);
    ASSERT_EQ(waiter->start(waiter), 0);
    notify(EVENT_FOCUS, EVENT_DONE);
    EXPECT_THAT(calls(), IsEmpty());

    notify(EVENT_ZOOM, EVENT_DONE);
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    EXPECT_THAT(calls(), ElementsAre(6));
    EXPECT_EQ(waiter->release(waiter), 0);
}

TEST_F(Events, RefusesUnknownTypesActionsAndASeventeenthWaiter)
{
    const NotifierDesc desc{.name = "test", .type = 4};
    Notifier* notifier = notifiers[0];
    EXPECT_EQ(createNotifier(&desc, &notifier), -1);
    EXPECT_EQ(notifier, notifiers[0]);
    EXPECT_EQ(notifiers[0]->notify(notifiers[0], 2), -1);
    EXPECT_EQ(Board::current()->logged("event bitmap invaild!"), 2);
    EXPECT_EQ(createWaiter(nullptr, nullptr), -1);
    EXPECT_EQ(WaiterStart(nullptr), -1);
    EXPECT_EQ(NotifierNotify(nullptr, 1), -1);

    std::vector<Waiter*> waiters;
    for (int count = 0; count < 16; ++count)
        waiters.push_back(waiterFor(1));
    Waiter* extra = nullptr;
    const WaiterDesc full{.needEvent = 1, .callback = record};
    EXPECT_EQ(createWaiter(&full, &extra), -1);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(Board::current()->logged("KEL_eventRegReceiver failed!"), 1);

    // A released waiter gives its slot back.
    waiters.back()->release(waiters.back());
    waiters.back() = waiterFor(1);
    for (Waiter* waiter : waiters)
        waiter->release(waiter);
}

/// Holds the server in its dispatch until the test lets it go.
struct SlowReceiver {
    Signal calling;
    Signal letGo;
};

void callBackSlowly(uint32_t /*done*/, void* context)
{
    auto* self = static_cast<SlowReceiver*>(context);
    self->calling.raise();
    self->letGo.wait();
}

TEST_F(Events, AWaiterIsReleasedWhileAnEarlierOneCallsBack)
{
    SlowReceiver slow;
    const WaiterDesc desc{.name = "slow", .needEvent = 1 << EVENT_ZOOM, .context = &slow, .callback = callBackSlowly};
    Waiter* first = nullptr;
    ASSERT_EQ(createWaiter(&desc, &first), 0);
    Waiter* second = waiterFor(1 << EVENT_ZOOM);
    first->start(first);
    second->start(second);
    notify(EVENT_ZOOM, EVENT_DONE);
    ASSERT_TRUE(slow.calling.wait(5000));

    // The server holds the receiver table and will call the second waiter next. A release that held the second
    // waiter's lock while it waited for the table would never return.
    std::atomic<bool> released = false;
    std::jthread releaser{[&] {
        EXPECT_EQ(second->release(second), 0);
        released = true;
    }};
    sleepMs(20);
    slow.letGo.raise();
    EXPECT_TRUE(waitUntil([&] { return released.load(); }));
    EXPECT_THAT(calls(), ElementsAre(2));
    EXPECT_EQ(first->release(first), 0);
}

TEST_F(Events, WaitersMadeAndReleasedWhileEventsArriveNeverDeadlock)
{
    std::atomic<bool> stop = false;
    std::jthread notifier{[&] {
        for (uint32_t count = 0; !stop; ++count) {
            const uint32_t type = count % EVENT_TYPE_COUNT;
            EXPECT_EQ(notifiers[type]->notify(notifiers[type], count % 2), 0);
            if (count % 8 == 0)
                sleepMs(1);
        }
    }};
    std::vector<std::jthread> owners;
    for (int thread = 0; thread < 4; ++thread) {
        owners.emplace_back([&] {
            for (int round = 0; round < 100; ++round) {
                Waiter* waiter = waiterFor(1 << (round % EVENT_TYPE_COUNT));
                ASSERT_NE(waiter, nullptr);
                waiter->start(waiter);
                waiter->addRef(waiter);
                if (round % 2 == 0)
                    sleepMs(1);
                waiter->stop(waiter);
                waiter->release(waiter);
                waiter->release(waiter);
            }
        });
    }
    owners.clear();
    stop = true;
    notifier.join();
    EXPECT_THAT(calls(), Not(IsEmpty()));
}
