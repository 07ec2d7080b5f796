// A dome's camera module: the bytes that each image setting puts on the module's channel, the settings that go to the
// video daemon instead, and what the module's status reply gives back.
#include "tests/video/image_test.h"

#include <functional>

namespace {

constexpr size_t kMsg = 392;
constexpr size_t kStatusMsg = 136;
constexpr uint8_t kSpeedDome = 3;
constexpr uint8_t kNetworkDome = 4;
constexpr uint8_t kWideDynamicRange = 3;

Record toModule(uint32_t type, size_t size = kMsg)
{
    return Record{size}.u32(4, type);
}

/// The product that a test's dome is.
struct Dome {
    uint8_t soc = 40;
    uint16_t subCategory = kNetworkDome;
    uint8_t imageByDaemon = 0; ///< VideoInCapsEx byte 129.
};

/// Channel 0 of a speed dome whose camera is a camera module (no ISP binding), with every slot that its masks choose.
void describe(const Board& board, const Dome& dome = {})
{
    board.part<Identity>().setItem(19, kSpeedDome).setItem(20, dome.subCategory);
    setChannelMap(board, {{0, 0, dome.soc, 0, kSpeedDome}});
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(16, 0xffffffff).u32(20, 0xffffffff).u32(24, 0xffffffff).u32(28, 0xffffffff);
    input.words.u32(32, VIDEO_BINDER_CAMERA_MODULE | VIDEO_BINDER_VIDEO_DAEMON).u32(56, 0).u32(60, 0);
    input.caps.u8(54, kWideDynamicRange);
    input.capsEx.u8(129, dome.imageByDaemon);
}

/// A dome, its camera module and its video daemon; run() makes its channel 0 on a board of its own.
struct ModuleDome {
    explicit ModuleDome(const Dome& dome = {}) { describe(board, dome); }

    void run(const std::function<void(VideoInput*)>& body) const
    {
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            body(input);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }

    /// Boots the board in this process, once in its life, and makes channel 0 here.
    VideoInput* boot() const
    {
        board.boot();
        return create(0);
    }

    const Board board = Board::ipCamera();
    const BinderPeer module{board, kCameraModuleBinder};
    const BinderPeer daemon{board, kVideoDaemonBinder};
};

template <class Record>
Record recordOf(const Bytes& bytes)
{
    Record record{};
    memcpy(&record, bytes.data(), sizeof record);
    return record;
}

} // namespace

TEST(CameraModule, EachSettingPutsItsRecordAndTypeOnTheModulesChannel)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        Bytes sent;
    };
    const Bytes r128 = noise(128, 7);
    const Bytes r64 = noise(64, 8);
    const Bytes r256 = noise(256, 9);
    const Case cases[] = {
        {"auto iris", [](VideoInput* in) { return in->enableAutoIris(in, 1); }, toModule(15).u8(8, 1)},
        {"saving the preview options", [](VideoInput* in) { return in->savePreviewOptions(in); }, toModule(12)},
        {"white balance",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInWhiteBalance>(r128);
             return in->setWhiteBalance(in, &record);
         },
         toModule(0).put(8, r128)},
        {"exposure, with the wide-dynamic-range kind after it",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInExposure>(r128);
             return in->setExposure(in, &record);
         },
         toModule(1).put(8, r128).u8(136, kWideDynamicRange)},
        {"day and night",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInDayNight>(r128);
             return in->setDayNight(in, &record);
         },
         toModule(2).put(8, r128)},
        {"focus",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInFocus>(r128);
             return in->setFocus(in, &record);
         },
         toModule(3).put(8, r128)},
        {"zoom",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInZoom>(r128);
             return in->setZoom(in, &record);
         },
         toModule(4).put(8, r128)},
        {"sharpness",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInSharpness>(r128);
             return in->setSharpness(in, &record);
         },
         toModule(5).put(8, r128)},
        {"colour",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInColor>(r128);
             return in->setVideoInColor(in, &record);
         },
         toModule(6).put(8, r128)},
        {"rotation",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInRotate>(r128);
             return in->setRotate(in, &record);
         },
         toModule(7).put(8, r128)},
        {"denoise of a network dome",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInDenoise>(r128);
             return in->setDenoise(in, &record);
         },
         toModule(8).put(8, r128)},
        {"backlight, in a block with the kind and zeros",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInBacklight>(r128);
             return in->setBacklight(in, &record);
         },
         toModule(14).put(8, r128).u8(136, kWideDynamicRange)},
        {"adaptation, 64 bytes",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInAdapt>(r64);
             return in->setVideoInAdapt(in, &record);
         },
         toModule(16).put(8, r64)},
        {"scenic spot, 256 bytes",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInScenicSpot>(r256);
             return in->setScenicSpot(in, &record);
         },
         toModule(17).put(8, r256)},
        {"lamps, 128 bytes",
         [&](VideoInput* in) {
             const auto record = recordOf<VideoInLightParam>(r128);
             return in->setLightParam(in, &record);
         },
         toModule(13).put(8, r128)},
        {"lamps' flicker, 64 bytes",
         [&](VideoInput* in) {
             const auto record = recordOf<LightingFilckerInfo>(r64);
             return in->startLightingFilcker(in, &record);
         },
         toModule(20).put(8, r64)},
        {"IR-cut direction", [](VideoInput* in) { return in->setIrcutDir(in, 0x01020304); },
         toModule(19).u32(8, 0x01020304)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ModuleDome dome;
        dome.run([&](VideoInput* in) {
            ASSERT_EQ(test.call(in), 0);

            EXPECT_EQ(image::receivedFrom(dome.module, 0, 1), std::vector<Bytes>{test.sent});
            const std::vector<BinderPeer::Request> requests = dome.module.requests();
            ASSERT_EQ(requests.size(), 1U);
            EXPECT_EQ(requests[0].flags, 0);
            EXPECT_EQ(requests[0].timeoutMs, 10000);
            EXPECT_TRUE(dome.daemon.received().empty());
        });
    }
}

TEST(CameraModule, AMessageKeepsWhatEarlierOnesLeftBeyondItsOwnFields)
{
    const ModuleDome dome;
    VideoInput* in = dome.boot();
    ASSERT_NE(in, nullptr);
    const Bytes exposure = noise(128, 3);
    const auto record = recordOf<VideoInExposure>(exposure);
    ASSERT_EQ(in->setExposure(in, &record), 0);
    const VideoInZoom zoom{.values = {1, 2}};
    ASSERT_EQ(in->setZoom(in, &zoom), 0);
    ASSERT_EQ(in->savePreviewOptions(in), 0);

    // The backlight's block clears what lies between its capability byte and the corners of a cover.
    VideoInCoverPoint points[32];
    for (int i = 0; i < 32; ++i)
        points[i] = {i + 1, i + 2};
    const VideoInCover cover{.pointCount = 32, .points = points};
    ASSERT_EQ(in->setSpaceCover(in, &cover), 0);
    const Bytes backlight = noise(128, 5);
    const auto backlightRecord = recordOf<VideoInBacklight>(backlight);
    ASSERT_EQ(in->setBacklight(in, &backlightRecord), 0);

    const std::vector<Bytes> sent = image::receivedFrom(dome.module, 0, 5);
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(sent[1], toModule(4).put(8, bytesOf(zoom)).u8(136, kWideDynamicRange));
    EXPECT_EQ(sent[2], toModule(12).put(8, bytesOf(zoom)).u8(136, kWideDynamicRange));
    const Bytes corners = bytesAt(points, sizeof points);
    EXPECT_EQ(sent[4], toModule(14).put(136, corners).put(8, backlight).u8(136, kWideDynamicRange).put(137, Bytes(15)));
    EXPECT_EQ(dome.board.logged("VideoInExposure:mode= "), 1);
    EXPECT_THAT(levelsOf(dome.board, "[libkel] ---------VIDEOINPUT_savePreviewOptions-------\n"), ElementsAre(6U));
    EXPECT_THAT(levelsOf(dome.board, "[libkel] Debug print:id1=0 id2=0\n"), ElementsAre(6U));
}

TEST(CameraModule, FailedSendsGiveTheirOwnLinesAndResults)
{
    struct Case {
        const char* name;
        Dome dome;
        std::function<int(VideoInput*)> call;
        int expected;
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
    };
    const VideoInRotate rotate{.stable = 6, .stabilizer = 2};
    const VideoInZoom zoom{};
    const VideoInBacklight backlight{};
    const VideoInDenoise denoise{};
    const Case cases[] = {
        {"zoom",
         {},
         [&](VideoInput* in) { return in->setZoom(in, &zoom); },
         -1,
         {"ERROR  (VISCAINPUT_setZoom|", "): Fail to send message!\n"},
         {}},
        {"backlight",
         {},
         [&](VideoInput* in) { return in->setBacklight(in, &backlight); },
         -1,
         {"ERROR  (VISCAINPUT_setBacklight|"},
         {"Debug print"}},
        {"rotation to the module",
         {},
         [&](VideoInput* in) { return in->setRotate(in, &rotate); },
         -1,
         {"ERROR  (VISCAINPUT_setRotate|", "): Failed to send message to visca!\n"},
         {"Fail to send message!"}},
        {"rotation to the video daemon",
         {.imageByDaemon = 2},
         [&](VideoInput* in) { return in->setRotate(in, &rotate); },
         -1,
         {"ERROR  (VISCAINPUT_setRotate|", "video daemon", "rotate->stable=6, pVideoInputCtl->id=0\n"},
         {}},
        {"denoise of a network dome",
         {},
         [&](VideoInput* in) { return in->setDenoise(in, &denoise); },
         -1,
         {"ERROR  (VIDEOINPUT_setDenoise|", "): send VIDEOINPUT_setDenoise\n"},
         {"[libkel] send VIDEOINPUT_setDenoise"}},
        {"denoise to the video daemon",
         {.subCategory = 3},
         [&](VideoInput* in) { return in->setDenoise(in, &denoise); },
         -1,
         {"ERROR  (VIDEOINPUT_setDenoise|", "): send VIDEOINPUT_setDenoise\n"},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Neither the module's process nor the video daemon runs.
        const Board board = Board::ipCamera();
        describe(board, test.dome);
        const Ending ending = board.run([&] {
            VideoInput* in = create(0);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(test.call(in), test.expected);
        });
        EXPECT_EQ(ending, Ending::Finished);
        for (const std::string& text : test.logged)
            EXPECT_EQ(board.logged(text), 1) << text;
        for (const std::string& text : test.notLogged)
            EXPECT_EQ(board.logged(text), 0) << text;
    }
}

TEST(CameraModule, ACoverTakesAtMost32CornersAfterItsRecord)
{
    const ModuleDome dome;
    VideoInput* in = dome.boot();
    ASSERT_NE(in, nullptr);
    VideoInCoverPoint points[33];
    for (int i = 0; i < 33; ++i)
        points[i] = {1000 + i, 2000 + i};
    VideoInCover cover{.index = 2, .enable = 1, .left = 5, .pointCount = 32, .points = points};

    ASSERT_EQ(in->setSpaceCover(in, &cover), 0);
    cover.pointCount = 33;
    EXPECT_EQ(in->setSpaceCover(in, &cover), -1);
    EXPECT_EQ(dome.board.logged("WARN  (VISCAINPUT_setSpaceCover|"), 1);
    EXPECT_EQ(dome.board.logged("points is too large\n"), 1);
    // A negative count is refused before any corner is copied.
    cover.pointCount = -1;
    EXPECT_EQ(in->setSpaceCover(in, &cover), -1);
    // Without corners the cover still goes, with the corners that the last message left.
    cover.pointCount = 3;
    cover.points = nullptr;
    EXPECT_EQ(in->setSpaceCover(in, &cover), 0);
    EXPECT_EQ(dome.board.logged("pPolygon is not initialized!\n"), 1);
    EXPECT_EQ(dome.board.logged("VISCAINPUT_setSpaceCover\n"), 4);

    const std::vector<Bytes> sent = image::receivedFrom(dome.module, 0, 2);
    ASSERT_EQ(sent.size(), 2U);
    cover.pointCount = 32;
    cover.points = points;
    const Bytes corners = bytesAt(points, 32 * sizeof(VideoInCoverPoint));
    EXPECT_EQ(sent[0], toModule(10).put(8, bytesOf(cover)).put(136, corners));
    cover.pointCount = 3;
    cover.points = nullptr;
    EXPECT_EQ(sent[1], toModule(10).put(8, bytesOf(cover)).put(136, corners));
}

TEST(CameraModule, ARotationGoesToTheVideoDaemonWhereTheDomesVideoPathTurnsThePicture)
{
    struct Case {
        const char* name;
        Dome dome;
        bool byDaemon;
    };
    const Case cases[] = {
        {"a dome whose daemon does the image", {.imageByDaemon = 2}, true},
        {"SoC 9 of another sub-category, whatever byte 129 holds", {.soc = 9, .subCategory = 3}, true},
        {"SoC 9 of the network dome", {.soc = 9}, false},
        {"SoC 9 of the network dome whose daemon does the image", {.soc = 9, .imageByDaemon = 2}, true},
        {"byte 129 of another value", {.imageByDaemon = 1}, false},
    };
    VideoInRotate rotate{.flip = 1, .stable = 6, .stabilizer = 2};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ModuleDome dome{test.dome};
        dome.run([&](VideoInput* in) {
            ASSERT_EQ(in->setRotate(in, &rotate), 0);

            // The camera module's products keep no flip of their own.
            EXPECT_EQ(KEL_getFlipstatus(0), -1);
            if (!test.byDaemon) {
                EXPECT_EQ(image::receivedFrom(dome.module, 0, 1),
                          std::vector<Bytes>{toModule(7).put(8, bytesOf(rotate))});
                EXPECT_TRUE(dome.daemon.received().empty());
                return;
            }
            EXPECT_EQ(image::receivedFrom(dome.daemon, 0, 1),
                      std::vector<Bytes>{Record{264}.u32(4, 5).u32(8, 2).u32(12, 6)});
            EXPECT_EQ(dome.daemon.requests()[0].flags, 0);
            EXPECT_TRUE(dome.module.received().empty());
            EXPECT_EQ(dome.board.logged("rotate->stable=6, pVideoInputCtl->id=0\n"), 1);
        });
    }
}

TEST(CameraModule, DenoiseGoesToTheModuleOfANetworkDomeAndElseToTheVideoDaemon)
{
    const Bytes record = noise(128, 4);
    const auto denoise = recordOf<VideoInDenoise>(record);
    const ModuleDome other{{.subCategory = 3}};
    other.run([&](VideoInput* in) {
        ASSERT_EQ(in->setDenoise(in, &denoise), 0);
        EXPECT_EQ(image::receivedFrom(other.daemon, 0, 1), std::vector<Bytes>{Record{264}.u32(4, 1).put(8, record)});
        EXPECT_TRUE(other.module.received().empty());
        EXPECT_EQ(other.board.logged("send VIDEOINPUT_setDenoise\n"), 0);
    });
    const ModuleDome network;
    network.run([&](VideoInput* in) {
        ASSERT_EQ(in->setDenoise(in, &denoise), 0);
        EXPECT_EQ(image::receivedFrom(network.module, 0, 1), std::vector<Bytes>{toModule(8).put(8, record)});
        EXPECT_THAT(levelsOf(network.board, "[libkel] send VIDEOINPUT_setDenoise\n"), ElementsAre(5U));
        EXPECT_TRUE(network.daemon.received().empty());
    });
}

TEST(CameraModule, TheStatusReplyFillsOnlyTheFieldsThatTheModuleKnows)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer module{board, kCameraModuleBinder};
    module.answer([](ByteView request) {
        Record reply{kStatusMsg};
        reply.put(8, noise(kStatusMsg - 8, 18)).put(0, slice(request, 0, 8));
        return Answers{{reply}};
    });
    board.boot();
    VideoInput* in = create(0);
    ASSERT_NE(in, nullptr);
    VideoInStatus status;
    memset(&status, 0xee, sizeof status);

    ASSERT_EQ(in->getStatus(in, &status), 0);

    const std::vector<BinderPeer::Request> requests = module.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].bytes, toModule(18, kStatusMsg));
    EXPECT_EQ(requests[0].timeoutMs, 10000);
    const Bytes fields = noise(kStatusMsg - 8, 18);
    Record expected{sizeof status};
    expected.put(0, Bytes(sizeof status, 0xee)).put(0, slice(fields, 0, 47)).u8(78, fields[78]);
    EXPECT_EQ(bytesOf(status), Bytes(expected));
    EXPECT_EQ(board.logged("VISCAINPUT_getStatus sucessfully\n"), 1);
    EXPECT_EQ(board.logged("VISCAINPUT_getStatus status brightness[0] is " + std::to_string(fields[0]) +
                           ", brightness[1] is " + std::to_string(fields[1]) + "\n"),
              1);
}

TEST(CameraModule, ASilentModuleFailsTheStatusInBoardTimeAndTheNextQueryWorks)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer module{board, kCameraModuleBinder};
    auto calls = std::make_shared<int>(0);
    module.answer([calls](ByteView request) { return ++*calls == 1 ? Answers{} : Answers{BinderPeer::echo(request)}; });
    board.boot();
    VideoInput* in = create(0);
    ASSERT_NE(in, nullptr);
    VideoInStatus status;
    memset(&status, 0xee, sizeof status);

    const Stopwatch watch;
    EXPECT_EQ(in->getStatus(in, &status), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
    EXPECT_EQ(board.logged("VISCAINPUT_getStatus failed!\n"), 1);
    EXPECT_EQ(bytesOf(status), Bytes(sizeof status, 0xee));

    EXPECT_EQ(in->getStatus(in, &status), 0);
    EXPECT_EQ(status.block[0], 0);
}

TEST(CameraModule, NullRecordsAreRefusedWithTheirOwnLinesAndSendNothing)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        const char* logged;
    };
    const Case cases[] = {
        {"white balance", [](VideoInput* in) { return in->setWhiteBalance(in, nullptr); },
         "Parameter thiz or thiz->priv or whiteBalance is NULL !\n"},
        {"exposure", [](VideoInput* in) { return in->setExposure(in, nullptr); },
         "Parameter thiz or thiz->priv or exposure is NULL!\n"},
        {"day and night", [](VideoInput* in) { return in->setDayNight(in, nullptr); },
         "Parameter thiz or thiz->priv or dayNight is NULL!\n"},
        {"focus", [](VideoInput* in) { return in->setFocus(in, nullptr); },
         "Parameter thiz or thiz->priv or focus is NULL!\n"},
        {"zoom", [](VideoInput* in) { return in->setZoom(in, nullptr); },
         "Parameter thiz or thiz->priv or zoom is NULL!\n"},
        {"sharpness", [](VideoInput* in) { return in->setSharpness(in, nullptr); },
         "Parameter thiz or thiz->priv or sharpness is NULL!\n"},
        {"colour", [](VideoInput* in) { return in->setVideoInColor(in, nullptr); },
         "Parameter thiz or thiz->priv or color is NULL!\n"},
        {"rotation", [](VideoInput* in) { return in->setRotate(in, nullptr); },
         "Parameter thiz or thiz->priv or rotate is NULL!\n"},
        {"adaptation", [](VideoInput* in) { return in->setVideoInAdapt(in, nullptr); },
         "Parameter thiz or thiz->priv or VideoAdapt is NULL!\n"},
        {"backlight", [](VideoInput* in) { return in->setBacklight(in, nullptr); },
         "Parameter thiz or thiz->priv or option is NULL!\n"},
        {"denoise", [](VideoInput* in) { return in->setDenoise(in, nullptr); }, "para: thiz or denoise is NULL"},
        {"status", [](VideoInput* in) { return in->getStatus(in, nullptr); }, "status is NULL\n"},
        {"cover", [](VideoInput* in) { return in->setSpaceCover(in, nullptr); }, "cover is NULL!\n"},
        {"scenic spot", [](VideoInput* in) { return in->setScenicSpot(in, nullptr); }, "scenicSpot is NULL!\n"},
        {"lamps", [](VideoInput* in) { return in->setLightParam(in, nullptr); }, "option is NULL!\n"},
        {"lamps' flicker", [](VideoInput* in) { return in->startLightingFilcker(in, nullptr); },
         "LightingFilckerInfo is NULL!\n"},
    };
    const ModuleDome dome;
    VideoInput* in = dome.boot();
    ASSERT_NE(in, nullptr);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int before = dome.board.logged(test.logged);
        EXPECT_EQ(test.call(in), -1);
        EXPECT_EQ(dome.board.logged(test.logged), before + 1);
    }
    VideoInput orphan{};
    EXPECT_EQ(in->enableAutoIris(&orphan, 1), -1);
    EXPECT_EQ(in->savePreviewOptions(nullptr), -1);
    EXPECT_EQ(in->setExposure(&orphan, reinterpret_cast<const VideoInExposure*>(noise(128).data())), -1);
    EXPECT_EQ(dome.board.logged("Parameter thiz or thiz->priv or exposure is NULL!\n"), 2);
    settle();
    EXPECT_TRUE(dome.module.received().empty());
    EXPECT_TRUE(dome.daemon.received().empty());
}
