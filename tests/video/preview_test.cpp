// The preview options: which steps each call sends, what a repeated record skips, and the traffic camera's 3D
// denoise.
#include "tests/video/image_test.h"
#include "tests/video/traffic_board.h"

using namespace image;

namespace {

/// A record whose byte k is 0x10 + k, so that each message shows where its bytes came from.
Record previewRecord()
{
    Record record{50};
    for (uint8_t at = 0; at < 50; ++at)
        record.u8(at, uint8_t(0x10 + at));
    return record;
}

// The byte that previewRecord() holds at a position, so that an expectation names its source:
// byteOf(24) is 0x28.
uint8_t byteOf(size_t at)
{
    return uint8_t(0x10 + at);
}

/// The capabilities that enable the stabilisation, edge-enhancement, gamma and 3D-denoise steps.
void enableSteps(const Board& board, uint8_t gamma = 1)
{
    board.part<VideoConfig>().input(0).caps.u8(119, 1).u8(82, 1).u8(113, gamma).u8(83, 1);
}

// The level has to be written after the fill, which covers its byte too. All the other fields stay
// 0xff, and only byte 12 carries a value.
Record colourWithGamma(uint8_t level)
{
    return isp(0).put(8, Bytes(128, 0xff)).u8(12, level);
}

// Each set gets the same values from bytes 4 to 7 of the options; only the type word tells the
// sets apart.
Record exposure(uint32_t type)
{
    return isp(type).u16(34, byteOf(7)).u16(36, 50).u8(53, byteOf(4)).u8(54, byteOf(5)).u8(55, byteOf(6));
}

// The options keep the values of the two sets side by side, so the set number is added to the
// position. Byte 10 of the message comes from option byte 10 for set 0 (0x1a) and from byte 11 for
// set 1 (0x1b). Byte 8 is common to both.
Record ispDenoise(unsigned set, uint32_t type)
{
    Record msg = isp(type);
    msg.u8(8, byteOf(24));
    const size_t from[] = {8, 10, 12, 14, 16, 18};
    for (size_t index = 0; index < std::size(from); ++index)
        msg.u8(9 + index, byteOf(from[index] + set));
    return msg.u8(16, byteOf(44 + set)).u8(17, byteOf(46 + set));
}

const VideoInPreviewOptions* asOptions(const Record& record)
{
    return as<VideoInPreviewOptions>(record);
}

} // namespace

TEST(PreviewOptions, ASecondCallWithTheSameRecordSendsOnlyWhatIsNotCompared)
{
    // The six bytes from 0x2e to 0x33 are option bytes 30 to 35, copied in their order.
    const Record plate = isp(33).u8(8, byteOf(22)).u8(9, byteOf(23)).put(10, Bytes{0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33});
    const Record steps[] = {isp(12).u8(8, byteOf(40)), isp(23).u8(8, byteOf(12)), colourWithGamma(byteOf(10))};
    const Record denoise = isp(4).u32(8, byteOf(25)).u32(12, byteOf(28));
    // 0x1312 is option bytes 2 and 3 (0x12 and 0x13) read as one little-endian number.
    const Record blackLevel = isp(36).u16(8, byteOf(1)).u16(10, 0x1312);
    struct Case {
        const char* name;
        // A code and not a count: 0 gives one set, and 5 gives three.
        uint8_t sets;
        uint8_t byte0;
        // With three sets the exposure goes to each of them, but the current mode and the denoise
        // parameters go only to the first two.
        std::vector<Bytes> first;
        // Stabilisation, edge enhancement and gamma are not compared with the last call, so they
        // are here in both cases.
        std::vector<Bytes> second;
    };
    const Case cases[] = {
        // Byte 0 never matches the cache, so the exposure goes every time.
        {"one set",
         0,
         byteOf(0),
         {steps[0], steps[1], steps[2], denoise, exposure(7), plate, isp(34).u32(8, byteOf(20)), blackLevel,
          ispDenoise(0, 37)},
         {steps[0], steps[1], steps[2], exposure(7)}},
        // With three sets and byte 0 as the cache holds it, the exposure is skipped too.
        {"three sets",
         5,
         0xff,
         {steps[0], steps[1], steps[2], denoise, exposure(7), exposure(0x20000007), exposure(0x40000007), plate,
          isp(34).u32(8, byteOf(20)), isp(0x20000022).u32(8, byteOf(43)), blackLevel, ispDenoise(0, 37),
          ispDenoise(1, 0x20000025)},
         {steps[0], steps[1], steps[2]}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, test.sets);
        enableSteps(board);
        const BinderPeer peer{board, kIspBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const Record record = previewRecord().u8(0, test.byte0);

            ASSERT_EQ(input->setPreviewOptions(input, asOptions(record)), 0);
            // Takes in the whole first round before the second call, because the second round is
            // read from the position where this one ends.
            ASSERT_EQ(receivedFrom(peer, 0, test.first.size()), test.first);
            ASSERT_EQ(input->setPreviewOptions(input, asOptions(record)), 0);

            EXPECT_EQ(receivedFrom(peer, test.first.size(), test.second.size()), test.second);
        });
    }
}

// Option byte 10 feeds both the gamma step and the denoise parameters. With the gamma capability
// off, a change to it must still count as a change of the denoise parameters, while the colour
// message stays out.
TEST(PreviewOptions, WithoutTheGammaStepAChangedGammaModeStillSendsTheDenoiseParameters)
{
    const Board board = Board::ipCamera();
    describe(board);
    enableSteps(board, 0);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    Record record = previewRecord().u8(0, 0xff);
    ASSERT_EQ(input->setPreviewOptions(input, asOptions(record)), 0);
    // Stabilisation, edge enhancement, 3D denoise, exposure, plate exposure, current mode, black level, denoise
    // parameters.
    const size_t before = 8;
    ASSERT_EQ(receivedFrom(peer, 0, before).size(), before);

    record.u8(10, 0x77);
    ASSERT_EQ(input->setPreviewOptions(input, asOptions(record)), 0);

    // Stabilisation and edge enhancement go every time, and so does the exposure with one set,
    // even with byte 0 at 0xff. The 3D denoise, plate exposure, current mode and black level are
    // unchanged and drop out. Only byte 10 of the denoise parameters differs from the first round.
    EXPECT_EQ(receivedFrom(peer, before, 4), (std::vector<Bytes>{isp(12).u8(8, byteOf(40)), isp(23).u8(8, byteOf(12)),
                                                                 exposure(7), ispDenoise(0, 37).u8(10, 0x77)}));
    EXPECT_EQ(board.logged("pColorParam->gamLevel"), 0);
}

TEST(PreviewOptions, EdgeEnhancementGoesToTheVideoDaemonWhereItDoesTheImage)
{
    const Board board = Board::ipCamera();
    describe(board);
    board.part<VideoConfig>().input(0).caps.u8(82, 1);
    board.part<VideoConfig>().input(0).capsEx.u8(129, 1);
    // Both binders are offered, so the capability above decides where the step goes.
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON);
    // The remaining steps still go to the ISP, and without a peer there a failed send would end
    // the operation.
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    ASSERT_EQ(input->setPreviewOptions(input, asOptions(previewRecord())), 0);

    // The daemon takes the value at byte 9, while the ISP's own message has it at byte 8.
    EXPECT_EQ(receivedFrom(daemon, 0, 1), std::vector<Bytes>{Record{264}.u32(4, 12).u8(9, byteOf(12))});
    // 28 is byteOf(12), that is 0x10 + 12, in decimal.
    EXPECT_EQ(board.logged("EEMode 28"), 1);
}

TEST(PreviewOptions, ATrafficCameraSendsTheGammaLevelAndTheDenoiseOfBothSets)
{
    struct Case {
        uint8_t mode;
        uint32_t first;
        uint32_t second;
    };
    // The two flags are expected at byte 24 of each set's message: mode 1 turns on both sets, mode
    // 2 the first and mode 3 the second. Mode 4 is out of range; it is logged, but the call still
    // succeeds and sends both flags as 0.
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 0}, {3, 0, 1}, {4, 0, 0}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(test.mode));
        // The FPGA says the sensor has a second shutter, and so a second set.
        const Board board = trafficCamera((1U << 12) | (1U << 8));
        describe(board);
        board.part<VideoConfig>().input(0).caps.u8(113, 1);
        const BinderPeer peer{board, kIspBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const Record record = previewRecord().u8(25, test.mode);

            ASSERT_EQ(input->setPreviewOptions(input, asOptions(record)), 0);

            // The second set's 3D denoise comes last.
            ASSERT_TRUE(waitUntil([&] {
                // The test does not fix how many messages come before, so it waits for the type of
                // the last one.
                const std::vector<Bytes> sent = peer.received();
                return !sent.empty() && u32At(sent.back(), 4) == 0x20000004;
            }));
            const std::vector<Bytes> sent = peer.received();
            // Makes sure that the index size() - 2 below is valid.
            ASSERT_GE(sent.size(), 3U);
            // The gamma level comes from option byte 46 here, and not from byte 10 as on the other
            // camera.
            EXPECT_THAT(sent, Contains(Bytes(colourWithGamma(byteOf(46)))));
            Record first = isp(4).u32(8, test.mode).u32(12, byteOf(29)).u32(24, test.first);
            Record second = isp(0x20000004).u32(8, test.mode).u32(12, byteOf(29)).u32(24, test.second);
            EXPECT_EQ(sent[sent.size() - 2], Bytes(first.u32(28, byteOf(29)).u32(32, byteOf(41))));
            EXPECT_EQ(sent.back(), Bytes(second.u32(28, byteOf(39)).u32(32, byteOf(42))));
            EXPECT_EQ(board.logged("tridimDenoise mode error !"), test.mode == 4 ? 1 : 0);
        });
    }
}

TEST(PreviewOptions, AFailedStepEndsTheOperation)
{
    const Board board = Board::ipCamera();
    describe(board);
    enableSteps(board);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    // No peer stands for the ISP, so the first send fails. One failure in the log and no EEMode
    // line show that the edge enhancement after it was not tried. The null options are refused
    // before any send.
    EXPECT_EQ(input->setPreviewOptions(input, asOptions(previewRecord())), -1);
    EXPECT_EQ(input->setPreviewOptions(input, nullptr), -1);

    EXPECT_EQ(board.logged("Fail to send message!"), 1);
    EXPECT_EQ(board.logged("EEMode"), 0);
    EXPECT_EQ(board.logged("pOptions is NULL!"), 1);
}
