// Colour, white balance, match mode, gray scale, day and night and the IR-cut filter: the bytes that reach the ISP,
// or the video daemon where it does the colour.
#include "tests/video/image_test.h"

using namespace image;

namespace {

constexpr size_t kDaemonMsg = 264;

/// The colour message: values the operation does not set stay 0xff, which the ISP leaves.
Record colour(std::initializer_list<uint8_t> values)
{
    Record msg = isp(0);
    msg.put(8, Bytes(128, 0xff));
    size_t at = 8;
    for (const uint8_t value : values)
        msg.u8(at++, value);
    return msg;
}

Record whiteBalance(uint8_t mode, uint32_t red, uint32_t blue, const Bytes& region, uint32_t type = 10)
{
    return isp(type).u8(8, mode).u32(12, red).u32(16, blue).put(20, region);
}

Record part(uint8_t mode, const Bytes& region, uint16_t group, uint16_t index, uint32_t type = 10)
{
    return isp(type).u8(8, mode).put(20, region).u16(36, group).u16(38, index);
}

/// A part list over `regions`, which must outlive it.
Record partList(uint32_t count, const Bytes& regions, uint8_t group)
{
    return Record{12}.u32(0, count).u32(4, uint32_t(reinterpret_cast<uintptr_t>(regions.data()))).u8(8, group);
}

uint32_t address(const Bytes& bytes)
{
    return uint32_t(reinterpret_cast<uintptr_t>(bytes.data()));
}

/// A white-balance record with both sets' fields, and the part lists at 40 and 44 where they are given.
Record whiteBalanceRecord(const Bytes* parts = nullptr, const Bytes* parts2 = nullptr)
{
    Record record{128};
    record.u8(0, 2).u8(1, 0x11).u8(2, 0x22).put(4, rect(1, 2, 3, 4));
    record.u8(20, 3).u8(21, 0x33).u8(22, 0x44).put(24, rect(5, 6, 7, 8));
    return record.u32(40, parts ? address(*parts) : 0).u32(44, parts2 ? address(*parts2) : 0);
}

} // namespace

TEST(Colour, EachOperationSendsItsFieldsToTheIsp)
{
    const Bytes regions = join({rect(10, 20, 30, 40), rect(50, 60, 70, 80), rect(1, 1, 1, 1)});
    const Record parts = partList(3, regions, 9);
    const Record none = partList(0, regions, 9);
    const OperationCase cases[] = {
        {"colour",
         [](const VideoInputPair& in) {
             const VideoColor color{.brightness = 1, .contrast = 2, .saturation = 3, .hue = 4};
             return in.videoInput->setColor(in.videoInput, &color);
         },
         {colour({1, 2, 4, 3})}},
        {"colour of the input",
         [](const VideoInputPair& in) {
             const Bytes color{1, 2, 3, 4, 5, 6, 7};
             return in.videoInput->setVideoInColor(in.videoInput, as<VideoInColor>(color));
         },
         {colour({2, 7, 1, 3, 5, 4, 6})}},
        {"white balance of a region",
         [](const VideoInputPair& in) {
             return in.videoInput->setWhiteBalance(in.videoInput, as<VideoInWhiteBalance>(whiteBalanceRecord()));
         },
         {whiteBalance(2, 0x11, 0x22, rect(1, 2, 3, 4))}},
        {"white balance in parts",
         [&](const VideoInputPair& in) {
             return in.videoInput->setWhiteBalance(in.videoInput, as<VideoInWhiteBalance>(whiteBalanceRecord(&parts)));
         },
         {part(2, rect(10, 20, 30, 40), 9, 0), part(2, rect(50, 60, 70, 80), 9, 1), part(2, rect(1, 1, 1, 1), 9, 2)}},
        {"white balance in no parts",
         [&](const VideoInputPair& in) {
             return in.videoInput->setWhiteBalance(in.videoInput, as<VideoInWhiteBalance>(whiteBalanceRecord(&none)));
         },
         {}},
        {"match mode alone",
         [](const VideoInputPair& in) {
             const VideoInMatchMode mode{.mode = 5, .extended = 1};
             return in.videoInput->setMatchMode(in.videoInput, &mode);
         },
         {isp(54).u8(8, 5)}},
        // No white balance of the general options yet: the rest of the message is zeros.
        {"match mode with the white balance",
         [](const VideoInputPair& in) {
             const VideoInMatchMode mode{.mode = 6};
             return in.videoInput->setMatchMode(in.videoInput, &mode);
         },
         {isp(10).u32(68, 6)}},
        {"day and night",
         [](const VideoInputPair& in) {
             const Bytes dayNight{0xa0, 2, 0xa2, 0xa3, 0xa4, 0xa5};
             return in.videoInput->setDayNight(in.videoInput, as<VideoInDayNight>(dayNight));
         },
         {isp(6).u8(8, 2).u8(9, 0xa2).u8(10, 0xa3).u8(11, 0xa0).u8(15, 0xa5).u32(16, 0xa4)}},
        {"gray scale",
         [](const VideoInputPair& in) { return in.videoInput->setGrayScaleMode(in.videoInput, 0x01020304); },
         {isp(17).u32(8, 0x01020304)}},
        {"IR-cut lock",
         [](const VideoInputPair& in) {
             const VideoInIcrLock lock{{7, 8}};
             return in.videoInputEx->setIcrLock(in.videoInputEx, &lock);
         },
         {isp(62).u8(8, 7).u8(9, 8)}},
    };
    const IspCamera camera;

    expectEachSends(camera, cases);

    EXPECT_EQ(camera.board.logged("VIN_setDayNight: chId 0, mode 2"), 1);
    EXPECT_EQ(camera.board.logged("grayMode = 16909060"), 1);
}

TEST(Colour, GoesToTheVideoDaemonAloneWhereTheDaemonDoesTheColour)
{
    for (const uint8_t byDaemon : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "by daemon " << int(byDaemon));
        const Board board = Board::ipCamera();
        describe(board);
        board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON);
        board.part<VideoConfig>().input(0).capsEx.u8(129, byDaemon);
        const BinderPeer isp{board, kIspBinder};
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const VideoColor color{.brightness = 0x61, .contrast = 2, .saturation = 3, .hue = 4};
            const Bytes inputColor{1, 0x62, 3, 4, 5, 6, 7};

            ASSERT_EQ(input->setColor(input, &color), 0);
            ASSERT_EQ(input->setVideoInColor(input, as<VideoInColor>(inputColor)), 0);

            const bool toDaemon = byDaemon == 1 || byDaemon == 2;
            const std::vector<Bytes> toIsp{colour({0x61, 2, 4, 3}), colour({0x62, 7, 1, 3, 5, 4, 6})};
            const std::vector<Bytes> brightness{Record{kDaemonMsg}.u32(4, 11).u32(8, 0x61),
                                                Record{kDaemonMsg}.u32(4, 11).u32(8, 0x62)};
            EXPECT_EQ(receivedFrom(toDaemon ? daemon : isp, 0, 2), toDaemon ? brightness : toIsp);
            EXPECT_THAT((toDaemon ? isp : daemon).received(), IsEmpty());
        });
    }
}

TEST(WhiteBalance, SendsTheSecondSetWhereTheSensorKeepsIt)
{
    const Bytes regions = join({rect(10, 20, 30, 40), rect(50, 60, 70, 80)});
    const Record parts = partList(2, regions, 4);
    const Board board = Board::ipCamera();
    describe(board, 2);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    ASSERT_EQ(input->setWhiteBalance(input, as<VideoInWhiteBalance>(whiteBalanceRecord())), 0);
    ASSERT_EQ(input->setWhiteBalance(input, as<VideoInWhiteBalance>(whiteBalanceRecord(nullptr, &parts))), 0);

    EXPECT_EQ(receivedFrom(peer, 0, 5), (std::vector<Bytes>{whiteBalance(2, 0x11, 0x22, rect(1, 2, 3, 4)),
                                                            whiteBalance(3, 0x33, 0x44, rect(5, 6, 7, 8), 0x2000000A),
                                                            whiteBalance(2, 0x11, 0x22, rect(1, 2, 3, 4)),
                                                            part(3, rect(10, 20, 30, 40), 4, 0, 0x2000000A),
                                                            part(3, rect(50, 60, 70, 80), 4, 1, 0x2000000A)}));
}

TEST(WhiteBalance, RefusesPartsWithoutRegionsBeforeItSendsAnything)
{
    const Record missing = Record{12}.u32(0, 2);
    const Board board = Board::ipCamera();
    describe(board, 1);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    const VideoInputPair pair = createPair();
    VideoInput* input = pair.videoInput;
    ASSERT_NE(input, nullptr);

    EXPECT_EQ(input->setWhiteBalance(input, as<VideoInWhiteBalance>(whiteBalanceRecord(&missing))), -1);
    EXPECT_EQ(input->setWhiteBalance(input, as<VideoInWhiteBalance>(whiteBalanceRecord(nullptr, &missing))), -1);
    EXPECT_EQ(input->setWhiteBalance(input, nullptr), -1);
    EXPECT_EQ(input->setColor(input, nullptr), -1);
    EXPECT_EQ(input->setVideoInColor(input, nullptr), -1);
    EXPECT_EQ(input->setMatchMode(input, nullptr), -1);
    EXPECT_EQ(input->setDayNight(input, nullptr), -1);
    EXPECT_EQ(pair.videoInputEx->setIcrLock(pair.videoInputEx, nullptr), -1);

    EXPECT_THAT(peer.received(), IsEmpty());
    for (const char* text : {"param pWhiteBalance is null!", "color is NULL", "param pColor is null!",
                             "param pDayNight is null!", "Parameter lockMode is NULL!"})
        EXPECT_EQ(board.logged(text), 1) << text;
}

TEST(WhiteBalance, AFailedSendEndsTheOperationWithTheRoutersStatus)
{
    const Board board = Board::ipCamera();
    describe(board, 1);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    EXPECT_LT(input->setWhiteBalance(input, as<VideoInWhiteBalance>(whiteBalanceRecord())), 0);
    const Bytes dayNight(6, 1);
    EXPECT_LT(input->setDayNight(input, as<VideoInDayNight>(dayNight)), 0);
    const Bytes irCut(128, 1);
    EXPECT_EQ(VIDEOINPUT_protocolCtlIcr(0, irCut.data()), -1);

    EXPECT_EQ(board.logged("Fail to send whiteBlance message!"), 1);
    EXPECT_EQ(board.logged("Fail to send dayNight message!"), 1);
    EXPECT_EQ(board.logged("ERROR  (VIDEOINPUT_protocolCtlIcr|"), 1);
    EXPECT_EQ(board.logged("): Fail to send message!\n"), 1);
}

TEST(IrCut, ADomeWithItsOwnIspAndLensSendsTheDirection)
{
    const Board board = Board::ipCamera();
    makeDomeWithOwnIsp(board, true);
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(input->setIrcutDir, nullptr);

        ASSERT_EQ(input->setIrcutDir(input, 1), 0);

        EXPECT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{isp(48).u32(8, 1)});
        EXPECT_EQ(board.logged("VIDEOINPUT_setIrcutDir_novisca ircutDir=1"), 1);
    });
}

TEST(IrCut, TheCameraProtocolsRecordGoesAsTheDayAndNightSwitchWithTheIspsFixedBytes)
{
    IspCamera camera;
    ASSERT_NE(camera.input, nullptr);
    const Bytes record = noise(128, 6);

    ASSERT_EQ(VIDEOINPUT_protocolCtlIcr(0, record.data()), 0);

    EXPECT_EQ(receivedFrom(camera.peer, 0, 1), std::vector<Bytes>{isp(6).put(8, record).u8(9, 2).u8(10, 10).u8(15, 0)});
    // No context to send with: a channel beyond the table, one without an IP camera's video input; nor a record.
    EXPECT_EQ(VIDEOINPUT_protocolCtlIcr(6, record.data()), -1);
    EXPECT_EQ(VIDEOINPUT_protocolCtlIcr(1, record.data()), -1);
    EXPECT_EQ(camera.board.logged("pVideoInputCtl is NULL!"), 2);
    EXPECT_EQ(VIDEOINPUT_protocolCtlIcr(0, nullptr), -1);
    EXPECT_EQ(camera.board.logged("ERROR  (VIDEOINPUT_protocolCtlIcr|"), 3);
    settle();
    EXPECT_EQ(camera.peer.received().size(), 1U);
}
