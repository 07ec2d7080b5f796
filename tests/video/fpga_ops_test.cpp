// A camera with an FPGA in its video path: the records that reach the FPGA, in order, and the kill-halo messages of
// the video daemon.
#include "tests/video/traffic_board.h"
#include "tests/video/video_input_test.h"

#include <functional>

namespace {

// These are Linux ioctl numbers, and all nine carry an argument size of 4. The real data can be
// longer, such as 128 bytes for the defog, so the tests give the node its length separately.
constexpr uint32_t kSyncCtrl = 0xc0049906;
constexpr uint32_t kSyncDelay = 0xc0049907;
constexpr uint32_t kMotorMode = 0xc004991a;
constexpr uint32_t kMotor = 0xc004991b;
constexpr uint32_t kWorkState = 0xc004992b;
constexpr uint32_t kExternalSync = 0xc004992d;
constexpr uint32_t kDefog = 0xc004992e;
constexpr uint32_t kSensorId = 0xc0049940;
constexpr uint32_t kDdrState = 0xc0049941;

constexpr uint32_t kFun0 = 0x40000000 | 0x80000000 | 0x400 | 0x2; // kill halo, sync phase, iris, format
constexpr uint32_t kFun3 = 0x20000 | 0x800;                       // external sync, sync state
// The video daemon's message: 8 bytes of header, with the type at byte 4, then the fields.
constexpr size_t kMsg = 264;

/// Refusals that a test switches on in the library's process.
bool refuseSyncControl = false;
// Both switches must be set inside the run, where the node's handlers read them, and put back
// before the next step that is meant to succeed.
bool refuseSyncDelay = false;

/// A traffic camera with the IP camera's video input, whose FPGA's output is 1920 x 1080.
struct FpgaCamera {
    // Declared before the daemon, because members are built in this order and the peer needs a
    // finished board.
    Board board;
    BinderPeer daemon;

    explicit FpgaCamera(const std::string& product = "DEMO-TRAFFIC")
        : board{trafficCamera(0, product)}, daemon{board, kVideoDaemonBinder}
    {
        VideoConfig::Input& input = board.part<VideoConfig>().input(0);
        input.words.u32(16, kFun0).u32(28, kFun3).u32(32, VIDEO_BINDER_VIDEO_DAEMON);
        // The most kill-halo regions that the channel takes: a later test passes 4 and is refused
        // with 5.
        input.caps.u8(93, 4);
        Node& fpga = board.node(kFpgaNode);
        // The width is in the upper half and the height in the lower: 0x07800438 for 1920 x 1080.
        fpga.answer(kPixelActive, words({(1920U << 16) | 1080}), 4);
        for (const uint32_t request : {kRegionInfo, kRegionCtrl})
            fpga.accept(request, 40);
        for (const uint32_t request : {kMotorMode, kMotor})
            fpga.accept(request, 4);
        // The switch is read at each request, so a test can refuse one call and let the next one
        // through.
        fpga.on(kSyncCtrl, 4, [](void*) { return refuseSyncControl ? -EIO : 0; });
        fpga.on(kSyncDelay, 4, [](void*) { return refuseSyncDelay ? -EIO : 0; });
    }
    /// The FPGA's records of these requests, in order.
    std::vector<Call> fpgaCalls(std::initializer_list<uint32_t> requests) const
    {
        // Other requests to the node are left out, so the expected lists hold just those that a
        // test asks about.
        return callsOf(board.node(kFpgaNode), requests);
    }
};

/// Channel 0's object, with a format of this size set.
VideoInput* withFormat(uint32_t width, uint32_t height)
{
    // A null object goes back to the caller, whose ASSERT reports it. Setting the format also
    // sends the video daemon a message, which counts in the tests that look at its messages.
    VideoInput* object = create(0);
    if (!object)
        return nullptr;
    VideoInFormat format{};
    format.width = width;
    format.height = height;
    EXPECT_EQ(object->setFormat(object, &format), 0);
    return object;
}

// Coordinates run from 0 to 8191 across the image, whatever its size in pixels. The coefficient is
// sent as tenths of 1024, cut to a whole number: 15 gives 1536, 10 gives 1024 and 1 gives 102.
VideoInKillHaloRegion region(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t coefficient)
{
    return {left, top, right, bottom, coefficient, {}};
}

// The FPGA's region record of ten words, 40 bytes. The index counts from 1, and the box is in
// pixels.
Bytes halo(uint32_t index, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t coefficient)
{
    return words({0, index, left, top, right, bottom, coefficient, 0, 0, 0});
}

} // namespace

TEST(FpgaOperations, TheSyncPhaseSendsWhatTheFpgaDoesNotHoldYet)
{
    const FpgaCamera camera;
    camera.board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // The first field becomes the delay, 5.55 for each unit, so 100 gives 555. The second is
        // the control value. Each is sent by its own request, and only when it differs from what
        // the FPGA took last.
        const VideoInSyncPhase phase{100.0F, 1, {}};
        EXPECT_EQ(object->setSyncPhase(object, &phase), 0);
        EXPECT_EQ(object->setSyncPhase(object, &phase), 0) << "sends nothing";
        // 5550, limited to 4000 by the FPGA object: the FPGA never holds what is asked, so each call sends it.
        const VideoInSyncPhase far{1000.0F, 1, {}};
        EXPECT_EQ(object->setSyncPhase(object, &far), 0);
        EXPECT_EQ(object->setSyncPhase(object, &far), 0);
        // A refused value is not taken for sent: the retry sends it again.
        refuseSyncControl = true;
        // Three calls to get both values through. The first stops at the refused control, the
        // second sends the control again and is refused the delay, and the third sends the delay
        // alone, since the control has been taken.
        const VideoInSyncPhase other{100.0F, 2, {}};
        EXPECT_EQ(object->setSyncPhase(object, &other), -1);
        refuseSyncControl = false;
        refuseSyncDelay = true;
        EXPECT_EQ(object->setSyncPhase(object, &other), -1);
        refuseSyncDelay = false;
        EXPECT_EQ(object->setSyncPhase(object, &other), 0);
        // A negative phase is limited to a delay of 0. The control stays at 2 and is not sent
        // again.
        const VideoInSyncPhase negative{-3.0F, 2, {}};
        EXPECT_EQ(object->setSyncPhase(object, &negative), 0);
    });
    // The node records refused requests too, which is why the control 2 and the last 555 appear
    // twice.
    EXPECT_THAT(camera.fpgaCalls({kSyncCtrl, kSyncDelay}),
                ElementsAre(Call{kSyncCtrl, words({1})}, Call{kSyncDelay, words({555})},
                            Call{kSyncDelay, words({4000})}, Call{kSyncDelay, words({4000})},
                            Call{kSyncCtrl, words({2})}, Call{kSyncCtrl, words({2})}, Call{kSyncDelay, words({555})},
                            Call{kSyncDelay, words({555})}, Call{kSyncDelay, words({0})}));
    EXPECT_EQ(camera.board.logged("CMD_SYNC_CTRL failed\n"), 1);
    EXPECT_EQ(camera.board.logged("CMD_SYNC_DELAY failed\n"), 1);
}

TEST(FpgaOperations, TheIrisSetsTheMotorModeThenOneStepOpenOrClosed)
{
    const FpgaCamera camera;
    camera.board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // A positive step gives 0x500000 and any other 0x300000, with the low 12 bits of its size
        // added: -5 gives 0x300005, 0 gives 0x300000, and 0x1234 is cut to 0x234.
        for (const int32_t step : {5, -5, 0, 0x1234})
            EXPECT_EQ(object->adjustIris(object, step), 0);
    });
    std::vector<Call> expected;
    for (const uint32_t command : {0x500005U, 0x300005U, 0x300000U, 0x500234U}) {
        // The mode is set again before each step, not once for all four.
        expected.push_back({kMotorMode, words({0x110})});
        expected.push_back({kMotor, words({command})});
    }
    EXPECT_EQ(camera.fpgaCalls({kMotorMode, kMotor}), expected);
}

TEST(FpgaOperations, TheKillHaloClearsAllRegionsThenSetsEachInSensorPixels)
{
    const struct {
        const char* name;
        const char* product;
        uint32_t width; ///< Of the format set.
        uint32_t height;
        std::vector<VideoInKillHaloRegion> regions;
        // An all-zero control record clears first. Then each region sends its box, followed by a
        // control record that holds the whole image from 1,1 even when the box is smaller.
        std::vector<Call> fpga;
    } cases[] = {
        {"none", "DEMO-TRAFFIC", 1920, 1080, {}, {Call{kRegionCtrl, Bytes(40, 0)}}},
        {"the whole image",
         "DEMO-TRAFFIC",
         1920,
         1080,
         {region(0, 0, 8191, 8191, 15)},
         {Call{kRegionCtrl, Bytes(40, 0)}, Call{kRegionInfo, halo(1, 0, 0, 1920, 1080, 1536)},
          Call{kRegionCtrl, halo(1, 1, 1, 1920, 1080, 1536)}}},
        {"turned against the FPGA",
         "DEMO-ROTATED-B-9",
         1920,
         1080,
         {region(0, 0, 8191, 8191, 10), region(0, 0, 100, 8191, 1)},
         {Call{kRegionCtrl, Bytes(40, 0)}, Call{kRegionInfo, halo(1, 0, 0, 1919, 1080, 1024)},
          Call{kRegionCtrl, halo(1, 1, 1, 1919, 1080, 1024)}, Call{kRegionInfo, halo(2, 0, 1066, 1919, 1080, 102)},
          Call{kRegionCtrl, halo(2, 1, 1, 1919, 1080, 102)}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const FpgaCamera camera{each.product};
        camera.board.run([&] {
            VideoInput* object = withFormat(each.width, each.height);
            ASSERT_NE(object, nullptr);
            // An empty list is a valid call that only clears; its data() may be null.
            EXPECT_EQ(object->setKillHalo(object, each.regions.data(), int32_t(each.regions.size())), 0);
        });
        EXPECT_EQ(camera.fpgaCalls({kRegionInfo, kRegionCtrl}), each.fpga);
        EXPECT_EQ(camera.board.logged("setKillHalo: fpga out img wxh=1920x1080 winFormat=1920x1080\n"), 1);
    }
}

TEST(FpgaOperations, TheKillHaloGoesToTheVideoDaemonWhereTheProductSaysSo)
{
    const FpgaCamera camera;
    // Written before the run, so that the library finds it when it starts. The value 1 sends the
    // regions to the video daemon, and the FPGA gets none.
    camera.board.writeFile("/var/custom/SysCaps", "setKillHaloCAPS:\nzrkFlag=1\nEND\n");
    camera.board.run([] {
        VideoInput* object = withFormat(1280, 720);
        ASSERT_NE(object, nullptr);
        // Scaled to the FPGA's 1920 x 1080 and not to the format of 1280 x 720: 100 * 1920 / 8191
        // is 23, 200 * 1080 / 8191 is 26, 4000 gives 937 and 5000 gives 659. Coefficient 5 gives
        // 512.
        const VideoInKillHaloRegion regions[] = {region(100, 200, 4000, 5000, 5)};
        EXPECT_EQ(object->setKillHalo(object, regions, 1), 0);
    });
    EXPECT_THAT(camera.fpgaCalls({kRegionInfo, kRegionCtrl}), IsEmpty());
    const std::vector<Bytes> sent = camera.daemon.received();
    ASSERT_EQ(sent.size(), 3U) << "the format, the clearing and the region";
    Record clearAll{kMsg};
    // The clearing shares its first two words with a region's message, and the rest of it is zero.
    clearAll.u32(4, 43).u32(8, 0x00010001).u32(12, 56);
    EXPECT_EQ(sent[1], Bytes(clearAll));
    Record one{kMsg};
    one.u32(4, 43).put(8, words({0x00010001, 56, 1, 23, 26, 937, 659, 512, 1, 1}));
    EXPECT_EQ(sent[2], Bytes(one));
    EXPECT_EQ(camera.board.logged("test DEBUG coefficient=512\n"), 1);
}

TEST(FpgaOperations, TheKillHaloRefusesBadCountsAndOtherModes)
{
    const FpgaCamera camera;
    // Neither the FPGA's mode nor the daemon's, so even a call with a valid count has nowhere to
    // send its regions.
    camera.board.writeFile("/var/custom/SysCaps", "setKillHaloCAPS:\nzrkFlag=2\nEND\n");
    camera.board.run([] {
        VideoInput* object = withFormat(1920, 1080);
        ASSERT_NE(object, nullptr);
        const VideoInKillHaloRegion regions[5] = {};
        EXPECT_EQ(object->setKillHalo(object, nullptr, 1), -1);
        EXPECT_EQ(object->setKillHalo(object, regions, -1), -1);
        EXPECT_EQ(object->setKillHalo(object, regions, 5), -1) << "above the channel's most";
        EXPECT_EQ(object->setKillHalo(object, regions, 0), -1) << "a mode of neither";
        EXPECT_EQ(object->setKillHalo(object, regions, 4), 0) << "applies no region";
    });
    EXPECT_THAT(camera.fpgaCalls({kRegionInfo, kRegionCtrl}), IsEmpty());
    // The refusals come before any sending: not even a clearing message goes out.
    EXPECT_EQ(camera.daemon.received().size(), 1U) << "the format alone";
}

TEST(FpgaOperations, TheStatesComeFromTheFpga)
{
    const FpgaCamera camera;
    Node& fpga = camera.board.node(kFpgaNode);
    fpga.answer(kExternalSync, words({0x1234}), 4).answer(kWorkState, words({7}), 4);
    fpga.answer(kDefog, noise(128, 28), 128).answer(kSensorId, words({1, 2, 3, 4}), 16);
    fpga.refuse(kDdrState);
    camera.board.run([] {
        VideoInputDesc desc{};
        VideoInputPair pair{};
        // One create gives two interfaces to the same camera; the sensor and DDR queries are on
        // the extended one.
        ASSERT_EQ(createVideoInputEx(&desc, &pair), 0);
        VideoInput* object = pair.videoInput;
        VideoInputEx* extended = pair.videoInputEx;
        uint8_t external = 0;
        EXPECT_EQ(object->getExternalSyncState(object, &external), 0);
        // The FPGA answers 0x1234 and the caller's single byte gets the low one.
        EXPECT_EQ(external, 0x34);
        uint32_t work = 0;
        EXPECT_EQ(object->getSyncPhaseState(object, &work), 0);
        EXPECT_EQ(work, 7U);
        VideoInDefogStats defog{};
        EXPECT_EQ(VIDEOINPUT_getDefog(object, &defog), 0);
        EXPECT_EQ(bytesOf(defog), noise(128, 28));
        VideoInFpgaState state{};
        EXPECT_EQ(extended->getSensorIDParam(extended, &state), 0);
        EXPECT_EQ(bytesOf(state), words({1, 2, 3, 4}));
        // Filled with nines so that the zeros after the failed query are seen to be written by it.
        state = {{9, 9, 9, 9}};
        EXPECT_EQ(extended->getDDRInitState(extended, &state), -1);
        EXPECT_EQ(bytesOf(state), Bytes(16, 0));
        EXPECT_EQ(extended->getSensorIDParam(extended, &state), 0) << "opens the FPGA again";
    });
    EXPECT_EQ(camera.board.logged("KEL_fpgaGetConfig failed!"), 1);
}

TEST(FpgaOperations, WithoutTheFpgaEachFails)
{
    const Board board = Board::ipCamera();
    // The same capabilities as the FPGA camera has, so the calls fail for want of the FPGA and not
    // because the channel lacks the function.
    board.part<VideoConfig>().input(0).words.u32(16, kFun0).u32(28, kFun3).u32(32, 0);
    board.run([] {
        VideoInputDesc desc{};
        VideoInputPair pair{};
        ASSERT_EQ(createVideoInputEx(&desc, &pair), 0);
        VideoInput* object = pair.videoInput;
        const VideoInSyncPhase phase{1.0F, 1, {}};
        EXPECT_EQ(object->setSyncPhase(object, &phase), -1);
        EXPECT_EQ(object->adjustIris(object, 1), -1);
        uint8_t external = 0;
        EXPECT_EQ(object->getExternalSyncState(object, &external), -1);
        VideoInFpgaState state{{9, 9, 9, 9}};
        EXPECT_EQ(pair.videoInputEx->getSensorIDParam(pair.videoInputEx, &state), -1);
        EXPECT_EQ(bytesOf(state), Bytes(16, 0));
    });
    // One line for each of the three calls on the video input; the extended interface's query logs
    // the other text.
    EXPECT_EQ(board.logged("hFpga is NULL!\n"), 3);
    EXPECT_EQ(board.logged("KEL_fpgaGetConfig failed!"), 1);
}
