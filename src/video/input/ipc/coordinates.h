// The two coordinate systems of the image: the application's, normalised from 0 to 8191 whatever the format, and the
// sensor's pixels, which the ISP takes.
#pragma once

#include "base/log.h"
#include "video/input/ipc/context.h"

#include <optional>

namespace kel::video::ipc {

/// The largest normalised coordinate.
inline constexpr int32_t kNormalisedMax = 8191;

/// The share of a scale from `format` to `scaled` that the ISP keeps, in its steps of 1/256: 1, or a little less when
/// the scale is not a whole step. 0 or NaN where a size is 0, which makes every conversion by it give 0.
float keptShare(uint32_t format, uint32_t scaled);

/// Normalised to the pixels of the channel's output, which the ISP's metering regions take. Before the first
/// setFormat(), or where the output size is 0, every edge is 0. The right and bottom edges end at the output's size.
VideoInRect toPixels(const VideoInputCtl& context, const VideoInRect& normalised);

/// Pixels of the channel's output to normalised. The right and bottom edges end at kNormalisedMax. Null, logged,
/// while the format or the output size is 0: there is nothing to scale by.
std::optional<VideoInRect> toNormalised(const VideoInputCtl& context, const VideoInRect& pixels);

/// Normalised to the pixels of the active sensor area, which the statistics regions and the red-light windows take.
/// With no sensor area or no format every edge is 0. No edge is bounded.
VideoInRect toSensorPixels(const VideoInputCtl& context, const VideoIn_Priv& priv, const VideoInRect& normalised);
/// The same for a format of the given size, such as the channel's turned against the sensor.
VideoInRect toSensorPixels(uint32_t formatWidth, uint32_t formatHeight, const VideoIn_Priv& priv,
                           const VideoInRect& normalised);

} // namespace kel::video::ipc
