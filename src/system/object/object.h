// What the system object's modules share.
#pragma once

#include <kel/system.h>

namespace kel::system {

/// False when sysBackupCtrl() has kept the watchdog from clearing the boot-failure count.
bool backupControlAllowsClear();

} // namespace kel::system
