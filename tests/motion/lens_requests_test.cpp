// The requests of the camera module's and the lens process's operations: the bytes that reach each peer, and what
// the replies give.
#include "tests/motion/lens_test.h"

#include <kel/boot_env.h>
#include <kel/lamps.h>
#include <kel/notify.h>
#include <kel/video_input.h>

#include <functional>

namespace {

constexpr unsigned kOnCamera = 0;
constexpr unsigned kOnProcess = 1;
// A camera-module channel other than 0, so that a request which leaves out its channel number can
// be told from a correct one.
constexpr unsigned kThirdOnCamera = 2;

/// A dome whose channels 0 and 2 have only a camera module and whose channel 1 has a lens process.
Board mixedDome()
{
    return lensDome({{.lensProcess = false}, {}, {.lensProcess = false}});
}

/// A reply script for one message id: the request with these words.
BinderPeer::Script answering(std::initializer_list<std::pair<size_t, uint32_t>> words)
{
    // The words are copied into a vector because the array behind an initializer list is gone once
    // the call is over, while the script runs much later.
    std::vector<std::pair<size_t, uint32_t>> kept{words};
    return [kept](ByteView request) {
        // Starts from the request itself, so words that are not listed come back as they were
        // sent. An offset must leave four bytes within the answer, as nothing checks it.
        BinderPeer::Answer answer = BinderPeer::echo(request);
        for (const auto& [offset, value] : kept)
            std::memcpy(answer.bytes.data() + offset, &value, 4);
        return Answers{answer};
    };
}

BinderPeer::Script silentOnce()
{
    // The count is shared by pointer so that copies of the script go on counting together instead
    // of each being silent once.
    auto calls = std::make_shared<int>(0);
    return [calls](ByteView request) { return ++*calls == 1 ? Answers{} : Answers{BinderPeer::echo(request)}; };
}

} // namespace

// Each case makes one call and compares the whole record, the flags and the time-out of the single
// request that follows. The cases run on one board, so each has to count from what its peer
// already holds.
TEST(LensRequests, PutTheBytesOfEachOperationOnItsPeersChannel)
{
    struct Case {
        const char* operation;
        unsigned channel;
        // A std::function and not a plain pointer, because some cases capture the records prepared
        // below.
        std::function<int(LensObject*)> call;
        Bytes sent;
        // 1 in the cases that wait for an answer, such as the map value and the focal-length
        // query, and 0 for the plain commands.
        uint8_t flags;
    };
    LensCheckLimitVal limit{};
    limit.value = 0xBEEF;
    // The pattern fills the part after the value. The camera module must receive it together with
    // the value, whereas the lens process gets 0xBEEF alone, widened to a full word.
    std::memset(limit.rest, 0xA5, sizeof limit.rest);
    uint8_t region[LENS_RECORD_LARGE] = {};
    const LensFocusRegion rectangle{.mode = 1, .left = 100, .top = 200, .right = 300, .bottom = 400};
    std::memcpy(region, &rectangle, sizeof rectangle);
    // Marks the last byte of the record, far behind the rectangle, so that a request carrying only
    // the rectangle would fail the comparison.
    region[127] = 0x77;
    const Case cases[] = {
        {"zoomAbsolutely on channel 2, its second word unsent", kThirdOnCamera,
         [](LensObject* l) { return l->zoomAbsolutely(l, 7, 300); }, Record{144}.u32(0, 2).u32(4, 102).u32(8, 300), 0},
        {"the camera module's focusRegion, 128 bytes of the record", kOnCamera,
         [&](LensObject* l) { return l->focusRegion(l, reinterpret_cast<LensFocusRegion*>(region)); },
         Record{144}.u32(4, 105).put(8, bytesAt(region, sizeof region)), 0},
        {"the lens process's focusRegion, unturned", kOnProcess,
         [&](LensObject* l) {
             // The operation takes a pointer to a region it may change, and the rectangle is
             // constant, so the call gets its own copy.
             LensFocusRegion copy = rectangle;
             return l->focusRegion(l, &copy);
         },
         Record{264}.u32(0, 1).u32(4, 105).u32(8, 1).u32(12, 100).u32(16, 200).u32(20, 300).u32(24, 400), 0},
        {"the camera module's limit, 32 bytes", kOnCamera,
         [&](LensObject* l) { return l->setCheckLimitVal(l, &limit); },
         Record{144}.u32(4, 126).put(8, bytesAt(&limit, sizeof limit)), 0},
        {"the lens process's limit, its first u16 widened", kOnProcess,
         [&](LensObject* l) { return l->setCheckLimitVal(l, &limit); },
         Record{264}.u32(0, 1).u32(4, 126).u32(8, 0xBEEF), 0},
        {"a zoom with its speed", kOnProcess, [](LensObject* l) { return l->setZoomValueWithSpeed(l, 5, 3); },
         Record{264}.u32(0, 1).u32(4, 183).u32(8, 5).u32(12, 3), 0},
        {"a map value waits for its answer", kOnProcess, [](LensObject* l) { return l->moveZoomMapValue(l, 4); },
         Record{264}.u32(0, 1).u32(4, 115).u32(8, 4), 1},
        {"a focal-length query at 40", kOnCamera,
         [](LensObject* l) {
             LensEflVal value{};
             return l->getEflVal(l, 9, &value);
         },
         Record{144}.u32(4, 128).u32(40, 9), 1},
        {"the position, where no sell type is described", kOnProcess,
         [](LensObject* l) {
             const LensPosition position{.pan = 3600, .tilt = -5};
             return l->noticeAbsPos(l, &position);
         },
         Record{264}.u32(0, 1).u32(4, 117).u32(8, 3600).u32(12, uint32_t(-5)), 0},
        {"the slot that the lens process leaves to the camera module", kOnProcess,
         [](LensObject* l) { return l->setLenIgnore(l, 2); }, Record{144}.u32(0, 1).u32(4, 187).u32(8, 2), 0},
        {"the lens process's clearing of the camera module's counters", kOnProcess,
         [](LensObject* l) { return l->clearLifeCntData(l); }, Record{144}.u32(0, 1).u32(4, 125), 1},
        {"the lens process's own back-focus speed", kOnProcess,
         [](LensObject* l) { return l->setBackFocusContinuous(l, 4); }, Record{264}.u32(0, 1).u32(4, 136).u32(8, 4), 0},
    };
    const Board board = mixedDome();
    const LensPeers& peers = board.part<LensPeers>();
    board.boot();

    for (const Case& test : cases) {
        SCOPED_TRACE(test.operation);
        LensObject* lens = createLensOf(test.channel);
        ASSERT_NE(lens, nullptr);
        // The length of the expected record tells which peer to watch: 144 bytes belong to the
        // camera module, 264 to the lens process, even where a lens on the lens process makes the
        // call.
        const BinderPeer& peer = test.sent.size() == 144 ? peers.cameraModule : peers.lens;
        // Has to be read before the call; the request is then recognised as the one beyond this
        // count.
        const size_t before = peer.requests().size();
        ASSERT_EQ(test.call(lens), 0);
        ASSERT_TRUE(waitUntil([&] { return peer.requests().size() == before + 1; }));
        const BinderPeer::Request request = peer.requests().back();
        EXPECT_EQ(request.bytes, test.sent);
        EXPECT_EQ(request.flags, test.flags);
        EXPECT_EQ(request.timeoutMs, 10000);
    }
}

// Scripts replies with different values in neighbouring words, so that a field read from the wrong
// offset gives a wrong number.
TEST(LensRequests, HandOutWhatTheRepliesSay)
{
    const Board board = mixedDome();
    const LensPeers& peers = board.part<LensPeers>();
    peers.lens.answer(BinderPeer::byId({
        {137, answering({{8, uint32_t(-3)}, {12, 5}, {16, 900}, {20, 0x102}})},
        {189, answering({{12, 2000}})},
        {204, answering({{8, 11}, {12, 12}, {16, 13}, {36, 14}})},
        {127, answering({{8, 0x0D}})},
    }));
    // Both peers answer message 127, each with its own bits, because the two kinds of lens read
    // the register word differently.
    peers.cameraModule.answer(BinderPeer::byId({
        {127, answering({{8, 0x07}})},
        {107, answering({{8, 0x12345}})},
    }));
    board.boot();
    LensObject* onProcess = createLensOf(kOnProcess);
    LensObject* onCamera = createLensOf(kOnCamera);
    ASSERT_TRUE(onProcess && onCamera);

    LensBackFocusStatus focus{};
    ASSERT_EQ(onProcess->getBackFocusStatus(onProcess, &focus), 0);
    EXPECT_EQ(focus.backFocus, -3);
    EXPECT_EQ(focus.minPos, 5);
    EXPECT_EQ(focus.maxPos, 900);
    // The reply word is 0x102, of which only the low byte, 2, is the status.
    EXPECT_EQ(focus.status, 2);

    int32_t real = 0;
    ASSERT_EQ(onProcess->convertZoomToRealZoom(onProcess, 20, &real), 0);
    // The result is taken from byte 12. Byte 8 of the reply still echoes the zoom of 20 that was
    // asked about, so the two must not be mixed up.
    EXPECT_EQ(real, 2000);
    EXPECT_EQ(u32At(peers.lens.received().back(), 8), 20U);

    int32_t result = 0;
    LensOperationPos position{};
    ASSERT_EQ(onProcess->getLenOperationData(onProcess, &result, &position), 0);
    EXPECT_EQ(position.PI, 11);
    EXPECT_EQ(position.cur, 12);
    EXPECT_EQ(position.Diff, 13);
    EXPECT_EQ(result, 14);

    // The 9 is a value that no reply gives; it has to survive the call. The other three states
    // start at 0 and are set by the three bits of 0x07.
    LensDebugRegState state{.curveAvailable = 0, .lightCenterAvailable = 0, .piInital = 0, .oisAvailable = 9};
    ASSERT_EQ(onCamera->getDebugRegValue(onCamera, &state), 0);
    EXPECT_EQ(state.curveAvailable + state.lightCenterAvailable + state.piInital, 3);
    EXPECT_EQ(state.oisAvailable, 9) << "the camera module knows no stabiliser";

    LensDebugRegState bits{};
    ASSERT_EQ(onProcess->getDebugRegValue(onProcess, &bits), 0);
    // 0x0D also has three bits set, this time for the curve, the PI and the stabiliser.
    EXPECT_EQ(bits.curveAvailable + bits.piInital + bits.oisAvailable, 3);
    EXPECT_EQ(bits.lightCenterAvailable, 0) << "no optical-axis record is stored";

    // The type's text is cut to the caller's buffer and ends there.
    char type[4] = {'x', 'x', 'x', 'x'};
    // The type 0x12345 would read 12345 in hexadecimal. A length of 3 leaves room for two digits
    // and the terminating zero, and the fourth byte must stay as it was.
    ASSERT_EQ(onCamera->getCameraType(onCamera, type, 3), 0);
    EXPECT_STREQ(type, "12");
    EXPECT_EQ(type[3], 'x');
    EXPECT_EQ(board.logged("buffer length is 3"), 1);
}

// The script ignores the first request and answers from the second on, so the same lens shows both
// the failure and the recovery.
TEST(LensRequests, ASilentPeerFailsInTheTimeOutLeavesTheOutputAndTheNextCallWorks)
{
    const Board board = lensDome();
    board.part<LensPeers>().lens.answer(silentOnce());
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);

    uint32_t zoom = 77;
    const uint64_t start = nowMs();
    EXPECT_EQ(lens->getZoomValue(lens, &zoom), -1);
    // The upper bound leaves room for one time-out of 10000 ms only; a silent repetition of the
    // request would take at least twice as long.
    EXPECT_THAT(nowMs() - start, AllOf(Ge(10000U), Le(10100U)));
    EXPECT_EQ(zoom, 77U);
    EXPECT_EQ(board.logged("LensGetZoomValueV2 failed!"), 1);
    EXPECT_EQ(lens->getZoomValue(lens, &zoom), 0);
}

// With both peers silent the two maxima still succeed: a failed query is logged and replaced by a
// fixed default, so a caller cannot tell the default from an answer by the result.
TEST(LensRequests, TheMaximaFallBackToTheirDefaults)
{
    const Board board = mixedDome();
    const LensPeers& peers = board.part<LensPeers>();
    for (const BinderPeer* peer : {&peers.lens, &peers.cameraModule})
        peer->answer([](ByteView) { return Answers{}; });
    board.boot();
    for (const unsigned channel : {kOnCamera, kOnProcess}) {
        SCOPED_TRACE(channel);
        LensObject* lens = createLensOf(channel);
        ASSERT_NE(lens, nullptr);
        // Both start at 0, so the defaults found afterwards must have been written by the calls.
        uint32_t zoom = 0;
        uint32_t steps = 0;
        EXPECT_EQ(lens->getMaxZoomValue(lens, &zoom), 0);
        EXPECT_EQ(lens->getMaxZoomSteps(lens, &steps), 0);
        EXPECT_EQ(zoom, 200U);
        EXPECT_EQ(steps, 2000U);
    }
    EXPECT_EQ(board.logged("LensGetMaxZoomValue failed, use default max ZoomValue 200"), 2);
    // Only one of the two lenses logs the missing steps in these words, although both give 2000;
    // the zoom line before comes from both.
    EXPECT_EQ(board.logged("LensGetMaxZoomStepsV2 failed, use default max Zoom Steps 2000"), 1);
    // The lens process's questions are logged before they go, as all its requests are.
    EXPECT_EQ(board.logged("DEBUG2 PAL_len getMaxZoomValue chn 1, send to Len msgType:112"), 1);
    EXPECT_EQ(board.logged("DEBUG2 PAL_len getMaxZoomSteps chn 1, send to Len msgType:150"), 1);
}

// A refusal has to happen before the request goes out, so the test ends by checking that neither
// peer was sent anything.
TEST(LensRequests, BadArgumentsSendNothing)
{
    const Board board = mixedDome();
    const LensPeers& peers = board.part<LensPeers>();
    board.boot();
    LensObject* onProcess = createLensOf(kOnProcess);
    LensObject* onCamera = createLensOf(kOnCamera);
    ASSERT_TRUE(onProcess && onCamera);

    EXPECT_EQ(onProcess->getZoomValue(onProcess, nullptr), -1);
    // Counted right after the first call, before the calls that follow can add lines of their own.
    EXPECT_EQ(board.logged("ilegal parameter!"), 1);
    EXPECT_EQ(onCamera->getZoomValue(onCamera, nullptr), -1);
    EXPECT_EQ(onProcess->getFovVal(onProcess, 0, nullptr), -1);
    EXPECT_EQ(onCamera->focusRegion(onCamera, nullptr), -1);
    EXPECT_EQ(onProcess->setZoomValue(nullptr, 1), -1);
    EXPECT_EQ(onCamera->getCameraType(onCamera, nullptr, 8), -1);
    EXPECT_EQ(onProcess->getOsdPrintInfo(onProcess, nullptr), -1);
    EXPECT_THAT(levelsOf(board, "[libkel] Param is Null!"), ElementsAre(2)) << "an information line";
    // Requests may arrive with a delay, so an empty list means something only after this pause.
    settle();
    EXPECT_THAT(peers.lens.requests(), IsEmpty());
    EXPECT_THAT(peers.cameraModule.requests(), IsEmpty());
}

// The same call sends message 117 to the lens process where no sell type is described. Here the
// position goes to the notification service, and the ISP is made a subscriber to show what was
// published.
TEST(LensRequests, ADomeOfSellTypeZeroPublishesThePositionInsteadOfSendingIt)
{
    const Board board = lensDome({DomeChannel{}, DomeChannel{}});
    const LensPeers& peers = board.part<LensPeers>();
    board.boot();
    ASSERT_EQ(setBootParameter("peripheral", "1:0:0:0:0:0:0:0:0"), 0);
    // The ISP subscribes to channel 1's position, so that what the service holds under the key can be seen.
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);
    // An arbitrary id chosen by the subscriber; it comes back in word 4 of the delivery and so
    // identifies it.
    constexpr uint8_t kToIsp = 77;
    const NotifyAuthor isp{.msgType = kToIsp,
                           .Author = NOTIFY_AUTHOR_VIDEO_INPUT,
                           .AuthorChip = 0,
                           .forwardToMaster = 0,
                           .AuthorChannel = 1,
                           .reserved = {}};
    // The key joins the channel number with the kind of data, so this subscription covers channel
    // 1 alone. It is made before the position is published.
    ASSERT_EQ(KEL_notifyData(1 | NOTIFY_KEY_POSITION, isp), 0);
    LensObject* lens = createLensOf(1);
    ASSERT_NE(lens, nullptr);
    const LensPosition position{.pan = 100, .tilt = -20};
    EXPECT_EQ(lens->noticeAbsPos(lens, &position), 0);

    ASSERT_TRUE(waitUntil([&] { return !peers.isp.received().empty(); }));
    const Bytes delivered = peers.isp.received().back();
    EXPECT_EQ(u32At(delivered, 4), kToIsp);
    // Cuts the item out of the message after the two header words. Comparing it whole also shows
    // that its other fields are zero.
    const Bytes item(delivered.begin() + 8, delivered.begin() + 8 + sizeof(NotifyPositionItem));
    EXPECT_EQ(item, Record{72}.u32(8, 100).u32(12, uint32_t(-20)).u8(24, 1)) << "pan, tilt and channel alone";
    settle();
    EXPECT_THAT(peers.lens.requests(), IsEmpty());
    EXPECT_EQ(board.logged("itemSize not match!"), 0);
    EXPECT_EQ(board.logged("KEL_getPeripheralSellType Failed!"), 0);
}

// With the pan-tilt node fitted, the light values come from the service's memory and the camera
// module is not asked at all.
TEST(LensRequests, TheLightComesFromTheSmartIrServiceWhereThePanTiltNodeIs)
{
    const Board board = cameraModuleDome();
    // The node has to be in place before the board boots.
    fitMotorPtz(board);
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    // The brightness last set on IR channels 0, 1 and 2, which the lens gives in words 0, 3 and 6.
    for (const auto& [channel, value] : {std::pair{0, 11}, {1, 22}, {2, 33}}) {
        const SmartIrLightValue set{.reserved = {}, .channel = uint16_t(channel), .value = uint32_t(value)};
        ASSERT_EQ(KEL_smartIrSetLightValue(&set), 0);
    }
    LensLightValue light{};
    // A marker in a word that the lens does not fill: only words 0, 3 and 6 may change, and the 5
    // must still be there afterwards.
    light.values[1] = 5;
    EXPECT_EQ(lens->getLightValue(lens, &light), 0);
    EXPECT_EQ(light.values[0], 11);
    EXPECT_EQ(light.values[3], 22);
    EXPECT_EQ(light.values[6], 33);
    EXPECT_EQ(light.values[1], 5);
    EXPECT_EQ(board.logged("LensGetLightValue nearLight is 11,nearLightNext is 22,nearLightNextTwo is 33"), 1);
    settle();
    EXPECT_THAT(board.part<LensPeers>().cameraModule.requests(), IsEmpty());
}

// On this channel the iris command bypasses the lens peers: it goes to the ISP as a record of 136
// bytes with an id of its own, 51.
TEST(LensRequests, TheIspSteersTheIrisWhereTheConfigurationSaysSo)
{
    const Board board = lensDome({{.irisThroughIsp = true}});
    const BinderPeer& isp = board.part<LensPeers>().isp;
    board.boot();
    // The video input opens the ISP's channel for the process.
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    EXPECT_EQ(lens->adjustIrisContinuously(lens, 6), 0);
    const auto received = receivedBy(isp, 1);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0], Record{136}.u32(4, 51).u32(8, 6));
    EXPECT_EQ(board.logged("send LensAdjustIrisContinuouslyV2 suc"), 1);
}

// The two kinds of lens turn the same rectangle but treat the caller's record differently: the
// camera module's variant overwrites it, and the lens process's leaves it alone.
TEST(LensRequests, AFocusRegionIsTurnedOnAFlippedChannelAndTheCameraModuleGetsItWrittenBack)
{
    // Both channels have an ISP binding, whose rotation keeps the flip.
    const Board board = lensDome({{.lensProcess = false, .irisThroughIsp = true}, {.irisThroughIsp = true}});
    const LensPeers& peers = board.part<LensPeers>();
    board.boot();
    const VideoInRotate flip{.flip = 1};
    for (const unsigned channel : {kOnCamera, kOnProcess}) {
        VideoInput* input = nullptr;
        VideoInputDesc desc{.channel = channel};
        ASSERT_EQ(createVideoInput(&desc, &input), 0);
        ASSERT_EQ(input->setRotate(input, &flip), 0);
        // Makes sure that the flip has been taken over on this channel before a region is sent;
        // otherwise the region would go out unturned.
        ASSERT_EQ(KEL_getFlipstatus(channel), 0);
    }
    LensObject* onCamera = createLensOf(kOnCamera);
    LensObject* onProcess = createLensOf(kOnProcess);
    ASSERT_TRUE(onCamera && onProcess);
    const LensFocusRegion region{.mode = 1, .left = 100, .top = 200, .right = 300, .bottom = 400};
    // Each edge is subtracted from 8191 and takes the place of the opposite one: left is 8191 -
    // 300 = 7891, right 8191 - 100 = 8091, top 8191 - 400 = 7791 and bottom 8191 - 200 = 7991.
    // This keeps left below right and top below bottom.
    const LensFocusRegion turned{.mode = 1, .left = 7891, .top = 7791, .right = 8091, .bottom = 7991};
    // The camera module's variant sends the full large record, so the region has to lie at the
    // start of a buffer of that size and not in a bare struct.
    uint8_t record[LENS_RECORD_LARGE] = {};
    std::memcpy(record, &region, sizeof region);
    LensFocusRegion own = region;

    ASSERT_EQ(onCamera->focusRegion(onCamera, reinterpret_cast<LensFocusRegion*>(record)), 0);
    ASSERT_EQ(onProcess->focusRegion(onProcess, &own), 0);

    EXPECT_EQ(Bytes(record, record + sizeof turned), bytesOf(turned));
    const std::vector<Bytes> toModule = receivedBy(peers.cameraModule, 1);
    ASSERT_EQ(toModule.size(), 1U);
    // The record is compared after the call, so the request must carry the turned rectangle that
    // was written back.
    EXPECT_EQ(toModule[0], Record{144}.u32(4, 105).put(8, bytesAt(record, sizeof record)));
    EXPECT_EQ(bytesOf(own), bytesOf(region)) << "the lens process's variant turns a copy";
    // Searches for message 105 instead of taking the first one, as the lens process may have
    // received other requests on this board. An empty result means that it has not arrived yet.
    const auto focusRegionToLens = [&] {
        for (const Bytes& request : peers.lens.received()) {
            if (u32At(request, 4) == 105)
                return request;
        }
        return Bytes{};
    };
    ASSERT_TRUE(waitUntil([&] { return !focusRegionToLens().empty(); }));
    EXPECT_EQ(focusRegionToLens(),
              Record{264}.u32(0, 1).u32(4, 105).u32(8, 1).u32(12, 7891).u32(16, 7791).u32(20, 8091).u32(24, 7991));
}
