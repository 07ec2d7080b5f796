// What a channel keeps or the device's settings hold of its state: the denoise modes, the double exposure, day and
// night, the flip and mirror, and the video daemon's cache; and the local setters of the mode and the reset.
#include "base/text.h"
#include "video/input/ipc/context.h"
#include "video/input/ipc/families.h"
#include "video/input/sys_files.h"

#include <kel/key_value.h>
#include <kel/lens_requests.h>
#include <kel/product.h>
#include <kel/reserved_ram.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

using namespace kel;

static_assert(sizeof(VideoInDynamicCapsReq) == 16 && offsetof(VideoInDynamicCapsReq, flag0) == 4 &&
              offsetof(VideoInDynamicCapsReq, width) == 8);
static_assert(sizeof(VideoInDenoiseSelector) == 2 && sizeof(VideoInDenoiseInfo) == 33 &&
              offsetof(VideoInDenoiseInfo, intensityMask) == 32);
static_assert(sizeof(VideoDaemonCacheData) == 144 && offsetof(VideoDaemonCacheData, lastFormat) == 12 &&
              offsetof(VideoDaemonCacheData, vdStandard) == 140);

namespace kel::video::ipc {
namespace {

constexpr char kNullObject[] = "Parameter thiz or thiz->priv is NULL!\n";

constexpr const char* kDenoiseModeNames[VIDEO_IN_DENOISE_MODES + 1] = {
    "", "PI_1", "PI", "PTI", "PSI", "PSI_1", "VSI", "VSN_PTI", "VSN_PSI", "PN_1", "PN", "PN_VSI", "VSN",
};
constexpr uint8_t kShutterModes = 3;
/// The double shutter's denoise groups serve shutter mode 1 too.
constexpr uint32_t kDoubleShutter = 2;

/// The denoise types of a mode's group, and the intensities that each lets the caller choose.
enum DenoiseType : uint8_t { kDenoiseNone, kDenoiseVideo, kDenoisePicture, kDenoiseBoth };
constexpr int kAllIntensities = 3;
/// The group that the capability file gives a denoise mode; its first byte is the DenoiseType.
constexpr size_t kDenoiseGroupSize = 8;
/// The intensity mask: those of the video denoise in bits 0 and 1, those of the picture denoise in bits 2 and 3.
constexpr uint8_t kVideoIntensities = 0x3;
constexpr unsigned kPictureIntensityShift = 2;
constexpr uint8_t kPictureIntensities = kVideoIntensities << kPictureIntensityShift;

/// The day and night modes come first among the flags in reserved memory; their reader is asked for four.
constexpr int kDayModeFlagsAsked = 4;
static_assert(DAY_MODE_FLAG_COUNT >= kDayModeFlagsAsked);
/// Both modes, when reserved memory has kept none since the power came on.
constexpr uint8_t kDayModeUnknown = 0xff;

} // namespace

int VIDEOINPUT_getDenoiseInfo(VideoInput* thiz, const VideoInDenoiseSelector* selector, VideoInDenoiseInfo* info)
{
    if (!thiz || !thiz->priv || !selector || !info)
        return KEL_FAIL(kNullObject);
    const uint8_t index = selector->index;
    const uint8_t shutterMode = selector->shutterMode;
    if (index > VIDEO_IN_DENOISE_MODES)
        return OSA_EFAIL;
    (void)copyText(info->name, kDenoiseModeNames[index]);
    if (shutterMode > kShutterModes)
        return KEL_FAIL("@@@@: App's Shutter is exceed(%d) \n", shutterMode);

    KEL_INFO("mode = %d, index = %d\n", shutterMode, index);
    uint8_t group[kDenoiseGroupSize] = {};
    const uint32_t shutter = shutterMode == 1 ? kDoubleShutter : shutterMode;
    if (KEL_getDenoiseCfgExtend(group, shutter, index) != 0)
        return KEL_FAIL("KEL_getDenoiseCfgExtend failed!\n");
    const int32_t video = readTagNumber(kSysCaps, "DENOISE_TYPE", "vidDenoise").value_or(kAllIntensities);
    const int32_t picture = readTagNumber(kSysCaps, "DENOISE_TYPE", "picDenoise").value_or(kAllIntensities);

    uint8_t mask = 0;
    switch (group[0]) {
    case kDenoiseVideo:
        mask = uint8_t(video & kVideoIntensities);
        break;
    case kDenoisePicture:
        mask = uint8_t((picture << kPictureIntensityShift) & kPictureIntensities);
        break;
    case kDenoiseBoth:
        mask = uint8_t((video | picture << kPictureIntensityShift) & (kVideoIntensities | kPictureIntensities));
        break;
    default:
        break;
    }
    info->intensityMask = mask;
    KEL_INFO("intensityMask = 0x%x\n", mask);
    return 0;
}

int VIDEOINPUT_getDoubleExposure(VideoInput* thiz, uint8_t* mode)
{
    if (!thiz || !mode)
        return KEL_FAIL("Para is NULL!\n");
    const std::optional<int32_t> exposure = readSetting("Exposure");
    if (!exposure)
        return OSA_EFAIL;
    const int expVal = readSetting("defaultExp").value_or(0);
    KEL_INFO("[dogtest]: expVal = 0x%x\n", expVal);
    // The application's own value may differ from the factory's that the file still holds.
    if (expVal == kFactoryExposure) {
        KEL_INFO("Exposure is Default, Maybe diff from  the expval of app\n");
        return OSA_EFAIL;
    }
    *mode = uint8_t(*exposure);
    KEL_INFO("VIDEOINPUT_getOptionsEx >> pVideoin2AParam->shu_mode = %d\n", *mode);
    return 0;
}

int VIDEOINPUT_getDayNightMode(VideoInput*, uint8_t mode[2])
{
    if (!mode)
        return KEL_FAIL("Param is NULL\n");
    uint8_t flags[DAY_MODE_FLAG_COUNT] = {};
    if (KEL_memGetDayModeFlag(flags, kDayModeFlagsAsked) == 0) {
        mode[0] = flags[0];
        mode[1] = flags[1];
    } else {
        mode[0] = mode[1] = kDayModeUnknown;
        KEL_INFO("DayNight Mode is not sure\n");
    }
    return 0;
}

int VIDEOINPUT_setMode(VideoInput* thiz, uint8_t mode)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL(kNullObject);
    // The decoder reads the mode from the first surface, whichever channel sets it.
    videoDecSurface[0].active = mode;
    return 0;
}

int VIDEOINPUT_reset(VideoInput* thiz)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL(kNullObject);
    const unsigned channel = thiz->priv->channel;
    constexpr int kDomeWithLifeCounters = 4;
    if (KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY) == PRODUCT_SPEED_DOME &&
        KEL_productGetHwidInfoByChn(channel, HWID_SUB_CATEGORY) == kDomeWithLifeCounters) {
        if (VIDEOINPUT_saveLifeCount(channel) != 0)
            KEL_ERROR("VIDEOINPUT_saveLifeCount Failed!\n");
        VinCfg* cfg = nullptr;
        if (KEL_videoGetConfigByChn(channel, &cfg) == 0 && cfg && cfg->bndLen != 0 && LensSetLenStop(channel) != 0)
            KEL_ERROR("LensSetLenStop Failed!\n");
    }
    return 0;
}

} // namespace kel::video::ipc

using namespace kel::video::ipc;

int KEL_getFlipstate(VideoInput* thiz)
{
    const VideoInputCtl* context = contextOf(thiz);
    return context && context->flip == 1 ? 0 : OSA_EFAIL;
}

int KEL_getMirrorstate(VideoInput* thiz)
{
    const VideoInputCtl* context = contextOf(thiz);
    return context && context->mirror == 1 ? 0 : OSA_EFAIL;
}

int KEL_getFlipstatus(uint32_t channel)
{
    if (channel >= VIDEO_INPUT_CHANNELS)
        return KEL_FAIL("Parameter chanel %u is too big !\n", channel);
    const VideoInputCtl* context = contextOf(channel);
    return context && context->flip == 1 ? 0 : OSA_EFAIL;
}

int VIDEOINPUT_getVdCacheData(uint32_t channel, VideoDaemonCacheData* data)
{
    if (!data)
        return KEL_FAIL("data is NULL\n");
    const VideoInputCtl* context = contextOf(channel);
    if (!context)
        return OSA_EFAIL;
    *data = context->vdCache;
    return 0;
}
