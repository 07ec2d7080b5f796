// What a traffic camera learns of its channel before the slots are chosen, in either variant of the video input.
#pragma once

#include "base/log.h"

#include <kel/video_config.h>
#include <kel/video_input.h>

namespace kel::video {

/// Fills the channel's capability records and format tables, and the sensor fields of @p priv, from the sensor FPGA
/// and the product's capability files. @return 0, or -1 when the assembly must fail.
int discoverTrafficCameraCaps(VideoIn_Priv* priv, VinCfg* cfg);
/// The same for the traffic camera's own variant, whose FPGA gives its words in registers and its kill-halo and
/// red-light counts besides. @p ntscRate gets the frame rate of an NTSC sensor, and is left otherwise.
/// @return 0, or -1 when the assembly must fail, logged under the caller's name where the assembler's steps fail.
int discoverOwnTrafficCaps(VideoIn_Priv& priv, VinCfg& cfg, float& ntscRate, Caller caller = {});

/// What a variant reads of the product's files beyond denoise, rotation, the double-exposure switch, the dynamic
/// ranges and the auto iris, which both read.
struct CapsFileKeys {
    bool doubleExposureMode;
    /// Auto_WideDynamic, the coordinates, compensation, exposure limits and the active area.
    bool ipCameraLimits;
};

namespace ipc {

/// The part that the product's capability file, or without it its configuration file, gives. The records exist.
void CFG_getCapFormFile(VideoIn_Priv& priv, VinCfg& cfg, const CapsFileKeys& keys);

} // namespace ipc

} // namespace kel::video
