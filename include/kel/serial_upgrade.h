/** @file
 *  Upgrades of controllers on a serial port: an STM8, a power module, a module with an XMODEM-1K receiver and an STM32
 *  through its boot loader. The caller opens the port and sets its line; the functions write to the device and wait
 *  for its answers, so each blocks for the time it names. Each kind keeps one upgrade of the process at a time and is
 *  not thread-safe. */
#ifndef KEL_SERIAL_UPGRADE_H
#define KEL_SERIAL_UPGRADE_H

#include <kel/api.h>
#include <kel/comm_port.h>
#include <kel/peripheral_upgrade.h>

KEL_BEGIN_DECLS

/** Starts an STM8 upgrade on an open port at 9600 8N1: sends the start frame with the record's start mode (0, 1 or 2;
 *  another keeps the last mode set) and waits 1 s. @return 0; -1 for a null port. */
KEL_API int KEL_stm8UpgradeStart(CommPort *port, PeripheralUpgradeInfo *info);
/** Sends one block of up to 128 bytes and waits for the controller's acknowledgement, for at most 51 bytes.
 *  @return The packet size, 132; -1 for null data, a bad length, no upgrade started, a failed write or no
 *  acknowledgement, which keeps the block number for a retry. */
KEL_API int KEL_stm8UpgradeWrite(PeripheralUpgradeInfo *info, const void *data, int length);
/** Ends the transfer, at most three tries. @return 0 acknowledged; -1 otherwise or with no upgrade started. */
KEL_API int KEL_stm8UpgradeEnd(void);
/** The STM8 is not read back. @return 0. */
KEL_API int KEL_stm8UpgradeRead(PeripheralUpgradeInfo *info, void *buffer, int length);
/** Stores the block size, 128. @return 0; -1 for a null pointer. */
KEL_API int KEL_stm8UpgradeGaps(uint32_t *size);
/** Asks the STM8 for its version: two characters and a terminating zero into @p version (room for 3), 2 into
 *  @p length. Waits up to about 1.2 s. @return 0; -1 for a null argument, a failed write or a short reply. */
KEL_API int KEL_stm8UpgradeGetVer(CommPort *port, char *version, uint32_t *length);

/** Starts a power-module upgrade: sends its start frame and waits 1 s; the image then goes to the port as it is.
 *  @return 0; -1 for a null port. */
KEL_API int KEL_powerModuleUpgradeStart(CommPort *port);

/** Starts an XMODEM-1K upgrade on a port open at 115200 8N1: sends the start frame, sets the port to 9600 8N1 and
 *  waits up to 6 s for the module's NAK, going on without it. @return 0; -1 for a null argument or a failed write or
 *  setting. */
KEL_API int KEL_Xmoderm1KUpgradeStart(PeripheralUpgradeInfo *info, CommPort *port);
/** Sends one block of up to 1024 bytes and waits up to 6 s for the acknowledgement; block 0 is sent a second time.
 *  @return The packet size, 1029; -1 for null data, a bad length, no upgrade started or no acknowledgement. */
KEL_API int KEL_Xmoderm1KUpgradeWrite(PeripheralUpgradeInfo *info, const void *data, int length);
/** Checks that the bytes sent make the record's image size, ends the transfer (at most six tries, 1 s each) and closes
 *  the port. @return 0; -1 for a wrong size, no upgrade started, or no acknowledgement. */
KEL_API int KEL_Xmoderm1KUpgradeEnd(PeripheralUpgradeInfo *info);
/** The module is not read back. @return 0. */
KEL_API int KEL_Xmoderm1KUpgradeRead(PeripheralUpgradeInfo *info, void *buffer, int length);
/** Stores the block size, 1024. @return 0; -1 for a null pointer. */
KEL_API int KEL_Xmoderm1KUpgradeGaps(uint32_t *size);

KEL_END_DECLS

#endif
