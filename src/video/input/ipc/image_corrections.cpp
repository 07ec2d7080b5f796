// Sharpness, denoise, defogging, contrast, flicker, fixed-pattern noise, black level, frock, stabilisation and
// rotation through the ISP, with the video daemon or the camera module where the hardware takes them instead.
#include "video/input/ipc/camera_module.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"
#include "video/input/ipc/video_daemon.h"

#include <kel/lens_requests.h>
#include <kel/product.h>
#include <kel/video_config.h>

#include <array>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInSharpness) == 128 && sizeof(VideoInDenoise) == 128 && sizeof(VideoInRotate) == 128);
static_assert(offsetof(VideoInDenoise, level2d) == 12 && offsetof(VideoInDenoise, isp16) == 16 &&
              offsetof(VideoInDenoise, level2d2) == 28 && offsetof(VideoInDenoise, daemon) == 30 &&
              offsetof(VideoInDenoise, level2) == 33 && offsetof(VideoInDenoise, isp40) == 40);
static_assert(sizeof(VideoInDefog) == 8 && sizeof(VideoInAutoContrast) == 32 && sizeof(VideoInFlickerOptions) == 28 &&
              offsetof(VideoInFlickerOptions, first) == 12 && offsetof(VideoInFlickerOptions, second) == 20);
static_assert(offsetof(VideoInRotate, mirror) == 4 && offsetof(VideoInRotate, rotation) == 5);

namespace {

/// The network dome, whose camera module takes the defogging when the channel has no ISP binding.
constexpr int kNetworkDome = 4;

/// The fields of a denoise message, one parameter set's.
struct DenoiseFields {
    uint32_t mode;
    uint32_t level;
    uint32_t use2d; ///< 1 when the ISP takes the 2D level that follows.
    uint32_t level2d;
    uint32_t shared;
    uint32_t value28;
    uint32_t value32;
    uint16_t level3d;
    uint16_t level16;
};
static_assert(ISP_FIELD_AT(DenoiseFields, shared) == 24 && ISP_FIELD_AT(DenoiseFields, level3d) == 36 &&
              ISP_FIELD_AT(DenoiseFields, level16) == 38);

DenoiseFields denoiseFields(uint8_t mode, uint8_t level, uint8_t level2d, uint8_t shared, uint8_t value28,
                            uint8_t value32, uint8_t level3d)
{
    DenoiseFields fields{mode, level, 0, 0, shared, value28, value32, level3d, level};
    if (level2d != 0) {
        fields.use2d = 1;
        fields.level2d = level2d;
    }
    return fields;
}

/// The record's bit that switches a lens's optical stabiliser.
constexpr uint8_t kOisOn = 0x02;

/// A copy of the record into the ISP's fields, for the operations that pass theirs on as it stands. A failure is
/// logged under the operation's name.
template <class Record>
int sendRecord(VideoInputCtl& context, uint32_t type, const Record& record, Caller caller = {})
{
    IspCall call{context};
    return call.send(type, record, kSendFailed, caller) != 0 ? OSA_EFAIL : 0;
}

} // namespace

namespace kel::video::ipc {

int IPCVIN_setSharpness(VideoInput* thiz, const VideoInSharpness* sharpness)
{
    VideoInputCtl* context = contextOf(thiz, sharpness, "param pSharpness is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setSharpness\n");
    constexpr char kFailed[] = "Fail to send sharpness message!\n";
    IspCall isp{*context};
    if (imageByDaemon(*context)) {
        DaemonCall daemon{*context, Hold::NoLock};
        daemon.clear();
        daemon.put<9>(sharpness->sharpness);
        return daemon.sendAsIs(kVdSharpness, FerrowMsg::kSize, kFailed);
    }
    const std::array<uint8_t, 2> first{sharpness->sharpness, sharpness->sharpness2};
    if (const int status = isp.send(kIspSharpness, first, kFailed); status != 0)
        return status;
    if (!hasSecondSet(*context))
        return 0;
    const std::array<uint8_t, 2> second{sharpness->secondSet[0], sharpness->secondSet[1]};
    return isp.send(uint32_t{kIspSharpness} | kIspSecondSet, second, kFailed);
}

int IPCVIN_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise)
{
    VideoInputCtl* context = contextOf(thiz, denoise, "param pDenoise is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setDenoise\n");
    IspCall isp{*context};
    DaemonCall daemon{*context, Hold::NoLock};
    isp.clear();
    daemon.clear();
    daemon.put<8>(denoise->daemon);
    KEL_INFO("IPCVIN_setDenoise test the value:%d,%d,%d,%d\n", denoise->daemon[0], denoise->daemon[0],
             denoise->daemon[1], denoise->daemon[1]);

    constexpr char kFailed[] = "Fail to send Denoise message!\n";
    const DenoiseFields first = denoiseFields(denoise->mode, denoise->level, denoise->level2d, denoise->shared,
                                              denoise->isp16[0], denoise->isp16[1], denoise->level3d);
    if (const int status = isp.send(kIspDenoise, first, kFailed); status != 0)
        return status;
    if (daemon.sendAsIs(kVdIspDenoise) != 0)
        return OSA_EFAIL;
    if (!hasSecondSet(*context))
        return 0;
    const DenoiseFields second = denoiseFields(denoise->mode2, denoise->level2, denoise->level2d2, denoise->shared,
                                               denoise->isp40[0], denoise->isp40[1], denoise->level3d2);
    return isp.send(uint32_t{kIspDenoise} | kIspSecondSet, second, kFailed);
}

int VIDEOINPUT_setDefog(VideoInput* thiz, const VideoInDefog* defog)
{
    if (!thiz || !thiz->priv || !defog)
        return KEL_FAIL("Parameter thiz or thiz->priv or defog is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    const bool byModule = categoryOf(*context) == PRODUCT_SPEED_DOME &&
                          KEL_productGetHwidInfoByChn(context->chn, HWID_SUB_CATEGORY) == kNetworkDome &&
                          context->cfg && context->cfg->bnd == 0;
    if (byModule) {
        ViscaCall module{*context};
        const std::array<uint8_t, 3> fields{defog->mode, defog->intensity, defog->third};
        return module.send(kViscaDefog, fields) != 0 ? OSA_EFAIL : 0;
    }
    IspCall isp{*context};
    isp.clear();
    isp.put<8>(defog->mode);
    isp.put<9>(defog->intensity);
    isp.put<12>(defog->third);
    return isp.sendAsIs(kIspDefog) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setAutoContrast(VideoInput* thiz, const VideoInAutoContrast* contrast)
{
    VideoInputCtl* context = contextOf(thiz, contrast, "Parameter autoContrast is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("mode = %d, intensity = %d\n", contrast->mode, contrast->intensity);
    return sendRecord(*context, kIspAutoContrast, *contrast);
}

int VIDEOINPUT_setFlickerOptions(VideoInput* thiz, const VideoInFlickerOptions* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "flickerOption is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall isp{*context};
    isp.clear();
    isp.put<8>(options->values);
    isp.put<16>(options->first);
    isp.put<24>(options->second);
    return isp.sendAsIs(kIspFlicker) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setFPN(VideoInput* thiz, const VideoInFpn* fpn)
{
    VideoInputCtl* context = contextOf(thiz, fpn, "FpnParam is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setFPN enable %d\n", fpn->enable);
    return sendRecord(*context, kIspFpn, fpn->enable);
}

int VIDEOINPUT_setBlacklevel(VideoInputEx* thiz, const VideoInSensitiveness* level)
{
    VideoInputCtl* context = contextOf(thiz, level, "Parameter sensitiveness is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall isp{*context};
    return isp.send(kIspBlackLevel, level->values);
}

int VIDEOINPUT_setFrockOptions(VideoInput* thiz, const VideoInFrock* frock)
{
    VideoInputCtl* context = contextOf(thiz, frock, "VideoInScene is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_setFrockOptions %d\n", frock->value);
    return sendRecord(*context, kIspFrock, frock->value);
}

int IPCVIN_setImageStabilization(VideoInput* thiz, const VideoInImageStabilization* stabilization)
{
    VideoInputCtl* context = contextOf(thiz, stabilization, "param pImageStabilization is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    if (stabilization->mode >= 2) {
        KEL_INFO("mode %d not support!\n", stabilization->mode);
        return 0;
    }
    IspCall isp{*context};
    return isp.send(kIspStabilization, stabilization->mode, "Fail to send imageStab message!\n");
}

int IPCVIN_setRotate(VideoInput* thiz, const VideoInRotate* rotate)
{
    VideoInputCtl* context = contextOf(thiz, rotate, "param pRotate is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setRotate\n");
    IspCall isp{*context};
    const unsigned channel = context->chn;
    const int category = categoryOf(*context);
    const bool flipped = rotate->flip != 0;
    const bool mirrored = rotate->mirror != 0;
    // A dome's ISP flips and mirrors together.
    uint32_t flags = 0;
    if (category == PRODUCT_SPEED_DOME)
        flags = flipped ? kRotateFlipped | kRotateMirrored : 0;
    else
        flags = (flipped ? kRotateFlipped : 0) | (mirrored ? kRotateMirrored : 0);
    const RotateFields fields = rotateFields(rotate->rotation, flags, rotate->stable);
    // The flip and mirror are kept only once the ISP has them, so that they tell what the picture shows.
    // A failed rotation is only logged: the stabiliser below is the lens's and goes all the same.
    const bool sent = isp.send(kIspRotation, fields, "Fail to send rotate message!\n") == 0;
    if (sent) {
        context->flip = flipped ? 1 : 0;
        if (category != PRODUCT_SPEED_DOME)
            context->mirror = mirrored ? 1 : 0;
    }

    ChipInfo chips{};
    if (KEL_getChipInfo(&chips) != 0)
        return KEL_FAIL("KEL_getChipInfo is fail!!\n");
    const bool domeChip = KEL_productGetHwidInfoByChip(channel, HWID_CATEGORY) == PRODUCT_SPEED_DOME;
    const bool singleIpCamera = category == PRODUCT_IP_CAMERA && chips.count == 1;
    if (domeChip && !singleIpCamera && context->cfg && context->cfg->bndLen != 0) {
        if (const int status = LensSetOisState(channel, (rotate->stabilizer & kOisOn) ? 1 : 0); status != 0) {
            KEL_ERROR("LensSetOisState Failed!\n");
            return status;
        }
    }
    return sent ? 0 : OSA_EFAIL;
}

} // namespace kel::video::ipc
