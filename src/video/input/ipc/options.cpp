// The general options: one record that sets the backlight, white balance, day/night colour, exposure, rotation,
// smart-IR exposure, fish-eye correction, infrared LEDs, double exposure and WDR level in that order.
#include "video/input/ipc/options.h"
#include "video/input/ipc/backlight.h"
#include "video/input/ipc/exposure.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp_denoise.h"
#include "video/input/ipc/video_daemon.h"

#include "base/descriptor.h"

#include <kel/product.h>

#include <algorithm>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInOptions) == 128 && offsetof(VideoInOptions, fixedExposure) == 4 &&
              offsetof(VideoInOptions, rotation) == 13 && offsetof(VideoInOptions, minTime) == 16 &&
              offsetof(VideoInOptions, redGain) == 25 && offsetof(VideoInOptions, blueGain) == 27 &&
              offsetof(VideoInOptions, optionIndex) == 34 && offsetof(VideoInOptions, wdrLevel) == 42 &&
              offsetof(VideoInOptions, snapshot2) == 44 && offsetof(VideoInOptions, backlightRegion) == 56 &&
              offsetof(VideoInOptions, glareLevel) == 72 && offsetof(VideoInOptions, dayNight10) == 78 &&
              offsetof(VideoInOptions, fishEye) == 80 && offsetof(VideoInOptions, whiteBalanceRegion) == 88 &&
              offsetof(VideoInOptions, snapshot3) == 104 && offsetof(VideoInOptions, parts) == 108 &&
              offsetof(VideoInOptions, antiOverexposure) == 112 && offsetof(VideoInOptions, dayNight15) == 123 &&
              offsetof(VideoInOptions, irisPercent) == 125);
static_assert(sizeof(VideoInSnapshotOptions) == 28 && offsetof(VideoInSnapshotOptions, whiteBalance) == 12 &&
              offsetof(VideoInSnapshotOptions, redGain) == 17 && offsetof(VideoInSnapshotOptions, blueGain) == 19 &&
              offsetof(VideoInSnapshotOptions, parts) == 20 && offsetof(VideoInSnapshotOptions, wdrLevel) == 24);
static_assert(sizeof(VideoInOptionsFishEye) == 16 && offsetof(VideoInOptionsFishEye, radius) == 10 &&
              offsetof(VideoInOptionsFishEye, calibrateMode) == 13);

namespace {

constexpr uint32_t kOptionIndexes = 2;

/// Whether the double-exposure mode of a channel and option index has been applied since the process started.
/// Each entry is touched only under its channel's lock.
constinit std::array<std::array<uint8_t, kOptionIndexes>, VIDEO_INPUT_CHANNELS> doubleExposureApplied{};

constexpr uint8_t kRegionCompensation = 2;
constexpr uint8_t kTrafficWdrSelected = 2;

void applyTrafficRule(const VideoInputCtl& context, const VideoInOptions& options, uint8_t kind,
                      BacklightFields& fields)
{
    if (capsExOf(context).trafficBacklight != 1 || options.trafficWdr != kTrafficWdrSelected)
        return;
    if (kind == 1 || kind == 4)
        fields.mode = kIspTrafficWdr;
    else if (kind == 2)
        fields.mode = kIspTrafficWdrKind2;
}

void logBacklight(const char* which, const VideoInOptions& options)
{
    const VideoInRect& region = options.backlightRegion;
    KEL_INFO("%s:backlight %d, bottom %d, left %d, right %d, top %d wideDynamicRange %d, glareInhibition %d\n", which,
             options.backlight, region.bottom, region.left, region.right, region.top, options.wdrLevel,
             options.glareLevel);
}

bool sameRegion(const VideoInRect& one, const VideoInRect& other)
{
    return memcmp(&one, &other, sizeof one) == 0;
}

int setBacklight(IspCall& call, VideoInputCtl& context, const VideoInOptions& options, const VideoInOptions& applied)
{
    logBacklight("NewOptions", options);
    logBacklight("CurOptions", applied);
    const uint8_t backlight = options.backlight;
    const uint8_t wdr = options.wdrLevel;
    const uint8_t glare = options.glareLevel;
    const uint8_t snapshotWdr = options.snapshot2 ? options.snapshot2->wdrLevel : 0;
    const uint8_t kind = capsOf(context).wideDynamicRange;
    const bool wide = wdr != 0 || snapshotWdr != 0;

    BacklightFields fields{};
    if (backlight != 0 && !wide && glare == 0) {
        if (backlight > kRegionCompensation)
            return KEL_FAIL("Para:pOption->backlight=%d, invalide !\n", backlight);
        fields.mode = kIspCompensation;
        if (backlight == kRegionCompensation) {
            fields.level = 1;
            fields.region = options.backlightRegion;
        }
    } else if (backlight == kRegionCompensation && (wide || glare != 0) &&
               !sameRegion(options.backlightRegion, applied.backlightRegion)) {
        fields.mode = kIspCompensation;
        fields.level = 1;
        fields.region = options.backlightRegion;
    } else if (backlight != 0 || (glare != 0 && wide)) {
        return KEL_FAIL("Situation para error!\n");
    } else if (wide) {
        if (kind == 1 || kind == 4 || kind == 2) {
            fields.mode = kind == 2 ? kIspWdrKind2 : kIspWdr;
            fields.level = wdr;
        }
        if (categoryOf(context) == PRODUCT_TRAFFIC_CAMERA)
            applyTrafficRule(context, options, kind, fields);
    } else if (glare != 0) {
        if (capsOf(context).glare == 1) {
            fields.mode = kIspGlare;
            fields.level = glare;
        }
    } else {
        applyTrafficRule(context, options, kind, fields);
    }
    KEL_INFO("%s wideDynamicRange:%d \n", __func__, kind);
    KEL_INFO("flag %d, level %d,bottom %d, left %d, right %d, top %d\n", fields.mode, fields.level,
             fields.region.bottom, fields.region.left, fields.region.right, fields.region.top);
    return call.send(kIspBacklight, fields, "Fail to send setAdvanceAe message!\n") != 0 ? OSA_EFAIL : 0;
}

struct DayNightFields {
    uint8_t mode;
    uint8_t value9;
    uint8_t value10;
    uint8_t reserved11[4];
    uint8_t value15;
};

int setDayNightColor(IspCall& call, const VideoInOptions& options)
{
    constexpr uint8_t kModes[] = {1, 2, 0};
    const uint8_t mode = options.dayNightColor < std::size(kModes) ? kModes[options.dayNightColor] : 4;
    const DayNightFields fields{
        .mode = mode, .value9 = options.dayNight9, .value10 = options.dayNight10, .value15 = options.dayNight15};
    return call.send(kIspDayNight, fields) != 0 ? OSA_EFAIL : 0;
}

int setRotation(IspCall& call, VideoInputCtl& context, const VideoInOptions& options)
{
    if (options.rotation < 0 || options.rotation > 2) {
        KEL_WARN("rotate value not support: %d\n", options.rotation);
        return OSA_EFAIL;
    }
    const bool flipped = options.flip != 0;
    const bool mirrored = options.mirror != 0;
    const RotateFields fields =
        rotateFields(uint32_t(options.rotation), (flipped ? kRotateFlipped : 0) | (mirrored ? kRotateMirrored : 0));
    KEL_INFO("[%d]VIDEOINPUT_rotate90: pWinParam->rotate = %x \n", context.chn, fields.rotate);
    if (call.send(kIspRotation, fields) != 0)
        return OSA_EFAIL;
    // Kept once the ISP has it: the local state tells what the picture is.
    context.flip = flipped ? 1 : 0;
    context.mirror = mirrored ? 1 : 0;
    return 0;
}

struct FishEyeFields {
    uint32_t centerX;
    uint32_t centerY;
    uint8_t reserved16[2];
    uint16_t radius;
    uint8_t placeHolder;
    uint8_t calibrateMode;
};
static_assert(offsetof(FishEyeFields, radius) + FerrowMsg::kFieldsAt == 18 &&
              offsetof(FishEyeFields, calibrateMode) + FerrowMsg::kFieldsAt == 21);
/// The daemon reads only the head of this message.
constexpr uint32_t kFishEyeLength = 136;

int setFishEye(VideoInputCtl& context, const VideoInOptions& options)
{
    const VideoInOptionsFishEye* fishEye = options.fishEye;
    if (!fishEye)
        return KEL_FAIL("Para: pVideoInputCtl, pOption or pOption->fishEye is NULL!\n");
    const FishEyeFields fields{.centerX = fishEye->centerX,
                               .centerY = fishEye->centerY,
                               .radius = fishEye->radius,
                               .placeHolder = fishEye->placeHolder,
                               .calibrateMode = fishEye->calibrateMode};
    KEL_INFO("setFishEyeOptions: placeHolder = %d , calibrateMode = %dcenter %dx%d, radius=%d\n", fields.placeHolder,
             fields.calibrateMode, fields.centerX, fields.centerY, fields.radius);
    DaemonCall call{context, Hold::NoLock};
    call.clear();
    call.put<FerrowMsg::kFieldsAt>(fields);
    return call.sendAsIs(kVdFishEyeOptions, kFishEyeLength) != 0 ? OSA_EFAIL : 0;
}

struct InfraredFields {
    uint16_t on;
    uint16_t level;
};

int setInfrared(IspCall& call, const VideoInOptions& options)
{
    KEL_INFO("redLedLevel = %d \n", options.redLedLevel);
    const InfraredFields fields{uint16_t(options.infrared != 0 ? 1 : 0), options.redLedLevel};
    return call.send(kIspInfrared, fields, "Fail to send INFRARED message!\n") != 0 ? OSA_EFAIL : 0;
}

int setDoubleExposure(IspCall& call, VideoInputCtl& context, const VideoInOptions& options, VideoInOptions& applied)
{
    uint8_t& done = doubleExposureApplied[context.chn][context.optionIndex];
    if (options.doubleExposure == applied.doubleExposure && done == 1)
        return 0;
    KEL_WARN("doubleExposure %d \n", options.doubleExposure);
    if (call.send(kIspDoubleExposure, DoubleExposureFields{options.doubleExposure}) != 0)
        return OSA_EFAIL;
    storeDoubleExposure(options.doubleExposure);
    applied.doubleExposure = options.doubleExposure;
    done = 1;
    return 0;
}

/// The WDR level of each set, where it differs from the one in the set's denoise parameters.
int VIDEOINPUT_setWideDynamicRange(IspCall& call, VideoInputCtl& context, const uint8_t* level,
                                   const VideoInSnapshotOptions* const* snapshot)
{
    const uint8_t levels[] = {*level, *snapshot ? (*snapshot)->wdrLevel : uint8_t{0}};
    const unsigned sets = hasSecondSet(context) && *snapshot ? 2 : 1;
    for (unsigned set = 0; set < sets; ++set) {
        CacheArea& cache = context.ispDenoiseCache[set];
        IspDenoiseFields fields = load<IspDenoiseFields>(cache.data());
        if (fields.wdrLevel == levels[set])
            continue;
        fields.wdrLevel = levels[set];
        CacheArea payload = cache;
        memcpy(payload.data(), &fields, sizeof fields);
        const uint32_t type = uint32_t{kIspDenoiseParams} | kSetFlags[set];
        KEL_WARN("%d <APP_ISP_DN_PARAMS>[0x%08x]: Set wdrLevel:%d \n", set, kSetFlags[set], fields.wdrLevel);
        if (call.send(type, payload) != 0)
            return OSA_EFAIL;
        cache = payload;
    }
    return 0;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setOptions(VideoInput* thiz, const VideoInOptions* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "Parameter pOption is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (options->optionIndex >= kOptionIndexes)
        return KEL_FAIL("The opIndex %d is invalid!\n", options->optionIndex);
    if (imageByDaemon(*context))
        return 0;
    IspCall call{*context};
    if (options->optionIndex != context->optionIndex) {
        memcpy(context->optionsCache[options->optionIndex].data(), options, sizeof *options);
        return 0;
    }
    CacheArea& cache = context->optionsCache[context->optionIndex];
    VideoInOptions applied = load<VideoInOptions>(cache.data());
    const VideoInCaps& caps = capsOf(*context);

    if ((caps.backlight || caps.wideDynamicRange || caps.glare) && setBacklight(call, *context, *options, applied) != 0)
        return KEL_FAIL("Fail to send setLightParam message!\n");
    if (caps.whiteBalance && setOptionsWhiteBalance(call, *context, *options, applied) != 0)
        return KEL_FAIL("Fail to send setWhiteBalance message!\n");
    if (caps.dayNight && setDayNightColor(call, *options) != 0)
        return KEL_FAIL("Fail to send setDayNightColor message!\n");
    if ((caps.exposureCaps || categoryOf(*context) == PRODUCT_TRAFFIC_CAMERA) &&
        setOptionsExposure(call, *context, *options) != 0)
        return KEL_FAIL("Fail to send setAdvanceAe message!\n");
    if ((caps.rotateMode || caps.rotation) && setRotation(call, *context, *options) != 0)
        return KEL_FAIL("Fail to send rotate90 message!\n");
    if (caps.smartIrExposure == 1) {
        KEL_INFO("antiOverExpouser = %d \n", options->antiOverexposure);
        if (call.send(kIspSmartIrExposure, options->antiOverexposure) != 0)
            return KEL_FAIL("Fail to send setSmartIrExpouser message!\n");
    }
    if (caps.fishEye >= 1 && caps.fishEye <= 3 && setFishEye(*context, *options) != 0)
        return KEL_FAIL("Fail to send setFishEyeOptions message!\n");
    if (caps.infrared == 1 && setInfrared(call, *options) != 0)
        return KEL_FAIL("Fail to send setInfraRedOptions message!\n");
    if (setDoubleExposure(call, *context, *options, applied) != 0)
        return KEL_FAIL("Fail to send setShuMode message!\n");
    // The double-exposure mode is kept as soon as it is applied, whatever follows.
    cache[offsetof(VideoInOptions, doubleExposure)] = applied.doubleExposure;
    if (VIDEOINPUT_setWideDynamicRange(call, *context, &options->wdrLevel, &options->snapshot2) != 0)
        return KEL_FAIL("Fail to send WideDynamicRange message!\n");
    memcpy(cache.data(), options, sizeof *options);
    return 0;
}

} // namespace kel::video::ipc
