// The focus, zoom and image corrections of an IP camera's video input: the motor process's and the camera module's
// status replies, and the ISP's, video daemon's, camera module's and lens process's answers to the operations that send
// to them.
#include "fuzz/answered.h"

#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"

#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <array>

FUZZ_ROWS(kCameraRows);

namespace {

namespace answers = sim::fuzzed;

/// The motor's slots in fun[2], the focus mode to the motor in fun[1].
constexpr uint32_t kFun1 = 0x08;
constexpr uint32_t kFun2 = 0x3f;
/// The highest motor type that a caller may send, and a few beyond it.
constexpr uint32_t kMostDZoomType = 270;

/// Channel 0 of a network dome, whose configuration the caller completes.
sim::VideoConfig::Input& makeDome(const sim::Board& board)
{
    constexpr uint8_t kSpeedDome = 3;
    board.part<sim::Identity>().setItem(19, kSpeedDome).setItem(20, 4);
    sim::setChannelMap(board, {{0, 0, 40, 0, kSpeedDome}});
    return board.part<sim::VideoConfig>().input(0);
}

/// A dome with its own ISP and a lens, whose focus and zoom go to the motor process and the lens.
sim::Board focusDome()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::VideoConfig::Input& input = makeDome(board);
    input.words.u32(20, kFun1).u32(24, kFun2).u32(56, 1).u32(60, 1);
    input.words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON | VIDEO_BINDER_MOTOR | VIDEO_BINDER_LENS);
    input.caps.u8(55, 1).u8(77, 1);
    for (const char* channel :
         {sim::kIspBinder, sim::kVideoDaemonBinder, sim::kMotorBinder, sim::kLensBinder, sim::kCameraModuleBinder})
        sim::BinderPeer{board, channel};
    return board;
}

/// Calls the slot where the channel has it.
template <class Object, class Slot, class... Arguments>
void call(Object* object, Slot Object::*slot, Arguments... arguments)
{
    if (object->*slot)
        (object->*slot)(object, arguments...);
}

void focus(const sim::Board& /*board*/)
{
    VideoInputDesc desc{};
    VideoInputPair pair{};
    if (createVideoInputEx(&desc, &pair) != 0 || !pair.videoInput)
        return;
    VideoInput* in = pair.videoInput;
    call(in, &VideoInput::adjustFocus, fuzz::value(), fuzz::value());
    auto status = fuzz::room<VideoInFocusStatus>();
    call(in, &VideoInput::getFocusStatus, status.get());
    auto dzoom = fuzz::room<VideoInDZoomStatus>();
    VIDEOINPUT_getDZoom(in, dzoom.get());
    const auto words = fuzz::given<std::array<uint32_t, 5>>();
    VIDEOINPUT_setDZoom(in, words->data(), fuzz::value() % kMostDZoomType);
    call(in, &VideoInput::regionFocus, fuzz::given<VideoInRegionFocus>().get());
    call(in, &VideoInput::stopFocus);
    call(in, &VideoInput::setFocus, fuzz::given<VideoInFocus>().get());
    call(in, &VideoInput::setZoom, fuzz::given<VideoInZoom>().get());
    call(in, &VideoInput::getFocusStatus, status.get());
    call(in, &VideoInput::setSharpness, fuzz::given<VideoInSharpness>().get());
    call(in, &VideoInput::setDenoise, fuzz::given<VideoInDenoise>().get());
    call(in, &VideoInput::setRotate, fuzz::given<VideoInRotate>().get());
    call(in, &VideoInput::setImageStabilization, fuzz::given<VideoInImageStabilization>().get());
    in->release(in);
}

/// A dome whose camera is a camera module, with every slot that its masks choose.
sim::Board moduleDome()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::VideoConfig::Input& input = makeDome(board);
    input.words.u32(16, 0xffffffff).u32(20, 0xffffffff).u32(24, 0xffffffff).u32(28, 0xffffffff);
    input.words.u32(32, VIDEO_BINDER_CAMERA_MODULE | VIDEO_BINDER_VIDEO_DAEMON).u32(56, 0).u32(60, 0);
    for (const char* channel : {sim::kCameraModuleBinder, sim::kVideoDaemonBinder})
        sim::BinderPeer{board, channel};
    return board;
}

constexpr int32_t kCoverPoints = 40;

void cameraModule(const sim::Board& /*board*/)
{
    VideoInputDesc desc{};
    VideoInput* in = nullptr;
    if (createVideoInput(&desc, &in) != 0 || !in)
        return;
    auto status = fuzz::room<VideoInStatus>();
    call(in, &VideoInput::getStatus, status.get());
    // The corners are the caller's; their count comes from the input, beyond the module's most and below zero.
    std::array<VideoInCoverPoint, kCoverPoints> points{};
    auto cover = fuzz::given<VideoInCover>();
    cover->points = (fuzz::value() & 1) != 0 ? points.data() : nullptr;
    cover->pointCount = int32_t(fuzz::value() % (2 * kCoverPoints)) - kCoverPoints / 2;
    call(in, &VideoInput::setSpaceCover, static_cast<const VideoInCover*>(cover.get()));
    call(in, &VideoInput::setRotate, fuzz::given<VideoInRotate>().get());
    call(in, &VideoInput::setDenoise, fuzz::given<VideoInDenoise>().get());
    call(in, &VideoInput::getStatus, status.get());
    in->release(in);
}

} // namespace

const std::initializer_list<fuzz::Row> kCameraRows = {
    {.name = "image_focus", .board = focusDome, .answers = answers::BinderReplies, .calls = focus},
    {.name = "image_camera_module", .board = moduleDome, .answers = answers::BinderReplies, .calls = cameraModule},
};
