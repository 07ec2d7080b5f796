// Focus and zoom: the motor process's messages, and the lens's requests where a dome's lens does the focus and zoom.
#include "video/input/ipc/families.h"
#include "video/input/ipc/motor.h"
#include "video/input/ipc/video_daemon.h"

#include <kel/lens_requests.h>

#include <array>
#include <cstring>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInFocus) == 128 && offsetof(VideoInFocus, words) == 4 && sizeof(VideoInZoom) == 128);
static_assert(sizeof(VideoInRegionFocus) == 20 && sizeof(VideoInFocusStatus) == 24 &&
              offsetof(VideoInFocusStatus, zoomSteps) == 16 && offsetof(VideoInFocusStatus, value20) == 20);
static_assert(sizeof(VideoInDZoomStatus) == sizeof(MotorStatus::fields));

namespace {

/// The motor's focus mode goes with the focus where the channel's second mask has this bit.
constexpr uint32_t kFocusModeToMotor = 0x08;
/// The highest type that the PTZ control may send: the motor's own, and the status query.
constexpr uint32_t kLastDZoomType = kMotorStatus;
constexpr size_t kRegionAt = 28;
constexpr size_t kDZoomWords = 5;

/// One motor message without a reply: its fields cleared, then what `fill` puts, under the channel's lock. Logs
/// under the sender's name.
template <class Fill>
int sendToMotor(VideoInput* thiz, uint32_t type, Fill fill, Caller caller = {})
{
    VideoInputCtl* context = contextOf(thiz, ObjectCheck::Upper, caller);
    if (!context)
        return OSA_EFAIL;
    MotorCall call{*context};
    call.clear();
    fill(call);
    return call.sendAsIs(type, MotorIoMsg::kSize, kSendFailed, caller) != 0 ? OSA_EFAIL : 0;
}

int sendTwoWords(VideoInput* thiz, uint32_t type, uint32_t a, uint32_t b, Caller caller = {})
{
    const auto fill = [a, b](MotorCall& call) {
        call.put<8>(a);
        call.put<12>(b);
    };
    return sendToMotor(thiz, type, fill, caller);
}

/// Runs the status query of the object's channel.
int askStatus(const VideoInput* thiz, MotorStatus& status)
{
    return getFocusByMsg(thiz ? thiz->priv : nullptr, status);
}

/// The focus and zoom records that the lens process takes.
constexpr size_t kLensRecord = 128;

/// The lens takes its records whole, zeroed beyond what the video input passes on.
template <size_t Bytes, class Record>
std::array<uint8_t, kLensRecord> lensRecord(const Record& record)
{
    static_assert(Bytes <= kLensRecord);
    std::array<uint8_t, kLensRecord> bytes{};
    memcpy(bytes.data(), &record, Bytes);
    return bytes;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_getFocusStatus(VideoInput* thiz, VideoInFocusStatus* status)
{
    MotorStatus reply{};
    if (!status)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    if (askStatus(thiz, reply) != 0)
        return KEL_FAIL("Fail to get focus params!\n");
    const auto at = [&reply](size_t messageOffset) { return reply.fields.data() + messageOffset - 8; };
    status->reserved0 = 0;
    memcpy(&status->focus, at(8), sizeof status->focus);
    memcpy(&status->zoom, at(12), sizeof status->zoom);
    status->state12 = *at(16);
    status->state13 = *at(60);
    memcpy(&status->zoomSteps, at(48), sizeof status->zoomSteps);
    memcpy(&status->focusSteps, at(50), sizeof status->focusSteps);
    memcpy(&status->value20, at(52), sizeof status->value20);
    return 0;
}

int VIDEOINPUT_adjustFocus(VideoInput* thiz, uint32_t a, uint32_t b)
{
    return sendTwoWords(thiz, kMotorAdjustFocus, a, b);
}

int VIDEOINPUT_adjustFocusByMsg(VideoInput* thiz, uint32_t a, uint32_t b)
{
    return sendTwoWords(thiz, kMotorAdjustFocusByMsg, a, b);
}

int VIDEOINPUT_autoFocus(VideoInput* thiz)
{
    KEL_INFO("VIDEOINPUT_autoFocus \n");
    return sendToMotor(thiz, kMotorAutoFocus, [](MotorCall&) {});
}

int VIDEOINPUT_regionFocus(VideoInput* thiz, const VideoInRegionFocus* region)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    if (!region)
        return KEL_FAIL("regionFocus is NULL\n");
    KEL_INFO("VIDEOINPUT_regionFocus \n");
    KEL_INFO("mode:%d, left:%d, top:%d, right:%d, bottom:%d\n", region->mode, region->left, region->top, region->right,
             region->bottom);
    return sendToMotor(thiz, kMotorRegionFocus, [region](MotorCall& call) { call.put<kRegionAt>(*region); });
}

int VIDEOINPUT_stopFocus(VideoInput* thiz)
{
    KEL_INFO("VIDEOINPUT_stopFocus \n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    // The motor reads no field of a stop, so the buffer goes as the channel's last motor message left it.
    MotorCall call{*context};
    return call.sendAsIs(kMotorStopFocus) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setFocus(VideoInput* thiz, const VideoInFocus* focus)
{
    if (!thiz || !thiz->priv || !focus)
        return KEL_FAIL("Parameter thiz or thiz->priv or focus is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    MotorCall motor{*context};
    if (context->cfg && (context->cfg->functions[1] & kFocusModeToMotor) != 0) {
        KEL_INFO("set focus mode = [%d]\n", focus->mode);
        motor.put<8>(focus->mode);
        motor.put<10>(focus->value2);
        if (motor.sendAsIs(kMotorFocusMode) != 0)
            return OSA_EFAIL;
    }
    if (capsOf(*context).focusByVideoDaemon != 0) {
        DaemonCall daemon{*context, Hold::NoLock};
        daemon.put<FerrowMsg::kFieldsAt>(*focus);
        if (daemon.sendAsIs(kVdFocus) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int IPDVIN_setFocus(VideoInput* thiz, const VideoInFocus* focus)
{
    if (!thiz || !thiz->priv || !focus)
        return KEL_FAIL("Parameter thiz or thiz->priv or focus is NULL!\n");
    const auto record = lensRecord<offsetof(VideoInFocus, rest12)>(*focus);
    const int status = LensSetVideoInFocus(thiz->priv->channel, record.data());
    if (status < 0)
        return KEL_FAIL("LensSetVideoInFocus failed!\n");
    KEL_INFO("VIDEOINPUT_setFocus successed!\n");
    return status;
}

int VIDEOINPUT_setZoom(VideoInput* thiz, const VideoInZoom* zoom)
{
    if (!thiz || !thiz->priv || !zoom)
        return KEL_FAIL("Parameter thiz or thiz->priv or zoom is NULL!\n");
    const auto record = lensRecord<sizeof zoom->values>(*zoom);
    const int status = LensSetVideoInZoom(thiz->priv->channel, record.data());
    if (status < 0)
        return KEL_FAIL("LensSetVideoInZoom failed!\n");
    KEL_INFO("VIDEOINPUT_setZoom successed!\n");
    return status;
}

} // namespace kel::video::ipc

using namespace kel::video::ipc;

int VIDEOINPUT_setDZoom(VideoInput* thiz, const uint32_t* words, uint32_t type)
{
    if (!thiz || !thiz->priv || !words)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    if (type > kLastDZoomType)
        return KEL_FAIL("msgType invalide!\n");
    return sendToMotor(thiz, type, [words](MotorCall& call) { call.put<8, kDZoomWords * sizeof(uint32_t)>(words); });
}

int VIDEOINPUT_getDZoom(VideoInput* thiz, VideoInDZoomStatus* status)
{
    if (!status)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    MotorStatus reply{};
    if (askStatus(thiz, reply) != 0)
        return OSA_EFAIL;
    memcpy(status->bytes, reply.fields.data(), sizeof status->bytes);
    return 0;
}
