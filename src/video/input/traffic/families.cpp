#include "video/input/traffic/families.h"

namespace kel::video::traffic {

constinit const VideoInput kTrafficOps{};

} // namespace kel::video::traffic
