// What the reboot, the power-off and the resets share.
#pragma once

#include <cstdint>

namespace kel {

/// Sends a SYSTEM command without payload or reply to every slave chip, when this chip is the master. A slave that
/// cannot be reached is logged, and the others are still reached.
void toSlaveChips(uint32_t command);

/// Stores the traffic camera's device parameter: 1 when the boot parameter "djflag" holds a '1'.
void storeDeviceParameter();

/// Hardware-id item 19 of this chip: one of the ProductCategory codes.
int productCategory();

} // namespace kel
