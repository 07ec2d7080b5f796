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

} // namespace kel::unbuilt
