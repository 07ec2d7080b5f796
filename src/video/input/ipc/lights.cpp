// The lamps through the ISP, and the red-light features of traffic cameras: the windows in which the FPGA paints the
// red of traffic lights back, with the ISP's parameters for each, and the rectangles around the lights.
#include "video/input/ipc/coordinates.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"

#include <kel/fpga.h>

#include <array>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInLightParam) == 128 && offsetof(VideoInLightParam, switchSupport) == 13 &&
              offsetof(VideoInLightParam, lampSwitch) == 14);
static_assert(sizeof(LightingFilckerInfo) == 64 && offsetof(LightingFilckerInfo, lightOnTime) == 4 &&
              offsetof(LightingFilckerInfo, lightOffTime) == 8);
static_assert(sizeof(VideoInRedLightWindow) == 136 && offsetof(VideoInRedLightWindow, isp) == 20 &&
              offsetof(VideoInRedLightWindow, secondLayer) == 32 && offsetof(VideoInRedLightWindow, secondLevel) == 36);
static_assert(sizeof(VideoInRedLightRect) == 128 && offsetof(VideoInRedLightRect, isEnable) == 16);

namespace {

/// The FPGA's record of a red-light window: its region or level (window info), or a layer's switch (window control).
using WindowRecord = std::array<uint32_t, 10>;
/// Word 0 of a record: which of the two layers it is for.
constexpr uint32_t kFirstLayer = 1;
constexpr uint32_t kSecondLayer = 2;
/// Where a record holds the second layer's level.
constexpr size_t kLevelWord = 6;
/// The FPGA takes the second layer's level in whole steps, in the bits from 10 up.
constexpr unsigned kLevelShift = 10;

// The ISP's paint message, by its offsets.
constexpr size_t kPaintCountAt = 8;
constexpr size_t kPaintIndexAt = 9;
constexpr size_t kPaintParamsAt = 10;

// The ISP's red-light rectangle message, by its offsets.
constexpr size_t kRectAt = 8;
constexpr size_t kRectIndexAt = 32;
constexpr size_t kRectCountAt = 34;
constexpr size_t kRectLastAt = 36;
constexpr size_t kRectEnableAt = 37;

/// Sends one record to the FPGA. @return 0, or -1 after logging under the caller's name.
int setWindow(FpgaHandle fpga, uint32_t command, WindowRecord record, Caller caller = {})
{
    if (KEL_fpgaSetConfig(fpga, command, record.data()) < 0)
        return fail(caller, "KEL_fpgaSetConfig failed\n");
    return 0;
}

/// A value of the caller's to the ISP under the channel's lock. @return 0, or the router's status after logging.
template <class Value>
int sendValue(VideoInputCtl& context, uint32_t type, const Value& value, Caller caller = {})
{
    IspCall call{context};
    return call.send(type, value, kSendFailed, caller);
}

/// One window: its region, its parameters to the ISP, and both layers switched on with its values.
int paintWindow(FpgaHandle fpga, VideoInputCtl& context, const VideoIn_Priv& priv, const VideoInRedLightWindow& window,
                uint32_t index, int32_t count, Caller caller = {})
{
    const VideoInRect region = toSensorPixels(context, priv, window.region);
    KEL_INFO("%s: index=%d\n", caller.function, index);
    KEL_INFO("%s: region.left=%d\n", caller.function, region.left);
    KEL_INFO("%s: region.top=%d\n", caller.function, region.top);
    KEL_INFO("%s: region.right=%d\n", caller.function, region.right);
    KEL_INFO("%s: region.bottom=%d\n", caller.function, region.bottom);
    WindowRecord record{kFirstLayer,
                        index,
                        uint32_t(region.left),
                        uint32_t(region.top),
                        uint32_t(region.right),
                        uint32_t(region.bottom)};
    if (setWindow(fpga, IOCTL_REGION_INFO, record, caller) != 0)
        return OSA_EFAIL;
    {
        IspCall call{context};
        call.clear();
        call.put<kPaintCountAt>(uint8_t(count));
        call.put<kPaintIndexAt>(uint8_t(index - 1));
        const std::array<uint8_t, 3> params{uint8_t(window.isp[2]), uint8_t(window.isp[0]), uint8_t(window.isp[1])};
        call.put<kPaintParamsAt>(params);
        if (call.sendAsIs(kIspRedLightPaint, AewMsg::kSize, "Fail to send APP_PAINTRED_PARAMS message!\n", caller) != 0)
            return OSA_EFAIL;
    }
    // The switch goes in the region's record: the FPGA finds the region's right and bottom edges still in it.
    record[2] = window.firstLayer;
    record[3] = 1;
    if (setWindow(fpga, IOCTL_REGION_CTRL, record, caller) != 0)
        return OSA_EFAIL;
    const uint32_t level = uint32_t(double(window.secondLevel) / 10.0) << kLevelShift;
    WindowRecord second{kSecondLayer};
    second[kLevelWord] = level;
    if (setWindow(fpga, IOCTL_REGION_INFO, second, caller) != 0)
        return OSA_EFAIL;
    second[1] = index;
    second[2] = window.secondLayer;
    second[3] = 1;
    return setWindow(fpga, IOCTL_REGION_CTRL, second, caller);
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setLightParam(VideoInput* thiz, const VideoInLightParam* option)
{
    VideoInputCtl* context = contextOf(thiz, option, "Parameter option is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("id:%d ctrlMode = %d switchSupport:%d lampSwitch:%d \n", context->chn, option->ctrlMode,
             option->switchSupport, option->lampSwitch);
    return sendValue(*context, kIspLightParam, *option) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_startLightingFilcker(VideoInput* thiz, const LightingFilckerInfo* info)
{
    if (!thiz || !thiz->priv || !info)
        return KEL_FAIL("Parameter thiz or thiz->priv or LightingFilckerInfo is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (const int status = sendValue(*context, kIspLightingFlicker, *info); status != 0)
        return status;
    KEL_INFO("VIDEOINPUT_startLightingFilcker novisca lightType %d, lightIntensity %d, filckerNum %d, lightOnTime %d, "
             "lightOffTime %d \n",
             info->lightType, info->lightIntensity, info->filckerNum, info->lightOnTime, info->lightOffTime);
    return 0;
}

int VIDEOINPUT_setHighBeam(VideoInput* thiz, const uint8_t* highBeam)
{
    VideoInputCtl* context = contextOf(thiz, highBeam, "HighBeam is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (const int status = sendValue(*context, kIspHighBeam, *highBeam); status != 0)
        return status;
    KEL_INFO("highBeamState %d\n", *highBeam);
    return 0;
}

int VIDEOINPUT_setFusionMode(VideoInput* thiz, const uint32_t* fusionMode)
{
    VideoInputCtl* context = contextOf(thiz, fusionMode, "fusionMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (const int status = sendValue(*context, kIspFusionMode, *fusionMode); status != 0)
        return status;
    KEL_INFO("fusionMode %u\n", *fusionMode);
    return 0;
}

int VIDEOINPUT_setLightInCoverMode(VideoInputEx* thiz, const VideoInCoverLight* cover)
{
    if (!thiz || !thiz->priv || !cover)
        return KEL_FAIL("Parameter thiz or thiz->priv or coverLigthParam is NULL!\n");
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("coverLigthParam->mode = %d, id = %u, pAewMsg->msgType = %u\n", cover->mode, context->chn,
             uint32_t{kIspLightInCover});
    return sendValue(*context, kIspLightInCover, cover->mode) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setRedLightAdjust(VideoInput* thiz, const VideoInRedLightWindow* windows, int32_t count)
{
    KEL_INFO("%s \n", __func__);
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    const VideoIn_Priv& priv = *thiz->priv;
    auto* fpga = static_cast<FpgaHandle>(priv.hFpga);
    if (!fpga)
        return KEL_FAIL("hFpga is NULL!\n");
    const auto most = int32_t(capsExOf(*context).maxRedLightWindows);
    if (count > most)
        return KEL_FAIL("maxWindows: %d\n", most);
    // Nothing reaches the FPGA before the windows are known to be there.
    if (!windows && count > 0)
        return KEL_FAIL("Parameter windows is NULL!\n");

    for (const uint32_t layer : {kSecondLayer, kFirstLayer}) {
        if (setWindow(fpga, IOCTL_REGION_CTRL, {layer}) != 0)
            return OSA_EFAIL;
    }
    for (int32_t i = 1; i <= count; ++i) {
        if (paintWindow(fpga, *context, priv, windows[i - 1], uint32_t(i), count) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOINPUT_setRedLightRect(VideoInputEx* thiz, const VideoInRedLightRect* rects, int32_t count)
{
    VideoInputCtl* context = contextOf(thiz, rects, "Parameter redLightRect is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    if (count < 1 || count > VIDEO_IN_RED_LIGHT_RECTS)
        return KEL_FAIL("roi_rect count error %d\n", count);
    KEL_INFO("VIDEOINPUT_setRedLightRect count = %d\n", count);
    IspCall call{*context};
    for (int32_t i = 0; i < count; ++i) {
        const VideoInRedLightRect& given = rects[i];
        const VideoInRect pixels = toPixels(*context, given.rect);
        const uint8_t last = i == count - 1 ? 1 : 0;
        call.clear();
        call.put<kRectAt>(pixels);
        call.put<kRectIndexAt>(uint16_t(i));
        call.put<kRectCountAt>(uint16_t(count));
        call.put<kRectLastAt>(last);
        call.put<kRectEnableAt>(given.isEnable);
        if (call.sendAsIs(kIspRedLightRects) != 0)
            return OSA_EFAIL;
        KEL_INFO("i = %d, regions[%d,%d,%d,%d], roiRect[%d,%d,%d,%d], rectId = %d, rectNum = %d, flag = %d, "
                 "isEnable = %d\n",
                 i, given.rect.left, given.rect.top, given.rect.right, given.rect.bottom, pixels.left, pixels.top,
                 pixels.right, pixels.bottom, i, count, last, given.isEnable);
    }
    return 0;
}

} // namespace kel::video::ipc
