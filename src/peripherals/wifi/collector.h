// What the module upgrade uses of the Wi-Fi collector: it sends on the collector's pipe, under its mutex, and reads the
// module's answers that the receive thread leaves in the shared block.
#pragma once

#include "base/sync.h"
#include "peripherals/wifi/shared_block.h"

namespace kel::wifi {

/// Whether this process's collector runs.
bool running();
/// Guards the rings and the upgrade fields within the process.
Mutex& mutex();
/// Null while the collector does not run.
SharedBlock* block();

} // namespace kel::wifi
