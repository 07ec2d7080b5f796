// The traffic camera's capability getters and the operations that stay in the process: the decoder surface's mode,
// the short shutter and the day and night mode that the reserved memory keeps.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"

#include "video/input/sys_files.h"

#include "base/descriptor.h"

#include <kel/key_value.h>
#include <kel/reserved_ram.h>
#include <kel/video_sys_config.h>

#include <algorithm>

#include <cstring>

using namespace kel;
using namespace kel::video::traffic;

namespace {

constexpr uint32_t kLastStandard = 1; ///< PAL 0 and NTSC 1 have format tables.
constexpr int kDayModeBytes = 4;
constexpr uint8_t kUnknownMode = 0xFF;

/// The denoise levels that a traffic camera lists, in the order of its pages.
constexpr uint8_t kDenoiseList[] = {2, 6, 0, 3, 4, 5, 0, 8, 9, 0, 11, 12, 0, 7, 0, 13};

/// Puts what the product's capability file says over the caller's copy of the extended capabilities.
void applySysCaps(VideoInCapsEx& caps)
{
    uint32_t businessType = 0;
    const bool known = KEL_getSysParam("businessType", &businessType) == 0;
    if (known && (businessType == video::kBusinessMr || businessType == video::kBusinessQb))
        video::readDenoiseLevels(video::productLineOf(businessType), caps.denoiseCaps);
    KEL_INFO("caps=[%d,%d,%d,%d]\n", caps.denoiseCaps[0], caps.denoiseCaps[1], caps.denoiseCaps[2],
             caps.denoiseCaps[3]);
    std::ranges::fill(caps.denoiseList, 0);
    std::ranges::copy(kDenoiseList, caps.denoiseList);
    // Without a business type that can be read, the defaults are those of the common one.
    const char* group =
        video::defaultGroupOf(known && businessType == video::kBusinessQb ? video::kBusinessQb : video::kBusinessMr);
    int modes[4] = {};
    if (KEL_getGropKeyVal(video::kSysCaps, group, "DenoiseMode", modes, 4) == 0)
        std::ranges::copy(modes, caps.denoiseModes);
    caps.exposureMode = uint8_t(video::readTagNumber(video::kSysCaps, group, "Exposure").value_or(0));
}

/// The channel's configuration block, or null where it failed to build.
template <class Block>
Block* blockOf(VideoInputCtl& context, Block* VinCfg::*block)
{
    return context.cfg ? context.cfg->*block : nullptr;
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_getCaps(VideoInput* thiz, VideoInCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!caps)
        return KEL_FAIL("Parameter caps is NULL!\n");
    const VideoInCaps* own = blockOf(*context, &VinCfg::caps);
    if (!own)
        return OSA_EFAIL;
    *caps = *own;
    KEL_INFO("VIDEOIN_getCaps wideDynamicRange =%d, infread = %d\n", own->wideDynamicRange, own->infrared);
    return 0;
}

int VIDEOIN_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !caps)
        return OSA_EFAIL;
    const VideoInCapsEx* own = blockOf(*context, &VinCfg::capsEx);
    if (!own)
        return OSA_EFAIL;
    *caps = *own;
    if (exists(video::kSysCaps))
        applySysCaps(*caps);
    const uint32_t mask = fpgaDenoiseMask().value_or(0);
    KEL_INFO("denoiseMask = 0x%x\n", mask);
    caps->fpgaDenoiseMask = uint8_t(mask);
    caps->fpgaDenoise = mask != 0 ? 1 : 0;
    return 0;
}

int VIDEOIN_getFormatCaps(VideoInput* thiz, uint32_t standard, VideoInFormat* formats)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!formats)
        return KEL_FAIL("Parameter formats is NULL!\n");
    if (standard > kLastStandard) {
        // Warnings without the tag that errors carry.
        logLine(Level::Warning, "Parameter standard is Not PAL or NTSC!\n");
        logLine(Level::Warning, "Parameter standard = %d, 2:stand for standard SECAM, 3:stand for standard Nr\n",
                standard);
        return OSA_EFAIL;
    }
    const VideoInCaps* caps = blockOf(*context, &VinCfg::caps);
    const VideoInFormat* table =
        standard == 0 ? blockOf(*context, &VinCfg::palFormats) : blockOf(*context, &VinCfg::ntscFormats);
    const uint8_t count = caps ? caps->formatCount : 0;
    if (count == 0 || !table)
        return KEL_FAIL("Format table is NULL\n");
    memcpy(formats, table, count * sizeof *formats);
    return 0;
}

int VIDEOIN_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !caps)
        return OSA_EFAIL;
    const Lock lock{context->lock};
    const LightingControlCaps* own = blockOf(*context, &VinCfg::lighting);
    if (!own)
        return OSA_EFAIL;
    *caps = *own;
    KEL_INFO("pCaps->support = %d\n", own->support);
    return 0;
}

int VIDEOIN_setMode(VideoInput* thiz, uint8_t mode)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    // The decoder reads the mode of its first surface, whichever channel sets it.
    videoDecSurface[0].active = mode;
    return 0;
}

int VIDEOIN_setShortShutTime(VideoInput* thiz, void* record)
{
    if (!contextOf(thiz))
        return OSA_EFAIL;
    return record ? 0 : OSA_EFAIL;
}

int VIDEOIN_getDayNightMode(VideoInput*, uint8_t mode[2])
{
    // The reserved memory holds the mode of the whole device: the object is not needed.
    if (!mode)
        return KEL_FAIL("Param is NULL\n");
    uint8_t stored[kDayModeBytes] = {};
    if (KEL_memGetDayModeFlag(stored, kDayModeBytes) != 0) {
        mode[0] = kUnknownMode;
        mode[1] = kUnknownMode;
        KEL_INFO("DayNight Mode is not sure\n");
        return 0;
    }
    mode[0] = stored[0];
    mode[1] = stored[1];
    return 0;
}

} // namespace kel::video::traffic
