#pragma once

#include "base/log.h"

namespace kel {

/// False, and logged, when a settings file does not match its "crcSum" line. A file that is absent passes.
bool checksumHolds(const char* path, Caller caller = {});

} // namespace kel
