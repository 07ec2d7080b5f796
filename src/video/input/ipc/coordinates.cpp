// The ISP scales the format up to its output in steps of 1/256 and drops the fraction of the step, so a conversion
// between the two corrects by what is dropped. The arithmetic is single precision, as the ISP's own is, and converts
// to integers as ARM does, so that every build gives the device's numbers.
#include "video/input/ipc/coordinates.h"

#include "base/bytes.h"

using namespace kel;
using namespace kel::video::ipc;

namespace {

/// One axis: the format's size and the size it is scaled to.
struct Axis {
    uint32_t format;
    uint32_t scaled;
};

float keptShare(Axis axis)
{
    return kel::video::ipc::keptShare(axis.format, axis.scaled);
}

/// A coordinate times a size, wrapping as the device's 32-bit multiply does.
int32_t times(int32_t value, uint32_t size)
{
    return int32_t(uint32_t(value) * size);
}

int32_t toPixel(int32_t value, Axis axis)
{
    return saturate<int32_t>(float(times(value, axis.scaled)) / (keptShare(axis) * float(kNormalisedMax)));
}

int32_t toNormalisedEdge(int32_t value, Axis axis)
{
    return saturate<int32_t>(float(times(value, kNormalisedMax)) * keptShare(axis) / float(axis.scaled));
}

int32_t toSensorPixel(int32_t value, Axis axis)
{
    // The ISP scales to the sensor in whole pixels first.
    const int32_t pixels = times(value, axis.scaled) / kNormalisedMax;
    return saturate<int32_t>(float(pixels) * keptShare(axis));
}

/// An edge of the far side, bounded by `end`.
int32_t within(int32_t edge, uint32_t end)
{
    return int64_t{edge} >= int64_t{end} ? int32_t(end) : edge;
}

Axis across(const VideoInputCtl& context, uint32_t scaled)
{
    return {context.vdCache.lastFormat.width, scaled};
}
Axis down(const VideoInputCtl& context, uint32_t scaled)
{
    return {context.vdCache.lastFormat.height, scaled};
}

} // namespace

float kel::video::ipc::keptShare(uint32_t format, uint32_t scaled)
{
    const float scale = float(scaled) * 256.0F / float(format);
    return float(saturate<int32_t>(scale)) / scale;
}

VideoInRect kel::video::ipc::toPixels(const VideoInputCtl& context, const VideoInRect& normalised)
{
    const Axis x = across(context, context.vdCache.fpgaOutWidth);
    const Axis y = down(context, context.vdCache.fpgaOutHeight);
    return {toPixel(normalised.left, x), toPixel(normalised.top, y), within(toPixel(normalised.right, x), x.scaled),
            within(toPixel(normalised.bottom, y), y.scaled)};
}

std::optional<VideoInRect> kel::video::ipc::toNormalised(const VideoInputCtl& context, const VideoInRect& pixels)
{
    const Axis x = across(context, context.vdCache.fpgaOutWidth);
    const Axis y = down(context, context.vdCache.fpgaOutHeight);
    if (x.format == 0 || y.format == 0 || x.scaled == 0 || y.scaled == 0) {
        logError(Caller{"VIDEOINPUT_setAbsoluteCoordinateRect"},
                 "param error, width = %d, height = %d, phyMaxWidth = %d, phyMaxHeight = %d\n", int(x.format),
                 int(y.format), int(x.scaled), int(y.scaled));
        return std::nullopt;
    }
    return VideoInRect{toNormalisedEdge(pixels.left, x), toNormalisedEdge(pixels.top, y),
                       within(toNormalisedEdge(pixels.right, x), kNormalisedMax),
                       within(toNormalisedEdge(pixels.bottom, y), kNormalisedMax)};
}

VideoInRect kel::video::ipc::toSensorPixels(const VideoInputCtl& context, const VideoIn_Priv& priv,
                                            const VideoInRect& normalised)
{
    const VideoInFormat& format = context.vdCache.lastFormat;
    return toSensorPixels(format.width, format.height, priv, normalised);
}

VideoInRect kel::video::ipc::toSensorPixels(uint32_t formatWidth, uint32_t formatHeight, const VideoIn_Priv& priv,
                                            const VideoInRect& normalised)
{
    const Axis x{formatWidth, priv.phyMaxWidth};
    const Axis y{formatHeight, priv.phyMaxHeight};
    return {toSensorPixel(normalised.left, x), toSensorPixel(normalised.top, y), toSensorPixel(normalised.right, x),
            toSensorPixel(normalised.bottom, y)};
}
