// Fish-eye dewarping in the video daemon: its options, the windows and their moves, and the overlay.
#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"

#include "base/bytes.h"

using namespace kel;
using namespace kel::video::ipc;

// Carries a channel's fish-eye settings to the video daemon and reads windows and the overlay
// back. Each function checks its arguments, gets the channel's context and then opens a DaemonCall
// with Hold::Lock, which lives until the function returns. Options and overlay travel as whole
// records through send and ask, while moves and windows are put at fixed message offsets and go
// through sendAsIs and askAsIs. A nonzero status from the daemon call reaches the caller as
// OSA_EFAIL.
static_assert(sizeof(VideoInFishEyeOptions) == 128 && sizeof(VideoInFishEyeOverlay) == 64);
static_assert(sizeof(VideoInFishEyeEPtz) == 64 && offsetof(VideoInFishEyeEPtz, daemon24) == 24);
static_assert(sizeof(VideoInFishEyeWindow) == 16);

namespace {

// Offsets in the message.
constexpr size_t kWindowIdAt = 12;
// The 16-byte window fills bytes 16 to 31, directly behind the 4-byte window id at 12, so a larger
// id or window would need new offsets.
constexpr size_t kWindowAt = 16;
/// Commands 7 and 8 travel in the length of an ISP message.
constexpr uint32_t kShortVdMessage = 136;

} // namespace

namespace kel::video::ipc {

int IPCVIN_setFishEyeOptions(VideoInput* thiz, const VideoInFishEyeOptions* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "param pFishEye is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setFishEyeOptions\n");
    DaemonCall call{*context, Hold::Lock};
    return call.send(kVdFishEyeOptions, *options, "Fail to send fishEyeOpt message!\n") != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setFishEyeEPtz(VideoInput* thiz, const VideoInFishEyeEPtz* ePtz)
{
    if (!thiz || !thiz->priv || !ePtz)
        return KEL_FAIL("Parameter thiz or thiz->priv or fishEyeEPtz is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("fisheyeEptz: optMode = %d, winId = %d, arg1 = %darg2 = %d, arg3 = %d, arg4 = %d\n", ePtz->optMode,
             ePtz->winId, ePtz->arg1, ePtz->arg2, ePtz->arg3, ePtz->arg4);
    DaemonCall call{*context, Hold::Lock};
    // All 64 bytes of the record go into the message, not just the six values logged above.
    call.put<FerrowMsg::kFieldsAt>(*ePtz);
    return call.sendAsIs(kVdFishEyeEPtz, kShortVdMessage) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setFishEyeWinInfo(VideoInput* thiz, uint32_t winId, const VideoInFishEyeWindow* window)
{
    if (!thiz || !thiz->priv || !window)
        return KEL_FAIL("Parameter thiz or thiz->priv or winInfo is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    // The order here is left, right, top, bottom, while getFishEyeWinInfo logs left, top, right,
    // bottom; keep that in mind when comparing the two log lines.
    KEL_INFO("setFishEyeWinInfo: winId=%d, l=%d, r=%d, t=%d, b=%d\n", winId, window->left, window->right, window->top,
             window->bottom);
    DaemonCall call{*context, Hold::Lock};
    // The id and the rectangle must both be in the message before sendAsIs, which takes no record
    // of its own.
    call.put<kWindowIdAt>(winId);
    call.put<kWindowAt>(*window);
    return call.sendAsIs(kVdFishEyeWindowSet, kShortVdMessage) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_getFishEyeWinInfo(VideoInput* thiz, uint32_t winId, VideoInFishEyeWindow* window)
{
    if (!thiz || !thiz->priv || !window)
        return KEL_FAIL("Parameter thiz or thiz->priv or winInfo is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("getFishEyeWinInfo: winId=%d\n", winId);
    DaemonCall call{*context, Hold::Lock};
    call.put<kWindowIdAt>(winId);
    // The answer comes back in the message that carried the request, so the window is loaded while
    // call is still alive and holds the lock. On failure the function returns before the load and
    // *window keeps its old content.
    if (call.askAsIs(kVdFishEyeWindowGet) != 0)
        return OSA_EFAIL;
    *window = load<VideoInFishEyeWindow>(call.at(kWindowAt));
    KEL_INFO("getFishEyeWinInfo: args:%d,%d,%d,%d\n", window->left, window->top, window->right, window->bottom);
    return 0;
}

int VIDEOINPUT_setFishEyeOverlay(VideoInput* thiz, const VideoInFishEyeOverlay* overlay)
{
    // Logged before the arguments are checked, so a start without its matching over in the log
    // marks a call that failed.
    KEL_INFO("VIDEOINPUT_setFishEyeOverlay start\n");
    VideoInputCtl* context = contextOf(thiz, overlay, "Parameter option is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    if (call.send(kVdFishEyeOverlaySet, *overlay) != 0)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setFishEyeOverlay over\n");
    return 0;
}

int VIDEOINPUT_getFishEyeOverlay(VideoInput* thiz, VideoInFishEyeOverlay* overlay)
{
    KEL_INFO("VIDEOINPUT_getFishEyeOverlay start\n");
    VideoInputCtl* context = contextOf(thiz, overlay, "Parameter option is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    // Unlike the window query, ask is handed the caller's record directly, so no separate load
    // follows.
    if (call.ask(kVdFishEyeOverlayGet, *overlay) != 0)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_getFishEyeOverlay over\n");
    return 0;
}

} // namespace kel::video::ipc
