// The motor PTZ's track thread: after a focus-zoom position frame it stores where the head stands once the lens has
// stopped, and gives up when the lens starts too late or never stops.
#include "tests/motion/ptz_test.h"

#include <bit>

namespace {

/// The controller's focus-zoom position frame: the lens to 0.5 (0x2000 / 16384) at zoom speed 1.
int sendFocusZoomPosition(PtzHandle handle)
{
    Bytes frame = Record{20}.u8(0, 0xA6).u8(1, 0x01).u8(3, 0x80).u8(4, 0x11).u8(13, 0x20).u8(14, 0x00).u8(19, 1);
    PtzData data{frame.data(), uint32_t(frame.size())};
    return KEL_ptzWrite(handle, &data);
}

MotorLensState zoomLens(uint32_t flags = 0)
{
    return {.zoomPosition = 0.5F, .flags = flags, .dzoomPosition = 100, .zoomMaxStep = 3000, .afMaxStep = 2000};
}

struct TrackFixture {
    TrackFixture()
    {
        lens.setMoveTime(300);
        board.boot();
        handle = createPtz();
        head.place({4000, 3000});
    }

    /// The track preset's record in the preset file.
    Bytes trackRecord() const
    {
        const std::string file = board.readFile(kPresetFile);
        return slice(Bytes(file.begin(), file.end()), 4 + 16 * 26, 16);
    }

    Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    const MotorLens& lens = board.part<MotorLens>();
    PtzHandle handle = nullptr;
};

} // namespace

TEST(MotorPtzTrack, StoresTheTrackPresetOnceTheLensStops)
{
    TrackFixture fixture;
    const Stopwatch watch;
    ASSERT_EQ(sendFocusZoomPosition(fixture.handle), 0);
    Bytes reply;
    while (reply.empty() && watch.elapsedMs() < 2000) {
        sleepMs(10);
        reply = readReply(fixture.handle);
    }
    EXPECT_EQ(reply, hex("3f 01 0a 0c 01 90 00 64 41 1b 01 a8"));
    EXPECT_GE(watch.elapsedMs(), 300U) << "the lens moves for 300 ms";
    EXPECT_LE(watch.elapsedMs(), 330U);
    EXPECT_EQ(fixture.trackRecord(), presetRecord(4000, 3000));
}

TEST(MotorPtzTrack, GivesUpOnALensThatStartsOnlyAtTheLastLook)
{
    TrackFixture fixture;
    fixture.lens.setMoveTime(0);
    ASSERT_EQ(sendFocusZoomPosition(fixture.handle), 0);
    // The thread looks at once and then 19 times 5 ms apart: the motors run from just before the last look.
    sleepMs(92);
    fixture.lens.set(zoomLens(kLensMotorsRun));
    sleepMs(1000);
    EXPECT_EQ(fixture.board.logged("WARN  (PTZ_trackPresetThead|"), 1);
    EXPECT_EQ(fixture.board.logged("Time out"), 1);
    EXPECT_EQ(readReply(fixture.handle), Bytes{}) << "nothing stored";
    EXPECT_EQ(fixture.trackRecord(), Bytes(16));

    // Starting one look earlier is in time.
    fixture.lens.set(zoomLens());
    ASSERT_EQ(sendFocusZoomPosition(fixture.handle), 0);
    sleepMs(87);
    fixture.lens.set(zoomLens(kLensMotorsRun));
    sleepMs(20);
    fixture.lens.set(zoomLens());
    sleepMs(100);
    EXPECT_EQ(fixture.board.logged("Time out"), 1);
    EXPECT_EQ(fixture.trackRecord(), presetRecord(4000, 3000));
}

TEST(MotorPtzTrack, GivesUpOnALensThatNeverStopsAndStillDeletesWithinARound)
{
    TrackFixture fixture;
    fixture.lens.set(zoomLens(kLensMotorsRun));
    ASSERT_EQ(sendFocusZoomPosition(fixture.handle), 0);
    sleepMs(99'000);
    EXPECT_EQ(fixture.board.logged("Time out"), 0);
    sleepMs(2'000);
    EXPECT_EQ(fixture.board.logged("Time out"), 1) << "10000 looks 10 ms apart";
    EXPECT_EQ(fixture.trackRecord(), Bytes(16));

    ASSERT_EQ(sendFocusZoomPosition(fixture.handle), 0);
    sleepMs(5'000);
    const Stopwatch watch;
    ASSERT_EQ(KEL_ptzDelete(fixture.handle), 0);
    EXPECT_LT(watch.elapsedMs(), 1000U);
    EXPECT_EQ(fixture.board.logged("Time out"), 1);
}

TEST(MotorPtzTrack, KeepsTheLastFlagsThroughFailedLensReads)
{
    TrackFixture fixture;
    fixture.lens.reply(MotorLens::Replies::Refuse);
    const int before = fixture.board.logged("ERROR  (PTZ_trackPresetThead|");
    sendFocusZoomPosition(fixture.handle);
    sleepMs(300);
    // One look, 19 more 5 ms apart, and one for the end: every failure is the thread's own, and the flags stay 0.
    EXPECT_EQ(fixture.board.logged("ERROR  (PTZ_trackPresetThead|") - before, 21);
    EXPECT_EQ(fixture.board.logged("ERROR  (operator()|"), 0);
    EXPECT_EQ(fixture.board.logged("Time out"), 0);
}
