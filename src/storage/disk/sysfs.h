// What the kernel says about disks and cards under /sys.
#pragma once

#include "base/log.h"

#include <cstdint>

namespace kel::sysfs {

/// Reads and logs the "type" file of an MMC device: "SD", "MMC" or "SDIO". True when it holds that word.
bool cardTypeIs(const char* path, const char* type, Caller caller = {});

enum class Size { Missing, NoNumber, Read };
/// The sectors of 512 bytes in the "size" file of a block device; 0 unless the file held a count.
Size readSectors(const char* path, uint64_t& sectors);

} // namespace kel::sysfs
