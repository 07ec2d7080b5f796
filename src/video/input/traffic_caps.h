// What a traffic camera that takes the IP-camera variant learns of its channel before the slots are chosen.
#pragma once

#include <kel/video_config.h>
#include <kel/video_input.h>

namespace kel::video {

/// Fills the channel's capability records and format tables, and the sensor fields of @p priv, from the sensor FPGA
/// and the product's capability files. @return 0, or -1 when the assembly must fail.
int discoverTrafficCameraCaps(VideoIn_Priv* priv, VinCfg* cfg);

namespace ipc {

/// The part that the product's capability file, or without it its configuration file, gives. The records exist.
void CFG_getCapFormFile(VideoIn_Priv& priv, VinCfg& cfg);

} // namespace ipc

} // namespace kel::video
