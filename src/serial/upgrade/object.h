// The parts of an upgrade object, one for each chip, for a caller that replaces their slots.
#pragma once

#include <kel/peripheral_upgrade.h>

#include <span>

namespace kel::upgrade {

/// Empty for a null object or one that createPeripheralUpgrade() did not make. An entry may be null.
std::span<PeripheralUpgrade*> partsOf(PeripheralUpgrade* object);

} // namespace kel::upgrade
