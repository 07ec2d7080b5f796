// The colour of the picture, its white balance, the match mode of two sensors and the gray-scale range.
#include "video/input/ipc/colour.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"
#include "video/input/ipc/white_balance.h"

#include <span>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoColor) == 4 && sizeof(VideoInColor) == 128 && offsetof(VideoInColor, contrast) == 6);
static_assert(sizeof(VideoInPartWhiteBalance) == 12 && offsetof(VideoInPartWhiteBalance, group) == 8);
static_assert(sizeof(VideoInWhiteBalance) == 128 && offsetof(VideoInWhiteBalance, mode2) == 20 &&
              offsetof(VideoInWhiteBalance, region2) == 24 && offsetof(VideoInWhiteBalance, parts2) == 44);
static_assert(sizeof(VideoInMatchMode) == 2);

namespace {

constexpr size_t kMatchModeInCache = offsetof(WhiteBalanceFields, matchMode);

struct MatchModeFields {
    uint8_t mode;
};

/// The daemon takes only the brightness. @return 0, or the router's status after logging `failure`.
int sendBrightness(VideoInputCtl& context, uint8_t brightness, const char* failure, Caller caller = {})
{
    DaemonCall call{context};
    return call.send(kVdColor, uint32_t{brightness}, failure, caller);
}

/// One parameter set of the white balance.
struct WhiteBalanceSet {
    uint8_t mode;
    uint8_t redGain;
    uint8_t blueGain;
    const VideoInRect& region;
    const VideoInPartWhiteBalance* parts;
};

/// Parts that say they have regions must have them.
bool partsAreThere(const VideoInPartWhiteBalance* parts)
{
    return !parts || parts->count == 0 || parts->regions;
}

constexpr char kWhiteBalanceFailed[] = "Fail to send whiteBlance message!\n";

int sendWhiteBalance(IspCall& call, uint32_t type, const WhiteBalanceSet& set, Caller caller = {})
{
    if (!set.parts) {
        const WhiteBalanceFields fields{
            .mode = set.mode, .redGain = set.redGain, .blueGain = set.blueGain, .region = set.region};
        return call.send(type, fields, kWhiteBalanceFailed, caller);
    }
    const std::span<const VideoInRect> regions{set.parts->regions, set.parts->count};
    for (size_t index = 0; index < regions.size(); ++index) {
        const WhiteBalanceFields fields{
            .mode = set.mode, .region = regions[index], .group = set.parts->group, .part = uint16_t(index)};
        if (const int status = call.send(type, fields, kWhiteBalanceFailed, caller); status != 0)
            return status;
    }
    return 0;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setColor(VideoInput* thiz, const VideoColor* color)
{
    VideoInputCtl* context = contextOf(thiz, color, "color is NULL\n");
    if (!context)
        return OSA_EFAIL;
    if (imageByDaemon(*context))
        return sendBrightness(*context, color->brightness, kSendFailed) != 0 ? OSA_EFAIL : 0;
    ColorFields fields = unchangedColor();
    fields.brightness = color->brightness;
    fields.contrast = color->contrast;
    fields.hue = color->hue;
    fields.saturation = color->saturation;
    IspCall call{*context};
    return call.send(kIspColor, fields) != 0 ? OSA_EFAIL : 0;
}

int IPCVIN_setVideoInColor(VideoInput* thiz, const VideoInColor* color)
{
    VideoInputCtl* context = contextOf(thiz, color, "param pColor is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setVideoInColor\n");
    constexpr char kColorFailed[] = "Fail to send color message!\n";
    if (imageByDaemon(*context))
        return sendBrightness(*context, color->brightness, kColorFailed);
    ColorFields fields = unchangedColor();
    fields.brightness = color->brightness;
    fields.contrast = color->contrast;
    fields.hue = color->hue;
    fields.saturation = color->saturation;
    fields.gammaLevel = color->gammaLevel;
    fields.value13 = color->value3;
    fields.value14 = color->value5;
    IspCall call{*context};
    return call.send(kIspColor, fields, kColorFailed);
}

int IPCVIN_setWhiteBalance(VideoInput* thiz, const VideoInWhiteBalance* whiteBalance)
{
    VideoInputCtl* context = contextOf(thiz, whiteBalance, "param pWhiteBalance is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setWhiteBalance\n");
    const bool secondSet = hasSecondSet(*context);
    if (!partsAreThere(whiteBalance->parts) || (secondSet && !partsAreThere(whiteBalance->parts2)))
        return KEL_FAIL("partWhiteBalance regions are NULL!\n");
    IspCall call{*context};
    const WhiteBalanceSet first{whiteBalance->mode, whiteBalance->redGain, whiteBalance->blueGain, whiteBalance->region,
                                whiteBalance->parts};
    if (const int status = sendWhiteBalance(call, kIspWhiteBalance, first); status != 0)
        return status;
    if (!secondSet)
        return 0;
    const WhiteBalanceSet second{whiteBalance->mode2, whiteBalance->redGain2, whiteBalance->blueGain2,
                                 whiteBalance->region2, whiteBalance->parts2};
    return sendWhiteBalance(call, uint32_t{kIspWhiteBalance} | kIspSecondSet, second);
}

int VIDEOINPUT_setMatchMode(VideoInput* thiz, const VideoInMatchMode* mode)
{
    KEL_INFO("VIDEOINPUT_setMatchMode \n");
    VideoInputCtl* context = contextOf(thiz, mode, "Parameter matchMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    if (mode->extended != 0)
        return call.send(kIspMatchMode, MatchModeFields{mode->mode}) != 0 ? OSA_EFAIL : 0;
    // The last white balance goes again, with the new mode.
    CacheArea& cache = context->whiteBalanceCache;
    const uint32_t matchMode = mode->mode;
    memcpy(cache.data() + kMatchModeInCache, &matchMode, sizeof matchMode);
    return call.send(kIspWhiteBalance, cache) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setGrayScaleMode(VideoInput* thiz, uint32_t mode)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("grayMode = %d\n", mode);
    IspCall call{*context};
    return call.send(kIspGrayScaleMode, mode) != 0 ? OSA_EFAIL : 0;
}

} // namespace kel::video::ipc
