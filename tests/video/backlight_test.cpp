// Backlight, wide dynamic range and the dynamic range of domes: the ISP's backlight message for each mode the caller
// chooses and each kind of sensor.
#include "tests/video/image_test.h"
#include "tests/video/traffic_board.h"

using namespace image;

namespace {

/// A backlight record whose fields each have a value of their own.
Record backlightRecord(uint8_t mode, uint8_t mode2 = 0)
{
    Record record{128};
    record.u8(0, mode).u8(1, 1).u8(3, 1).put(4, rect(10, 20, 30, 40)).u8(20, 7).u8(21, 9).u8(23, 0x23);
    record.u32(24, 0x24242424).u32(28, 0x28282828).u8(32, 0x32).u8(33, 0x33).u8(36, mode2).u8(37, 5);
    return record;
}

Record backlight(uint32_t mode, uint32_t level = 0, uint32_t type = 5)
{
    return isp(type).u32(8, mode).u32(12, level);
}

int setBacklight(VideoInput* input, const Record& record)
{
    return input->setBacklight(input, as<VideoInBacklight>(record));
}

} // namespace

TEST(Backlight, SendsTheIspModeThatTheCallersModeAndTheSensorsKindGive)
{
    struct Case {
        const char* name;
        Record record;
        uint8_t kind;
        uint8_t sets;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {"off", backlightRecord(0), 1, 0, {backlight(0)}},
        {"compensation in a region", backlightRecord(1), 1, 0, {backlight(1, 1).put(16, rect(10, 20, 30, 40))}},
        {"compensation everywhere", backlightRecord(1).u8(1, 0), 1, 0, {backlight(1)}},
        {"wide dynamic range", backlightRecord(2), 3, 0, {backlight(2, 7)}},
        {"wide dynamic range of kind 2", backlightRecord(2), 2, 0, {backlight(4, 7)}},
        {"no wide dynamic range on an unknown kind", backlightRecord(2), 5, 0, {backlight(0)}},
        {"glare inhibition without its parameters", backlightRecord(3).u8(3, 0), 1, 0, {backlight(3, 9)}},
        {"glare inhibition with its parameters",
         backlightRecord(3),
         1,
         0,
         {backlight(3, 9).u8(80, 1).u32(84, 0x28282828).u32(88, 0x24242424).u8(92, 0x33).u8(93, 0x32).u32(96, 0x23)}},
        {"traffic wide dynamic range of kind 1", backlightRecord(4), 1, 0, {backlight(6)}},
        {"traffic wide dynamic range of kind 2", backlightRecord(4), 2, 0, {backlight(5)}},
        {"traffic wide dynamic range of another kind", backlightRecord(4), 3, 0, {backlight(0)}},
        {"second set", backlightRecord(0, 2), 4, 1, {backlight(0), backlight(2, 5, 0x20000005)}},
        {"second set with the first set's region",
         backlightRecord(2, 1),
         4,
         2,
         {backlight(2, 7), backlight(1, 1, 0x20000005).put(16, rect(10, 20, 30, 40))}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, test.sets);
        board.part<VideoConfig>().input(0).caps.u8(54, test.kind);
        const BinderPeer peer{board, kIspBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);

            ASSERT_EQ(setBacklight(input, test.record), 0);

            EXPECT_EQ(receivedFrom(peer, 0, test.sent.size()), test.sent);
        });
    }
}

TEST(Backlight, RefusesAnUnknownModeOfEitherSetAndKeepsWhatWasSent)
{
    const Board board = Board::ipCamera();
    describe(board, 1);
    board.part<VideoConfig>().input(0).caps.u8(54, 1);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    EXPECT_EQ(setBacklight(input, backlightRecord(5)), -1);
    EXPECT_EQ(setBacklight(input, backlightRecord(3).u8(3, 2)), -1);
    EXPECT_EQ(board.logged("BacklightMode unknown!"), 1);
    EXPECT_EQ(board.logged("GlareInhibitionMode unknown!"), 1);
    EXPECT_EQ(input->setBacklight(input, nullptr), -1);
    EXPECT_EQ(board.logged("(IPCVIN_setBacklight|"), 1);
    EXPECT_EQ(board.logged("param pBacklight is null!"), 1);
    EXPECT_THAT(peer.received(), IsEmpty());

    // The first set went before the second set's mode was found unknown.
    EXPECT_EQ(setBacklight(input, backlightRecord(0, 9)), -1);
    EXPECT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{backlight(0)});
    // The input keeps working.
    ASSERT_EQ(setBacklight(input, backlightRecord(2, 0)), 0);
    EXPECT_EQ(receivedFrom(peer, 1, 2), (std::vector<Bytes>{backlight(2, 7), backlight(0, 0, 0x20000005)}));
}

TEST(Backlight, ATrafficCameraTakesItsOwnWideDynamicRangeWhereTheProductAllowsIt)
{
    struct Case {
        uint8_t kind;
        uint8_t allowed;
        uint8_t selector;
        uint32_t mode;
    };
    const Case cases[] = {
        {4, 1, 2, 6}, {1, 1, 2, 6}, {2, 1, 2, 5}, {3, 1, 2, 2}, {4, 1, 1, 2}, {4, 0, 2, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(test.kind) << " allowed " << int(test.allowed) << " selector "
                                        << int(test.selector));
        const Board board = trafficCamera(1U << 12);
        describe(board);
        // A traffic camera's capability file gives the kind.
        board.writeFile("/var/custom/SysCaps", "Sys_WideDynamic_Cap=" + std::to_string(test.kind) + "\n");
        board.part<VideoConfig>().input(0).capsEx.u8(130, test.allowed);
        const BinderPeer peer{board, kIspBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);

            ASSERT_EQ(setBacklight(input, backlightRecord(2).u8(34, test.selector)), 0);

            EXPECT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{backlight(test.mode, 7)});
        });
    }
}

TEST(Backlight, FailsWithTheRoutersStatusWhenTheIspIsNotThere)
{
    const Board board = Board::ipCamera();
    describe(board, 1);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    EXPECT_LT(setBacklight(input, backlightRecord(1, 1)), 0);

    EXPECT_EQ(board.logged("Fail to send advanceAe message!"), 1);
}

TEST(DynamicRange, ADomeWithItsOwnIspSendsTheMode)
{
    const Board board = Board::ipCamera();
    makeDomeWithOwnIsp(board);
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.run([&] {
        const VideoInputPair pair = createPair();
        ASSERT_NE(pair.videoInputEx, nullptr);
        VideoInputEx* ex = pair.videoInputEx;
        ASSERT_NE(ex->setDynamicRangeParam, nullptr);
        const VideoInDynamicRange range{.mode = 3};

        ASSERT_EQ(ex->setDynamicRangeParam(ex, &range), 0);
        EXPECT_EQ(ex->setDynamicRangeParam(ex, nullptr), -1);
        EXPECT_EQ(ex->setDynamicRangeParam(nullptr, &range), -1);

        EXPECT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{isp(63).u8(8, 3)});
        EXPECT_EQ(board.logged("param pDynamicRangeParam is null!"), 1);
        // The dome's own operations name a missing object in their own words.
        EXPECT_EQ(board.logged("param thiz or thiz->priv is null!"), 1);
        EXPECT_EQ(board.logged("chID:0, dynamicRangeMode:3,"), 1);
    });
}
