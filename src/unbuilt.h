// Calls into modules that the library does not have yet. Each logs its name and fails.
#pragma once

#include <cstdint>

namespace kel::unbuilt {

/// The three light values that the smart-IR service stores, in its order.
int KEL_smartIrGetLightValue(uint16_t values[3]);

int KEL_ledSet(const void* record);
int KEL_ledResetEx();
int KEL_lcdPowerDown();

int IBEACON_isIbeaconExist();

/// What a module upgrade keeps in the USB Wi-Fi collector's pipe record. The collector's receive thread sets the status
/// from the module's answers.
struct WifiUpgradeFields {
    uint32_t status;    ///< 0 no answer, 1 start taken, 3 upgrade done, 4 upgrade failed.
    uint32_t sequence;  ///< Of the next data message.
    uint32_t remaining; ///< Image bytes still to send.
};
/// Whether the collector runs.
bool wifiCollectorRunning();
/// The collector's mutex.
void wifiCollectorLock();
void wifiCollectorUnlock();
WifiUpgradeFields* wifiCollectorUpgradeFields();
/// Sends one record over the collector's USB mass-transfer pipe; a time-out of -1 waits for as long as it takes.
int KEL_WifiUsbMassSend(const void* buffer, uint32_t length, int timeout);

/// Starts the USB Wi-Fi collector's link for its upgrade.
int KEL_WifiCollectInit();

/// The main chip's temperature sensor: a handle on /dev/kemTemp, its table of 184-byte configuration entries, and a
/// 16-byte sample record whose word 2 selects the sensor and whose word 0 comes back in whole degrees.
int KEL_tempCreate(const void* cfg, void** handle);
int KEL_tempGetCfgNum(void* handle, uint16_t* count);
int KEL_tempGetCfg(void* handle, void* entries);
int KEL_tempSample(void* handle, void* sample);
int KEL_tempDelete(void* handle);

} // namespace kel::unbuilt
