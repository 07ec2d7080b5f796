#pragma once

#include "base/descriptor.h"

namespace kel {

/// The misc node, on which many modules have a request or two. Open from start-up to shut-down.
FileRef miscNode();

} // namespace kel
