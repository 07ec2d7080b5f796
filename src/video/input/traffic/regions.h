// The regions that the application gives normalised from 0 to 8191 over the window format, as the ISP takes them: in
// pixels of the active sensor area, corrected by the part of a 1/256 scaling step that the ISP drops.
#pragma once

#include "video/input/traffic/context.h"

namespace kel::video::traffic {

/// The ISP's and the FPGA's rectangles are halved across for the sensors whose parameters say 1 or 2, where the
/// object can set them: 2 then, else 1.
int32_t acrossDivisor(const VideoInput& object, VideoInputCtl& context);

/// A rectangle of coordinate kind 0 is in pixels already and stays as it is; another is scaled, the right and bottom
/// edges bounded by the sensor's (halved) width and its height. Before a window format every edge is 0.
VideoInRect scaleRegion(const VideoInput& object, VideoInputCtl& context, const VideoInRect& rect, uint8_t kind);

} // namespace kel::video::traffic
