// The wait of a reboot or a reset for an upgrade that is still writing the flash.
#pragma once

namespace kel::system {

/// Waits while the flash reports an upgrade in progress, or cannot tell, 10 s at a time and at most 600 s, printing
/// the seconds left on the console. `eachWait` runs before each sleep, such as a feed of the watchdog.
void waitWhileUpgrading(void (*eachWait)() = nullptr);

} // namespace kel::system
