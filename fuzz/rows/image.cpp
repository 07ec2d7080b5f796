// Image settings that outlive the objects, and the answers that their operations read: the kill-shut line's stored
// copies, the lens's angle table with the motor's status, the video daemon's answers to the panorama operations, and
// the FPGA's answers to the operations that it serves.
#include "fuzz/answered.h"

#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"

#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <cstring>
#include <vector>

FUZZ_ROWS(kImageRows);

namespace {

namespace answers = sim::fuzzed;

constexpr uint32_t kKillShutLineSlots = 0x20; // in fun[3]
/// The most entries that a fine tuning's count byte can give.
constexpr size_t kMostEntries = 255;
/// The kill-halo regions that a caller hands over at most, here.
constexpr uint32_t kMostHaloRegions = 8;
/// The calibration points that a caller hands over at most, here.
constexpr uint32_t kMostPoints = 64;

sim::Board storesCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::VideoConfig>().input(0).words.u32(28, kKillShutLineSlots);
    return board;
}

/// A traffic camera with the IP camera's video input, whose product is turned against its FPGA.
sim::Board fpgaCamera()
{
    constexpr uint16_t kIpcSoc = 44;
    constexpr uint8_t kTrafficCamera = 1;
    constexpr uint32_t kFun0 = 0x40000000 | 0x80000000 | 0x400 | 0x2;
    constexpr uint32_t kFun3 = 0x20000 | 0x800 | kKillShutLineSlots;
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Identity>().setName("DEMO-ROTATED-A").setItem(19, kTrafficCamera).setItem(5, kIpcSoc);
    sim::setChannelMap(board, {{0, 0, kIpcSoc, 0, kTrafficCamera}});
    board.part<sim::VideoConfig>().input(0).words.u32(16, kFun0).u32(28, kFun3).u32(32, VIDEO_BINDER_VIDEO_DAEMON);
    board.node("/dev/kemFpga");
    sim::BinderPeer{board, sim::kVideoDaemonBinder};
    return board;
}

VideoInputPair channel0()
{
    VideoInputDesc desc{};
    VideoInputPair pair{};
    createVideoInputEx(&desc, &pair);
    return pair;
}

void release(const VideoInputPair& pair)
{
    if (pair.videoInput)
        pair.videoInput->release(pair.videoInput);
}

void stores(const sim::Board& /*board*/)
{
    char value[16];
    for (const char* file : {"/mnt/afix/autoFix/KillShutLine/Config", "/mnt/mtd/KillShutLine/Config"})
        VIDEOINPUT_getAttribute(file, fuzz::text(32).c_str(), value);
    KillShutLineOption option{.channel = fuzz::value() % 5, .value = int32_t(fuzz::value())};
    VIDEOINPUT_saveAttribute("/mnt/mtd/KillShutLine/", fuzz::text(32).c_str(), fuzz::text(32).c_str());
    VIDEOINPUT_saveKillShutLine(&option, fuzz::value() % 16);
    VIDEOINPUT_autoFixFile_copy("/mnt/afix/autoFix/");
    const VideoInputPair pair = channel0();
    if (VideoInput* object = pair.videoInput; object && object->getKillShutLine) {
        object->getKillShutLine(object, &option);
        object->setKillShutLine(object, &option);
    }
    release(pair);
}

void viewRange(const sim::Board& /*board*/)
{
    VIDEOINPUT_readViewRangleTable();
    int32_t horizontal = 0;
    int32_t vertical = 0;
    VIDEOINPUT_getViewRangeParam(fuzz::value(), &horizontal, &vertical);
    const VideoInputPair pair = channel0();
    if (VideoInputEx* object = pair.videoInputEx) {
        auto params = fuzz::given<ViewRangeParams>();
        auto data = fuzz::room<ViewRangeData>();
        object->viewRange_getData(object, params.get(), data.get());
    }
    release(pair);
}

void stitching(const sim::Board& /*board*/)
{
    const VideoInputPair pair = channel0();
    VideoInputEx* object = pair.videoInputEx;
    if (!object) {
        release(pair);
        return;
    }
    // The caller's buffers hold as many entries as a count byte can give.
    std::vector<VideoInAutoFTMark> marks(kMostEntries);
    std::vector<VideoInAutoFTOffset> offsets(kMostEntries);
    std::vector<int16_t> groups(6);
    VideoInAutoFTConfig config{};
    config.marks = marks.data();
    config.offsets = offsets.data();
    config.firstGroup = groups.data();
    config.secondGroup = groups.data() + 3;
    object->getAVSAutoFTConfig(object, &config);

    auto calibration = fuzz::given<VideoInCaliParam>();
    std::vector<VideoInCaliPoint> points(kMostPoints);
    calibration->pointCount %= kMostPoints + 1;
    calibration->points = points.data();
    object->setCalibrationParam(object, calibration.get());

    object->setSpliceParams(object, fuzz::given<VideoInSpliceParams>().get());
    object->setStitchMode(object, fuzz::given<VideoInStitchMode>().get());
    object->setAVSAutoFTParam(object, fuzz::given<VideoInAutoFTParam>().get());
    object->genAVSAutoFTPicture(object);
    object->setFocusChannel(object, fuzz::given<VideoInFocusChannel>().get());
    object->changeAVSPtoFile(object);
    object->GenAVSFreeSplice(object, fuzz::given<VideoInFreeSplice>().get());
    object->setVideoSysStrategy(object, fuzz::given<VideoInSysStrategy>().get());
    VIDEOINPUT_setIDCParam(fuzz::value() % VIDEO_INPUT_CHANNELS, fuzz::given<IdcParam>().get());
    release(pair);
}

void fpga(const sim::Board& /*board*/)
{
    const VideoInputPair pair = channel0();
    VideoInput* object = pair.videoInput;
    if (!object) {
        release(pair);
        return;
    }
    if (object->setFormat)
        object->setFormat(object, fuzz::given<VideoInFormat>().get());
    std::vector<VideoInKillHaloRegion> regions(kMostHaloRegions);
    const std::vector<uint8_t> content = fuzz::bytes(regions.size() * sizeof regions[0]);
    memcpy(regions.data(), content.data(), content.size());
    if (object->setKillHalo)
        object->setKillHalo(object, regions.data(), int32_t(fuzz::value() % (kMostHaloRegions + 1)));
    if (object->setSyncPhase)
        object->setSyncPhase(object, fuzz::given<VideoInSyncPhase>().get());
    if (object->adjustIris)
        object->adjustIris(object, int32_t(fuzz::value()));
    uint8_t external = 0;
    if (object->getExternalSyncState)
        object->getExternalSyncState(object, &external);
    uint32_t work = 0;
    if (object->getSyncPhaseState)
        object->getSyncPhaseState(object, &work);
    VIDEOINPUT_getDefog(object, fuzz::room<VideoInDefogStats>().get());
    if (VideoInputEx* extended = pair.videoInputEx) {
        extended->getSensorIDParam(extended, fuzz::room<VideoInFpgaState>().get());
        extended->getDDRInitState(extended, fuzz::room<VideoInFpgaState>().get());
    }
    KillShutLineOption option{.channel = fuzz::value() % 4, .value = int32_t(fuzz::value())};
    if (object->setKillShutLine)
        object->setKillShutLine(object, &option);
    release(pair);
}

} // namespace

const std::initializer_list<fuzz::Row> kImageRows = {
    {.name = "image_kill_shut_line",
     .board = storesCamera,
     .files = {"/mnt/afix/autoFix/KillShutLine/Config", "/mnt/afix/autoFixBackup/KillShutLine/Config",
               "/mnt/mtd/KillShutLine/Config", "/mnt/backup/KillShutLine/Config", "/mnt/afix/autoFix/settings"},
     .calls = stores},
    {.name = "image_view_range",
     .board = [] { return *sim::Board::named("video-camera"); },
     .answers = answers::BinderReplies,
     .files = {"/var/tmp/lensAngle.bin"},
     .calls = viewRange},
    {.name = "image_stitching",
     .board = [] { return *sim::Board::named("video-camera"); },
     .answers = answers::BinderReplies,
     .calls = stitching},
    {.name = "image_fpga",
     .board = fpgaCamera,
     .answers = answers::NodeRecords | answers::BinderReplies,
     .files = {"/var/custom/SysCaps"},
     .calls = fpga},
};
