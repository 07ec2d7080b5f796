// The video outputs: the variant that each product gets, the count of its outputs, the bytes that reach the video
// daemon, and the channel that they go through.
#include "tests/video/output_board.h"

#include <bnd.h>
#include <kel/object.h>
#include <kel/video_config.h>

#include <set>

using namespace output_test;

namespace {

constexpr size_t kMsg = 264;

/// The IP camera's message of channel 0 with its command and fields by offset.
Record ipcMessage(uint32_t command, uint32_t channel = 0)
{
    Record msg{kMsg};
    msg.u32(0, channel).u32(4, command);
    return msg;
}

bool channelExists(const char* name)
{
    BND_Handle handle = nullptr;
    if (BND_open(name, &handle) != 0)
        return false;
    BND_delete(handle);
    return true;
}

uint32_t registryWord(int family)
{
    return static_cast<const uint32_t*>(exportedData("g_obj_created_libkel"))[family];
}

} // namespace

TEST(VideoOutput, EachProductGetsItsVariantAndItsCountOfOutputs)
{
    enum Variant { None, Ipc, Traffic };
    struct Case {
        Product product;
        int outputs;
        Variant variant;
        const char* logged = nullptr;
    };
    const Case cases[] = {
        {{}, 1, Ipc},
        {{.outputs = 0}, 0, None, "Fail to videoOut channel id!\n"},
        // Without the output's channel the factory gives up quietly.
        {{.binders = 0x43}, 0, None},
        {{.name = "DEMO-TRAFFIC", .category = PRODUCT_TRAFFIC_CAMERA, .soc = 52}, 1, Ipc},
        {{.name = "DEMO-TRAFFIC", .category = PRODUCT_TRAFFIC_CAMERA, .soc = 35}, 1, Traffic},
        {{.name = "DEMO-SPEED-DOME", .category = PRODUCT_SPEED_DOME, .soc = 9, .outputs = 0}, 1, Ipc},
        {{.name = "DEMO-SPEED-DOME", .category = PRODUCT_SPEED_DOME, .outputs = 7}, 1, Ipc},
        {{.name = "DEMO-SPEED-DOME", .category = PRODUCT_SPEED_DOME, .modes = 2},
         0,
         None,
         "getVideoOutputChannels get cvbs fail \n"},
        {{.name = "DEMO-DOOR-STATION", .category = PRODUCT_DOOR_STATION},
         1,
         Ipc,
         "getVideoOutputChannels IB voutCount:1\n"},
        {{.name = "DEMO-DOOR-NO-OUTPUT-B", .category = PRODUCT_DOOR_STATION}, 0, None},
        {{.name = "DEMO-DOOR-MODES-C", .category = PRODUCT_DOOR_STATION, .outputs = 0, .modes = 2}, 2, Ipc},
        {{.name = "DEMO-NVR", .category = 6}, 0, None, "unkown ProductCategory 6\n"},
    };
    for (const Case& each : cases) {
        const Board board = productBoard(each.product);
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            SCOPED_TRACE(std::string{each.product.name} + " " + std::to_string(each.product.soc));
            EXPECT_EQ(getVideoOutputChannels(), each.outputs);
            const VideoOutputDesc desc{.channel = 0};
            VideoOutput* output = reinterpret_cast<VideoOutput*>(0x1);
            const int result = createVideoOutput(&desc, &output);
            EXPECT_EQ(result, each.variant == None ? -1 : 0);
            // Only a board without the output's channel has the out-parameter cleared.
            if (each.variant == None) {
                EXPECT_EQ(output, (each.product.binders & 0x10) ? reinterpret_cast<VideoOutput*>(0x1) : nullptr);
            }
            if (each.variant != None) {
                ASSERT_NE(output, nullptr);
                EXPECT_EQ(output->powerMode != nullptr, each.variant == Traffic);
                EXPECT_EQ(output->enableVideoOut != nullptr, true);
                EXPECT_EQ(registryWord(each.variant == Ipc ? OBJ_FAMILY_IPC_VIDEO_OUTPUT : OBJ_FAMILY_DISPLAY), 1U);
            }
            if (each.logged) {
                EXPECT_GE(board.logged(each.logged), 1);
            }
        });
    }
}

TEST(VideoOutput, TheIpCamerasOperationsPutTheirBytesToTheDaemon)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(board.logged("[libkel] vOut BND_getHandleByName() OK!\n"), 1);
    EXPECT_EQ(board.logged("[libkel] createVideoOutput [0] OK!\n"), 1);
    // The daemon takes messages of the size that the channel's attributes give, after a 32-byte header.
    EXPECT_EQ(text(board.readFile("/tmp/bnd.videoOutBnd.attr")), Record{16}.u16(2, 32).u32(4, kMsg));

    VideoOutMode mode{};
    mode.width = 1920;
    mode.height = 1080;
    mode.format = 9;
    mode.rate = 25;
    mode.scan = 1;
    ASSERT_EQ(output->setMode(output, &mode), 0);
    ASSERT_EQ(output->enableVideoOut(output, 1), 0);
    const VideoOutSurface surface{};
    ASSERT_EQ(output->layout(output, &surface, 1, {1, 2, 3, 4}, {5, 6, 7, 8}, 0x99), 0);
    EXPECT_EQ(output->layout(output, nullptr, 1, {}, {}, 0), -1);
    EXPECT_EQ(board.logged("surface is NULL!!!\n"), 1);

    const auto requests = requestsOf(daemon, 3);
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].bytes, ipcMessage(14).put(8, hex("80 07 00 00 38 04 00 00 09 00 19 00 01")));
    EXPECT_EQ(requests[1].bytes, ipcMessage(10).u32(8, 1));
    EXPECT_EQ(requests[2].bytes, ipcMessage(25).put(8, words({1, 0x99, 1, 2, 3, 4, 5, 6, 7, 8})));
    for (const auto& request : requests) {
        EXPECT_EQ(request.flags, 0);
        EXPECT_EQ(request.timeoutMs, 10000);
    }
    // The layout switches the panel.
    EXPECT_THAT(board.node(kMiscNode).calls(kMiscLcdEnable), ElementsAre(words({0, 1})));

    // An object without private data is refused by each operation, under the operation's name.
    VideoOutput orphan{};
    EXPECT_EQ(output->addRef(nullptr), -1);
    EXPECT_EQ(output->setMode(&orphan, &mode), -1);
    EXPECT_EQ(board.logged("ERROR  (VideoOutIPC_addRef|"), 1);
    EXPECT_EQ(board.logged("ERROR  (VideoOutIPC_setMode|"), 1);
    EXPECT_EQ(board.logged("Parameter thiz or thiz->priv is NULL!\n"), 2);
    EXPECT_EQ(daemon.requests().size(), 3U);
}

TEST(VideoOutput, LayoutExtNamesEachWindowsChannelInWordZeroOnSomeChips)
{
    for (const uint8_t soc : {kMasterSoc, uint8_t(35), uint8_t(51)}) {
        const Board board = productBoard({.soc = soc, .outputs = 2, .modes = 2});
        board.part<Identity>().setItem(HWID_CATEGORY, PRODUCT_DOOR_STATION).setName("DEMO-DOOR-MODES-A");
        const BinderPeer daemon{board, kVideoDaemonBinder};
        // The daemon's reply changes a word that no field covers, which the next window's message keeps.
        daemon.answer([](ByteView request) { return Answers{BinderPeer::echo(request, 100, 0xabcd, true)}; });
        board.run([&] {
            SCOPED_TRACE(int(soc));
            VideoOutput* output = create(1);
            ASSERT_NE(output, nullptr);
            VideoOutSurfaceChn shown[2] = {{.ChNum = 3}, {.ChNum = 4}};
            VideoOutSurface windows[2] = {};
            for (uint32_t at = 0; at < 2; ++at)
                windows[at] = {.channel = &shown[at],
                               .Enable = at,
                               .crop = {at, 2, 3, 4},
                               .position = {5, 6, 7, at},
                               .value = 0x10 + at};
            const VideoOutLayoutInfo info{{0xa0, 0xa1, 0xa2, 0xa3, 0xa4}};
            ASSERT_EQ(output->layoutExt(output, windows, 2, &info), 0);

            const bool byWindow = soc != kMasterSoc;
            const auto requests = daemon.requests();
            ASSERT_EQ(requests.size(), 2U);
            for (uint32_t at = 0; at < 2; ++at) {
                Record expected = ipcMessage(25, byWindow ? 3 + at : 1);
                expected.put(8, words({at, 0x10 + at, at, 2, 3, 4, 5, 6, 7, at, 0xa0, 0xa3, 0xa4}));
                if (at == 1)
                    expected.u32(100, 0xabcd);
                EXPECT_EQ(requests[at].bytes, expected);
                EXPECT_EQ(requests[at].flags, BND_FLAG_REPLY);
            }
            EXPECT_EQ(output->layoutExt(output, windows, 0, &info), -1);
            EXPECT_EQ(output->layoutExt(output, windows, 1, nullptr), -1);
            windows[0].channel = nullptr;
            EXPECT_EQ(output->layoutExt(output, windows, 1, &info), byWindow ? -1 : 0);
            EXPECT_EQ(board.logged("surface is NULL, index 0!\n"), byWindow ? 1 : 0);
        });
    }
}

TEST(VideoOutput, ALayoutThatGetsNoReplyFailsInTheTimeOutAndTheNextWorks)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    // Silent for a window whose enable word is 7, "try again" for 3, and an echo otherwise.
    daemon.answer([](ByteView request) {
        const uint32_t enable = u32At(Bytes{request.begin(), request.end()}, 8);
        if (enable == 7)
            return Answers{};
        return enable == 3 ? Answers{{.status = BND_EAGAIN}} : Answers{BinderPeer::echo(request)};
    });
    board.run([&] {
        VideoOutput* output = create();
        ASSERT_NE(output, nullptr);
        VideoOutSurfaceChn shown{};
        VideoOutSurface windows[2] = {{.channel = &shown, .Enable = 7}, {.channel = &shown, .Enable = 1}};
        const VideoOutLayoutInfo info{};
        const Stopwatch watch;
        EXPECT_EQ(output->layoutExt(output, windows, 2, &info), -1);
        EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
        // The first failure ends the layout.
        EXPECT_EQ(daemon.requests().size(), 1U);
        EXPECT_EQ(board.logged("WARN  (VideoOutIPC_sendMsg|"), 1);
        EXPECT_EQ(board.logged("Fail to get buffer!\n"), 1);
        EXPECT_EQ(board.logged("layoutExt Send Msg Failed!\n"), 1);

        windows[0].Enable = 3;
        EXPECT_EQ(output->layoutExt(output, windows, 2, &info), -1);
        EXPECT_EQ(board.logged("Fail to get buffer!\n"), 2);
        EXPECT_EQ(output->layoutExt(output, windows + 1, 1, &info), 0);
        EXPECT_EQ(daemon.requests().size(), 3U);
    });
}

TEST(VideoOutput, CopiesCapsAndAtMostTheRoomOrSixteenModes)
{
    const Board board = productBoard({.modes = 20});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);

    Bytes caps(128, 0xee);
    ASSERT_EQ(output->getCaps(output, reinterpret_cast<VideoOutCaps*>(caps.data())), 0);
    EXPECT_EQ(caps, Record{128}.put(0, hex("01 02 03 04 05 06")));
    EXPECT_EQ(board.logged("[libkel] moniterConnect: 5\n"), 1);
    EXPECT_EQ(output->getCaps(output, nullptr), -1);

    // A driver that counts 20 modes has a table of 16.
    struct Room {
        int32_t capacity;
        int32_t copied;
    };
    for (const Room room : {Room{2, 2}, Room{0, 0}, Room{-3, -3}, Room{32, 16}}) {
        SCOPED_TRACE(room.capacity);
        std::vector<VideoOutMode> modes(33);
        memset(modes.data(), 0xee, modes.size() * sizeof modes[0]);
        int32_t number = room.capacity;
        ASSERT_EQ(output->enumModes(output, modes.data(), &number), 0);
        EXPECT_EQ(number, room.copied);
        for (int32_t at = 0; at < std::max(room.copied, 0); ++at)
            EXPECT_EQ(bytesOf(modes[at]), Record{128}.u32(0, 640 + at).u32(4, 480).u8(8, uint8_t(at)));
        EXPECT_EQ(modes[std::max(room.copied, 0)].width, 0xeeeeeeeeU);
    }
    EXPECT_EQ(board.logged("[libkel] Vout format = 15, [w=655, h=480, rate=0, scan=0]\n"), 1);
    EXPECT_EQ(board.logged("[libkel] eNumber = -3\n"), 1);
}

TEST(VideoOutput, EachVariantFillsItsSlotsInOrder)
{
    struct Case {
        Product product;
        std::set<int> filled;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5, 12, 16, 17}},
        {{.name = "DEMO-TRAFFIC", .category = PRODUCT_TRAFFIC_CAMERA, .soc = 35},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    // The traffic camera's slots that do nothing give 0.
    const int givingZero[] = {6, 7, 9, 10, 13, 14, 15};
    for (const Case& each : cases) {
        const Board board = productBoard(each.product);
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            SCOPED_TRACE(each.product.name);
            VideoOutput* output = create();
            ASSERT_NE(output, nullptr);
            void* const* slots = reinterpret_cast<void* const*>(output);
            for (int slot = 1; slot < 128; ++slot)
                EXPECT_EQ(slots[slot] != nullptr, each.filled.contains(slot)) << slot;
            if (each.product.category != PRODUCT_TRAFFIC_CAMERA)
                return;
            for (const int slot : givingZero)
                EXPECT_EQ(reinterpret_cast<VideoOutputReserved>(slots[slot])(output), 0) << slot;
            EXPECT_EQ(output->enumModes(output, nullptr, nullptr), 0);
            EXPECT_EQ(output->setMode(output, nullptr), 0);
            EXPECT_EQ(output->enableVideoOut(output, 1), 0);
            EXPECT_TRUE(daemon.requests().empty());
        });
    }
}

TEST(VideoOutput, ModeSlotsFollowTheFunctionWord)
{
    const Board board = productBoard({.functions = 0x2});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);
    EXPECT_NE(output->enumModes, nullptr);
    EXPECT_EQ(output->setMode, nullptr);
    EXPECT_EQ(output->transAlarm, nullptr);
}

TEST(VideoOutput, ASecondCreateSharesTheObjectAndTheLastReleaseTakesTheChannelAndTheBit)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(create(), output);
    EXPECT_EQ(create(2), nullptr);
    EXPECT_EQ(create(-1), nullptr);
    EXPECT_EQ(board.logged("Fail to videoOut channel id!\n"), 2);
    EXPECT_TRUE(channelExists("videoOutBnd"));

    EXPECT_EQ(output->addRef(output), 0);
    EXPECT_EQ(output->release(output), 0);
    EXPECT_TRUE(channelExists("videoOutBnd"));
    EXPECT_EQ(output->release(output), 0);
    EXPECT_EQ(registryWord(OBJ_FAMILY_IPC_VIDEO_OUTPUT), 0U);
    EXPECT_FALSE(channelExists("videoOutBnd"));

    // The next create opens the channel again, and its messages reach the daemon.
    output = create();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(registryWord(OBJ_FAMILY_IPC_VIDEO_OUTPUT), 1U);
    ASSERT_EQ(output->enableVideoOut(output, 0), 0);
    const auto requests = requestsOf(daemon, 1);
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].bytes, ipcMessage(10));
    EXPECT_EQ(board.logged("[libkel] vOut BND_getHandleByName() OK!\n"), 2);
}

TEST(VideoOutput, AProductCountingThreeOutputsHasObjectsForTwo)
{
    const Board board = productBoard({.name = "DEMO-DOOR-MODES-A", .category = PRODUCT_DOOR_STATION, .modes = 3});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    EXPECT_EQ(getVideoOutputChannels(), 3);
    EXPECT_EQ(create(2), nullptr);
    EXPECT_EQ(board.logged("Fail to videoOut channel id!\n"), 1);
    EXPECT_EQ(registryWord(OBJ_FAMILY_IPC_VIDEO_OUTPUT), 0U);
    EXPECT_FALSE(channelExists("videoOutBnd"));
    EXPECT_NE(create(1), nullptr);
    EXPECT_EQ(registryWord(OBJ_FAMILY_IPC_VIDEO_OUTPUT), 2U);
}

TEST(VideoOutput, CreateAndReleaseInLoopsLeakNothing)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoOutput* output = create();
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->release(output), 0);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round) {
        output = create();
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->enableVideoOut(output, round), 0);
        ASSERT_EQ(output->release(output), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(requestsOf(daemon, 20).size(), 20U);
}

TEST(VideoOutput, WaitsForALateDaemonAndLeavesNoChannelWhenItNeverComes)
{
    {
        const Board board = productBoard({});
        const BinderPeer daemon{board, kVideoDaemonBinder};
        daemon.appearAfter(3000);
        board.run([&] {
            const Stopwatch watch;
            VideoOutput* output = create();
            ASSERT_NE(output, nullptr);
            EXPECT_THAT(watch.elapsedMs(), AllOf(Ge(3000U), Le(4002U)));
            EXPECT_EQ(output->enableVideoOut(output, 1), 0);
            EXPECT_EQ(requestsOf(daemon, 1).size(), 1U);
        });
    }
    const Board board = productBoard({});
    board.run([&] {
        const Stopwatch watch;
        const VideoOutputDesc desc{.channel = 0};
        VideoOutput* output = reinterpret_cast<VideoOutput*>(0x1);
        EXPECT_EQ(createVideoOutput(&desc, &output), -1);
        EXPECT_EQ(output, reinterpret_cast<VideoOutput*>(0x1));
        EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
        EXPECT_EQ(board.logged("WARN  (createVideoOutput_IPC|"), 1);
        EXPECT_EQ(board.logged("vOut BND_getHandleByName camInputBnd failed !\n"), 1);
        EXPECT_EQ(board.logged("ERROR  (createVideoOutput_IPC|"), 1);
        EXPECT_EQ(board.logged("Fail to open binder!\n"), 1);
        EXPECT_FALSE(channelExists("videoOutBnd"));
        EXPECT_EQ(registryWord(OBJ_FAMILY_IPC_VIDEO_OUTPUT), 0U);
    });
}

TEST(VideoOutput, ACreateThatFoundNoDaemonLeavesTheNextOneToSetUpAgain)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    // Later than the first create's ten look-ups, within the second's.
    daemon.appearAfter(10500);
    board.run([&] {
        EXPECT_EQ(create(), nullptr);
        VideoOutput* output = create();
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->enableVideoOut(output, 1), 0);
        ASSERT_EQ(requestsOf(daemon, 1).size(), 1U);
        EXPECT_EQ(daemon.requests()[0].bytes, ipcMessage(10).u32(8, 1));
        EXPECT_EQ(output->release(output), 0);
        EXPECT_FALSE(channelExists("videoOutBnd"));
    });
}

TEST(VideoOutput, SendMsgReadsTheReplyNoFurtherThanTheLengthSent)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    daemon.answer([](ByteView) { return Answers{{Bytes(64, 0xab)}}; });
    board.boot();
    ASSERT_NE(create(), nullptr);

    Bytes msg(40, 0x11);
    uint32_t length = 16;
    ASSERT_EQ(VideoOutIPC_sendMsg(msg.data(), &length, 1), 0);
    EXPECT_EQ(length, 16U);
    EXPECT_EQ(msg, join({Bytes(16, 0xab), Bytes(24, 0x11)}));
    EXPECT_EQ(daemon.requests().back().flags, BND_FLAG_REPLY);
}

TEST(VideoOutput, SendMsgTakesAMessageTooShortForAType)
{
    const Board board = productBoard({});
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    ASSERT_NE(create(), nullptr);
    // On the heap, so that a read past the four bytes is seen.
    auto word = std::make_unique<uint32_t>(7);
    uint32_t length = 4;
    EXPECT_EQ(VideoOutIPC_sendMsg(word.get(), &length, 1), 0);
    EXPECT_EQ(length, 4U);
    EXPECT_EQ(daemon.received().back(), words({7}));
}
