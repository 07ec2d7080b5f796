/** @file
 *  The record that describes one upgrade of a peripheral's firmware, as its back-ends take it. */
#ifndef KEL_PERIPHERAL_UPGRADE_H
#define KEL_PERIPHERAL_UPGRADE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** One upgrade: 256 bytes. What words 1 to 4 mean depends on the device type. */
typedef struct PeripheralUpgradeInfo {
    uint32_t deviceType; /**< Only the low byte counts. */
    uint32_t target;     /**< The serial port number, for the devices on a serial port. */
    uint32_t location;   /**< The image size that the XMODEM-1K module expects. */
    uint32_t mode;       /**< The STM8's start mode: 0, 1 or 2. */
    uint32_t parameter;
    uint32_t chipMask; /**< 0: every chip; otherwise bit n selects chip n. */
    uint32_t reserved[58];
} PeripheralUpgradeInfo;

KEL_END_DECLS

#endif
