// What the camera-module upgrade run and its serial protocol share.
#pragma once

#include <kel/camera_module_upgrade.h>

#include <cstdint>

namespace kel::camera {

/// The process-wide values beside gCommUpMcu.
struct Settings {
    uint32_t changeBaud = 0;     ///< 1 lets AUF_changeBaudCmd() act.
    uint32_t jqWriteAddress = 0; ///< Where the next JQ frame goes in the module.
};
extern constinit Settings settings;

/// Sends frame `index` (from 0) of the image as a common frame and waits for the module to confirm it.
/// @return 0, or -1 (logged).
int sendCommonFrame(AUF_ugParam& image, uint32_t index);

} // namespace kel::camera
