// The regions that the application gives normalised from 0 to 8191, as the ISP takes them: in pixels of the active
// sensor area, which the window format is scaled up from.
#pragma once

#include "video/input/traffic/context.h"

#include <kel/video_input.h>

namespace kel::video::traffic {

/// What a region is scaled by: the active sensor size, the window format's size, and the divisor of the width.
struct RegionScale {
    uint32_t sensorWidth;
    uint32_t sensorHeight;
    uint32_t formatWidth;
    uint32_t formatHeight;
    uint32_t divisor; ///< 2 where the sensor runs in a mode that halves the width, else 1.
};

/// The scale of a channel's object: its active sensor area, its last window format, and a divisor of 2 when it can
/// set the sensor and the sensor's mode is 1 or 2.
RegionScale regionScaleOf(const VideoInput& object, const VideoInputCtl& context);

/// A normalised region in sensor pixels. The right and bottom edges end at the width over the divisor and at the
/// height. Before a window format, a positive coordinate becomes 4294967295, which only those ends bring back; with a
/// sensor size of 0 every edge is 0.
std::array<uint32_t, 4> toSensorPixels(const RegionScale& scale, const VideoInRect& normalised);

} // namespace kel::video::traffic
