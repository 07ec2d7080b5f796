// The traffic camera's video output: one object for the process, and the 2124-byte messages of its operations.
#include "tests/video/output_board.h"

#include <bnd.h>

using namespace output_test;

namespace {

constexpr size_t kMsg = 2124;

Product trafficCamera()
{
    return {.name = "DEMO-TRAFFIC", .category = PRODUCT_TRAFFIC_CAMERA, .soc = 35};
}

// The command sits at byte 4 and one word at byte 0, which holds a channel, a mode or a flag
// depending on the operation. The tests compare whole messages, so a stray byte elsewhere in the
// 2124 fails them too.
Record trafficMessage(uint32_t command, uint32_t word0)
{
    Record msg{kMsg};
    msg.u32(0, word0).u32(4, command);
    return msg;
}

VideoOutput* createTraffic()
{
    return create(0, [](const VideoOutputDesc* desc, VideoOutput** out) { return createVideoOutput_NRV(desc, out); });
}

} // namespace

TEST(TrafficVideoOutput, SendsEachOperationsMessageAndAMosaicOfItsWindows)
{
    const Board board = productBoard(trafficCamera());
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(createTraffic(), output);
    EXPECT_EQ(text(board.readFile("/tmp/bnd.videoOutBnd.attr")), Record{16}.u16(2, 32).u32(4, kMsg));

    // The 0xee fill shows that getCaps writes all 128 bytes, zeros included: a byte it skipped
    // would still read 0xee.
    Bytes caps(128, 0xee);
    ASSERT_EQ(output->getCaps(output, reinterpret_cast<VideoOutCaps*>(caps.data())), 0);
    EXPECT_EQ(caps, Record{128}.u8(2, 1));
    EXPECT_EQ(output->powerMode(output, 5), 0);
    // The two arguments differ so that the message tells which one is sent: 7 arrives in word 0,
    // and 9 appears nowhere in it.
    EXPECT_EQ(output->enableLayer(output, 9, 7), 0);
    const uint32_t channelThree[32] = {3};
    EXPECT_EQ(output->layout(output, reinterpret_cast<const VideoOutSurface*>(channelThree), 0, {}, {}, 0), 0);
    EXPECT_EQ(board.logged("VideoOut_lyout pSurface->channelNum=3\n"), 1);

    // Channel 0 by its capture mode, channel 3, channel 0 of an unknown mode, and a window that is off.
    VideoOutSurfaceChn shown[4] = {{.ChNum = 0, .CapMode = 2}, {.ChNum = 3}, {.ChNum = 0, .CapMode = 7}, {.ChNum = 5}};
    VideoOutSurface windows[4] = {};
    // Crop and position are given as edges but sent as origin and size. Window 1 has the crop {10,
    // 20, 110, 221}, which goes out as 10, 20, 100, 201, and the position {1, 2, 101, 50}, which
    // goes out as 1, 2, 100, 48.
    for (uint32_t at = 0; at < 4; ++at)
        windows[at] = {.channel = &shown[at],
                       .Enable = at < 3,
                       .crop = {10, 20, 110, 220 + at},
                       .position = {at, 2, 100 + at, 50}};
    const VideoOutLayoutInfo unread{};
    EXPECT_EQ(output->layoutExt(output, windows, 4 * 128, &unread), 0);
    EXPECT_EQ(board.logged("Unknow CapMode 7\n"), 1);

    const auto requests = requestsOf(daemon, 4);
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[0].bytes, trafficMessage(0x800A, 1));
    EXPECT_EQ(requests[1].bytes, trafficMessage(0x800C, 7));
    EXPECT_EQ(requests[2].bytes, trafficMessage(0x800F, 3));
    Record mosaic = trafficMessage(0x800B, 0);
    mosaic.u32(8, 4);
    // Channel 0 in capture mode 2 is sent as 0 and channel 3 as 4, one above its number. The
    // unknown mode and the disabled window both become 255, yet their rectangles are still sent,
    // so each window keeps its place in the block.
    const uint32_t mapped[4] = {0, 4, 255, 255};
    for (uint32_t at = 0; at < 4; ++at)
        mosaic.put(12 + at * 128, words({mapped[at], at, 2, 100, 48, 10, 20, 100, 200 + at}));
    EXPECT_EQ(requests[3].bytes, mosaic);
    for (const auto& request : requests) {
        EXPECT_EQ(request.flags, 0);
        EXPECT_EQ(request.timeoutMs, 10000);
    }
}

TEST(TrafficVideoOutput, RefusesAMosaicBeyondSixteenWindowsAndSendsNothingForNone)
{
    const Board board = productBoard(trafficCamera());
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = createTraffic();
    ASSERT_NE(output, nullptr);

    VideoOutSurfaceChn shown{.ChNum = 1};
    std::vector<VideoOutSurface> windows(17, VideoOutSurface{.channel = &shown, .Enable = 1});
    const VideoOutLayoutInfo unread{};
    // The size counts in whole windows of 128 bytes. 100 bytes hold none, which is a success
    // without a message, while 17 * 128 is one window too many and is refused.
    EXPECT_EQ(output->layoutExt(output, windows.data(), 100, &unread), 0);
    EXPECT_EQ(output->layoutExt(output, windows.data(), 17 * 128, &unread), -1);
    EXPECT_EQ(output->layoutExt(output, windows.data(), 128, nullptr), -1);
    windows[1].channel = nullptr;
    EXPECT_EQ(output->layoutExt(output, windows.data(), 2 * 128, &unread), -1);
    // The newline in the text matters: it keeps this count apart from the "pSurface is NULL!!!"
    // line that layout logs below.
    EXPECT_EQ(board.logged("pSurface is NULL\n"), 1);
    EXPECT_EQ(output->layout(output, nullptr, 1, {}, {}, 0), -1);
    EXPECT_EQ(board.logged("WARN  (VideoOut_lyout|"), 1);
    EXPECT_EQ(board.logged("pSurface is NULL!!!\n"), 1);
    EXPECT_EQ(output->powerMode(nullptr, 1), -1);
    EXPECT_EQ(board.logged("ERROR  (VideoOut_powerMode|"), 1);
    EXPECT_EQ(board.logged("thiz is NULL\n"), 1);
    // Sixteen windows fill the block.
    windows[1].channel = &shown;
    EXPECT_EQ(output->layoutExt(output, windows.data(), 16 * 128, &unread), 0);
    const auto requests = requestsOf(daemon, 1);
    // A single request proves that the refused calls and the empty one above sent nothing. Its
    // sixteenth window starts at 12 + 15 * 128 = 1932, and channel 1 is sent there as 2.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(u32At(requests[0].bytes, 8), 16U);
    EXPECT_EQ(u32At(requests[0].bytes, 12 + 15 * 128), 2U);
}

TEST(TrafficVideoOutput, TheLastReleaseClosesTheChannelAndTheNextCreateOpensItAgain)
{
    const Board board = productBoard(trafficCamera());
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = createTraffic();
    ASSERT_NE(output, nullptr);
    // Create holds one reference and addRef a second, so the channel must outlast the first
    // release and close on the second.
    EXPECT_EQ(output->addRef(output), 0);
    EXPECT_EQ(output->release(output), 0);
    EXPECT_EQ(output->release(output), 0);
    BND_Handle handle = nullptr;
    EXPECT_EQ(BND_open("videoOutBnd", &handle), BND_EFAIL);
    // The object is still called through its old pointer after the last release. Its memory and
    // its function slots must therefore outlive the references, and the call must fail on the
    // closed channel instead of crashing.
    EXPECT_EQ(output->powerMode(output, 0), -1);
    EXPECT_EQ(board.logged("APP_DISPLAY_SET_DOV2_ENABLE Send Msg Failed...\n"), 1);

    EXPECT_EQ(createTraffic(), output);
    EXPECT_EQ(output->powerMode(output, 0), 0);
    EXPECT_EQ(requestsOf(daemon, 1)[0].bytes, trafficMessage(0x800A, 0));
    // Two openings are logged for the whole test, one for each create that found the channel
    // closed.
    EXPECT_EQ(board.logged("[libkel] vOut BND_getHandleByName() OK!\n"), 2);
    EXPECT_EQ(static_cast<const uint32_t*>(output->priv)[0], 1U);
}

TEST(TrafficVideoOutput, AProductWithThreeOutputsClosesTheChannelAgain)
{
    const Board board = productBoard(
        {.name = "DEMO-DOOR-MODES-B", .category = PRODUCT_DOOR_STATION, .soc = 35, .outputs = 0, .modes = 3});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    EXPECT_EQ(createTraffic(), nullptr);
    EXPECT_EQ(board.logged("Fail to get video output channel!\n"), 1);
    // The create that failed must leave nothing open behind it, so opening the same name fails
    // just as it does after a last release.
    BND_Handle handle = nullptr;
    EXPECT_EQ(BND_open("videoOutBnd", &handle), BND_EFAIL);
}
