// The status thread, which copies the ISP's published status into channel 0's context.
#pragma once

namespace kel::video::traffic {

/// Starts the thread unless one runs already. @return 0, or -1 when it could not start.
int startStatusThread();

} // namespace kel::video::traffic
