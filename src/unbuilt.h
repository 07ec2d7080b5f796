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

/// The reserved-memory back-ends of the chip families still to come: sizes of 0, and no mapping.
uint32_t System_getHi3559AV100FreeMMZ();
uint32_t System_getMaxExtMemHi3519AV100();
uint32_t System_getMaxExtMemHi3519V101();
uint32_t System_getMaxBufMemHi3559AV100();
uint32_t System_getMaxBufMemHi3519V101();
uint32_t System_getMaxBufMemHi3516DV300();
uint32_t System_getMaxExtMemHi351xV2();
uint32_t System_getMaxExtMemQX7200();
void* System_exMallocHi351xMMZ();
void* System_exMallocHi351xV2();
void* System_exMallocQX7200();
void* System_exMallocDM814xIPC();
void* System_exMallocDM814xSD();
void* System_exMallocCorvx();
void* System_exMallocApq8053();

} // namespace kel::unbuilt
