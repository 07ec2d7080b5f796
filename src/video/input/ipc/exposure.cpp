// Exposure, gain and iris through the ISP.
#include "video/input/ipc/exposure.h"

#include "base/descriptor.h"
#include "core/product_settings.h"
#include "video/input/ipc/families.h"
#include "video/input/sys_files.h"

#include <kel/key_value.h>
#include <kel/product.h>

#include <algorithm>

using namespace kel;
using namespace kel::video;
using namespace kel::video::ipc;

static_assert(sizeof(ExposureFields) == 64 && ISP_FIELD_AT(ExposureFields, gainMax) == 20 &&
              ISP_FIELD_AT(ExposureFields, slowAutoExposure) == 32 && ISP_FIELD_AT(ExposureFields, steps) == 38 &&
              ISP_FIELD_AT(ExposureFields, ispBytes) == 53 && ISP_FIELD_AT(ExposureFields, options) == 56 &&
              ISP_FIELD_AT(ExposureFields, recoveryTime) == 68);
static_assert(sizeof(IrisFields) == 8 && ISP_FIELD_AT(IrisFields, upper) == 10 &&
              ISP_FIELD_AT(IrisFields, precision) == 14);
static_assert(sizeof(VideoInExposure) == 128 && offsetof(VideoInExposure, recoveryTime) == 20 &&
              offsetof(VideoInExposure, antiFlicker) == 40 && offsetof(VideoInExposure, minTime) == 44 &&
              offsetof(VideoInExposure, irisLow) == 52 && offsetof(VideoInExposure, minTime2) == 56 &&
              offsetof(VideoInExposure, maxTime3) == 68 && offsetof(VideoInExposure, compensation2) == 72 &&
              offsetof(VideoInExposure, doubleExposure) == 74 && offsetof(VideoInExposure, gainMax3) == 80 &&
              offsetof(VideoInExposure, ispBytes) == 82 && offsetof(VideoInExposure, marked) == 86 &&
              offsetof(VideoInExposure, ispSetWord) == 88 && offsetof(VideoInExposure, ispSetByte2) == 96);
static_assert(sizeof(VideoInAutoIris) == 2 && sizeof(VideoInIrisPrecise) == 8 &&
              offsetof(VideoInIrisPrecise, percent) == 6 && sizeof(VideoInFaceExposure) == 64);

namespace {

/// A sensor interface whose sensor always keeps a second exposure set, whatever the capability record says.
constexpr int kInterfaceWithSecondSet = 136;
/// A traffic camera on this SoC takes the ordinary compensation.
constexpr int kSocWithOwnCompensation = 44;
/// The ISP of domes takes no exposure time above this.
constexpr float kDomeMaxTime = 333.33334F;
constexpr double kDomeMaxTimeLimit = 333.333333;
/// The exposure modes in which a dome's ISP also takes iris limits.
constexpr uint8_t kIrisModes[] = {4, 5};

/// The fields that every set shares.
ExposureFields exposureBase(const VideoInExposure& exposure)
{
    ExposureFields fields{};
    fields.steps = kExposureSteps;
    memcpy(fields.ispBytes, exposure.ispBytes, sizeof fields.ispBytes);
    fields.ispWord = exposure.ispWord;
    return fields;
}

uint32_t exposureType(const VideoInExposure& exposure, uint32_t set)
{
    return kIspExposure | set | (exposure.marked == 1 ? uint32_t(kIspMarked) : 0U);
}

float domeTime(float time)
{
    return double(time) > kDomeMaxTimeLimit ? kDomeMaxTime : time;
}

} // namespace

namespace kel::video::ipc {

void storeDoubleExposure(uint8_t mode)
{
    if (!exists(kSysCaps))
        return;
    const KeyValueEntry entry{.key = "Exposure", .value = mode};
    (void)saveSysConfig({&entry, 1});
}

int IPCVIN_setExposure(VideoInput* thiz, const VideoInExposure* exposure)
{
    VideoInputCtl* context = contextOf(thiz, exposure, "param pExposure is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("[%d]VIN_setExposure\n", context->chn);
    IspCall call{*context};
    const bool traffic = isTrafficCamera(*context);

    ExposureFields first = exposureBase(*exposure);
    first.compensation = traffic &&
                                 KEL_productGetHwidInfoByChn(context->chn, HWID_SOC_TYPE) != kSocWithOwnCompensation &&
                                 !capsExOf(*context).supportCompensation
                             ? exposure->trafficCompensation
                             : exposure->compensation;
    KEL_INFO("exposureCompensation = %d evdefault = %d\n", exposure->compensation, first.compensation);
    first.mode = exposure->mode;
    first.minTime = exposure->minTime;
    first.maxTime = exposure->maxTime;
    first.gainMin = exposure->gainMin;
    first.gainMax = exposure->gainMax;
    first.antiFlicker = exposure->antiFlicker;
    first.setWord = exposure->ispSetWord;
    first.setByte = exposure->ispSetByte;
    constexpr char kAeFailed[] = "Fail to send ae message!\n";
    if (const int status = call.send(exposureType(*exposure, 0), first, kAeFailed); status != 0)
        return status;

    const bool alwaysSecondSet = KEL_productGetHwidInfo(HWID_SENSOR_INTERFACE) == kInterfaceWithSecondSet;
    if (hasSecondSet(*context) || alwaysSecondSet) {
        ExposureFields second = exposureBase(*exposure);
        const bool ownSecondCompensation =
            !traffic || (alwaysSecondSet && !settings::productBeginsWith(settings::kTrafficSharedCompensationModels));
        second.compensation = ownSecondCompensation ? exposure->compensation2 : exposure->trafficCompensation;
        second.mode = exposure->mode2;
        second.minTime = exposure->minTime2;
        second.maxTime = exposure->maxTime2;
        second.gainMin = exposure->gainMin2;
        second.gainMax = exposure->gainMax2;
        second.antiFlicker = exposure->antiFlicker2;
        second.setWord = exposure->ispSetWord2;
        second.setByte = exposure->ispSetByte2;
        if (const int status = call.send(exposureType(*exposure, kIspSecondSet), second, kAeFailed); status != 0)
            return status;
    }
    if (hasThirdSet(*context)) {
        ExposureFields third = exposureBase(*exposure);
        third.compensation = traffic ? exposure->trafficCompensation : exposure->compensation;
        third.mode = exposure->mode3;
        third.minTime = exposure->minTime3;
        third.maxTime = exposure->maxTime3;
        third.gainMin = exposure->gainMin3;
        third.gainMax = exposure->gainMax3;
        third.antiFlicker = exposure->antiFlicker3;
        if (const int status = call.send(exposureType(*exposure, kIspThirdSet), third, kAeFailed); status != 0)
            return status;
    }

    KEL_INFO("doubleExposure %d \n", exposure->doubleExposure);
    if (call.send(kIspDoubleExposure, DoubleExposureFields{exposure->doubleExposure}) != 0)
        return OSA_EFAIL;
    storeDoubleExposure(exposure->doubleExposure);

    if (capsOf(*context).exposureCaps & kExposureWithIris) {
        const IrisFields iris{.upper = irisLimit(exposure->iris), .lower = irisLimit(exposure->iris)};
        if (const int status = call.send(kIspIris, iris, "Fail to send iris message!\n"); status != 0)
            return status;
    }
    return 0;
}

int IPDVIN_setExposure(VideoInput* thiz, const VideoInExposure* exposure)
{
    VideoInputCtl* context = contextOf(thiz, exposure, "param pExposure is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("chID:%d, IPDVIN_setExposure\n", context->chn);
    IspCall call{*context};

    ExposureFields fields{};
    fields.steps = kExposureSteps;
    fields.mode = exposure->mode;
    fields.compensation = exposure->compensation;
    fields.slowAutoExposure = exposure->slowAutoExposure;
    fields.recoveryTime = exposure->recoveryTime;
    fields.antiFlicker = exposure->antiFlicker;
    fields.gainMin = exposure->gainMin;
    fields.gainMax = exposure->gainMax;
    fields.minTime = domeTime(exposure->minTime);
    fields.maxTime = domeTime(exposure->maxTime);
    KEL_INFO("chID:%d, expMin:%f, expMax:%f, gainMin:%d, gainMax:%d, recoveryTime:%d\n", context->chn,
             double(fields.minTime), double(fields.maxTime), fields.gainMin, fields.gainMax, fields.recoveryTime);
    if (const int status = call.send(kIspExposure, fields, "Fail to send ae message!\n"); status != 0)
        return status;

    KEL_INFO("exposureMode:%d\n", capsOf(*context).exposureCaps);
    if (std::ranges::find(kIrisModes, exposure->mode) == std::end(kIrisModes))
        return 0;
    const IrisFields iris{.upper = irisLimit(exposure->irisHigh), .lower = irisLimit(exposure->irisLow)};
    KEL_INFO("chID:%d, irisMax:%d, irisMin:%d\n", context->chn, iris.upper, iris.lower);
    return call.send(kIspIris, iris, "Fail to send iris message!\n");
}

int VIDEOINPUT_enableAutoIris(VideoInput* thiz, uint32_t enable)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    return call.send(kIspIris, IrisFields{.autoIris = uint8_t(enable)}) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setAutoIrisOptions(VideoInput* thiz, const VideoInAutoIris* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "param autoIrisParam is null!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("autoIrisParam: enable = %d, sensitivity = %d\n", options->enable, options->sensitivity);
    constexpr uint16_t kAutoLower = 3000;
    const IrisFields iris{
        .autoIris = options->enable, .sensitivity = options->sensitivity, .upper = kIrisRange, .lower = kAutoLower};
    IspCall call{*context};
    return call.send(kIspIris, iris) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setIrisPrecise(VideoInput* thiz, const VideoInIrisPrecise* iris)
{
    KEL_ERROR("VIDEOINPUT_setIrisPrecise start\n");
    VideoInputCtl* context = contextOf(thiz, iris, "Parameter pInfo is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    const uint16_t value = iris->percent == 1 ? irisLimit(iris->value) : iris->value;
    IspCall call{*context};
    const IrisFields fields{.autoIris = iris->autoIris, .upper = value, .lower = value, .precision = iris->precision};
    return call.send(kIspIris, fields) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setFaceAutoExposure(VideoInput* thiz, const VideoInFaceExposure* option)
{
    VideoInputCtl* context = contextOf(thiz, option, "option is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("id:%d faceAutoExposure: enable:%d\n", context->chn, option->enable);
    IspCall call{*context};
    return call.send(kIspFaceExposure, *option) != 0 ? OSA_EFAIL : 0;
}

int IPCVIN_setSmartIRExposure(VideoInput* thiz, const VideoInSmartIrExposure* exposure)
{
    VideoInputCtl* context = contextOf(thiz, exposure, "param pSmartIREx is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setSmartIRExposure\n");
    IspCall call{*context};
    const uint8_t mode = exposure->antiOverexposure;
    return call.send(kIspSmartIrExposure, mode, "Fail to send smartIr exposure message!\n");
}

} // namespace kel::video::ipc

namespace {

/// The payload of a request by channel number, which the caller gives whole.
using Payload = std::array<uint8_t, sizeof(AewMsg::fields)>;

/// Sends one message by channel number. @return 0, the router's status, or -1 without a context or payload.
template <class Fields>
int sendByChannel(unsigned channel, uint32_t msgType, const Fields* fields, Caller caller = {})
{
    VideoInputCtl* context = contextOf(channel, caller);
    if (!context)
        return OSA_EFAIL;
    if (!fields)
        return fail(caller, "payload is NULL!\n");
    IspCall call{*context};
    return call.send(msgType, *fields, kSendFailed, caller);
}

} // namespace

int VIDEOINPUT_proCtlSetAe(unsigned channel, const void* payload)
{
    return sendByChannel(channel, kIspExposure, static_cast<const Payload*>(payload)) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setIrisLimit(unsigned channel, const void* payload)
{
    const auto* fields = static_cast<const Payload*>(payload);
    const int status = sendByChannel(channel, kIspIris, fields);
    if (status == 0) {
        const auto iris = load<IrisFields>(fields->data());
        KEL_INFO("VIDEOINPUT_setIrisLimit irisMax:%d irisMin:%d  autoIris %d \n", iris.upper, iris.lower,
                 iris.autoIris);
    }
    return status;
}

int VIDEOINPUT_setIrisPos(unsigned channel, uint32_t position)
{
    return sendByChannel(channel, kIspIrisPosition, &position) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setIrisRealValue(unsigned channel, uint32_t value)
{
    return sendByChannel(channel, kIspIrisRealValue, &value) != 0 ? OSA_EFAIL : 0;
}
