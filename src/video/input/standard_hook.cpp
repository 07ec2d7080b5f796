#include <kel/video_input.h>

// The video system configuration forwards a change of the video standard to the ISP through this pointer, which the
// variant that serves channel 0 sets when it assembles.
VideoStandardHook setVSTDTo2A = nullptr;
