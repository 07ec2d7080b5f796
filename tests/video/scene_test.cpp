// Scenes, scene modes, the ISP's denoise parameters, expert options, peripherals, the video standard, the focus mode
// and the adaptation to the lens.
#include "tests/video/image_test.h"

using namespace image;

namespace {

// The full length of a message to the video daemon. Whole messages are compared, so an expectation
// of another length could not match.
constexpr size_t kDaemonMsg = 264;

Record sceneParamsRecord()
{
    Record record{13};
    for (uint8_t at = 0; at < 13; ++at)
        record.u8(at, 0x40 + at);
    return record;
}

/// The denoise parameters of set `set` of that record: dpc, nf, gamma, (ee), cfa, ccm, cgs, (wdr), raw.
Record sceneParams(uint8_t set, uint32_t type)
{
    // Starts from an empty message of the given type; the bytes not written here are expected as
    // zero.
    return isp(type)
        .u8(8, 0x4c)
        .u8(9, 0x4a + set)
        .u8(10, 0x46 + set)
        .u8(12, 0x40 + set)
        .u8(13, 0x42 + set)
        .u8(14, 0x44 + set)
        .u8(16, 0x48 + set);
}

/// A dome whose ISP is its own and which has a lens: it takes the adaptation to the lens.
Board domeWithLens()
{
    const Board board = Board::ipCamera();
    makeDomeWithOwnIsp(board, true);
    describe(board);
    return board;
}

int adapt(VideoInput* input, uint32_t value)
{
    const VideoInAdapt record{value};
    return input->setVideoInAdapt(input, &record);
}

} // namespace

TEST(Scene, EachOperationSendsItsFieldsToTheIsp)
{
    const OperationCase cases[] = {
        {"scene mode",
         [](const VideoInputPair& in) {
             // This camera has one set, so mode2 is given but must not appear in any message.
             const VideoInSceneMode mode{.mode = 3, .mode2 = 4};
             return in.videoInputEx->setSceneMode(in.videoInputEx, &mode);
         },
         {isp(34).u32(8, 3)}},
        {"scene parameters",
         [](const VideoInputPair& in) {
             return in.videoInputEx->setSceneParams(in.videoInputEx, as<VideoInSceneParams>(sceneParamsRecord()));
         },
         {sceneParams(0, 37)}},
        {"expert option",
         [](const VideoInputPair& in) {
             const VideoInSpecialOption option{.type = VIDEO_IN_SPECIAL_EXPERT, .value = 0x01020304};
             return in.videoInput->setExpertOptions(in.videoInput, &option);
         },
         {isp(29).u32(8, 0x01020304)}},
        {"peripheral of type 1",
         [](const VideoInputPair& in) {
             // For type 1 the value is left out, and the state follows the type directly at byte
             // 12.
             const VideoInPeripheralState state{.type = 1, .value = 9, .state = 0x11};
             return in.videoInput->setPeripheralState(in.videoInput, &state);
         },
         {isp(38).u32(8, 1).u32(12, 0x11)}},
        {"peripheral of type 2",
         [](const VideoInputPair& in) {
             // For type 2 the value takes byte 12 and moves the state to byte 16.
             const VideoInPeripheralState state{.type = 2, .value = 9, .state = 0x11};
             return in.videoInput->setPeripheralState(in.videoInput, &state);
         },
         {isp(38).u32(8, 2).u32(12, 9).u32(16, 0x11)}},
        {"focus mode",
         [](const VideoInputPair& in) {
             // The sixteen option bytes fill bytes 8 to 23, and the mode follows them at byte 24.
             const VideoInFocusOptions options{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
             return in.videoInput->setFocusMode(in.videoInput, 2, &options);
         },
         {isp(3).put(8, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).u8(24, 2)}},
    };
    const IspCamera camera;

    expectEachSends(camera, cases);

    EXPECT_EQ(camera.board.logged("(VIDEOINPUT_setPeripheralState|"), 2);
}

TEST(Scene, SendsTheSecondSetWhereTheSensorKeepsIt)
{
    const Board board = Board::ipCamera();
    describe(board, 1);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    const VideoInputPair pair = createPair();
    VideoInputEx* ex = pair.videoInputEx;
    ASSERT_NE(ex, nullptr);
    const VideoInSceneMode mode{.mode = 3, .mode2 = 4};

    ASSERT_EQ(ex->setSceneMode(ex, &mode), 0);
    ASSERT_EQ(ex->setSceneParams(ex, as<VideoInSceneParams>(sceneParamsRecord())), 0);

    // Each operation sends both sets before it returns to the caller, the first set first. The
    // second set's type is the first one's with 0x20000000 added: 34 is 0x22 and becomes
    // 0x20000022, and 37 is 0x25 and becomes 0x20000025.
    EXPECT_EQ(receivedFrom(peer, 0, 4), (std::vector<Bytes>{isp(34).u32(8, 3), isp(0x20000022).u32(8, 4),
                                                            sceneParams(0, 37), sceneParams(1, 0x20000025)}));
}

// The two fields are kept apart, so -1 in one repeats its last value whatever the other does. A
// value out of range is sent as 0, and the 0 also replaces the kept value: light mode 8 sends 0,
// and the next step logs 0 as the previous light mode.
TEST(Scene, KeepsTheProcesssLastValueForMinusOneAndSendsZeroForOneOutOfRange)
{
    struct Step {
        int8_t mode;
        int8_t lightMode;
        uint32_t sentMode;
        uint32_t sentLight;
    };
    // Both kept values start at 0, as the first step shows. The fifth step repeats mode 5 from the
    // fourth while the light mode changes to 2; the last one refuses -2 as a mode but still
    // repeats that 2.
    const Step steps[] = {{-1, -1, 0, 0}, {16, 3, 0, 3}, {-1, -1, 0, 3}, {5, 8, 5, 0}, {-1, 2, 5, 2}, {-2, -1, 0, 2}};
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    std::vector<Bytes> sent;
    for (const Step& step : steps) {
        const VideoInScene scene{step.mode, step.lightMode};
        // A value out of range is only logged: the call still returns 0 and sends its message.
        ASSERT_EQ(input->setScene(input, &scene), 0);
        sent.push_back(isp(30).u32(8, step.sentMode).u32(12, step.sentLight));
    }

    EXPECT_EQ(receivedFrom(peer, 0, sent.size()), sent);
    EXPECT_EQ(board.logged("set sence out of bound mode 16."), 1);
    EXPECT_EQ(board.logged("set sence out of bound mode -2."), 1);
    EXPECT_EQ(board.logged("set sence out of bound lightmode 8."), 1);
    EXPECT_EQ(board.logged("prev mode = 5, prev light mode = 0"), 1);
}

TEST(Scene, RefusesWhatItCannotSendAndStaysUsable)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    const VideoInputPair pair = createPair();
    VideoInput* input = pair.videoInput;
    ASSERT_NE(input, nullptr);
    const VideoInSpecialOption unknown{.type = 2};
    const VideoInPeripheralState wrong{.type = 3};
    const VideoInFocusOptions options{};

    EXPECT_EQ(input->setExpertOptions(input, &unknown), -1);
    EXPECT_EQ(input->setPeripheralState(input, &wrong), -1);
    EXPECT_EQ(input->setFocusMode(input, 3, &options), -1);
    // The mode is valid here, so the refusal comes from the null options alone.
    EXPECT_EQ(input->setFocusMode(input, 0, nullptr), -1);
    EXPECT_EQ(input->setStandard(input, 3), -1);
    EXPECT_EQ(input->setScene(input, nullptr), -1);
    EXPECT_EQ(input->setExpertOptions(input, nullptr), -1);
    EXPECT_EQ(input->setPeripheralState(input, nullptr), -1);
    EXPECT_EQ(pair.videoInputEx->setSceneMode(pair.videoInputEx, nullptr), -1);
    EXPECT_EQ(pair.videoInputEx->setSceneParams(pair.videoInputEx, nullptr), -1);
    // Each refusal has to come before its send, or a message with a wrong field would reach the
    // ISP.
    EXPECT_THAT(peer.received(), IsEmpty());
    // Ten texts for the ten calls above, each expected once, so that no refusal is silent or
    // reported twice.
    for (const char* text : {"VideoInSpecialFuncType unknown!", "Wrong peripheral device type:3", "mode 3 is invalid!",
                             "focusOptions is NULL!", "unsupported video standard=3!", "VideoInScene is NULL!",
                             "VideoInSpecialOption is NULL!", "Parameter pInfo is NULL!", "Parameter dayMode is NULL!",
                             "Parameter scene is NULL!"})
        EXPECT_EQ(board.logged(text), 1) << text;

    // Nothing was left locked.
    const VideoInPeripheralState right{.type = 0, .state = 1};
    ASSERT_EQ(input->setPeripheralState(input, &right), 0);
    // Type 0 has the layout of type 1, with the state at byte 12. The type word itself is 0 and
    // needs no entry in the expectation.
    EXPECT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{isp(38).u32(12, 1)});
}

TEST(Standard, GoesToTheIspOrToTheVideoDaemonByTheProduct)
{
    struct Case {
        const char* name;
        uint8_t category;
        uint8_t byDaemon;
        // Expected: which of the two peers gets the message, whether its request carries flags,
        // and the word left in the cache afterwards. The IP camera sends to the daemon and still
        // keeps 0, so the peer alone does not decide what is kept.
        bool toDaemon;
        bool waits;
        uint32_t kept;
    };
    const Case cases[] = {
        {"door station", 4, 0, false, false, 0},
        {"door station whose daemon does the image", 4, 2, true, false, 2},
        {"IP camera", 2, 0, true, true, 0},
        {"speed dome", 3, 0, true, false, 2},
        {"multi-sensor camera", 11, 3, true, false, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, test.category);
        setChannelMap(board, {{0, 0, 40, 0, test.category}});
        describe(board);
        // Both binders are offered, so the choice follows from the category and the capability and
        // not from what can be reached.
        board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON);
        // Category 4 moves from the ISP to the daemon when this byte goes from 0 to 2, while
        // categories 2 and 3 use the daemon even with 0.
        board.part<VideoConfig>().input(0).capsEx.u8(129, test.byDaemon);
        const BinderPeer isp{board, kIspBinder};
        const BinderPeer daemon{board, kVideoDaemonBinder};
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const uint64_t start = nowMs();

            ASSERT_EQ(input->setStandard(input, 2), 0);

            const BinderPeer& peer = test.toDaemon ? daemon : isp;
            // The local peer isp hides the helper of that name, hence the qualified call. Both
            // messages hold the standard at byte 8, but the daemon's type is 4 and the ISP's is 2.
            const Bytes sent = test.toDaemon ? Bytes(Record{kDaemonMsg}.u32(4, 4).u32(8, 2)) : image::isp(2).u32(8, 2);
            ASSERT_EQ(receivedFrom(peer, 0, 1), std::vector<Bytes>{sent});
            EXPECT_EQ(peer.requests()[0].flags != 0, test.waits);
            EXPECT_THAT((test.toDaemon ? isp : daemon).received(), IsEmpty());
            if (!test.waits) {
                // A request without flags is expected to keep the caller for at least 200 ms.
                EXPECT_GE(nowMs() - start, 200U);
            }
            // The word checked below is the last one of these 144 bytes, from 140 to 143.
            Bytes cache(144);
            ASSERT_EQ(VIDEOINPUT_getVdCacheData(0, reinterpret_cast<VideoDaemonCacheData*>(cache.data())), 0);
            EXPECT_EQ(u32At(cache, 140), test.kept);
        });
    }
}

// A value is skipped only if it equals both the last adaptation and the word that went to the ISP
// last, whichever operation sent that word. Both start at 0 on a new channel.
TEST(VideoInAdapt, SkipsOnlyWhatTheIspAlreadyHasFromTheLastAdaptation)
{
    const Board board = domeWithLens();
    const BinderPeer peer{board, kIspBinder};
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        // adapt() calls through this pointer without a check of its own, so a null one has to stop
        // the test here.
        ASSERT_NE(input->setVideoInAdapt, nullptr);

        // 0 is what a new channel's ISP has.
        ASSERT_EQ(adapt(input, 0), 0);
        ASSERT_EQ(adapt(input, 5), 0);
        ASSERT_EQ(adapt(input, 5), 0);
        // Another message with the same word leaves the ISP's adaptation as it was.
        ASSERT_EQ(input->setGrayScaleMode(input, 5), 0);
        ASSERT_EQ(adapt(input, 5), 0);
        // The ISP's last word is now 6, so the next adaptation to 5 is sent although the last
        // adaptation was 5 too.
        ASSERT_EQ(input->setGrayScaleMode(input, 6), 0);
        ASSERT_EQ(adapt(input, 5), 0);
        // The same word, but the last adaptation carried another value.
        ASSERT_EQ(input->setGrayScaleMode(input, 7), 0);
        ASSERT_EQ(adapt(input, 7), 0);

        // Nine calls give six messages: the first 0 and the two repeats of 5 that follow a word of
        // 5 are left out.
        EXPECT_EQ(receivedFrom(peer, 0, 6),
                  (std::vector<Bytes>{isp(31).u32(8, 5), isp(17).u32(8, 5), isp(17).u32(8, 6), isp(31).u32(8, 5),
                                      isp(17).u32(8, 7), isp(31).u32(8, 7)}));
        EXPECT_EQ(board.logged("VIDEOINPUT_setVideoInAdapt novisca videoAdapt is 5"), 2);
        EXPECT_EQ(input->setVideoInAdapt(input, nullptr), -1);
        EXPECT_EQ(board.logged("Parameter thiz or thiz->priv or VideoAdapt is NULL!"), 1);
    });
}

TEST(VideoInAdapt, TriesAgainAfterAFailedSend)
{
    const Board board = domeWithLens();
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);

        // No peer answers, so the send fails. If the value were remembered all the same, the
        // second call would count as a repeat, send nothing and return 0.
        EXPECT_NE(adapt(input, 5), 0);
        EXPECT_NE(adapt(input, 5), 0);

        EXPECT_EQ(board.logged("(VIDEOINPUT_setVideoInAdapt|"), 2);
    });
}
