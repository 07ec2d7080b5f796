// Panorama stitching, lens calibration and distortion correction: the bytes that reach the video daemon, and what
// its answers give. The daemon runs in the library's process, as it shares memory with the library.
#include "tests/video/video_input_test.h"

#include <kel/video_sys_config.h>

#include <bnd.h>
#include <sys/mman.h>

#include <bit>
#include <functional>

namespace {

constexpr size_t kMsg = 264;
constexpr uint32_t kDaemonOnly = 0x02;

/// Answers each request with its own bytes, changed by `reply` where it says so.
using Reply = std::function<void(uint32_t cmd, Record& reply)>;

/// A camera whose video daemon is a thread of the process that boots it.
struct PanoramaCamera {
    Board board = Board::ipCamera();
    BinderPeer daemon{kVideoDaemonBinder, BinderPeer::InProcess{}};

    explicit PanoramaCamera(Reply reply = {})
    {
        board.part<VideoConfig>().input(0).words.u32(32, kDaemonOnly);
        daemon.answer([reply](ByteView request) -> Answers {
            Record answer{kMsg};
            answer.put(0, request);
            if (reply)
                reply(u32At(request, 4), answer);
            return {BinderPeer::Answer{answer}};
        });
    }
    /// Boots in this process, starts the daemon and gives channel 0's second object.
    VideoInputEx* boot() const
    {
        board.boot();
        EXPECT_TRUE(daemon.start());
        VideoInputDesc desc{};
        VideoInputPair pair{};
        return createVideoInputEx(&desc, &pair) == 0 ? pair.videoInputEx : nullptr;
    }
    BinderPeer::Request last() const
    {
        const std::vector<BinderPeer::Request> all = daemon.requests();
        return all.empty() ? BinderPeer::Request{} : all.back();
    }
};

template <class Record>
Record filled(uint32_t seed)
{
    Record record;
    const Bytes bytes = noise(sizeof record, seed);
    memcpy(&record, bytes.data(), sizeof record);
    return record;
}

uint32_t addressOf(const void* pointer)
{
    return uint32_t(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace

TEST(Stitching, EachOperationSendsItsRecordAtByte8AndLeavesTheBytesAfterItAsTheyStood)
{
    const PanoramaCamera camera;
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);

    // A free splice first fills the buffer furthest; each later record covers only its own bytes.
    const auto freeSplice = filled<VideoInFreeSplice>(1);
    ASSERT_EQ(object->GenAVSFreeSplice(object, &freeSplice), 0);
    const Bytes spliceBytes = bytesOf(freeSplice);

    const auto splice = filled<VideoInSpliceParams>(2);
    const auto stitch = filled<VideoInStitchMode>(3);
    const auto autoFt = filled<VideoInAutoFTParam>(4);
    const auto focus = filled<VideoInFocusChannel>(5);
    const auto strategy = filled<VideoInSysStrategy>(6);
    const auto idc = filled<IdcParam>(7);
    const struct {
        const char* name;
        std::function<int()> call;
        uint32_t cmd;
        Bytes record;
        bool waits;
    } cases[] = {
        {"setSpliceParams", [&] { return object->setSpliceParams(object, &splice); }, 33, bytesOf(splice), true},
        {"setStitchMode", [&] { return object->setStitchMode(object, &stitch); }, 35, bytesOf(stitch), false},
        {"setAVSAutoFTParam", [&] { return object->setAVSAutoFTParam(object, &autoFt); }, 36, bytesOf(autoFt), true},
        {"genAVSAutoFTPicture", [&] { return object->genAVSAutoFTPicture(object); }, 38, {}, true},
        {"setFocusChannel", [&] { return object->setFocusChannel(object, &focus); }, 39, bytesOf(focus), false},
        {"changeAVSPtoFile", [&] { return object->changeAVSPtoFile(object); }, 44, {}, true},
        {"GenAVSFreeSplice", [&] { return object->GenAVSFreeSplice(object, &freeSplice); }, 45, spliceBytes, true},
        {"setVideoSysStrategy", [&] { return object->setVideoSysStrategy(object, &strategy); }, 46, bytesOf(strategy),
         true},
        {"VIDEOINPUT_setIDCParam", [&] { return VIDEOINPUT_setIDCParam(0, &idc); }, 34, bytesOf(idc), false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Put the free splice's bytes back, then the operation's own over them.
        ASSERT_EQ(object->GenAVSFreeSplice(object, &freeSplice), 0);
        const size_t before = camera.daemon.requests().size();
        ASSERT_EQ(each.call(), 0);
        ASSERT_TRUE(waitUntil([&] { return camera.daemon.requests().size() == before + 1; }));
        const BinderPeer::Request request = camera.last();
        Record expected{kMsg};
        expected.put(8, spliceBytes).put(8, each.record).u32(4, each.cmd);
        EXPECT_EQ(request.bytes, Bytes(expected));
        EXPECT_EQ((request.flags & BND_FLAG_REPLY) != 0, each.waits);
    }
}

TEST(Stitching, TheSpliceTakesOnlyAWholeAnswerOfItsOwnCommand)
{
    const PanoramaCamera camera{[](uint32_t cmd, Record& reply) {
        if (cmd == 33)
            reply.u32(4, 35);
    }};
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);
    const auto splice = filled<VideoInSpliceParams>(2);
    EXPECT_EQ(object->setSpliceParams(object, &splice), -1);
    EXPECT_EQ(camera.board.logged("(VIDEOINPUT_setSpliceParams|"), 1);
    EXPECT_EQ(camera.board.logged("The data type 35 isn't correct!\n"), 1);
    EXPECT_EQ(object->setSpliceParams(object, nullptr), -1);
    EXPECT_EQ(camera.board.logged("Parameter thiz or thiz->priv or pSpliceParams is NULL!\n"), 1);
}

TEST(Stitching, TheCalibrationByPointsLendsTheDaemonACopyOfThePoints)
{
    static std::vector<VideoInCaliPoint> seen; // what the daemon read through the message's address
    static uint32_t seenAddress = 1;
    const PanoramaCamera camera{[](uint32_t cmd, Record& reply) {
        if (cmd != 41)
            return;
        seenAddress = u32At(reply, 24);
        const auto* points = reinterpret_cast<const VideoInCaliPoint*>(uintptr_t(seenAddress));
        if (points)
            seen.assign(points, points + u32At(reply, 20));
    }};
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);

    VideoInCaliPoint points[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    VideoInCaliParam param = filled<VideoInCaliParam>(9);
    param.mode = 2;
    param.pointCount = 2;
    param.points = points;
    param.xMax = 1920;
    param.yMax = 1080;
    ASSERT_EQ(object->setCalibrationParam(object, &param), 0);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(bytesOf(seen[1]), bytesOf(points[1]));
    EXPECT_NE(seenAddress, addressOf(points)) << "a copy of the caller's";
    Record expected{kMsg};
    expected.put(8, bytesOf(param)).u32(4, 41).u32(24, seenAddress);
    EXPECT_EQ(camera.last().bytes, Bytes(expected));
    EXPECT_EQ(camera.board.logged("i=1 wide Offset=(5, 6) tele Offset=(7, 8)\n"), 1);
    EXPECT_EQ(camera.board.logged("APP_SET_CALI_PARAM send\n"), 1);

    param.mode = 1;
    ASSERT_EQ(object->setCalibrationParam(object, &param), 0);
    EXPECT_EQ(seenAddress, 0U) << "no points for another mode";

    param.mode = 2;
    param.pointCount = 0;
    const size_t sent = camera.daemon.requests().size();
    EXPECT_EQ(object->setCalibrationParam(object, &param), -1);
    EXPECT_EQ(camera.board.logged("coor num =0\n"), 1);
    EXPECT_EQ(camera.board.logged("caliCoorSet.caliCoorPoints = "), 1);
    EXPECT_EQ(camera.daemon.requests().size(), sent);
}

TEST(Stitching, TheFineTuningIsCopiedThroughTheAnswersPointersWhenAllCanBeRead)
{
    // The daemon's memory, which it shares with the library.
    static VideoInAutoFTMark marks[3] = {{{1, 2}, {}}, {{3, 4}, {}}, {{5, 6}, {}}};
    static VideoInAutoFTOffset offsets[3] = {{{-1, -2, -3}, {}}, {{-4, -5, -6}, {}}, {{7, 8, 9}, {}}};
    static int16_t groups[2][3] = {{10, 11, 12}, {-13, -14, -15}};
    static uint32_t pointers[4];
    static uint8_t count;
    const PanoramaCamera camera{[](uint32_t cmd, Record& reply) {
        if (cmd != 37)
            return;
        reply.u32(8, pointers[0]).u32(16, pointers[1]).u32(24, pointers[2]).u32(32, pointers[3]);
        reply.put(40, words({100, 200, 300})).put(52, hex("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00"));
        reply.u8(68, count).put(69, hex("a1 a2 a3 a4"));
    }};
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);
    void* unmapped = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unmapped, MAP_FAILED);
    munmap(unmapped, 4096);

    const auto pointTo = [](const void* a, const void* b, const void* c, const void* d) {
        pointers[0] = addressOf(a);
        pointers[1] = addressOf(b);
        pointers[2] = addressOf(c);
        pointers[3] = addressOf(d);
    };
    struct Out {
        VideoInAutoFTMark marks[3]{};
        VideoInAutoFTOffset offsets[3]{};
        int16_t groups[2][3]{};
        VideoInAutoFTConfig config{};
        Out() { config = {marks, 0, groups[0], 0, offsets, 0, groups[1], 0, {}, {}, 0, {}, {}}; }
    };

    pointTo(marks, groups[0], offsets, groups[1]);
    count = 2;
    Out out;
    ASSERT_EQ(object->getAVSAutoFTConfig(object, &out.config), 0);
    EXPECT_EQ(bytesOf(out.marks[1]), hex("03 04 00 00 00 00 00 00"));
    EXPECT_EQ(bytesOf(out.offsets[1]), hex("fc ff fb ff fa ff 00 00"));
    EXPECT_EQ(bytesOf(out.marks[2]), Bytes(8, 0)) << "beyond the count";
    EXPECT_EQ(bytesOf(out.groups), join({bytesOf(groups[0]), bytesOf(groups[1])}));
    EXPECT_EQ(slice(bytesOf(out.config), 32, 33),
              join({words({100, 200, 300}), hex("01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 02 a1 a2 a3 a4")}));
    EXPECT_EQ(out.config.marks, out.marks) << "the caller's pointers stay";

    // With no entries the arrays are not read, and the rest still comes.
    pointTo(nullptr, groups[0], nullptr, groups[1]);
    count = 0;
    Out empty;
    ASSERT_EQ(object->getAVSAutoFTConfig(object, &empty.config), 0);
    EXPECT_EQ(empty.groups[1][2], -15);
    EXPECT_EQ(empty.config.bytes[3], 0xa4);

    const struct {
        const char* name;
        const void* pointers[4];
        bool nullCallerGroup;
    } refused[] = {
        {"a null array", {nullptr, groups[0], offsets, groups[1]}, false},
        {"an unmapped group", {marks, groups[0], offsets, unmapped}, false},
        {"an array that ends in unmapped memory",
         {marks, groups[0], static_cast<uint8_t*>(unmapped) - 8, groups[1]},
         false},
        {"a null pointer of the caller's", {marks, groups[0], offsets, groups[1]}, true},
    };
    for (const auto& each : refused) {
        SCOPED_TRACE(each.name);
        pointTo(each.pointers[0], each.pointers[1], each.pointers[2], each.pointers[3]);
        count = 3;
        Out untouched;
        if (each.nullCallerGroup)
            untouched.config.secondGroup = nullptr;
        const Bytes before = bytesOf(untouched.config);
        EXPECT_EQ(object->getAVSAutoFTConfig(object, &untouched.config), -1);
        EXPECT_EQ(bytesOf(untouched.config), before);
        EXPECT_EQ(bytesOf(untouched.marks[0]), Bytes(8, 0));
    }
}

TEST(Stitching, TheStrategysAnswerGivesTheSnapModeAndTheRestAnswerLocally)
{
    const PanoramaCamera camera{[](uint32_t cmd, Record& reply) {
        if (cmd == 46)
            reply.u8(8, 6);
    }};
    camera.board.makeFolder("/mnt/mtd/Config");
    camera.board.makeFolder("/mnt/backup/Config");
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);
    const auto strategy = filled<VideoInSysStrategy>(6);
    ASSERT_EQ(object->setVideoSysStrategy(object, &strategy), 0);
    KEL_SysInfo snapMode{.type = SYS_INFO_SNAP_MODE};
    ASSERT_EQ(KEL_getSysConfig(&snapMode), 0);
    EXPECT_EQ(snapMode.value, 6);

    int coordinate = 5;
    EXPECT_EQ(object->getCalibrationCoordinate(object, &coordinate), 0);
    EXPECT_EQ(coordinate, 5);
    EXPECT_EQ(camera.board.logged("VIDEOINPUT_getCalibrationCoordinate not support yet!\n"), 1);

    // A channel without a context, and a null record, reach no daemon.
    const size_t sent = camera.daemon.requests().size();
    const IdcParam idc{};
    EXPECT_EQ(VIDEOINPUT_setIDCParam(3, &idc), -1);
    EXPECT_EQ(VIDEOINPUT_setIDCParam(0, nullptr), -1);
    EXPECT_EQ(camera.daemon.requests().size(), sent);
    EXPECT_EQ(camera.board.logged("fileListNum"), 0) << "a local channel fetches no pictures";
}

TEST(Stitching, ASilentDaemonFailsTheCallInTheDaemonsTimeAndTheNextCallWorks)
{
    static bool silent = true;
    PanoramaCamera camera;
    camera.daemon.answer([](ByteView request) -> Answers {
        if (std::exchange(silent, false))
            return {};
        return {BinderPeer::Answer{Bytes(request.begin(), request.end())}};
    });
    VideoInputEx* object = camera.boot();
    ASSERT_NE(object, nullptr);
    const auto splice = filled<VideoInSpliceParams>(2);
    const Stopwatch watch;
    EXPECT_EQ(object->setSpliceParams(object, &splice), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
    EXPECT_EQ(object->setSpliceParams(object, &splice), 0);
}

TEST(Stitching, TheFineTuningsPicturesOfASlaveChipAreFetchedFromIt)
{
    const Board board = Board::twoChipCamera();
    for (const Board& chip : {board, board.chip(1)})
        chip.part<VideoConfig>().input(0).words.u32(32, kDaemonOnly);
    const BinderPeer localDaemon{board, kVideoDaemonBinder};
    const BinderPeer slaveDaemon{board.chip(1), kVideoDaemonBinder};
    board.chip(1).writeFile("/var/tmp/avsp/camera0", "left image");
    board.boot();
    for (const unsigned channel : {0U, 1U}) {
        VideoInputDesc desc{.channel = channel};
        VideoInputPair pair{};
        ASSERT_EQ(createVideoInputEx(&desc, &pair), 0);
        EXPECT_EQ(pair.videoInputEx->genAVSAutoFTPicture(pair.videoInputEx), 0);
    }
    EXPECT_EQ(board.readFile("/var/tmp/avsp/camera0"), "left image");
    EXPECT_EQ(board.logged("get slave pic  fileListNum=1\n"), 1) << "the local channel fetches nothing";
    ASSERT_EQ(slaveDaemon.received().size(), 1U);
    EXPECT_EQ(slice(slaveDaemon.received()[0], 0, 8), words({0, 38}));
    ASSERT_EQ(localDaemon.received().size(), 1U);
    EXPECT_EQ(slice(localDaemon.received()[0], 0, 8), words({0, 38}));
}
