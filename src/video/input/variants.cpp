/*
 * Hands the traffic camera's assembly to the unbuilt constructor, returning its result.
 */
#include "video/input/variants.h"

#include "unbuilt.h"

namespace kel::video {

int assembleTrafficCamera(VideoInput* object, VideoIn_Priv* priv)
{
    return unbuilt::createVideoInput_NRV(object, priv);
}

} // namespace kel::video
