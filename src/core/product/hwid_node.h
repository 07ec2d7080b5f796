// The driver node that describes the board.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"

#include <kel/product.h>

namespace kel {

inline constexpr char kHwidNode[] = "/dev/kemHwid";

/// Reads this chip's identity from the open node. Gives the driver's result, and logs a failure.
int readHwidInfo(FileRef node, HwidInfo& info, Caller caller = {});
/// Reads the list of sensor drivers from the open node, as KEL_getSensorDrvInfo() does from a node of its own.
int readSensorDrivers(FileRef node, Caller caller = {});

} // namespace kel
