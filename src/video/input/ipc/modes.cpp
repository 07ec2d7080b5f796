// The video standard, the focus mode and how the input adapts to the lens.
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"
#include "video/input/ipc/video_daemon.h"

#include <kel/product.h>

#include <algorithm>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInFocusOptions) == 16 && sizeof(VideoInAdapt) == 64);

namespace {

/// PAL, NTSC and the third.
constexpr uint32_t kStandards = 3;
/// The ISP or the daemon takes this long to switch the standard before the next setting.
constexpr unsigned kStandardSettleMs = 200;

struct FocusModeFields {
    VideoInFocusOptions options;
    uint8_t mode; ///< 24
};
static_assert(ISP_FIELD_AT(FocusModeFields, mode) == 24);
constexpr uint32_t kMaxFocusMode = 2;

using AdaptFields = std::array<uint8_t, sizeof(AewMsg::fields)>;

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setStandard(VideoInput* thiz, uint32_t standard)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (standard >= kStandards)
        return KEL_FAIL("unsupported video standard=%d!\n", standard);
    const int category = categoryOf(*context);
    const bool toDaemon = category == PRODUCT_IP_CAMERA || category == PRODUCT_SPEED_DOME ||
                          category == PRODUCT_MULTI_SENSOR || imageByDaemon(*context);
    if (!toDaemon) {
        IspCall call{*context};
        if (call.send(kIspStandard, standard) != 0)
            return OSA_EFAIL;
        OSA_msleep(kStandardSettleMs);
        return 0;
    }
    KEL_INFO("VIDEOINPUT_setStandard :%u, %d\n", standard, category);
    DaemonCall call{*context};
    call.clear();
    call.put<FerrowMsg::kFieldsAt>(standard);
    // An IP camera's daemon answers once it has switched; the others are given the time.
    if (category == PRODUCT_IP_CAMERA)
        return call.sendAsIsAndWait(kVdStandard) != 0 ? OSA_EFAIL : 0;
    if (call.sendAsIs(kVdStandard) != 0)
        return OSA_EFAIL;
    context->vdCache.vdStandard = standard;
    OSA_msleep(kStandardSettleMs);
    return 0;
}

int VIDEOINPUT_setFocusMode(VideoInput* thiz, uint32_t mode, const VideoInFocusOptions* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "focusOptions is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (mode > kMaxFocusMode)
        return KEL_FAIL("mode %d is invalid!\n", mode);
    IspCall call{*context};
    return call.send(kIspFocusMode, FocusModeFields{*options, uint8_t(mode)}) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setVideoInAdapt(VideoInput* thiz, const VideoInAdapt* adapt)
{
    if (!thiz || !thiz->priv || !adapt)
        return KEL_FAIL("Parameter thiz or thiz->priv or VideoAdapt is NULL!\n");
    VideoInputCtl* context = contextOf(thiz->priv->channel);
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    AdaptFields fields{};
    memcpy(fields.data(), &adapt->value, sizeof adapt->value);
    // The ISP keeps the adaptation until it is changed, so the same value need not go twice; but only where the
    // last adaptation that reached the ISP carried it, not merely another message with the same bytes.
    if (std::ranges::equal(fields, call.message().fields) && context->lastAdapt == adapt->value)
        return 0;
    const int status = call.send(kIspVideoInAdapt, fields);
    context->lastAdapt = status == 0 ? std::optional{adapt->value} : std::nullopt;
    if (status == 0)
        KEL_INFO("VIDEOINPUT_setVideoInAdapt novisca videoAdapt is %d\n", adapt->value);
    return status;
}

} // namespace kel::video::ipc
