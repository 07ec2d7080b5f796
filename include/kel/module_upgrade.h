/** @file
 *  Upgrades of modules that do not sit on an upgrade serial port: an iBeacon radio and an ultrasonic sensor behind
 *  their driver nodes, the USB Wi-Fi collector's module, and radar data that is only collected in memory for an
 *  application to read back. Each kind keeps one upgrade of the process at a time and is not thread-safe; the waits
 *  block the caller for the times they name. */
#ifndef KEL_MODULE_UPGRADE_H
#define KEL_MODULE_UPGRADE_H

#include <kel/api.h>
#include <kel/peripheral_upgrade.h>

KEL_BEGIN_DECLS

/** Opens the iBeacon node (closing one that the last upgrade left open) and starts the upgrade. The record's type
 *  must be 14. @return The driver's result: 0 or more when it took the start; -1 for a wrong type or no node. */
KEL_API int KEL_iBeaconUpgradeStart(PeripheralUpgradeInfo *info);
/** Writes one packet of up to 64 bytes to the node, then waits 30 ms. @p unused is not read.
 *  @return The bytes written, 71; -1 for null data, a bad length, no node open or a failed write. */
KEL_API int KEL_ibeaconUpgradeWrite(PeripheralUpgradeInfo *info, const void *data, uint32_t unused, int length);
/** Ends the upgrade with the sum of the data sent, or with 0 when the bytes sent differ from the record's image size
 *  (word 2). The node stays open. @return The driver's result; -1 for a wrong type or size, or a refused end. */
KEL_API int KEL_iBeaconUpgradeEnd(PeripheralUpgradeInfo *info);
/** The radio is not read back. @return 0. */
KEL_API int KEL_ibeaconUpgradeRead(PeripheralUpgradeInfo *info, void *buffer, int length);
/** Stores the block size, 64. @return 0; -1 for a null pointer. */
KEL_API int KEL_iBeaconUpgradeGaps(uint32_t *size);

/** Sends the start of a Wi-Fi module upgrade through the USB collector. @return 0, and nothing is sent, while the
 *  collector is not running; -1 when the send fails. */
KEL_API int KEL_sendWifiMacUpgradeStart(uint32_t imageSize);
/** Sends one block of 1 to 655340 bytes, after waiting up to 2 s for the module to take the start.
 *  @return 0 while the collector is not running or when sent; -1 for a bad length, a module that has not answered
 *  or has failed, or a failed send. */
KEL_API int KEL_sendWifiMacUpgradeData(const void *data, uint32_t length);
/** Waits up to 100 s for the module's verdict. @return 0 while the collector is not running, on success or when the
 *  module stays silent; -1 when it reports a failure. */
KEL_API int KEL_sendWifiMacUpgradeEnd(void);

/** Opens the ultrasonic node (closing one that a failed end left open), starts the upgrade and waits for the sensor's
 *  NAK, 1 s between reads, taking the seventh byte of another kind as leave to go on. The record's type must be 9.
 *  @return The last read's result: 1 when a byte came, 0 or -1 when none did; -1 for a wrong type or no node. */
KEL_API int KEL_ultraUpgradeStart(PeripheralUpgradeInfo *info);
/** Writes one 132-byte packet of up to 128 bytes and waits for the sensor's ACK, 20 ms after each byte.
 *  @return The bytes written, 132; -1 for null data, a bad length, no upgrade started, a failed write or no ACK,
 *  which keeps the block number for a retry. */
KEL_API int KEL_ultraUpgradeWrite(PeripheralUpgradeInfo *info, const void *data, int length);
/** Ends the transfer (at most three tries, 500 ms between reads), ends the upgrade and closes the node.
 *  @return 0; -1 when the sensor does not take the end or the driver refuses it. */
KEL_API int KEL_ultraUpgradeEnd(PeripheralUpgradeInfo *info);
/** The sensor is not read back. @return 0. */
KEL_API int KEL_ultraUpgradeRead(PeripheralUpgradeInfo *info, void *buffer, int length);
/** Stores the block size, 128. @return 0; -1 for a null pointer. */
KEL_API int KEL_ultraUpgradeGaps(uint32_t *size);

/** The radar data that the last upgrade collected. */
typedef struct RadarSdDataState {
    uint16_t ready;     /**< 1 once the upgrade has ended. */
    uint8_t firstBlock; /**< 1 until the block with the header has come. */
    int8_t headerCheck; /**< 0 once a header with the radar's mark has come, else -1. */
    uint8_t *data;      /**< The image without its 36-byte header. */
    uint32_t writePos;  /**< Bytes collected. */
    uint32_t readPos;   /**< Bytes read back. */
    uint32_t dataSize;  /**< The image size less the header. */
} RadarSdDataState;

/** What KEL_upgradeRadarSdDataGetCaps() tells. */
typedef struct RadarSdDataCaps {
    uint16_t ready;
    int16_t headerCheck;
    uint32_t dataSize;
} RadarSdDataCaps;

/** The process's radar data. */
KEL_API extern RadarSdDataState gRadarSDObj;

/** Makes room for an image of the record's size (word 1), replacing the last one. @return 0; -1 for a null record,
 *  a size below the 36-byte header or no memory. */
KEL_API int KEL_upgradeRadarSdDataBegin(PeripheralUpgradeInfo *info);
/** Collects one block; the first begins with the header, which is checked and not kept. @return 0; -1 for null data,
 *  no upgrade begun, a first block shorter than the header, or a block beyond the image size, which keeps nothing. */
KEL_API int KEL_upgradeRadarSdDataWrite(const void *data, uint32_t length);
/** Marks the data as ready to read. @return 0. */
KEL_API int KEL_upgradeRadarSdDataEnd(void);
/** Copies the next @p length bytes of the data. @return 0, also before the end, when nothing is copied; -1 for a null
 *  buffer, a negative length or a read beyond the data, which copies nothing. */
KEL_API int KEL_upgradeRadarSdDataGet(void *buffer, int length);
/** @return 0; -1 for a null pointer. */
KEL_API int KEL_upgradeRadarSdDataGetCaps(RadarSdDataCaps *caps);

KEL_END_DECLS

#endif
