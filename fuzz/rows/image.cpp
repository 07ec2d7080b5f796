// Image settings that outlive the objects, and the answers that their operations read: the kill-shut line's stored
// copies, the lens's angle table with the motor's status, and the video daemon's answers to the panorama operations.
#include "fuzz/answered.h"

#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"

#include <kel/video_input.h>

#include <vector>

FUZZ_ROWS(kImageRows);

namespace {

namespace answers = sim::fuzzed;

constexpr uint32_t kKillShutLineSlots = 0x20; // in fun[3]
/// The most entries that a fine tuning's count byte can give.
constexpr size_t kMostEntries = 255;
/// The calibration points that a caller hands over at most, here.
constexpr uint32_t kMostPoints = 64;

sim::Board storesCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::VideoConfig>().input(0).words.u32(28, kKillShutLineSlots);
    return board;
}

sim::Board zoomCamera()
{
    const sim::Board board = *sim::Board::named("video-camera");
    sim::BinderPeer{board, sim::kMotorBinder};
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

} // namespace

const std::initializer_list<fuzz::Row> kImageRows = {
    {.name = "image_kill_shut_line",
     .board = storesCamera,
     .files = {"/mnt/afix/autoFix/KillShutLine/Config", "/mnt/afix/autoFixBackup/KillShutLine/Config",
               "/mnt/mtd/KillShutLine/Config", "/mnt/backup/KillShutLine/Config", "/mnt/afix/autoFix/settings"},
     .calls = stores},
    {.name = "image_view_range",
     .board = zoomCamera,
     .answers = answers::BinderReplies,
     .files = {"/var/tmp/lensAngle.bin"},
     .calls = viewRange},
    {.name = "image_stitching",
     .board = [] { return *sim::Board::named("video-camera"); },
     .answers = answers::BinderReplies,
     .calls = stitching},
};
