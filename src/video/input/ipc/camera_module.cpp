// The image settings of domes whose camera module does its own exposure, white balance, focus and zoom: each goes to
// the module's process as one message with the caller's record in its fields, and a few go to the video daemon where
// the product's video path does them.
#include "video/input/ipc/camera_module.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"

#include <kel/product.h>
#include <kel/video_config.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace kel;
using namespace kel::video::ipc;

// The module takes 128 bytes of each record, and 64 or 256 of these.
static_assert(sizeof(VideoInWhiteBalance) == 128 && sizeof(VideoInExposure) == 128 && sizeof(VideoInDayNight) == 128 &&
              sizeof(VideoInFocus) == 128 && sizeof(VideoInZoom) == 128 && sizeof(VideoInSharpness) == 128 &&
              sizeof(VideoInColor) == 128 && sizeof(VideoInRotate) == 128 && sizeof(VideoInCover) == 128 &&
              sizeof(VideoInDenoise) == 128 && sizeof(VideoInBacklight) == 128);
static_assert(sizeof(VideoInAdapt) == 64 && sizeof(VideoInScenicSpot) == 256 && sizeof(VideoInLightParam) == 128 &&
              sizeof(LightingFilckerInfo) == 64);

namespace {

/// Where the capability byte goes after the exposure's and the backlight's record, and where a cover's corners go.
constexpr size_t kAfterRecordAt = 136;
/// The module takes at most this many corners, which fill the message to its end.
constexpr int32_t kMostCoverPoints = VIDEO_IN_MODULE_COVER_POINTS;
static_assert(kAfterRecordAt + kMostCoverPoints * sizeof(VideoInCoverPoint) == ViscaMsg::kSize);
/// The backlight travels in a block of its own: the record, the capability byte and zeros.
constexpr size_t kBacklightBlock = 144;

/// The SoC whose domes rotate in the video daemon, unless they are of the network dome's sub-category.
constexpr int kDaemonRotateSoc = 9;
constexpr int kNetworkDome = 4;
/// VideoInCapsEx::imageByVideoDaemon's value for a dome whose video daemon rotates the picture.
constexpr uint8_t kDaemonRotates = 2;

/// The camera module's status query, which travels in the channel's 136-byte ISP buffer.
struct ViscaStatusPeer {
    using Msg = AewMsg;
    static constexpr bool kTimed = false;
    static constexpr Msg VideoInputCtl::*kBuffer = &VideoInputCtl::aewMsg;
    static int route(Msg& msg, uint32_t& length, int wait)
    {
        return VISCA_sendMsg(&msg, &length, ViscaPeer::kTimeoutMs, wait);
    }
};

/// The context of an operation on a record of the caller's; a null object or record is one failure with the
/// operation's own text.
VideoInputCtl* contextWith(const VideoInput* thiz, const void* record, const char* failure, Caller caller = {})
{
    if (!thiz || !thiz->priv || !record) {
        logError(caller, "%s", failure);
        return nullptr;
    }
    return contextOf(thiz, ObjectCheck::Upper, caller);
}

/// Copies `Size` bytes of the record into the fields, which keep what earlier messages left beyond them, and sends
/// the whole message without waiting. @return 0, or -1 after logging the failure under the caller's name.
template <size_t Size>
int sendBytes(VideoInputCtl& context, Hold hold, uint32_t type, const void* record, Caller caller = {})
{
    ViscaCall call{context, hold};
    call.put<ViscaMsg::kFieldsAt, Size>(record);
    return call.sendAsIs(type, ViscaMsg::kSize, kSendFailed, caller) != 0 ? OSA_EFAIL : 0;
}

/// An operation that checks its object and record in one line, then sends the record.
template <class Record>
int sendChecked(const VideoInput* thiz, const Record* record, const char* failure, Hold hold, uint32_t type,
                Caller caller = {})
{
    VideoInputCtl* context = contextWith(thiz, record, failure, caller);
    if (!context)
        return OSA_EFAIL;
    return sendBytes<sizeof(Record)>(*context, hold, type, record, caller);
}

/// One value after the object, at the start of the fields.
template <class Value>
int sendValue(const VideoInput* thiz, uint32_t type, Value value, Caller caller = {})
{
    VideoInputCtl* context = contextOf(thiz, ObjectCheck::Upper, caller);
    if (!context)
        return OSA_EFAIL;
    return sendBytes<sizeof value>(*context, Hold::NoLock, type, &value, caller);
}

uint8_t wideDynamicRangeOf(const VideoInputCtl& context)
{
    return capsOf(context).wideDynamicRange;
}

int subCategoryOf(const VideoInputCtl& context)
{
    return KEL_productGetHwidInfoByChn(context.chn, HWID_SUB_CATEGORY);
}

/// Whether the channel's video daemon rotates the picture in place of the camera module.
bool daemonRotates(const VideoInputCtl& context)
{
    if (categoryOf(context) != PRODUCT_SPEED_DOME)
        return false;
    if (KEL_productGetHwidInfoByChn(context.chn, HWID_SOC_TYPE) == kDaemonRotateSoc &&
        subCategoryOf(context) != kNetworkDome)
        return true;
    return capsExOf(context).imageByVideoDaemon == kDaemonRotates;
}

/// The status fields that the module fills: the first 47 bytes, and one further.
constexpr size_t kStatusHead = 47;
constexpr size_t kStatusByte = 78;

} // namespace

namespace kel::video::ipc {

int VISCAINPUT_enableAutoIris(VideoInput* thiz, uint32_t enable)
{
    return sendValue(thiz, kViscaAutoIris, uint8_t(enable));
}

int VISCAINPUT_getStatus(VideoInput* thiz, VideoInStatus* status)
{
    VideoInputCtl* context = contextOf(thiz, status, "status is NULL\n");
    if (!context)
        return OSA_EFAIL;
    PeerCall<ViscaStatusPeer> call{*context};
    // The sender waits for a reply of the same type; the module's replies are of one length, which is not checked.
    if (call.exchange(kViscaStatus, "VISCAINPUT_getStatus failed!\n") < 0)
        return OSA_EFAIL;
    KEL_INFO("VISCAINPUT_getStatus sucessfully\n");
    const uint8_t* fields = call.at(AewMsg::kFieldsAt);
    std::copy_n(fields, kStatusHead, status->block);
    status->block[kStatusByte] = fields[kStatusByte];
    KEL_INFO("VISCAINPUT_getStatus status brightness[0] is %d, brightness[1] is %d\n", status->block[0],
             status->block[1]);
    return 0;
}

int VIDEOINPUT_savePreviewOptions(VideoInput* thiz)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    logLine(Level::Detail, "---------VIDEOINPUT_savePreviewOptions-------\n");
    ViscaCall call{*context, Hold::NoLock};
    return call.sendAsIs(kViscaSavePreview) != 0 ? OSA_EFAIL : 0;
}

int VISCAINPUT_setWhiteBalance(VideoInput* thiz, const VideoInWhiteBalance* whiteBalance)
{
    return sendChecked(thiz, whiteBalance, "Parameter thiz or thiz->priv or whiteBalance is NULL !\n", Hold::NoLock,
                       kViscaWhiteBalance);
}

int VISCAINPUT_setExposure(VideoInput* thiz, const VideoInExposure* exposure)
{
    VideoInputCtl* context = contextWith(thiz, exposure, "Parameter thiz or thiz->priv or exposure is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    const VideoInExposure& e = *exposure;
    KEL_INFO("VideoInExposure:mode= %d,gain= %d, iris= %d, exposureCompensation= %d, shutterSpeed= %d,autoGainMax= "
             "%d, slowShutter= %d,slowShutterLimit= %d,WDRMode= %d,glareInhibition= %d,backlight= %d,slowAutoExposure= "
             "%d, recoveryTime= %d \n",
             e.mode, e.gain, e.iris, e.compensation, int(e.shutterSpeed), e.autoGainMax, e.slowShutter,
             int(e.slowShutterLimit), e.wdrMode, e.glareInhibition, e.backlight, e.slowAutoExposure,
             int(e.recoveryTime));
    ViscaCall call{*context, Hold::NoLock};
    call.put<ViscaMsg::kFieldsAt>(e);
    call.put<kAfterRecordAt>(wideDynamicRangeOf(*context));
    return call.sendAsIs(kViscaExposure) != 0 ? OSA_EFAIL : 0;
}

int VISCAINPUT_setDayNight(VideoInput* thiz, const VideoInDayNight* dayNight)
{
    return sendChecked(thiz, dayNight, "Parameter thiz or thiz->priv or dayNight is NULL!\n", Hold::NoLock,
                       kViscaDayNight);
}

int VISCAINPUT_setFocus(VideoInput* thiz, const VideoInFocus* focus)
{
    return sendChecked(thiz, focus, "Parameter thiz or thiz->priv or focus is NULL!\n", Hold::Lock, kViscaFocus);
}

int VISCAINPUT_setZoom(VideoInput* thiz, const VideoInZoom* zoom)
{
    return sendChecked(thiz, zoom, "Parameter thiz or thiz->priv or zoom is NULL!\n", Hold::NoLock, kViscaZoom);
}

int VISCAINPUT_setSharpness(VideoInput* thiz, const VideoInSharpness* sharpness)
{
    return sendChecked(thiz, sharpness, "Parameter thiz or thiz->priv or sharpness is NULL!\n", Hold::NoLock,
                       kViscaSharpness);
}

int VISCAINPUT_setVideoInColor(VideoInput* thiz, const VideoInColor* color)
{
    return sendChecked(thiz, color, "Parameter thiz or thiz->priv or color is NULL!\n", Hold::Lock, kViscaColor);
}

int VISCAINPUT_setRotate(VideoInput* thiz, const VideoInRotate* rotate)
{
    VideoInputCtl* context = contextWith(thiz, rotate, "Parameter thiz or thiz->priv or rotate is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (!daemonRotates(*context)) {
        ViscaCall call{*context, Hold::NoLock};
        call.put<ViscaMsg::kFieldsAt>(*rotate);
        return call.sendAsIs(kViscaRotate, ViscaMsg::kSize, "Failed to send message to visca!\n") != 0 ? OSA_EFAIL : 0;
    }
    // The daemon reads the stabilisation and the stable setting, each as a word.
    DaemonCall call{*context, Hold::NoLock};
    call.put<8>(uint32_t{rotate->stabilizer});
    call.put<12>(uint32_t{rotate->stable});
    const int status = call.post(kVdRotate);
    KEL_INFO("rotate->stable=%d, pVideoInputCtl->id=%d\n", rotate->stable, context->chn);
    if (status != 0)
        return KEL_FAIL("Failed to send message to video daemon!\n");
    return 0;
}

int VISCAINPUT_setSpaceCover(VideoInput* thiz, const VideoInCover* cover)
{
    KEL_INFO("VISCAINPUT_setSpaceCover\n");
    VideoInputCtl* context = contextWith(thiz, cover, "Parameter thiz or thiz->priv or cover is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    ViscaCall call{*context, Hold::NoLock};
    call.put<ViscaMsg::kFieldsAt>(*cover);
    if (cover->pointCount > kMostCoverPoints) {
        KEL_WARN("points is too large\n");
        return OSA_EFAIL;
    }
    // A negative count would copy far past the message.
    if (cover->pointCount < 0) {
        KEL_WARN("points %d is negative\n", int(cover->pointCount));
        return OSA_EFAIL;
    }
    if (!cover->points)
        KEL_WARN("pPolygon is not initialized!\n");
    else
        memcpy(call.at(kAfterRecordAt), cover->points, size_t(cover->pointCount) * sizeof(VideoInCoverPoint));
    return call.sendAsIs(kViscaSpaceCover) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise)
{
    if (!thiz || !thiz->priv || !denoise)
        return KEL_FAIL("para: thiz or denoise is NULL");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    int status = 0;
    if (categoryOf(*context) == PRODUCT_SPEED_DOME && subCategoryOf(*context) == kNetworkDome) {
        ViscaCall call{*context, Hold::NoLock};
        call.put<ViscaMsg::kFieldsAt>(*denoise);
        status = call.post(kViscaDenoise);
        if (status == 0)
            logLine(Level::Notice, "send VIDEOINPUT_setDenoise\n");
    } else {
        DaemonCall call{*context, Hold::NoLock};
        call.put<FerrowMsg::kFieldsAt>(*denoise);
        status = call.post(kVdDenoise);
    }
    if (status < 0)
        KEL_ERROR("send VIDEOINPUT_setDenoise\n");
    return status;
}

int VISCAINPUT_setBacklight(VideoInput* thiz, const VideoInBacklight* backlight)
{
    VideoInputCtl* context = contextWith(thiz, backlight, "Parameter thiz or thiz->priv or option is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    std::array<uint8_t, kBacklightBlock> block{};
    memcpy(block.data(), backlight, sizeof *backlight);
    block[sizeof *backlight] = wideDynamicRangeOf(*context);
    if (sendBytes<kBacklightBlock>(*context, Hold::NoLock, kViscaBacklight, block.data()) != 0)
        return OSA_EFAIL;
    logLine(Level::Detail, "Debug print:id1=%d id2=%d\n", thiz->priv->channel, context->chn);
    return 0;
}

int VISCAINPUT_setVideoInAdapt(VideoInput* thiz, const VideoInAdapt* adapt)
{
    return sendChecked(thiz, adapt, "Parameter thiz or thiz->priv or VideoAdapt is NULL!\n", Hold::Lock,
                       kViscaVideoInAdapt);
}

int VISCAINPUT_setScenicSpot(VideoInput* thiz, const VideoInScenicSpot* spot)
{
    KEL_INFO("VISCAINPUT_setScenicSpot\n");
    return sendChecked(thiz, spot, "Parameter thiz or thiz->priv or scenicSpot is NULL!\n", Hold::NoLock,
                       kViscaScenicSpot);
}

int VISCAINPUT_setIrcutDir(VideoInput* thiz, uint32_t direction)
{
    return sendValue(thiz, kViscaIrcutDirection, direction);
}

int VISCAINPUT_setLightParam(VideoInput* thiz, const VideoInLightParam* option)
{
    return sendChecked(thiz, option, "Parameter thiz or thiz->priv or option is NULL!\n", Hold::NoLock,
                       kViscaLightParam);
}

int VISCAINPUT_startLightingFilcker(VideoInput* thiz, const LightingFilckerInfo* info)
{
    // The flicker is copied whole, so a missing one is refused rather than read.
    return sendChecked(thiz, info, "Parameter thiz or thiz->priv or LightingFilckerInfo is NULL!\n", Hold::NoLock,
                       kViscaLightingFlicker);
}

} // namespace kel::video::ipc
