// What the kernel says about disks and cards under /sys.
#pragma once

#include "base/log.h"

namespace kel::sysfs {

/// Reads and logs the "type" file of an MMC device: "SD", "MMC" or "SDIO". True when it holds that word.
bool cardTypeIs(const char* path, const char* type, Caller caller = {});

} // namespace kel::sysfs
