#include "video/input/traffic_caps.h"

#include "unbuilt.h"

namespace kel::video {

int discoverTrafficCameraCaps(VideoIn_Priv* priv, VinCfg* cfg)
{
    return unbuilt::discoverTrafficCameraCaps(priv, cfg);
}

} // namespace kel::video
