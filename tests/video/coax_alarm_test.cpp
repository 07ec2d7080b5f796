// The coax alarm transport: the frames that the IP camera's first output writes to the coax link, and its answers to
// the recorder's queries from the far end.
#include "sim/video/outputs.h"
#include "tests/video/output_board.h"

#include <bnd.h>

using namespace output_test;

namespace {

const Bytes kCapabilityQuery = hex("d6 ff 97 00 08 00 00 74");

/// The board's IP camera, its output carrying the coax alarms.
struct CoaxBoard {
    Board board =
        productBoard({.name = "DEMO-DOOR-MODES-D", .category = PRODUCT_DOOR_STATION, .modes = 2, .coaxAlarm = 1});
    const CoaxLink& link = board.part<CoaxLink>().fit();
    BinderPeer daemon{board, kVideoDaemonBinder};
    VideoOutput* output = nullptr;

    CoaxBoard()
    {
        board.boot();
        output = create();
    }

    /// The frames written so far, once `count` have been.
    std::vector<Bytes> written(size_t count) const
    {
        waitUntil([&] { return link.written().size() >= count; }, 1000);
        std::vector<Bytes> frames;
        for (const Journal::Entry& entry : link.written())
            frames.push_back(entry.data);
        return frames;
    }
};

Bytes withSum(Bytes frame)
{
    uint8_t sum = 0;
    for (const uint8_t byte : frame)
        sum = uint8_t(sum + byte);
    frame.push_back(sum);
    return frame;
}

TriloAlarmCapRecord capability(int32_t valid, uint8_t type0, uint8_t type1)
{
    TriloAlarmCapRecord record{};
    record.valid = valid;
    record.type0 = type0;
    record.type1 = type1;
    return record;
}

TriloAlarmRecord alarm(int16_t type, uint32_t value)
{
    TriloAlarmRecord record{};
    record.type = type;
    record.value = value;
    return record;
}

} // namespace

TEST(CoaxAlarm, WritesTheFramesOfTheRecordsThatAreSet)
{
    CoaxBoard coax;
    VideoOutput* output = coax.output;
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output->transAlarm, nullptr);

    const TriloAlarmCapRecord unset = capability(-1, 1, 1);
    EXPECT_EQ(output->transAlarmCap(output, &unset), 0);
    const TriloAlarmCapRecord both = capability(0, 1, 1);
    EXPECT_EQ(output->transAlarmCap(output, &both), 0);
    const TriloAlarmRecord raised = alarm(1, 5);
    EXPECT_EQ(output->transAlarm(output, &raised), 0);
    const TriloAlarmRecord cleared = alarm(0, 0x100);
    EXPECT_EQ(output->transAlarm(output, &cleared), 0);
    const TriloAlarmRecord strange = alarm(4, 9);
    EXPECT_EQ(output->transAlarm(output, &strange), 0);
    EXPECT_EQ(coax.board.logged("Invalid alarm type 4\n"), 1);
    // The type is signed: -1 is printed as the 32-bit word it widens to.
    const TriloAlarmRecord negative = alarm(-1, 9);
    EXPECT_EQ(output->transAlarm(output, &negative), 0);
    EXPECT_EQ(coax.board.logged("Invalid alarm type 4294967295\n"), 1);
    EXPECT_EQ(output->transAlarm(output, nullptr), -1);

    EXPECT_THAT(coax.written(5),
                ElementsAre(withSum(hex("d6 ff 97 01 08 18 00")), withSum(hex("d6 ff 98 01 0a 00 0d 01 05")),
                            withSum(hex("d6 ff 98 01 0a 00 0c 01 00")), withSum(hex("d6 ff 98 01 0a 00 00 00 00")),
                            withSum(hex("d6 ff 98 01 0a 00 00 00 00"))));
    EXPECT_THAT(coax.link.written(), Each(testing::Field(&Journal::Entry::tag, 1000U)));

    coax.link.node().refuse(CoaxLink::kWrite);
    EXPECT_EQ(output->transAlarmCap(output, &both), -1);
    EXPECT_EQ(coax.board.logged("Trilo Write failed, ret -1 \n"), 1);
}

TEST(CoaxAlarm, AnswersAQuerySplitOverReadsOrAfterStrayBytesAndConsumesOneWithoutARecord)
{
    CoaxBoard coax;
    VideoOutput* output = coax.output;
    ASSERT_NE(output, nullptr);
    const CoaxLink& link = coax.link;

    // Nothing is stored yet: both queries are consumed without an answer.
    link.send(hex("d6 ff 98 00 08 01 02 03"));
    link.send(kCapabilityQuery);
    settle();
    EXPECT_THAT(coax.written(0), IsEmpty());

    const TriloAlarmCapRecord type1 = capability(-1, 0, 1);
    ASSERT_EQ(output->transAlarmCap(output, &type1), 0);
    TriloAlarmCapRecord stored = type1;
    stored.valid = 0;
    // Stored while not set: a query is not answered either.
    link.send(kCapabilityQuery);
    settle();
    EXPECT_THAT(coax.written(0), IsEmpty());

    ASSERT_EQ(output->transAlarmCap(output, &stored), 0);
    link.send(hex("d6 ff 97"));
    link.send(hex("00 08 00 00 74"));
    link.send(hex("11 22 d6 ff 97 00 08 00"));
    link.send(hex("00 74"));
    const Bytes answer = withSum(hex("d6 ff 97 01 08 10 00"));
    EXPECT_THAT(coax.written(3), ElementsAre(answer, answer, answer));

    const TriloAlarmRecord raised = alarm(0, 1);
    ASSERT_EQ(output->transAlarm(output, &raised), 0);
    link.send(hex("d6 ff 98 00 08 ff ff ff"));
    EXPECT_THAT(coax.written(6), ElementsAre(answer, answer, answer, withSum(hex("d6 ff 98 01 0a 00 0c 01 01")),
                                             withSum(hex("d6 ff 98 01 0a 00 0c 01 01"))));
}

TEST(CoaxAlarm, AFailingReadIsTriedAgainAfterAPause)
{
    CoaxBoard coax;
    ASSERT_NE(coax.output, nullptr);
    coax.link.failEveryRead();
    settle();
    const int before = coax.link.reads();
    sleepMs(1000);
    EXPECT_THAT(coax.link.reads() - before, AllOf(Ge(9), Le(11)));
}

TEST(CoaxAlarm, OnlyTheFirstOutputGetsTheAlarmSlots)
{
    CoaxBoard coax;
    VideoOutput* first = coax.output;
    ASSERT_NE(first, nullptr);
    VideoOutput* second = create(1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->transAlarmCap, nullptr);
    EXPECT_EQ(second->transAlarm, nullptr);
    EXPECT_EQ(second->transAlarmCap, nullptr);
    const TriloAlarmCapRecord type0 = capability(0, 1, 0);
    ASSERT_EQ(first->transAlarmCap(first, &type0), 0);

    ASSERT_EQ(first->release(first), 0);
    ASSERT_EQ(second->release(second), 0);
    VideoOutput* again = create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->transAlarm, nullptr);
    // The transport outlives the outputs, and still answers from what the first one stored.
    coax.link.send(kCapabilityQuery);
    const Bytes answer = withSum(hex("d6 ff 97 01 08 08 00"));
    EXPECT_THAT(coax.written(2), ElementsAre(answer, answer));
}

TEST(CoaxAlarm, WithoutTheNodeTheOutputIsNotMade)
{
    const Board board = productBoard({.coaxAlarm = 1});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    EXPECT_EQ(create(), nullptr);
    // The factory's failure, under the factory's name.
    EXPECT_THAT(board.log(),
                Contains(AllOf(HasSubstr("ERROR  (createVideoOutput_IPC|"), HasSubstr("): Fail to createTrilo !\n"))));
    BND_Handle handle = nullptr;
    EXPECT_EQ(BND_open("videoOutBnd", &handle), BND_EFAIL);
}
