// The traffic camera's operations in their slots. The assembler copies a slot into the object where the channel's
// capability masks call for it; a slot whose operation does not exist stays null.
#pragma once

#include <kel/video_input.h>

namespace kel::video::traffic {

extern const VideoInput kTrafficOps;

} // namespace kel::video::traffic
