// The traffic camera's settings of the video daemon: the window format, which the FPGA's conversions scale by, the
// cropping, whose margins the kill-halo regions keep clear of, the sensors' parameters and the monitor mode.
#include "video/input/traffic/context.h"
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"
#include "video/input/traffic/send_rule.h"

#include "base/bytes.h"

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInCrop) == 128 && sizeof(VideoInSensorParam) == 64);

namespace {

constexpr size_t kMonitorModeAt = 8;

/// Sends `value` as the daemon's `command` when it changed or its group was never sent. @return what was done.
Sent sendToDaemon(VideoInputCtl& context, uint32_t command, Group group, ConstBytes value)
{
    const std::span<uint8_t> cache = daemonSliceOf(context, *daemonSlice(command));
    return sendIfChanged(context.channel, group, cache, value, [&] { return sendDaemon(context, command); });
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_setFormat(VideoInput* thiz, const VideoInFormat* format)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !format)
        return OSA_EFAIL;
    // The changed word tells the daemon's record apart from one that holds what was sent last.
    uint32_t changed = 0;
    memcpy(context->daemonParams.data(), &changed, sizeof changed);
    const std::span<uint8_t> cache = daemonSliceOf(*context, *daemonSlice(APP_WIN_FORMAT_PARAMS));
    const Sent sent = sendIfChanged(
        context->channel, Group::Format, cache, std::ranges::equal(cache, bytesOf(*format)),
        [&] {
            memcpy(cache.data(), format, sizeof *format);
            KEL_INFO("<APP_WIN_FORMAT_PARAMS> width=%d, height=%d\n", format->width, format->height);
            changed = 1;
            memcpy(context->daemonParams.data(), &changed, sizeof changed);
        },
        [&] { return sendDaemon(*context, APP_WIN_FORMAT_PARAMS); });
    if (sent == Sent::Failed)
        return KEL_FAIL("Set APP_WIN_FORMAT_PARAMS fail\n");
    return 0;
}

int VIDEOIN_setCropCfg(VideoInput* thiz, const VideoInCrop* crop)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!crop)
        return KEL_FAIL("Parameter config is NULL!\n");
    // Every channel's kill-halo regions keep clear of the margins of the last cropping, whichever channel set it.
    if (VideoInputCtl* first = findContext(0))
        memcpy(first->cropCopy.data(), crop, sizeof *crop);
    const Sent sent = sendToDaemon(*context, APP_CROP_PARAMS, Group::Crop, bytesOf(*crop));
    if (sent == Sent::Failed)
        return OSA_EFAIL;
    if (sent == Sent::Sent)
        KEL_INFO("bottom = %d, top = %d, right = %d, left = %d\n", crop->bottom, crop->top, crop->right, crop->left);
    return 0;
}

int VIDEOIN_setSensorParam(VideoInput* thiz, const VideoInSensorParam* param)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !param)
        return OSA_EFAIL;
    const Sent sent = sendToDaemon(*context, APP_SENSOR_PARAMS, Group::SensorParams, bytesOf(*param));
    if (sent == Sent::Failed)
        return OSA_EFAIL;
    if (sent == Sent::Sent)
        KEL_INFO("encProcSensor = %d, ivsProcSensor = %d, analyseMask = %d\n", param->encProcSensor,
                 param->ivsProcSensor, param->analyseMask);
    return 0;
}

int VIDEOIN_setMonitorMode(VideoInput*, uint8_t mode)
{
    // The daemon takes the mode for the whole device: the object is not needed, and the message is the caller's.
    FerrowMsg msg{};
    DaemonSend call{0, msg};
    call.put<kMonitorModeAt>(mode);
    if (call.sendAsIsAndWait(APP_MONITOR_MODE_PARAMS, "Fail to send APP_MONITOR_MODE_PARAMS\n") != 0)
        return OSA_EFAIL;
    KEL_INFO("setMonitor %d\n", mode);
    return 0;
}

} // namespace kel::video::traffic
