// Calls into modules that the library does not have yet. Each logs its name and fails.
#pragma once

#include <cstdint>

namespace kel::unbuilt {

int IBEACON_isIbeaconExist();

/// The main chip's temperature sensor: a handle on /dev/kemTemp, its table of 184-byte configuration entries, and a
/// 16-byte sample record whose word 2 selects the sensor and whose word 0 comes back in whole degrees.
int KEL_tempCreate(const void* cfg, void** handle);
int KEL_tempGetCfgNum(void* handle, uint16_t* count);
int KEL_tempGetCfg(void* handle, void* entries);
int KEL_tempSample(void* handle, void* sample);
int KEL_tempDelete(void* handle);
/// The same 16-byte record: word 0 the whole part, word 1 the hundredths.
int KEL_humiditySample(void* handle, void* sample);

/// The battery on /dev/kemBattary: its 64-byte state record, its 32-byte sample parameters whose word 0 is the source
/// type, and the same state from the micro-controller's link.
int KEL_batteryCreate(const void* desc, void** handle);
int KEL_batteryDelete(void* handle);
int KEL_getBatteryState(void* handle, void* state);
int KEL_getKEMBatterySampleParams(void* handle, void* params);
int KEL_getBatteryStateByComm(void* state);

/// The voltage monitor on /dev/kemVol: its 160-byte configuration and the power state word.
int KEL_volCreate(const void* desc, void** handle);
int KEL_volDelete(void* handle);
int KEL_volGetCfg(void* handle, void* cfg);
int KEL_volGetPowerState(void* handle, uint32_t* state);

/// The heater on /dev/kemHeat: 0 while its node is open; a 32-byte manual record; the heating switch.
int KEL_HeatIsDevExist();
int KEL_HeatManuSet(const void* record);
int KEL_HeatSet(uint32_t mode);

} // namespace kel::unbuilt
