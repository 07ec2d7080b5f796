#pragma once

#include "base/log.h"

namespace kel {

/// False, and logged, when a settings file does not match its "crcSum" line. A file that is absent passes.
bool checksumHolds(const char* path, Caller caller = {});

/// Makes `target` a copy of `source` when `source` matches its "crcSum" line. False, and logged, otherwise.
bool restoreSettingsFile(const char* source, const char* target, Caller caller = {});

} // namespace kel
