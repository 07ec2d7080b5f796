// What the system object's modules share.
#pragma once

#include <kel/mcu.h>
#include <kel/system.h>

#include <cstdio>
#include <span>
#include <string_view>

namespace kel::system {

/// False when sysBackupCtrl() has kept the watchdog from clearing the boot-failure count.
bool backupControlAllowsClear();

/// What the object holds for the information slots; each is empty for a null object or one without its part.
McuObj* mcuOf(SystemWrapper* thiz);
std::span<const char* const> channelsOf(SystemWrapper* thiz);
/// The boot parameter "slave" of a traffic camera, and its slave processor's status file, opened on demand.
std::string_view slaveParamOf(SystemWrapper* thiz);
FILE** slaveStatusOf(SystemWrapper* thiz);

} // namespace kel::system
