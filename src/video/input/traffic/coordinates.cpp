// The ISP scales the window format up to the sensor in steps of 1/256 and drops the fraction of the step, so the
// conversion corrects by what is dropped. The arithmetic is single precision and converts to integers as ARM does,
// so that every build gives the device's numbers.
#include "video/input/traffic/coordinates.h"

#include "base/bytes.h"

#include <algorithm>

using namespace kel;
using namespace kel::video::traffic;

namespace {

constexpr float kNormalisedMax = 8191.0F;
/// The sensor modes, in the first half-word of the sensor parameters, that halve the width.
constexpr uint16_t kHalfWidthModes[] = {1, 2};

/// The normalised value that one pixel of the sensor is worth along an axis: 0 before a format, whose infinite scale
/// the whole steps cut to the largest integer, and NaN without a sensor.
float perPixel(uint32_t sensor, uint32_t format)
{
    const float scale = float(sensor) * 256.0F / float(format);
    return float(saturate<int32_t>(scale)) / scale * kNormalisedMax;
}

/// A coordinate times a size, wrapping as the device's 32-bit multiply does.
int32_t times(int32_t value, uint32_t size)
{
    return int32_t(uint32_t(value) * size);
}

} // namespace

RegionScale kel::video::traffic::regionScaleOf(const VideoInput& object, const VideoInputCtl& context)
{
    const VideoIn_Priv* priv = object.priv;
    const Slice* format = daemonSlice(APP_WIN_FORMAT_PARAMS);
    const Slice* sensor = daemonSlice(APP_SENSOR_PARAMS);
    const uint8_t* daemon = context.daemonParams.data();
    const uint16_t mode = load<uint16_t>(daemon + sensor->offset);
    const bool halved = object.setSensorParam && std::ranges::find(kHalfWidthModes, mode) != std::end(kHalfWidthModes);
    return {priv ? priv->phyMaxWidth : 0, priv ? priv->phyMaxHeight : 0, load<uint32_t>(daemon + format->offset),
            load<uint32_t>(daemon + format->offset + sizeof(uint32_t)), halved ? 2U : 1U};
}

std::array<uint32_t, 4> kel::video::traffic::toSensorPixels(const RegionScale& scale, const VideoInRect& normalised)
{
    const float across = perPixel(scale.sensorWidth, scale.formatWidth);
    const float down = perPixel(scale.sensorHeight, scale.formatHeight);
    const auto x = [&](int32_t value) {
        return saturate<uint32_t>(float(times(value, scale.sensorWidth) / int32_t(scale.divisor)) / across);
    };
    const auto y = [&](int32_t value) { return saturate<uint32_t>(float(times(value, scale.sensorHeight)) / down); };
    const uint32_t width = scale.sensorWidth / scale.divisor;
    return {x(normalised.left), y(normalised.top), std::min(x(normalised.right), width),
            std::min(y(normalised.bottom), scale.sensorHeight)};
}
