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
#include <kel/power.h>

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

/** An STM32 part that the boot loader names by its id. */
typedef struct Stm32Device {
    uint16_t id;
    const char *name;
    uint32_t ramStart, ramEnd;
    uint32_t flashStart, flashEnd;
    uint16_t pagesPerSector;
    uint16_t pageSize;
    uint32_t optionStart, optionEnd;
    uint32_t systemStart, systemEnd;
} Stm32Device;

/** Indexes of Stm32BootState::commands. */
enum {
    STM32_CMD_GET,
    STM32_CMD_GET_VERSION,
    STM32_CMD_GET_ID,
    STM32_CMD_READ_MEMORY,
    STM32_CMD_GO,
    STM32_CMD_WRITE_MEMORY,
    STM32_CMD_ERASE,
    STM32_CMD_WRITE_PROTECT,
    STM32_CMD_WRITE_UNPROTECT,
    STM32_CMD_READOUT_PROTECT,
    STM32_CMD_READOUT_UNPROTECT,
    STM32_CMD_CRC,
    STM32_CMD_COUNT
};

/** Values of Stm32BootState::state. */
enum { STM32_STATE_PREPARED = 1, STM32_STATE_RUNNING = 2 };

/** What the STM32 upgrade knows of the boot loader and the part. */
typedef struct Stm32BootState {
    uint16_t pid;
    uint16_t portFlags; /**< 15 during an upgrade. */
    uint8_t blVersion;
    uint8_t version;
    uint8_t option1, option2;
    uint8_t commands[STM32_CMD_COUNT]; /**< The boot loader's command codes; 0xFF: not offered. */
    const Stm32Device *device;
    CommPort *port;
    uint32_t state; /**< STM32_STATE_ bits. */
} Stm32BootState;

/** The process's one STM32 upgrade. Not thread-safe. */
KEL_API extern Stm32BootState mcuObj;
/** The parts known, up to an entry of zeros. */
KEL_API extern const Stm32Device devices[];

/** Sends a boot-loader command and waits for its ACK. @return 0; -1 for a NACK, another byte or none. */
KEL_API int MCU_sendCmd(uint8_t code);
/** Sends a command whose reply is a count N and N + 1 bytes, and stores them from @p buffer[0] on (room for 257).
 *  @p expected is not read. @return 0 or -1. */
KEL_API int MCU_guessLenCmd(uint8_t code, uint8_t *buffer, uint32_t expected);
/** Syncs with the boot loader and learns its commands and the part. @return 0 or -1. */
KEL_API int MCU_initBootloader(void);
/** Erases the flash from @p startPage; waits up to 35 s. @return 0 or -1. */
KEL_API int MCU_eraseMem(Stm32BootState *state, uint32_t startPage);
/** Stores the block size, 256. @return 0; -1 for a null pointer. */
KEL_API int MCU_ugGetCaps(uint32_t *size);
/** Reads up to 256 bytes of flash, at @p address from its start. @return @p length; -1 on any failure, a short read
 *  included, or before MCU_ugBegin(). */
KEL_API int MCU_ugRead(uint32_t address, void *buffer, uint32_t length);
/** Writes up to 256 bytes, a multiple of 4 at a multiple of 4 from the flash start. Waits up to 1 s.
 *  @return @p length; -1 on any failure or before MCU_ugBegin(). */
KEL_API int MCU_ugWrite(uint32_t address, const void *data, uint32_t length);
/** Puts the controller into its boot loader through the power control, learns the part and erases its flash; the port
 *  is open at 38400 8E1. @return 0; -1 while an upgrade runs or on a failure, which leaves the boot loader running. */
KEL_API int MCU_ugBegin(PowerOnHandle powerOn, CommPort *port, uint32_t portNumber);
/** Restarts the controller into its firmware and forgets the upgrade. @return 0. */
KEL_API int MCU_ugEnd(PowerOnHandle powerOn, uint32_t portNumber);
/** Frees the controller's serial line from the camera modules of a speed dome, which share it, when the main
 *  application runs. Call it before opening the port. Blocks up to 10 s for each module.
 *  @return 0, also when done already; -1 when the process list cannot be had or a module keeps the line. */
KEL_API int MCU_ugPrepare(void);
/** Runs a command line through /bin/sh and waits for it. @return Its wait status; -1 for a null line or a failure. */
KEL_API int KEL_sysCallVfork(const char *command);
/** @return 1: this processor is little-endian. */
KEL_API int ARM_le(void);
/** @return @p value with its bytes reversed, on a little-endian processor. */
KEL_API uint32_t ARM_getLittleEndU32(uint32_t value);

KEL_END_DECLS

#endif
