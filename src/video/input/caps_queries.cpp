// Channel 0's capabilities as other modules ask for them: the whole block, and the frame rate that a size allows.
#include "base/log.h"

#include <kel/video_config.h>
#include <kel/video_sys_config.h>

#include <osa.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

using namespace kel;

static_assert(sizeof(VideoInPrivModule) == 1280 && offsetof(VideoInPrivModule, capsEx) == 128 &&
              offsetof(VideoInPrivModule, pixelClockKHz) == 1160 && offsetof(VideoInPrivModule, hFpga) == 1172);
static_assert(sizeof(VideoDynamicCapsReq) == 16);
static_assert(sizeof(DynamicCapsRule) == 64 && offsetof(DynamicCapsRule, rates) == 12);
static_assert(sizeof(VideoInFormat) == 128 && offsetof(VideoInFormat, frameRate) == 24);

namespace {

constexpr int32_t kNoStandard = 2;

float rateByRules(const VinCfg& cfg, const VideoDynamicCapsReq& req)
{
    if (!cfg.dynamicCaps)
        return 0.0F;
    float result = 0.0F;
    float candidate = 0.0F;
    for (const DynamicCapsRule& rule : std::span{cfg.dynamicCaps, VIDEO_IN_DYNAMIC_RULES}) {
        if (rule.conditions == 0)
            break;
        const bool applies = (rule.conditions & req.conditions) != 0 &&
                             (rule.width == 0 || (rule.width == req.width && rule.height == req.height));
        if (applies && req.standard != kNoStandard)
            candidate = rule.rates[req.standard];
        if (result == 0.0F || candidate < result)
            result = candidate;
    }
    return result;
}

/// -1 for a standard without a table.
int rateByFormats(const VinCfg& cfg, const VideoDynamicCapsReq& req, float& result)
{
    const VideoInFormat* formats = req.standard == 0 ? cfg.palFormats : req.standard == 1 ? cfg.ntscFormats : nullptr;
    if (!formats)
        return KEL_FAIL("pFormat is NULL!\n");
    const size_t count = cfg.caps ? std::min<size_t>(cfg.caps->formatCount, VIDEO_IN_FORMATS) : 0;
    const uint64_t area = uint64_t{req.width} * req.height;
    for (const VideoInFormat& format : std::span{formats, count}) {
        if (format.width == req.width && format.height == req.height) {
            result = format.frameRate;
            return 0;
        }
        if (uint64_t{format.width} * format.height >= area)
            result = std::max(result, format.frameRate);
    }
    return 0;
}

} // namespace

int KEL_videoinGetPrivModule(VideoInput* thiz, VideoInPrivModule* module)
{
    if (!thiz || !module)
        return KEL_FAIL("Para: thiz or pPrivModule is NULL!\n");
    const VideoIn_Priv* priv = thiz->priv;
    if (!priv)
        return KEL_FAIL("Para: thiz->priv is NULL!\n");
    VinCfg* cfg = nullptr;
    if (KEL_videoGetConfigByChn(0, &cfg) != 0 || !cfg->caps || !cfg->capsEx)
        return KEL_FAIL("Get vinCfg Failed\n");

    memset(module, 0, sizeof *module);
    module->caps = *cfg->caps;
    module->capsEx = *cfg->capsEx;
    module->pixelClockKHz = priv->pixelClockKHz;
    module->phyMaxWidth = priv->phyMaxWidth;
    module->phyMaxHeight = priv->phyMaxHeight;
    module->hFpga = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(priv->hFpga));
    return 0;
}

int KEL_getVideoDynamicCaps(const VideoDynamicCapsReq* req, float* fps)
{
    if (!req || !fps)
        return KEL_FAIL("Para is NULL!\n");
    // A negative standard would index the rules' rates as surely as one above 2.
    if (req->standard < 0 || req->standard > kNoStandard)
        return KEL_FAIL("unknow videoStandard = %d\n", req->standard);
    *fps = 0.0F;
    VinCfg* cfg = nullptr;
    if (KEL_videoGetConfigByChn(0, &cfg) != 0)
        return KEL_FAIL("Get vinCfg Failed\n");
    if ((req->conditions & VIDEO_DYNAMIC_BY_FORMAT) == 0) {
        *fps = rateByRules(*cfg, *req);
        return 0;
    }
    return rateByFormats(*cfg, *req, *fps);
}
