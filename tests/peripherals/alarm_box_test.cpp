/*
 * Runs the ExtendAlarm object against a simulated bus and checks results, log lines and the
 * requests that arrive at the node. AlarmBox fills the bus, and its boot starts the board and
 * creates the object; open then has to come before the other calls can reach the driver. Objects
 * share one device handle, which stays open until the last close. The shut-down step fails as long
 * as that handle is in use.
 */
#include "tests/test.h"

#include "sim/peripherals/face_board.h"

#include <kel/alarm_box.h>

namespace {

constexpr uint32_t kRead = 0xc0045300;
constexpr uint32_t kModules = 0xc0045302;

/// An alarm box whose bus has the node, and an ExtendAlarm made on it.
struct AlarmBox {
    // Puts different content on different channels, so an answer from the wrong one shows: modules
    // on 1, an index pair on 2 and ten data words on 3. Tests may still change the bus before the
    // board starts.
    AlarmBox()
    {
        board.node(kMultipleAlarmNode);
        bus.setCount(4).setModules(1, 7, hex("a1 a2 a3")).setIndex(2, 0x30, 0x1105, 0x2206);
        bus.setData(3, 0x12, words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }

    // Kept apart from the constructor so that a test can make the node refuse or fail beforehand,
    // or run its own process instead. The assertion also needs a function that returns void.
    void boot()
    {
        board.boot();
        const uint32_t desc = 0;
        ASSERT_EQ(createExtendAlarm(&desc, &alarm), 0);
    }

    // Has to stand before bus, whose initialiser takes its part from this board.
    Board board = Board::ipCamera();
    MultipleAlarm& bus = board.part<MultipleAlarm>();
    ExtendAlarm* alarm = nullptr;
};

} // namespace

TEST(AlarmBox, ReadsModulesIndexesAndDataOfTheChannelsThatTheCountAllows)
{
    AlarmBox box;
    box.boot();
    ExtendAlarm* alarm = box.alarm;
    ASSERT_EQ(alarm->open(alarm, 0), 0);

    // Before the count no channel is too high; the driver refuses one that it does not have.
    uint8_t data[32]{};
    uint32_t type = 0;
    // The driver's own refusal is the error here: the log has the failed request and no overflow
    // line.
    EXPECT_EQ(alarm->getActiveModules(alarm, 0xfffffffe, data, &type), -1);
    EXPECT_EQ(box.board.logged("Ch is overflow"), 0);
    EXPECT_EQ(box.board.logged("KEM_MULTIPLE_ALARM_GET_ACTIVE_MODULES failed"), 1);

    uint32_t count = 0;
    // From here on the object knows the number of channels, so channel 4 is refused as the first
    // one beyond 0 to 3.
    ASSERT_EQ(alarm->getCount(alarm, &count), 0);
    EXPECT_EQ(count, 4U);
    ASSERT_EQ(alarm->getActiveModules(alarm, 1, data, &type), 0);
    EXPECT_EQ(type, 7U);
    // The three module bytes are followed by zeros up to the 32 bytes of the answer.
    EXPECT_EQ(Bytes(data, data + 32), Record{32}.put(0, hex("a1 a2 a3")));
    uint8_t high = 0;
    uint8_t low = 0;
    const ExtendAlarmAddr index{2, 0x30};
    ASSERT_EQ(alarm->getModuleIndex(alarm, &index, &high, &low), 0);
    // Of each 16-bit word the low byte is kept: 0x2206 gives the high value 0x06 and 0x1105 the
    // low value 0x05.
    EXPECT_EQ(high, 0x06);
    EXPECT_EQ(low, 0x05);

    // Clears the record of calls, so that the empty list below proves that a channel too high is
    // stopped before the driver.
    box.bus.node().forgetCalls();
    EXPECT_EQ(alarm->getActiveModules(alarm, 4, data, &type), -1);
    EXPECT_EQ(box.board.logged("Ch is overflow! Max:4\n"), 1);
    const ExtendAlarmAddr tooHigh{4, 0x12};
    uint32_t buffer[8]{};
    EXPECT_EQ(alarm->read(alarm, &tooHigh, buffer, 8, 0), -1);
    EXPECT_THAT(box.bus.node().calls(), IsEmpty());

    // The read asks for its channel and sub-address, and copies at most 8 words.
    struct Case {
        int32_t count;
        int expected;
    };
    // 20 is cut to 8, 3 is taken as it is, and zero or a negative count copies nothing.
    for (const Case& test : {Case{20, 8}, Case{3, 3}, Case{0, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(test.count);
        // Two words more than a read can copy, filled with a marker, so a write past the allowed
        // count is seen.
        uint32_t words[10] = {0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee,
                              0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee};
        // The sub-address is cut to its low byte: 0x4412 goes to the bus as 0x12, as the recorded
        // request below shows.
        const ExtendAlarmAddr where{3, 0x4412};
        ASSERT_EQ(alarm->read(alarm, &where, words, test.count, 0), test.expected);
        for (int at = 0; at < 10; ++at)
            EXPECT_EQ(words[at], at < test.expected ? uint32_t(at + 1) : 0xeeeeeeeeU) << at;
    }
    EXPECT_EQ(box.bus.node().calls(kRead).back(), hex("03 00 00 00 12 00 00 00"));
    EXPECT_EQ(alarm->write(alarm, &tooHigh, buffer), -1);
    EXPECT_EQ(alarm->checkUpdate(alarm, &count), -1);
    EXPECT_EQ(alarm->close(alarm, 0), 0);
}

TEST(AlarmBox, ReadsOnceWithoutATimeOutUntilItWorksWithANegativeOneAndUntilTheTimeOutWithAPositiveOne)
{
    // Failed reads are repeated after 100 ms. With 250 and steady failure, reads at 0, 100 and 200
    // fail, and the wait ends at 300, past the deadline: three log lines and 300 ms. With 200 and
    // two failures, the third read starts exactly at the deadline and works. The largest time-out
    // must not wrap to a deadline in the past.
    struct Case {
        int32_t timeoutMs;
        int failures;
        int expected;
        uint64_t waitedMs;
        int failureLines;
    };
    // With a positive time-out a read may start at the deadline, and none after it, even if it would work.
    const Case cases[] = {
        {0, 1, -1, 0, 1},        {0, 0, 8, 0, 0},      {-1, 5, 8, 500, 5},  {250, 2, 8, 200, 2},
        {250, 1000, -1, 300, 3}, {250, 3, -1, 300, 3}, {200, 2, 8, 200, 2}, {0x7fffffff, 1, 8, 100, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.timeoutMs);
        AlarmBox box;
        // Set before the process starts, so the first read already meets the failures.
        box.bus.failReads(test.failures);
        box.board.run([&] {
            const uint32_t desc = 0;
            ExtendAlarm* alarm = nullptr;
            ASSERT_EQ(createExtendAlarm(&desc, &alarm), 0);
            ASSERT_EQ(alarm->open(alarm, 0), 0);
            const ExtendAlarmAddr where{3, 0x12};
            uint32_t words[8]{};
            const uint64_t start = nowMs();
            EXPECT_EQ(alarm->read(alarm, &where, words, 8, test.timeoutMs), test.expected);
            EXPECT_THAT(nowMs() - start, AboutMs(test.waitedMs));
            EXPECT_EQ(alarm->close(alarm, 0), 0);
        });
        EXPECT_EQ(box.board.logged("ExtendAlarmRead fail\r\n"), test.failureLines);
    }
}

TEST(AlarmBox, SharesOneNodeUntilTheLastCloseAndTheShutDownStepWaitsForIt)
{
    AlarmBox box;
    box.boot();
    const uint32_t desc = 0;
    ExtendAlarm* second = nullptr;
    ASSERT_EQ(createExtendAlarm(&desc, &second), 0);
    const int before = openDescriptorCount();

    ASSERT_EQ(box.alarm->open(box.alarm, 0), 0);
    ASSERT_EQ(second->open(second, 0), 0);
    // Two opens cost one descriptor, and the first close below does not give it back, because the
    // second object still uses it.
    EXPECT_EQ(openDescriptorCount(), before + 1);
    EXPECT_EQ(KEL_MulAlmDeviceDeinit(), -1);
    EXPECT_EQ(box.board.logged("The MulAlmDevice is working!\n"), 1);
    EXPECT_EQ(box.alarm->close(box.alarm, 0), 0);
    EXPECT_EQ(openDescriptorCount(), before + 1);
    EXPECT_EQ(second->close(second, 0), 0);
    EXPECT_EQ(openDescriptorCount(), before);
    // One close more than there were opens finds no device and reports it.
    EXPECT_EQ(second->close(second, 0), -1);
    EXPECT_EQ(box.board.logged("The MulAlmDevice interface has been delete!\n"), 1);
    EXPECT_EQ(box.board.logged("ExAlarmDestory error!\n"), 1);

    // The count leaves only with the releases; the object stays for whoever still holds it.
    EXPECT_EQ(second->addRef(second), 0);
    EXPECT_EQ(second->release(second), 0);
    EXPECT_EQ(second->release(second), 0);
    EXPECT_EQ(second->release(second), -1);
    EXPECT_EQ(box.board.logged("The ExtendAlarm is not refer!\n"), 1);
    EXPECT_EQ(box.board.logged("ExtendAlarm release success !\n"), 2);

    EXPECT_EQ(KEL_MulAlmDeviceDeinit(), 0);
}

TEST(AlarmBox, AnUnopenedObjectAndARefusingNodeFail)
{
    AlarmBox box;
    // Refuses just the request for modules, so that opening still works and the failure belongs to
    // that call.
    box.bus.node().refuse(kModules);
    box.boot();
    ExtendAlarm* alarm = box.alarm;

    // Never opened, so the object has no handle.
    uint32_t count = 0;
    uint32_t words[8]{};
    const ExtendAlarmAddr where{3, 0x12};
    EXPECT_EQ(alarm->getCount(alarm, &count), -1);
    EXPECT_EQ(alarm->read(alarm, &where, words, 8, 0), -1);
    EXPECT_EQ(box.board.logged("MulAlmDev must be created first\n"), 1);

    ASSERT_EQ(alarm->open(alarm, 0), 0);
    uint8_t data[32]{};
    uint32_t type = 0;
    EXPECT_EQ(alarm->getActiveModules(alarm, 1, data, &type), -1);
    EXPECT_EQ(box.board.logged("ExAlarmActiveModules failed!\r\n"), 1);
    EXPECT_EQ(alarm->getActiveModules(alarm, 1, nullptr, &type), -1);
    EXPECT_EQ(alarm->getCount(nullptr, &count), -1);
    EXPECT_EQ(box.board.logged("Parameter thiz or thiz->priv is NULL!\n"), 1);
    // The refused calls have not cost the object its handle, so it closes normally.
    EXPECT_EQ(alarm->close(alarm, 0), 0);

    // Removed after the close, because an open handle would have been shared and the node not
    // opened again.
    box.board.remove(kMultipleAlarmNode);
    EXPECT_EQ(alarm->open(alarm, 0), -1);
    EXPECT_EQ(box.board.logged("[libkel] Can't open kemMultipleAlarm\n"), 1);
    EXPECT_EQ(box.board.logged("ExAlarmCreate error\n"), 1);
}

TEST(AlarmBox, AHandleLeftOpenFailsTheShutDownStepUnderItsOwnName)
{
    AlarmBox box;
    // The process ends with the handle open. It still finishes normally, so the failed shut-down
    // step shows in the log alone.
    EXPECT_EQ(box.board.run([] {
        const uint32_t desc = 0;
        ExtendAlarm* alarm = nullptr;
        ASSERT_EQ(createExtendAlarm(&desc, &alarm), 0);
        ASSERT_EQ(alarm->open(alarm, 0), 0);
    }),
              Ending::Finished);
    EXPECT_EQ(box.board.logged("KEL_extendAlarmDeviceDeinit execute Error and return OSA_EFAIL\n"), 1);
}

TEST(AlarmBox, OpeningAndClosingInALoopLeavesNothingBehind)
{
    AlarmBox box;
    box.boot();
    const int descriptors = openDescriptorCount();
    // Both baselines are taken after the object exists, so they measure the rounds and not its
    // creation.
    const size_t heap = heapInUse();
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(box.alarm->open(box.alarm, 0), 0);
        uint32_t count = 0;
        ASSERT_EQ(box.alarm->getCount(box.alarm, &count), 0);
        ASSERT_EQ(box.alarm->close(box.alarm, 0), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // Allows 1024 bytes for the heap's own variation. A loss of 11 bytes a round would already
    // exceed that after 100 rounds.
    EXPECT_LE(heapInUse(), heap + 1024);
}
