// The motor dome's head and motor process, as the PTZ tests lean on them: the head reaches its targets over the
// board's time, and the motor process answers the lens status from a state that its messages change.
#include "sim/motion/ptz_boards.h"
#include "tests/test.h"

#include <kel/video_input.h>

#include <bit>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

/// A request on the head with a record of these words, and the record as it came back.
std::pair<int, Bytes> request(uint32_t number, std::initializer_list<uint32_t> values = {})
{
    Record record{kPtzRecordSize};
    size_t at = 0;
    for (const uint32_t value : values)
        record.u32(4 * at++, value);
    const int fd = open(kMotorPtzNode, O_RDWR);
    const int result = ioctl(fd, number, record.data());
    close(fd);
    return {result, record};
}

PtzSteps status(uint32_t* motion = nullptr)
{
    const auto [result, record] = request(kPtzGetStatus);
    EXPECT_EQ(result, 0);
    if (motion)
        *motion = u32At(record, 16);
    return {u32At(record, 0), u32At(record, 4)};
}

} // namespace

TEST(MotorDomeBoard, HeadReachesItsTargetOverTheBoardsTime)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    board.boot();

    EXPECT_EQ(request(kPtzGetConfig).second, PtzHeadConfig{}.bytes());
    // 1000 pan steps at speed 100 take a second; 500 tilt steps at speed 50 too.
    ASSERT_EQ(request(kPtzMoveAbsolute, {1000, 2500, 100, 50, 1, 0}).first, 0);
    sleepMs(500);
    uint32_t motion = 0;
    EXPECT_EQ(status(&motion), (PtzSteps{500, 2250}));
    EXPECT_EQ(motion, 1U);
    sleepMs(600);
    EXPECT_EQ(status(&motion), (PtzSteps{1000, 2500}));
    EXPECT_EQ(motion, 0U);

    // Left from 1000 at speed 50 wraps below step 0 after two seconds; tilt up stops at its limit.
    ASSERT_EQ(request(kPtzMoveContinuous, {2, 1, 50, 255}).first, 0);
    sleepMs(4000);
    EXPECT_EQ(status(&motion), (PtzSteps{35000, 11000}));
    EXPECT_EQ(motion, 1U) << "the pan axis turns on";
    ASSERT_EQ(request(kPtzMoveContinuous).first, 0);
    EXPECT_FALSE(head.moving());

    head.reportMotion(0x100);
    status(&motion);
    EXPECT_EQ(motion, 0x100U);
    head.reportMotion(std::nullopt);
    head.refuse(kPtzGetStatus, EBUSY);
    EXPECT_EQ(request(kPtzGetStatus).first, -1);
    head.allow(kPtzGetStatus);
    EXPECT_EQ(request(kPtzGetStatus).first, 0);
    EXPECT_EQ(board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).at(0),
              join({words({1000, 2500, 100, 50, 1, 0}), Bytes(kPtzRecordSize - 24)}));
}

TEST(MotorDomeBoard, SelfTestLastsItsTimeOrUntilEnded)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    head.setSelfTestLength(5000);
    board.boot();
    head.place({7000, 3000});

    ASSERT_EQ(request(kPtzSelfTest).first, 0);
    sleepMs(4900);
    EXPECT_TRUE(head.moving());
    sleepMs(200);
    EXPECT_FALSE(head.moving());
    EXPECT_EQ(head.position(), (PtzSteps{0, 2000})) << "at home";

    head.setSelfTestLength(MotorPtzHead::kEndless);
    ASSERT_EQ(request(kPtzSelfTest).first, 0);
    sleepMs(600'000);
    EXPECT_TRUE(head.moving());
    head.endSelfTest();
    EXPECT_FALSE(head.moving());
    EXPECT_EQ(head.selfTests(), 2U);
}

TEST(MotorDomeBoard, MotorProcessAnswersALensStateThatChanges)
{
    const Board board = motorDome();
    const MotorLens& lens = board.part<MotorLens>();
    lens.setMoveTime(2000);
    board.boot();
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    ASSERT_EQ(createVideoInput(&desc, &input), 0);
    EXPECT_EQ(board.exists(PtzGeometryFiles::kConfigFile), true);
    EXPECT_EQ(board.readFile(PtzGeometryFiles::kConfigFile).size(), 128U);

    const auto ask = [input] {
        VideoInDZoomStatus status{};
        EXPECT_EQ(VIDEOINPUT_getDZoom(input, &status), 0);
        return Bytes(status.bytes, status.bytes + sizeof status.bytes);
    };
    Bytes status = ask();
    EXPECT_EQ(u32At(status, 16), 100U);
    EXPECT_EQ(u16At(status, 40), 3000U);
    EXPECT_EQ(u16At(status, 42), 2000U);

    const float half = 0.5F;
    const float keep = -1.0F;
    uint32_t fields[5]{std::bit_cast<uint32_t>(keep), std::bit_cast<uint32_t>(half), 0, 0, 0};
    ASSERT_EQ(VIDEOINPUT_setDZoom(input, fields, 255), 0);
    settle();
    EXPECT_EQ(u32At(ask(), 8), kLensMotorsRun) << "the lens moves";
    sleepMs(2000);
    status = ask();
    EXPECT_EQ(u32At(status, 8), 0U);
    EXPECT_EQ(std::bit_cast<float>(u32At(status, 4)), 0.5F);
    EXPECT_EQ(lens.sent(255).at(0),
              join({words({std::bit_cast<uint32_t>(keep), std::bit_cast<uint32_t>(half)}), Bytes(76 - 8)}));

    lens.reply(MotorLens::Replies::Refuse);
    VideoInDZoomStatus refused{};
    EXPECT_EQ(VIDEOINPUT_getDZoom(input, &refused), -1);
    lens.reply(MotorLens::Replies::Silent);
    const Stopwatch wait;
    EXPECT_EQ(VIDEOINPUT_getDZoom(input, &refused), -1);
    EXPECT_GE(wait.elapsedMs(), 10'000U);
    lens.reply(MotorLens::Replies::Answer);
    ask();
}
