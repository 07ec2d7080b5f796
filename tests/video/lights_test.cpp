// The lamps and the red-light features: the bytes that reach the ISP, and the records that reach a traffic camera's
// FPGA, in order.
#include "tests/video/image_test.h"
#include "tests/video/traffic_board.h"

#include "sim/core/identity.h"

#include <kel/product.h>

#include <optional>

using namespace image;

namespace {

/// The first mask's bit of the format, and the fourth mask's of the red-light windows.
constexpr uint32_t kSetsFormat = 0x00000002;
constexpr uint32_t kRedLightAdjust = 0x00000004;

VideoInRedLightRect redLightRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t isEnable)
{
    return {{left, top, right, bottom}, isEnable, {}};
}

/// The rectangle message of rectangle `index` of `count`.
Record rectMessage(const Bytes& pixels, uint16_t index, uint16_t count, uint8_t last, uint8_t isEnable)
{
    return isp(55).put(8, pixels).u16(32, index).u16(34, count).u8(36, last).u8(37, isEnable);
}

/// A window whose ISP parameters are 0x105, 0x106 and 0x107, of which the ISP takes the low bytes.
VideoInRedLightWindow window(const VideoInRect& region, uint32_t first, uint32_t second, uint32_t level)
{
    VideoInRedLightWindow window{};
    window.firstLayer = first;
    window.region = region;
    window.isp[0] = 0x105;
    window.isp[1] = 0x106;
    window.isp[2] = 0x107;
    window.secondLayer = second;
    window.secondLevel = level;
    return window;
}

/// A traffic camera whose FPGA's active area is 2592 by 2048, with the IP camera's video input on the ISP and at most
/// two red-light windows.
struct RedLightCamera {
    explicit RedLightCamera(bool isp = true)
    {
        if (isp)
            peer.emplace(board, kIspBinder);
        VideoConfig::Input& input = board.part<VideoConfig>().input(0);
        input.words.u32(16, kSetsFormat).u32(28, kRedLightAdjust).u32(32, VIDEO_BINDER_ISP);
        input.capsEx.u32(0, 2);
        Node& fpga = board.node(kFpgaNode);
        fpga.answer(kPixelActive, words({(2592U << 16) | 2048}), 4);
        for (const uint32_t request : {kRegionInfo, kRegionCtrl})
            fpga.accept(request, 40);
    }
    /// Paints the windows on channel 0, with a format of 1920 by 1080, in the library's process.
    void paint(const VideoInRedLightWindow* windows, int32_t count, int expected) const
    {
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            setSizes(input, 1920, 1080, 2592, 2048);
            EXPECT_EQ(input->setRedLightAdjust(input, windows, count), expected);
        });
    }
    std::vector<Call> fpgaCalls() const { return callsOf(board.node(kFpgaNode), {kRegionInfo, kRegionCtrl}); }

    const Board board = trafficCamera();
    std::optional<BinderPeer> peer;
};

} // namespace

TEST(Lights, EachSendsItsRecordToTheIsp)
{
    const Record lights = Record{128}.u32(0, 3).u8(13, 1).u8(14, 1).u8(127, 0x7f);
    const uint8_t highBeam = 1;
    const uint32_t fusion = 0x01020304;
    const VideoInCoverLight cover{3, {9, 9, 9}};
    const VideoInRedLightRect rects[] = {redLightRect(1, 2, 3, 4, 1), redLightRect(100, 100, 4096, 8191, 0),
                                         redLightRect(0, 4096, 8191, 100, 1)};
    const OperationCase cases[] = {
        {"lamps",
         [&](const VideoInputPair& pair) {
             return pair.videoInput->setLightParam(pair.videoInput, as<VideoInLightParam>(lights));
         },
         {isp(21).put(8, lights)}},
        {"high beam",
         [&](const VideoInputPair& pair) { return pair.videoInput->setHighBeam(pair.videoInput, &highBeam); },
         {isp(50).u8(8, 1)}},
        {"fusion",
         [&](const VideoInputPair& pair) { return pair.videoInput->setFusionMode(pair.videoInput, &fusion); },
         {isp(52).u32(8, fusion)}},
        {"lamps under a cover",
         [&](const VideoInputPair& pair) { return pair.videoInputEx->setLightInCoverMode(pair.videoInputEx, &cover); },
         {isp(64).u8(8, 3)}},
        {"red-light rectangles, in the output's pixels with the far edges bounded",
         [&](const VideoInputPair& pair) { return pair.videoInputEx->setRedLightRect(pair.videoInputEx, rects, 3); },
         {rectMessage(rect(0, 0, 0, 1), 0, 3, 0, 1), rectMessage(rect(31, 25, 1298, 2048), 1, 3, 0, 0),
          rectMessage(rect(0, 1025, 2592, 25), 2, 3, 1, 1)}},
    };
    const IspCamera camera;
    setSizes(camera.input, 1920, 1080, 2592, 2048);

    expectEachSends(camera, cases);

    EXPECT_EQ(camera.board.logged("id:0 ctrlMode = 3 switchSupport:1 lampSwitch:1 \n"), 1);
    EXPECT_EQ(camera.board.logged("coverLigthParam->mode = 3, id = 0, pAewMsg->msgType = 64\n"), 1);
    EXPECT_EQ(camera.board.logged("i = 1, regions[100,100,4096,8191], roiRect[31,25,1298,2048], rectId = 1, "
                                  "rectNum = 3, flag = 0, isEnable = 0\n"),
              1);
}

TEST(Lights, MissingRecordsAndBadCountsSendNothing)
{
    const IspCamera camera;
    VideoInput* input = camera.input;
    VideoInputEx* inputEx = camera.inputEx;
    const VideoInRedLightRect rects[10] = {};

    EXPECT_EQ(input->setLightParam(input, nullptr), -1);
    EXPECT_EQ(input->setHighBeam(input, nullptr), -1);
    EXPECT_EQ(input->setFusionMode(input, nullptr), -1);
    EXPECT_EQ(inputEx->setLightInCoverMode(inputEx, nullptr), -1);
    EXPECT_EQ(inputEx->setRedLightRect(inputEx, nullptr, 1), -1);
    for (const int32_t count : {0, -1, 10})
        EXPECT_EQ(inputEx->setRedLightRect(inputEx, rects, count), -1) << count;

    EXPECT_THAT(camera.peer.received(), IsEmpty());
    for (const char* text : {"Parameter option is NULL!\n", "HighBeam is NULL!\n", "fusionMode is NULL!\n",
                             "Parameter thiz or thiz->priv or coverLigthParam is NULL!\n",
                             "Parameter redLightRect is NULL!\n", "roi_rect count error 10\n"})
        EXPECT_EQ(camera.board.logged(text), 1) << text;
}

TEST(Lights, AFailedSendFailsAndEndsTheRectangles)
{
    const Board board = Board::ipCamera();
    describe(board);
    board.boot();
    const VideoInputPair pair = createPair();
    ASSERT_NE(pair.videoInput, nullptr);
    VideoInput* input = pair.videoInput;
    const VideoInLightParam lights{};
    const uint8_t highBeam = 1;
    const VideoInRedLightRect rects[2] = {};

    EXPECT_EQ(input->setLightParam(input, &lights), -1);
    EXPECT_LT(input->setHighBeam(input, &highBeam), 0);
    EXPECT_EQ(pair.videoInputEx->setRedLightRect(pair.videoInputEx, rects, 2), -1);

    EXPECT_EQ(board.logged("Fail to send message!"), 3) << "the first rectangle ends it";
    EXPECT_EQ(board.logged("highBeamState"), 0);
}

TEST(Lights, ADomeWithItsOwnIspStartsTheFlickerThere)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, PRODUCT_SPEED_DOME);
    setChannelMap(board, {{0, 0, 40, 0, PRODUCT_SPEED_DOME}});
    describe(board);
    board.part<VideoConfig>().input(0).words.u32(56, 1);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->startLightingFilcker, nullptr);
    const Record flicker = Record{64}.u8(0, 1).u8(1, 80).u8(2, 5).u32(4, 300).u32(8, 200).u8(63, 0x3f);

    EXPECT_EQ(input->startLightingFilcker(input, as<LightingFilckerInfo>(flicker)), 0);
    EXPECT_EQ(input->startLightingFilcker(input, nullptr), -1);

    EXPECT_EQ(receivedFrom(peer, 0, 1), (std::vector<Bytes>{isp(49).put(8, flicker)}));
    EXPECT_EQ(board.logged("VIDEOINPUT_startLightingFilcker novisca lightType 1, lightIntensity 80, filckerNum 5, "
                           "lightOnTime 300, lightOffTime 200 \n"),
              1);
    EXPECT_EQ(board.logged("Parameter thiz or thiz->priv or LightingFilckerInfo is NULL!\n"), 1);
}

TEST(RedLightAdjust, SwitchesTheLayersOffThenSetsEachWindow)
{
    const Bytes off = words({2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes offFirst = words({1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const VideoInRedLightWindow windows[] = {window({100, 100, 4096, 8191}, 0x11, 0x22, 25),
                                             window({0, 8191, 8191, 4096}, 0x33, 0x44, 9)};
    struct Case {
        const char* name;
        int32_t count;
        std::vector<Call> fpga;
        std::vector<Bytes> toIsp;
        std::vector<const char*> logged = {};
    };
    const Case cases[] = {
        {"none", 0, {{kRegionCtrl, off}, {kRegionCtrl, offFirst}}, {}},
        {"below none", -3, {{kRegionCtrl, off}, {kRegionCtrl, offFirst}}, {}},
        {"two, in the sensor's pixels, the second layer's level in whole steps",
         2,
         {{kRegionCtrl, off},
          {kRegionCtrl, offFirst},
          {kRegionInfo, words({1, 1, 30, 24, 1293, 2046, 0, 0, 0, 0})},
          {kRegionCtrl, words({1, 1, 0x11, 1, 1293, 2046, 0, 0, 0, 0})},
          {kRegionInfo, words({2, 0, 0, 0, 0, 0, 2048, 0, 0, 0})},
          {kRegionCtrl, words({2, 1, 0x22, 1, 0, 0, 2048, 0, 0, 0})},
          {kRegionInfo, words({1, 2, 0, 2046, 2587, 1023, 0, 0, 0, 0})},
          {kRegionCtrl, words({1, 2, 0x33, 1, 2587, 1023, 0, 0, 0, 0})},
          {kRegionInfo, words({2, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
          {kRegionCtrl, words({2, 2, 0x44, 1, 0, 0, 0, 0, 0, 0})}},
         {isp(40).u8(8, 2).u8(9, 0).u8(10, 7).u8(11, 5).u8(12, 6),
          isp(40).u8(8, 2).u8(9, 1).u8(10, 7).u8(11, 5).u8(12, 6)},
         {"index=2\n", "region.left=0\n", "region.top=2046\n", "region.right=2587\n", "region.bottom=1023\n"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const RedLightCamera camera;

        camera.paint(windows, test.count, 0);

        EXPECT_EQ(camera.fpgaCalls(), test.fpga);
        EXPECT_EQ(receivedFrom(*camera.peer, 0, test.toIsp.size()), test.toIsp);
        for (const char* line : test.logged)
            EXPECT_EQ(camera.board.logged(std::string{"[libkel] VIDEOINPUT_setRedLightAdjust: "} + line), 1) << line;
    }
}

TEST(RedLightAdjust, RefusalsReachNeitherTheFpgaNorTheIsp)
{
    const RedLightCamera camera;
    const VideoInRedLightWindow windows[3] = {};

    camera.paint(nullptr, 1, -1);
    camera.paint(windows, 3, -1);

    EXPECT_THAT(camera.fpgaCalls(), IsEmpty());
    EXPECT_THAT(camera.peer->received(), IsEmpty());
    EXPECT_EQ(camera.board.logged("maxWindows: 2\n"), 1);
    EXPECT_EQ(camera.board.logged("Parameter windows is NULL!\n"), 1);
}

TEST(RedLightAdjust, ACameraWithoutTheFpgaRefusesIt)
{
    const IspCamera plain;
    const VideoInRedLightWindow windows[1] = {};
    EXPECT_EQ(plain.input->setRedLightAdjust(plain.input, windows, 1), -1);
    EXPECT_EQ(plain.board.logged("hFpga is NULL!\n"), 1);
    EXPECT_EQ(plain.board.logged("VIDEOINPUT_setRedLightAdjust \n"), 1);
}

TEST(RedLightAdjust, AFailedIspMessageEndsItWithTheWindowsBeforeSet)
{
    const RedLightCamera camera{false};
    const VideoInRedLightWindow windows[] = {window({0, 0, 8191, 8191}, 1, 1, 10),
                                             window({0, 0, 8191, 8191}, 1, 1, 10)};

    camera.paint(windows, 2, -1);

    const std::vector<Call> calls = camera.fpgaCalls();
    ASSERT_EQ(calls.size(), 3U) << "the two switches off and the first window's region";
    EXPECT_EQ(calls.back(), (Call{kRegionInfo, words({1, 1, 0, 0, 2587, 2046, 0, 0, 0, 0})}));
    EXPECT_EQ(camera.board.logged("Fail to send APP_PAINTRED_PARAMS message!\n"), 1);
}
