// The traffic camera's single-purpose settings of the ISP: each fills its parameter's slice of the channel's record
// and sends it.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"
#include "video/input/traffic/send_rule.h"

#include "base/bytes.h"

#include <cstring>

using namespace kel;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInDefog) == 8 && offsetof(VideoInDefog, trafficThird) == 4);
static_assert(sizeof(VideoInPeripheralState) == 8 && sizeof(VideoInSmallShutter) == 8);
static_assert(sizeof(VideoInLightParam) == 128);

namespace {

constexpr uint32_t kLastStandard = 2;
constexpr uint32_t kLastFocusMode = 2;
constexpr size_t kFocusModeAt = 16;
constexpr size_t kParkDataSize = 36;

/// Puts `value` at `offset` of the slice.
template <class Value>
void putAt(std::span<uint8_t> slice, size_t offset, const Value& value)
{
    memcpy(slice.data() + offset, &value, sizeof value);
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_setColor(VideoInput* thiz, const VideoColor* color)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !color)
        return OSA_EFAIL;
    const std::span<uint8_t> cache = ispSliceOf(*context, APP_COLOR_PARAMS);
    const ConstBytes value = bytesOf(*color);
    // The ISP holds the cached values: the same again is an error of the caller's, and sends nothing.
    const Sent sent = sendChanged(
        context->channel, cache, memcmp(cache.data(), value.data(), value.size()) == 0,
        [&] {
            memcpy(cache.data(), value.data(), value.size());
            KEL_INFO("brightness = %d, contrast = %d,saturation = %d, hue = %d\n", color->brightness, color->contrast,
                     color->saturation, color->hue);
        },
        [&] { return sendIsp(*context, APP_COLOR_PARAMS); });
    return sent == Sent::Sent ? 0 : OSA_EFAIL;
}

int VIDEOIN_setStandard(VideoInput* thiz, uint32_t standard)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (standard > kLastStandard) {
        KEL_WARN("unsupported video standard=%d", standard);
        return OSA_EFAIL;
    }
    putAt(ispSliceOf(*context, APP_VIDEO_STD_PARAMS), 0, standard);
    return sendIsp(*context, APP_VIDEO_STD_PARAMS);
}

int VIDEOIN_setFocusMode(VideoInput* thiz, uint32_t mode, const VideoInFocusOptions* options)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !options || mode > kLastFocusMode)
        return OSA_EFAIL;
    const std::span<uint8_t> slice = ispSliceOf(*context, APP_FOCUS_MODE_PARAMS);
    putAt(slice, 0, *options);
    slice[kFocusModeAt] = uint8_t(mode);
    return sendIsp(*context, APP_FOCUS_MODE_PARAMS);
}

int VIDEOIN_setDefog(VideoInput* thiz, const VideoInDefog* defog)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !defog)
        return OSA_EFAIL;
    const uint32_t fields[] = {defog->mode, defog->intensity, defog->trafficThird};
    const std::span<uint8_t> cache = ispSliceOf(*context, APP_DEFOG_PARAMS).first(sizeof fields);
    const Sent sent = sendIfChanged(
        context->channel, Group::Defog, cache, memcmp(cache.data(), fields, sizeof fields) == 0,
        [&] {
            KEL_INFO("<APP_DEFOG_PARAMS> mode = [%d], intensity = [%d]\n", defog->mode, defog->intensity);
            memcpy(cache.data(), fields, sizeof fields);
        },
        [&] { return sendIsp(*context, APP_DEFOG_PARAMS); });
    if (sent == Sent::Failed)
        return KEL_FAIL("Set APP_DEFOG_PARAMS fail\n");
    return 0;
}

int VIDEOIN_setPeripheralState(VideoInput* thiz, const VideoInPeripheralState* state)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!state)
        return KEL_FAIL("state is NULL\n");
    const std::span<uint8_t> slice = ispSliceOf(*context, APP_PERIPHERAL_STATE_PARAMS);
    putAt(slice, 0, uint32_t{state->type});
    putAt(slice, 4, state->state);
    KEL_INFO("peripheralParam.type = %d, peripheralParam.state = %d\n", state->type, int32_t(state->state));
    if (sendIsp(*context, APP_PERIPHERAL_STATE_PARAMS) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    return 0;
}

int VIDEOIN_putParkData(VideoInput* thiz, void* data)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!data)
        return KEL_FAIL("Parameter pstData is NULL!\n");
    memcpy(ispSliceOf(*context, APP_CAR_INFO_PARAMS).data(), data, kParkDataSize);
    if (sendIsp(*context, APP_CAR_INFO_PARAMS) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A APP_CAR_INFO_PARAMS failed\n");
    return 0;
}

int VIDEOIN_setMatchMode(VideoInput* thiz, const VideoInMatchMode* mode)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !mode)
        return OSA_EFAIL;
    ispSliceOf(*context, APP_MATCH_MODE_PARAMS)[0] = mode->mode;
    KEL_INFO("wbCtrlMode : %d.\n", mode->mode);
    return sendIsp(*context, APP_MATCH_MODE_PARAMS);
}

int VIDEOIN_setSmallShutterOptions(VideoInput* thiz, const VideoInSmallShutter* options)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!options)
        return KEL_FAIL("option is NULL\n");
    putAt(ispSliceOf(*context, APP_SMALL_SHUTTER_PARAMS), 0, *options);
    KEL_INFO("aeCtrlParam.exposureValue = %f, aeCtrlParam.gain = %d\n", double(options->exposureValue), options->gain);
    if (sendIsp(*context, APP_SMALL_SHUTTER_PARAMS) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    return 0;
}

int VIDEOIN_setLightParam(VideoInput* thiz, const VideoInLightParam* option)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !option)
        return OSA_EFAIL;
    putAt(ispSliceOf(*context, APP_LIGHT_CTRL_PARAMS), 0, *option);
    KEL_INFO("ctrl mode = %d\n", option->ctrlMode);
    if (sendIsp(*context, APP_LIGHT_CTRL_PARAMS) != 0)
        return KEL_FAIL("Set APP_LIGHT_CTRL_PARAMS fail\n");
    return 0;
}

} // namespace kel::video::traffic
