#include "tests/test.h"

#include <kel/adapter.h>
#include <kel/notify.h>

#include <thread>

namespace {

constexpr uint32_t kSlaveChip = 1;
constexpr NotifyKey kKey = NOTIFY_KEY_ADC + 2;

/// What reached the slave's notify handler: the command as tag, and the payload.
const Journal* slaveRequests = nullptr;

int recordAndHandle(AdapterMsgHeader* message)
{
    slaveRequests->append(message->command, bytesAt(message + 1, message->length));
    return KEL_notifyAdapterSlaveProc(message);
}

NotifyAuthor adcReceiver(uint32_t slot, uint8_t chip = kSlaveChip)
{
    return {.Author = NOTIFY_AUTHOR_ADC, .AuthorChip = chip, .AuthorChannel = slot};
}

int publish(uint32_t value, NotifyKey key = kKey)
{
    const NotifyAdcItem item{.value = value};
    return KEL_updateSthByKey(key, &item, sizeof item);
}

/// A two-chip camera. An ADC receiver that the master serves for the slave gets each delivery as one request there,
/// so what the master's service delivers, and to whom, can be read on the slave.
class DeliveryToSlave : public testing::Test {
protected:
    DeliveryToSlave()
    {
        slaveRequests = &requests_;
        board.chip(kSlaveChip).onBoot([] { KEL_adapterSlaveAttachProc(recordAndHandle, ADAPTER_MODULE_NOTIFY); });
    }

    /// The values that the slave was given for a value slot, in order.
    std::vector<uint32_t> valuesFor(uint32_t slot) const
    {
        std::vector<uint32_t> values;
        for (const Journal::Entry& entry : requests_.entries()) {
            if (entry.tag == 3 && u32At(entry.data, 4) == slot)
                values.push_back(u32At(entry.data, 8));
        }
        return values;
    }

    /// Waits until the newest value of a slot is that one.
    bool awaitValue(uint32_t slot, uint32_t value) const
    {
        return waitUntil([&] {
            const std::vector<uint32_t> values = valuesFor(slot);
            return !values.empty() && values.back() == value;
        });
    }

    /// The deliveries that the next pass makes.
    void nextPass() const
    {
        sleepMs(20);
        settle();
    }

    const Board board = Board::twoChipCamera();
    Journal requests_;
};

} // namespace

TEST_F(DeliveryToSlave, SlavesAdcReceiverGetsWhatTheMasterPublishesAndABurstGivesTheNewest)
{
    Signal subscribed;
    board.chip(kSlaveChip).onBoot([subscribed] {
        KEL_adapterSlaveAttachProc(recordAndHandle, ADAPTER_MODULE_NOTIFY);
        // The way up to the master opens once the master has started the delivery on this chip.
        NotifyAuthor author = adcReceiver(3, 0);
        author.forwardToMaster = 1;
        EXPECT_TRUE(waitUntil([&] { return KEL_notifyData(kKey, author) == 0; }));
        subscribed.raise();
    });
    board.boot();
    ASSERT_EQ(KEL_AdaptNotifyThrStart(1), 0);
    ASSERT_TRUE(subscribed.wait(10'000));
    // The master enters it under the key the slave gave, with the slave as the receiver's chip.
    ASSERT_TRUE(waitUntil([&] {
        return board.logged("notifyData msg Info:key : 1538, Author : 4, AuthorChannel : 3,AuthorChip : 1") == 1;
    }));

    const uint64_t published = nowMs();
    ASSERT_EQ(publish(1234), 0);
    ASSERT_TRUE(awaitValue(3, 1234));
    const Journal::Entry first = requests_.entries().back();
    EXPECT_EQ(first.data, Record{136}.u32(0, kSlaveChip).u32(4, 3).u32(8, 1234));
    // The delivery looks for news every 10 ms.
    EXPECT_THAT(first.timeMs - published, Le(11U));

    settle();
    for (uint32_t value = 100; value < 120; ++value)
        ASSERT_EQ(publish(value), 0);
    nextPass();
    EXPECT_THAT(valuesFor(3), ElementsAre(1234, 119));
}

TEST_F(DeliveryToSlave, PublicationsBeforeTheStartGiveOneDeliveryOfTheLast)
{
    board.boot();
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(5)), 0);
    for (uint32_t value = 1; value <= 20; ++value)
        ASSERT_EQ(publish(value), 0);
    nextPass();
    EXPECT_THAT(valuesFor(5), IsEmpty());

    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    ASSERT_TRUE(awaitValue(5, 20));
    nextPass();
    EXPECT_THAT(valuesFor(5), ElementsAre(20));
}

TEST_F(DeliveryToSlave, KeepsOneSubscriberPerReceiverAndCancelsOnlyTheStoredRecord)
{
    board.boot();
    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    NotifyAuthor other = adcReceiver(6);
    other.reserved[0] = 1;
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(6)), 0);
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(6)), 0);
    ASSERT_EQ(KEL_notifySlaveData(kKey, other), 0);
    EXPECT_EQ(board.logged("Get rePeat msg!"), 2);
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(7)), 0);

    ASSERT_EQ(publish(1), 0);
    ASSERT_TRUE(awaitValue(6, 1));
    nextPass();
    // The most recent subscription is served first.
    std::vector<uint32_t> slots;
    for (const Journal::Entry& entry : requests_.entries())
        slots.push_back(u32At(entry.data, 4));
    EXPECT_THAT(slots, ElementsAre(7, 6));

    // A record that differs from the stored one in any byte cancels nothing.
    NotifyAuthor forwarded = adcReceiver(6);
    forwarded.forwardToMaster = 1;
    EXPECT_EQ(KEL_cancelNotifyData(kKey, forwarded), 0);
    EXPECT_EQ(KEL_cancelNotifyData(kKey, other), 0);
    EXPECT_EQ(KEL_cancelNotifyData(kKey, adcReceiver(7)), 0);
    ASSERT_EQ(publish(2), 0);
    ASSERT_TRUE(awaitValue(6, 2));
    nextPass();
    EXPECT_THAT(valuesFor(7), ElementsAre(1));

    EXPECT_EQ(KEL_cancelNotifyData(kKey + 1, adcReceiver(6)), -1);
    EXPECT_EQ(board.logged("can't find Key!"), 1);
}

TEST_F(DeliveryToSlave, AKeyKeepsTheSizeOfItsFirstPublication)
{
    board.boot();
    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(4)), 0);
    ASSERT_EQ(publish(9), 0);
    const uint64_t longer[8]{10};
    EXPECT_EQ(KEL_updateSthByKey(kKey, longer, sizeof longer), -1);
    EXPECT_EQ(board.logged("itemSize not match!"), 1);
    EXPECT_EQ(KEL_updateSthByKey(kKey, nullptr, 32), -1);
    EXPECT_EQ(KEL_updateSthByKey(kKey, longer, 0), -1);
    EXPECT_EQ(board.logged("Data Not Update"), 3);

    ASSERT_TRUE(awaitValue(4, 9));
    nextPass();
    EXPECT_THAT(valuesFor(4), ElementsAre(9));
}

TEST_F(DeliveryToSlave, AFullTableDropsNewKeysQuietly)
{
    board.boot();
    for (NotifyKey key = 0; key < 128; ++key)
        ASSERT_EQ(KEL_notifySlaveData(NOTIFY_KEY_ZOOM + key, adcReceiver(0)), 0);
    EXPECT_EQ(publish(1), 0);
    EXPECT_EQ(KEL_notifySlaveData(kKey, adcReceiver(1)), 0);
    EXPECT_EQ(KEL_cancelNotifyData(kKey, adcReceiver(1)), 0);
    EXPECT_EQ(board.logged("notify new Key create"), 128);
}

TEST_F(DeliveryToSlave, SubscribingCancellingAndPublishingAtOnceGoOn)
{
    board.boot();
    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    ASSERT_EQ(KEL_notifySlaveData(kKey, adcReceiver(9)), 0);

    std::vector<std::jthread> threads;
    for (uint32_t thread = 0; thread < 4; ++thread) {
        threads.emplace_back([thread] {
            for (uint32_t round = 0; round < 200; ++round) {
                EXPECT_EQ(publish(round), 0);
                if (round % 4 == 0)
                    sleepMs(1);
            }
        });
        threads.emplace_back([thread] {
            for (uint32_t round = 0; round < 200; ++round) {
                const NotifyAuthor author = adcReceiver(thread);
                EXPECT_EQ(KEL_notifySlaveData(kKey, author), 0);
                if (round % 4 == 0)
                    sleepMs(1);
                EXPECT_EQ(KEL_cancelNotifyData(kKey, author), 0);
            }
        });
    }
    threads.clear();

    ASSERT_EQ(publish(777), 0);
    EXPECT_TRUE(awaitValue(9, 777));
    nextPass();
    requests_.clear();
    ASSERT_EQ(publish(778), 0);
    ASSERT_TRUE(awaitValue(9, 778));
    nextPass();
    // Every subscription of the threads was cancelled again.
    EXPECT_EQ(requests_.entries().size(), 1U);
}

TEST_F(DeliveryToSlave, TheSlaveRefusesARequestThatIsShortOrUnknown)
{
    board.boot();
    struct {
        AdapterMsgHeader header;
        uint32_t payload[34];
    } message{};
    const auto send = [&](uint32_t command, uint32_t length, std::initializer_list<uint32_t> words) {
        message.header = {.nChipId = kSlaveChip,
                          .timeout = -1,
                          .needReply = 1,
                          .module = ADAPTER_MODULE_NOTIFY,
                          .command = command,
                          .length = length};
        std::ranges::copy(words, message.payload);
        return KEL_adapterMasterProc(&message.header);
    };

    EXPECT_EQ(send(1, 8, {kSlaveChip, kKey}), -1);
    EXPECT_EQ(send(3, 8, {kSlaveChip, 2}), -1);
    EXPECT_EQ(send(3, 12, {kSlaveChip, 10, 5}), -1);
    EXPECT_EQ(send(4, 136, {kSlaveChip}), -1);
    EXPECT_EQ(board.chip(kSlaveChip).logged("xcc cmd:4 err"), 1);
    EXPECT_EQ(send(3, 12, {kSlaveChip, 2, 5}), 0);
    EXPECT_EQ(send(1, 40, {kSlaveChip, kKey | kSlaveChip << 16, 0x400}), 0);
    EXPECT_EQ(board.chip(kSlaveChip).logged("notifyData msg Info:key : 67074, Author : 4"), 1);
}
