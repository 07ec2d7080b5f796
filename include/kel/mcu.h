/** @file
 *  The link to the board's micro-controller through /dev/kemMcu: commands, events, its UART and CAN channels, and its
 *  firmware upgrade. The driver frames the bytes on the wire.
 *
 *  The node is opened by the first KEL_mcuCreate() of the process and closed by the last KEL_mcuDelete(); every creator
 *  gets the same handle. Every call is thread-safe: the driver takes requests from several threads at once. Each call
 *  gives -1 for a null handle. */
#ifndef KEL_MCU_H
#define KEL_MCU_H

#include <kel/api.h>
#include <kel/serial_port.h>

KEL_BEGIN_DECLS

/** The process's link to the micro-controller. */
typedef struct McuObj McuObj;

/** A transfer on one of the micro-controller's UART or CAN channels. */
typedef struct McuUartData {
    uint32_t reserved;
    uint32_t channel;
    uint32_t length; /**< In: the bytes offered or wanted. Out: those delivered. */
    void *data;
} McuUartData;

/** The settings of one of the micro-controller's UARTs: the data of MCU_SEND_UART_CFG. */
typedef struct McuUartConfig {
    uint8_t channel;
    uint8_t baudCode;     /**< 1200 3, 2400 4, 4800 5, 9600 6, 19200 8, 38400 9, 57600 10, 115200 11. */
    uint8_t dataBitsCode; /**< 5 to 8 data bits: 0 to 3. */
    uint8_t stopBits;     /**< COM_STOP_BITS_1 or _2. */
    uint8_t parity;       /**< A COM_PARITY_ value. */
    uint8_t reserved;
    uint8_t type; /**< Always 1. */
} McuUartConfig;

/** A block of an upgrade, or a raw transfer. */
typedef struct McuUpgradeData {
    uint32_t target;  /**< Which micro-controller. */
    uint32_t address; /**< Sent by the raw transfers only; the upgrade requests send 0. */
    uint32_t length;
    void *data;
    uint32_t extra;
} McuUpgradeData;

/** Commands of KEL_mcuSendInfo(), with the record that each takes. */
typedef enum McuSendCmd {
    MCU_SEND_WRITE_LCD = 0,     /**< McuUartData with up to 1024 bytes of text. */
    MCU_SEND_SET_TIME = 1,      /**< A 28-byte time record. */
    MCU_SEND_SHUTDOWN_HOST = 2, /**< Nothing: the driver gets no record. */
    MCU_SEND_UART_CFG = 3,      /**< McuUartData {channel, 7, McuUartConfig}. */
    MCU_SEND_UART_SEND = 4,     /**< McuUartData. */
    MCU_SEND_CAN_SEND = 5,      /**< McuUartData. */
    MCU_SEND_RESET_MCU = 6,     /**< One word, -1. */
    MCU_SEND_POWER_SWITCH = 7,  /**< A word and the byte after it, which goes to the driver as a second word. */
    MCU_SEND_ACK_ADAPTER = 8,
    MCU_SEND_HEATER_TEST = 11,
    MCU_SEND_RFID = 12, /**< 32 bytes: extra word, 0, length, data pointer, zeros. */
    MCU_SEND_RFID_2 = 13,
    MCU_SEND_PUT_CARD_NO = 14,
    MCU_SEND_READ_CARD_NO = 15,
    MCU_SEND_SET_CARD_STATUS = 16,
    MCU_SEND_17 = 17
} McuSendCmd;

/** Commands of KEL_McuGetInfo(). */
typedef enum McuGetCmd {
    MCU_GET_FACEBOARD_STATE = 0,
    MCU_GET_KEY_STATE = 1,
    MCU_GET_UART = 2, /**< McuUartData {channel, wanted, buffer}; length becomes the count delivered. */
    MCU_GET_CAN = 3,  /**< As MCU_GET_UART. */
    MCU_GET_RESET_IP = 4,
    MCU_GET_VERSION = 5, /**< 32 bytes: word 0 selects the MCU; the version text comes back in them. */
    MCU_GET_CRYPT = 6,
    MCU_GET_4TO20MA = 7,
    MCU_GET_POWER_STATE = 8, /**< 32 bytes: word 0 selects; words 1 to 4 come back. */
    MCU_GET_SPI = 9,         /**< 32 bytes: 3, 0, length, buffer pointer, zeros; length comes back. */
    MCU_GET_KEY_STATE_2 = 10,
    MCU_GET_MODULE_INFO = 11,
    MCU_GET_MODULE_READ = 12
} McuGetCmd;

/** The size of an event of KEL_McuGetEvent() and of the capabilities of KEL_McuGetGaps(). */
enum { MCU_EVENT_SIZE = 128, MCU_CAPS_SIZE = 64 };

/** Start-up step. @return 0. */
KEL_API int KEL_mcuInit(void);
/** Shut-down step. @return 0, or -1 while handles remain. */
KEL_API int KEL_mcuDeinit(void);
/** Hands out the link, opening the node for the first holder. @p unused is not read.
 *  @return 0, or -1 when the board has no micro-controller node. */
KEL_API int KEL_mcuCreate(uint32_t unused, McuObj **phMcu);
/** Drops one holder; the last closes the node. @return 0, or -1 when no holder is left. */
KEL_API int KEL_mcuDelete(McuObj *hMcu);

/** Sends a McuSendCmd with its record. Blocks on the driver. @return The driver's result, negative on failure. */
KEL_API int KEL_mcuSendInfo(McuObj *hMcu, uint32_t cmd, void *arg);
/** Asks with a McuGetCmd; the answer comes in the record. Blocks on the driver.
 *  @return The driver's result, or a negative value. */
KEL_API int KEL_McuGetInfo(McuObj *hMcu, uint32_t cmd, void *arg);

/** Waits without limit for an event, and reads up to MCU_EVENT_SIZE bytes of it. @return 0, or a negative value. */
KEL_API int KEL_McuGetEvent(McuObj *hMcu, void *event);
/** Waits up to 4 s for data and reads it raw; then sleeps 1 s. @return 0, also when nothing came; or a negative value.
 */
KEL_API int KEL_McuGetData(McuObj *hMcu, void *data);
/** Waits for data of one of the UART channels and reads it. A time-out of 0 waits 300 ms; -1 without limit.
 *  @return The driver's result; -1; or COM_TIMED_OUT with length 0. */
KEL_API int KEL_readMcuUartData(McuObj *hMcu, int timeoutMs, McuUartData *data);
/** Asks the driver to stop its reader. @return The driver's result. */
KEL_API int KEL_McuCloseThr(McuObj *hMcu);

/** @{ */
/** Begins, ends, or updates the radio MCU's firmware with, an upgrade. @return 0, or the driver's failing result. */
KEL_API int KEL_McuUpgradeStart(McuObj *hMcu, const McuUpgradeData *data);
KEL_API int KEL_McuUpgradeEnd(McuObj *hMcu, const McuUpgradeData *data);
KEL_API int KEL_upgradeWirelessMcu(McuObj *hMcu, const McuUpgradeData *data);
/** @} */
/** @{ */
/** Raw reads and writes at an address. @return The driver's result, or -1. */
KEL_API int KEL_McuRead(McuObj *hMcu, const McuUpgradeData *data);
KEL_API int KEL_McuWrite(McuObj *hMcu, const McuUpgradeData *data);
/** @} */

/** Copies MCU_CAPS_SIZE bytes of the micro-controller's capabilities. @return The driver's result, or -1. */
KEL_API int KEL_McuGetGaps(McuObj *hMcu, void *caps);
/** Copies the two words of the network links' state. @return The driver's result, or -1. */
KEL_API int KEL_mcuGetNetLinkState(McuObj *hMcu, uint32_t *state);
/** Discards what waits in an extension port's buffer. @return The driver's result, or -1. */
KEL_API int KEL_clearComExtFifo(McuObj *hMcu, uint32_t *port);
/** Sets up the tty of a port that the micro-controller shares with its upgrade, as KEL_comSetAttribute() would, but
 *  at 115200 baud at most. Sleeps 30 ms. @return 0, or -1 when the tty cannot be opened or refuses. */
KEL_API int KEL_mcuSetAttribute(McuObj *hMcu, uint32_t port, const ComAttribute *pComAttrbute);

/** The firmware-upgrade object. */
typedef struct PeripheralUpgrade PeripheralUpgrade;
/** Makes an upgrade object whose per-chip objects upgrade the MCU from an SD card. @return 0, or -1. */
KEL_API int KEL_mcuUpgradeSD(PeripheralUpgrade **object);

KEL_END_DECLS

#endif
