// Backlight compensation, wide dynamic range and glare inhibition through the ISP, and the dynamic range of domes.
#include "video/input/ipc/backlight.h"
#include "video/input/ipc/families.h"

#include <kel/product.h>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInBacklight) == 128 && offsetof(VideoInBacklight, region) == 4 &&
              offsetof(VideoInBacklight, wdrLevel) == 20 && offsetof(VideoInBacklight, glareParam23) == 23 &&
              offsetof(VideoInBacklight, glareParam28) == 28 && offsetof(VideoInBacklight, trafficWdr) == 34 &&
              offsetof(VideoInBacklight, wdrLevel2) == 37);

namespace {

/// The backlight modes of the ISP.
enum IspBacklightMode : uint32_t {
    kIspBacklightOff = 0,
    kIspCompensation = 1,
    kIspWdr = 2,
    kIspGlareInhibition = 3,
    kIspWdrKind2 = 4,
    kIspTrafficWdrKind2 = 5,
    kIspTrafficWdr = 6,
};

/// The caller's modes.
enum BacklightMode : uint8_t { kOff = 0, kCompensation = 1, kWdr = 2, kGlareInhibition = 3, kTrafficWdr = 4 };

/// Of VideoInBacklight::trafficWdr: the traffic camera's own WDR in place of the sensor's.
constexpr uint8_t kTrafficWdrSelected = 2;

/// The wide-dynamic-range kinds of VideoInCaps::wideDynamicRange.
enum WdrKind : uint8_t { kWdrKind1 = 1, kWdrKind2 = 2, kWdrKind3 = 3, kWdrKind4 = 4 };

/// What one parameter set takes of the caller's record.
struct SetFields {
    uint8_t mode;
    uint8_t wdrLevel;
    uint8_t trafficWdr;
};

uint32_t trafficWdrMode(uint8_t kind, uint32_t otherwise)
{
    if (kind == kWdrKind1 || kind == kWdrKind4)
        return kIspTrafficWdr;
    return kind == kWdrKind2 ? kIspTrafficWdrKind2 : otherwise;
}

/// Fills one set's message. @return 0, or -1 after logging an unknown mode.
int fillSet(const VideoInputCtl& context, const VideoInBacklight& backlight, SetFields set, BacklightFields& fields)
{
    const uint8_t kind = capsOf(context).wideDynamicRange;
    switch (set.mode) {
    case kOff:
        fields.mode = kIspBacklightOff;
        return 0;
    case kCompensation:
        fields.mode = kIspCompensation;
        if (backlight.regionEnable == 1) {
            fields.level = 1;
            fields.region = backlight.region;
        }
        return 0;
    case kWdr:
        if (kind == kWdrKind1 || kind == kWdrKind3 || kind == kWdrKind4 || kind == kWdrKind2) {
            fields.mode = kind == kWdrKind2 ? kIspWdrKind2 : kIspWdr;
            fields.level = set.wdrLevel;
        }
        if (isTrafficCamera(context) && capsExOf(context).trafficBacklight == 1 &&
            set.trafficWdr == kTrafficWdrSelected)
            fields.mode = trafficWdrMode(kind, fields.mode);
        return 0;
    case kGlareInhibition:
        fields.mode = kIspGlareInhibition;
        fields.level = backlight.glareLevel;
        if (backlight.glareMode > 1) {
            KEL_INFO("GlareInhibitionMode unknown!\n");
            return OSA_EFAIL;
        }
        fields.glareMode = backlight.glareMode;
        if (backlight.glareMode == 1) {
            fields.glare84 = backlight.glareParam28;
            fields.glare88 = backlight.glareParam24;
            fields.glare92 = backlight.glareParam33;
            fields.glare93 = backlight.glareParam32;
            fields.glare96 = backlight.glareParam23;
        }
        return 0;
    case kTrafficWdr:
        fields.mode = trafficWdrMode(kind, kIspBacklightOff);
        return 0;
    default:
        KEL_INFO("BacklightMode unknown!\n");
        return OSA_EFAIL;
    }
}

} // namespace

namespace kel::video::ipc {

int IPCVIN_setBacklight(VideoInput* thiz, const VideoInBacklight* backlight)
{
    VideoInputCtl* context = contextOf(thiz, backlight, "param pBacklight is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setBacklight\n");
    IspCall call{*context};

    BacklightFields first{};
    if (fillSet(*context, *backlight, {backlight->mode, backlight->wdrLevel, backlight->trafficWdr}, first) != 0)
        return OSA_EFAIL;
    if (const int status = call.send(kIspBacklight, first, kAdvanceAeFailed); status != 0)
        return status;
    if (!hasSecondSet(*context))
        return 0;
    BacklightFields second{};
    if (fillSet(*context, *backlight, {backlight->mode2, backlight->wdrLevel2, backlight->trafficWdr2}, second) != 0)
        return OSA_EFAIL;
    return call.send(uint32_t{kIspBacklight} | kIspSecondSet, second, kAdvanceAeFailed);
}

int IPDVIN_setDynamicRangeParam(VideoInputEx* thiz, const VideoInDynamicRange* range)
{
    VideoInputCtl* context = contextOf(thiz, range, "param pDynamicRangeParam is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("chID:%d, dynamicRangeMode:%u,\n", context->chn, unsigned(range->mode));
    IspCall call{*context};
    return call.send(kIspDynamicRange, range->mode, "Fail to send ae message!\n");
}

} // namespace kel::video::ipc
