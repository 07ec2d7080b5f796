// The two variants of the video input, each of which fills the slots of the channel's objects.
#pragma once

#include <kel/video_input.h>

namespace kel::video {

/// IP cameras, domes and most other products.
int assembleIpCamera(VideoInput* object, VideoIn_Priv* priv);
int assembleIpCameraEx(VideoInputEx* object);
/// Traffic cameras.
int assembleTrafficCamera(VideoInput* object, VideoIn_Priv* priv);

} // namespace kel::video
