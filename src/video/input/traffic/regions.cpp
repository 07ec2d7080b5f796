// The arithmetic is single precision and converts to integers as ARM does, so that every build gives the device's
// numbers.
#include "video/input/traffic/regions.h"

#include "video/input/ipc/coordinates.h"

#include "base/bytes.h"

#include <algorithm>

using namespace kel;
using namespace kel::video::traffic;

namespace {

constexpr uint16_t kHalvedSensors[] = {1, 2};

/// A product of a coordinate and a size, wrapping as the device's 32-bit multiply does.
int32_t times(int32_t value, uint32_t size)
{
    return int32_t(uint32_t(value) * size);
}

/// One axis: the sensor's size, the divisor and the kept share of the scale in normalised units.
struct Axis {
    uint32_t sensor;
    int32_t divisor;
    float perNormalised;
};

uint32_t scaled(int32_t value, const Axis& axis)
{
    // The ISP divides in whole pixels first.
    const int32_t pixels = times(value, axis.sensor) / axis.divisor;
    return saturate<uint32_t>(float(pixels) / axis.perNormalised);
}

uint32_t scaledWithin(int32_t value, const Axis& axis)
{
    return std::min(scaled(value, axis), axis.sensor / uint32_t(axis.divisor));
}

} // namespace

int32_t kel::video::traffic::acrossDivisor(const VideoInput& object, VideoInputCtl& context)
{
    if (!object.setSensorParam)
        return 1;
    const uint16_t sensor = load<uint16_t>(daemonSliceOf(context, *daemonSlice(APP_SENSOR_PARAMS)).data());
    return std::ranges::find(kHalvedSensors, sensor) != std::end(kHalvedSensors) ? 2 : 1;
}

VideoInRect kel::video::traffic::scaleRegion(const VideoInput& object, VideoInputCtl& context, const VideoInRect& rect,
                                             uint8_t kind)
{
    if (kind == 0)
        return rect;
    const std::span<const uint8_t> format = daemonSliceOf(context, *daemonSlice(APP_WIN_FORMAT_PARAMS));
    const VideoIn_Priv& priv = *object.priv;
    const float normalisedMax = float(ipc::kNormalisedMax);
    const Axis x{priv.phyMaxWidth, acrossDivisor(object, context),
                 ipc::keptShare(load<uint32_t>(format.data()), priv.phyMaxWidth) * normalisedMax};
    const Axis y{priv.phyMaxHeight, 1,
                 ipc::keptShare(load<uint32_t>(format.data() + 4), priv.phyMaxHeight) * normalisedMax};
    return {int32_t(scaled(rect.left, x)), int32_t(scaled(rect.top, y)), int32_t(scaledWithin(rect.right, x)),
            int32_t(scaledWithin(rect.bottom, y))};
}
