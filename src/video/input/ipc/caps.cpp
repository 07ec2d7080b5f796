// What a channel can do, as its configuration, the product's capability files and its peripheral description say:
// answered here, without a message to any process.
#include "base/descriptor.h"
#include "video/input/ipc/context.h"
#include "video/input/ipc/families.h"
#include "video/input/sys_files.h"

#include <kel/key_value.h>
#include <kel/peripheral_desc.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <cstring>

using namespace kel;

static_assert(sizeof(VideoInCaps) == 128 && sizeof(VideoInCapsEx) == 1024 && sizeof(FishEyeCaps) == 128 &&
              sizeof(ConflictCfg) == 32 && sizeof(LightingControlCaps) == 64);
static_assert(offsetof(VideoInCapsEx, denoiseCaps) == 136 && offsetof(VideoInCapsEx, denoiseList) == 152 &&
              offsetof(VideoInCapsEx, denoiseModes) == 216 && offsetof(VideoInCapsEx, exposureMode) == 220 &&
              offsetof(VideoInCapsEx, sysCapsPresent) == 221 && offsetof(VideoInCapsEx, fpgaDenoise) == 228 &&
              offsetof(VideoInCapsEx, fpgaDenoiseMask) == 229);
static_assert(offsetof(LightingControlCaps, extension16) == 44 && offsetof(LightingControlCaps, extension32) == 52);

namespace kel::video::ipc {
namespace {

constexpr char kNullObject[] = "Parameter thiz or thiz->priv is NULL!\n";
constexpr char kNullCaps[] = "Parameter caps is NULL!\n";

/// The part of the lighting record that the configuration holds; the caller's block pointers follow it.
constexpr size_t kLightingFields = offsetof(LightingControlCaps, extension16);
/// The sizes of the blocks that the record's pointers reach.
constexpr size_t kLightingExtension16 = 16;
constexpr size_t kLightingExtension32 = 32;

/// The denoise modes that a product with its capability file offers.
constexpr uint8_t kDenoiseList[] = {1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11};

/// Copies a block of the channel's configuration under the channel's lock. A record that failed to build has none.
template <class Block>
int copyBlock(VideoInputCtl& context, Block* VinCfg::*block, Block& out, Caller caller = {})
{
    Lock<Mutex> lock{context.mutex};
    const Block* from = context.cfg ? context.cfg->*block : nullptr;
    if (!from)
        return fail(caller, "pVideoInputCtl->pVideoConfig is NULL!\n");
    out = *from;
    return 0;
}

/// Puts what the product's capability file says over the extended capabilities.
void applySysCaps(VideoInCapsEx& caps)
{
    caps.sysCapsPresent = 1;
    uint32_t businessType = 0;
    const bool known = KEL_getSysParam("businessType", &businessType) == 0;
    if (known && (businessType == kBusinessMr || businessType == kBusinessQb))
        readDenoiseLevels(productLineOf(businessType), caps.denoiseCaps);
    KEL_INFO("caps=[%d,%d,%d,%d]\n", caps.denoiseCaps[0], caps.denoiseCaps[1], caps.denoiseCaps[2],
             caps.denoiseCaps[3]);
    std::ranges::fill(caps.denoiseList, 0);
    std::ranges::copy(kDenoiseList, caps.denoiseList);

    // Without a known business type the defaults are those of the common one.
    const char* group = defaultGroupOf(known ? businessType : kBusinessMr);
    int modes[4] = {};
    // Without the key the modes stay as the configuration gave them.
    if (KEL_getGropKeyVal(kSysCaps, group, "DenoiseMode", modes, 4) == 0)
        std::ranges::copy(modes, caps.denoiseModes);
    caps.exposureMode = uint8_t(readTagNumber(kSysCaps, group, "Exposure").value_or(0));
}

} // namespace

int VIDEOINPUT_getCaps(VideoInput* thiz, VideoInCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, kNullCaps);
    if (!context)
        return OSA_EFAIL;
    if (copyBlock(*context, &VinCfg::caps, *caps) != 0)
        return OSA_EFAIL;
    constexpr char kRule[] = "----------------------------------------\n";
    logLine(Level::Notice, kRule);
    logLine(Level::Notice, "device videoInCaps[%u]:\n", context->chn);
    logLine(Level::Notice, "exposure: %d\n", caps->exposure);
    logLine(Level::Notice, "syncFocus: %d\n", caps->syncFocus);
    logLine(Level::Notice, "iris: %d\n", caps->iris);
    logLine(Level::Notice, "irisAuto: %d\n", caps->autoIris);
    logLine(Level::Notice, "rotate90: %d\n", caps->rotateMode);
    logLine(Level::Notice, "maxRotatableWidth: %d\n", caps->maxRotatableWidth);
    logLine(Level::Notice, "maxRotatableHeight: %d\n", caps->maxRotatableHeight);
    logLine(Level::Notice, "gammaMode: %d\n", caps->gammaMode);
    logLine(Level::Notice, "gammaModeRange: %d\n", caps->gammaModeRange);
    logLine(Level::Notice, "imageStabilization: %d\n", caps->imageStabilization);
    logLine(Level::Notice, "max WidthxHeight: %ux%u\n", caps->maxWidth, caps->maxHeight);
    logLine(Level::Notice, kRule);
    return 0;
}

int VIDEOINPUT_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, kNullCaps);
    if (!context)
        return OSA_EFAIL;
    if (copyBlock(*context, &VinCfg::capsEx, *caps) != 0)
        return OSA_EFAIL;
    KEL_INFO("device:%d  VideoInCapsEx:\n", context->chn);
    KEL_INFO("faceAutoExposure: %d\n", caps->faceAutoExposure);
    KEL_INFO("qrcodeAutoExposure: %d\n", caps->qrcodeAutoExposure);
    KEL_INFO("supportBrightnessDetect: %d\n", caps->supportBrightnessDetect);
    return 0;
}

int NRVVIN_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, kNullCaps);
    if (!context)
        return OSA_EFAIL;
    Lock<Mutex> lock{context->mutex};
    if (!context->cfg || !context->cfg->capsEx)
        return KEL_FAIL("pVideoInputCtl->pVideoConfig is NULL!\n");
    VideoInCapsEx result = *context->cfg->capsEx;
    const bool sysCaps = exists(kSysCaps);
    if (sysCaps)
        applySysCaps(result);

    if (const auto mask = readUnsigned(sysCaps ? kSysCaps : kSysConfig, "FPGA_DenoiseCaps")) {
        result.fpgaDenoiseMask = uint8_t(*mask);
        KEL_INFO("denoiseMask = 0x%x\n", result.fpgaDenoiseMask);
        result.fpgaDenoise = result.fpgaDenoiseMask != 0 ? 1 : 0;
    }
    *caps = result;
    return 0;
}

int VIDEOINPUT_getConflictCfg(VideoInput* thiz, ConflictCfg* cfg)
{
    VideoInputCtl* context = contextOf(thiz, cfg, "Parameter pConflictCfg is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    return copyBlock(*context, &VinCfg::conflicts, *cfg);
}

int VIDEOINPUT_getFishEyeCaps(VideoInput* thiz, FishEyeCaps* caps)
{
    VideoInputCtl* context = thiz && thiz->priv && caps ? findContext(thiz->priv->channel) : nullptr;
    if (!context)
        return KEL_FAIL("Parameter thiz or thiz->priv or caps is NULL!\n");
    if (copyBlock(*context, &VinCfg::fishEye, *caps) != 0)
        return OSA_EFAIL;
    logLine(Level::Detail, "getFishEyeCaps %x,%x,%x\r\n", caps->words[0], caps->words[1], caps->words[2]);
    return 0;
}

int VIDEOINPUT_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, "Parameter pCaps is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    Lock<Mutex> lock{context->mutex};
    const LightingControlCaps* from = context->cfg ? context->cfg->lighting : nullptr;
    // The caller's pointers say which blocks it wants; a block that it wants must be there.
    if (!from || (caps->extension16 && !from->extension16))
        return KEL_FAIL("pVideoInputCtl->pVideoConfig is NULL!\n");
    memcpy(caps, from, kLightingFields);
    if (caps->extension16)
        memcpy(caps->extension16, from->extension16, kLightingExtension16);
    if (caps->extension32 && from->extension32)
        memcpy(caps->extension32, from->extension32, kLightingExtension32);
    return 0;
}

int VISCAINPUT_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, "Parameter pCaps is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    Lock<Mutex> lock{context->mutex};
    // The description clears the whole record before it knows whether it can fill it.
    LightingControlCaps lamps{};
    const int status = KEL_getPeripheralLampCaps(context->chn, &lamps);
    if (status != 0)
        return status;
    *caps = lamps;
    logUntagged(Level::Debug, "support %d \n", caps->support);
    logUntagged(Level::Debug, "lightType %d \n", caps->lightType);
    logUntagged(Level::Debug, "nearLightNumber %d \n", caps->nearLightNumber);
    logUntagged(Level::Debug, "farLightNumber %d \n", caps->farLightNumber);
    logUntagged(Level::Debug, "middleLightNumber %d \n", caps->middleLightNumber);
    return 0;
}

int VIDEOINPUT_getDynamicCaps(VideoInput* thiz, const VideoInDynamicCapsReq* request, float* fps)
{
    if (!thiz || !thiz->priv || !request || !fps)
        return KEL_FAIL(kNullObject);
    const VideoDynamicCapsReq question{
        .standard = int32_t(request->standard),
        .conditions = uint32_t(request->flag0 | request->flag1 << 1 | request->flag2 << 2 | request->flag2 << 4),
        .width = request->width,
        .height = request->height,
    };
    float rate = 0;
    if (KEL_getVideoDynamicCaps(&question, &rate) != 0) {
        KEL_INFO("Get Video Dynamic Caps error!\n");
        return OSA_EFAIL;
    }
    *fps = rate;
    KEL_INFO("dynamicCaps->fps = %f\n", double(rate));
    return 0;
}

} // namespace kel::video::ipc
