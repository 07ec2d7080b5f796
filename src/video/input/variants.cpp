#include "video/input/variants.h"

#include "unbuilt.h"

namespace kel::video {

// The IP camera's operations put themselves into these slots as they are built; until then the objects have only
// their references.
int assembleIpCamera(VideoInput*, VideoIn_Priv*)
{
    return 0;
}

int assembleIpCameraEx(VideoInputEx*)
{
    return 0;
}

int assembleTrafficCamera(VideoInput* object, VideoIn_Priv* priv)
{
    return unbuilt::createVideoInput_NRV(object, priv);
}

} // namespace kel::video
