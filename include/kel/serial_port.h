/** @file
 *  The board's serial ports on their tty nodes: line settings, reads and writes with time-outs, the direction line of
 *  RS-485 transceivers, the console port that the system shell shares, and USB serial adapters that drop off the bus.
 *
 *  A port is created, opened, set up, used, closed and deleted. Every creator of a port number gets the same handle;
 *  creates and deletes are counted, opens and closes are not. Any thread may call these functions. A port's open,
 *  close, and its reads and whole writes in half duplex, hold the port's lock, so two writers never drive an RS-485
 *  line at once. Creates and deletes of the same port are for the callers to keep apart. Unless a function says
 *  otherwise it gives 0, or -1 for a bad argument or a refused request, and logs its failures. */
#ifndef KEL_SERIAL_PORT_H
#define KEL_SERIAL_PORT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** A created port. */
typedef struct ComObj ComObj;

/** What KEL_comCreate() makes. */
typedef struct ComCreateDesc {
    uint32_t id;         /**< The port number, below MAX_COMM_NUM. */
    uint32_t halfDuplex; /**< 1: an RS-485 half-duplex port. */
    uint8_t rs485Ctl;    /**< 1: switch the transceiver's direction around each write. */
    uint8_t reserved[3];
} ComCreateDesc;

/** Values of ComAttribute::parity. */
enum { COM_PARITY_NONE = 0, COM_PARITY_ODD = 1, COM_PARITY_EVEN = 2 };
/** Values of ComAttribute::stopBits. */
enum { COM_STOP_BITS_1 = 0, COM_STOP_BITS_2 = 2 };

/** A line's settings. */
typedef struct ComAttribute {
    uint32_t baudRate; /**< 1200 to 230400. */
    uint8_t dataBits;  /**< 5 to 8. */
    uint8_t parity;    /**< COM_PARITY_NONE, _ODD or _EVEN. */
    uint8_t stopBits;  /**< COM_STOP_BITS_1 or _2. */
    uint8_t reserved;
} ComAttribute;

/** Time-outs of ComIoParam, besides a number of milliseconds. */
enum { COM_WAIT_FOREVER = -1, COM_NO_WAIT = 0 };

/** One read or write. */
typedef struct ComIoParam {
    void *buffer;
    int32_t length;    /**< In: the bytes wanted or offered. Out: those read or written. */
    int32_t timeoutMs; /**< COM_WAIT_FOREVER, COM_NO_WAIT, or milliseconds. */
} ComIoParam;

/** What KEL_comGetPriv() gives. */
typedef struct ComPrivInfo {
    uint32_t id;
    int32_t fd; /**< -1 while the port is closed. */
} ComPrivInfo;

/** Results of KEL_comRead() and KEL_comWrite() besides 0 and -1. */
enum { COM_TIMED_OUT = -2 };

/** Flags of KEL_comPurge(). */
enum { COM_PURGE_STOP_OUTPUT = 1, COM_PURGE_STOP_INPUT = 2, COM_PURGE_OUTPUT = 4, COM_PURGE_INPUT = 8 };

/** Modes of KEL_setComType(). */
enum { COM_MODE_RS485 = 0, COM_MODE_RS232 = 1 };

/** Levels of COM_set485Ctl(). */
enum { COM_DIRECTION_RECEIVE = 0, COM_DIRECTION_TRANSMIT = 1 };

/** Creates a port, or shares one that exists. A port that was created but not opened takes the new description's
 *  halfDuplex and rs485Ctl.
 *  @return 0; -1 on a bad argument, and also when the port is open already: @p phCom then holds the shared handle, and
 *  the port has one more holder. */
KEL_API int KEL_comCreate(ComObj **phCom, const ComCreateDesc *pDesc);
/** Drops one holder. The last one frees the port. @return 0; -1 when the last holder leaves the port open. */
KEL_API int KEL_comDelete(ComObj *hCom);
/** Opens the port's tty in raw mode. On the console port the shell gives the line up. Blocks for the lock. */
KEL_API int KEL_comOpen(ComObj *hCom);
/** Opens the port's USB serial node at 115200 baud, 8 data bits, no parity. Blocks for the lock. */
KEL_API int KEL_comOpen_usb(ComObj *hCom);
/** Restores the line's settings and closes it; the console port goes back to the shell. @return 0. */
KEL_API int KEL_comClose(ComObj *hCom);
/** Applies a line's settings. Values that the line does not have are logged and leave that setting alone; too many
 *  data bits leave 5. @p reserved is not read. Sleeps 30 ms first. @return 0, or -1 when closed or refused. */
KEL_API int KEL_comSetAttribute(ComObj *hCom, const ComAttribute *pComAttrbute, uint32_t reserved);
/** Reads a line's settings. A speed or parity that has no value here leaves the field as it was. */
KEL_API int KEL_comGetAttribute(ComObj *hCom, ComAttribute *pComAttrbute);
/** Reads what has come, waiting as the time-out says.
 *  @return 0 with at least one byte, -1 on an error or when nothing was read, COM_TIMED_OUT when the wait ran out. */
KEL_API int KEL_comRead(ComObj *hCom, ComIoParam *pParam);
/** Writes. In half duplex the direction line is held on transmit until the last byte has left the line. A USB adapter
 *  whose node has vanished is reset where the board can do that.
 *  @return 0, -1 on an error, COM_TIMED_OUT when the wait for the line ran out. With a time-out in full duplex, 0 with
 *  the bytes that were written in time. */
KEL_API int KEL_comWrite(ComObj *hCom, ComIoParam *pParam);
/** Stops output or input, or discards what waits: a COM_PURGE_ flag. */
KEL_API int KEL_comPurge(ComObj *hCom, uint32_t flag);
/** Switches a port's transceiver between RS-485 and RS-232, and the port's duplex with it. */
KEL_API int KEL_setComType(ComObj *hCom, uint32_t port, uint32_t mode);
/** Gives the port's number and descriptor. */
KEL_API int KEL_comGetPriv(ComObj *hCom, ComPrivInfo *info);

/** Saves a port's terminal settings and puts the line into raw mode. */
KEL_API int KEL_TtyRaw(uint32_t id, int fd);
/** Restores the settings that KEL_TtyRaw() saved. @return 0, or -1 for a port number out of range. */
KEL_API int KEL_TtyExit(uint32_t id);
/** Hands the console line to the library (status 0, with its descriptor) or back to the shell (status 1).
 *  @return The count written to the boot-info node, or -1. */
KEL_API int KEL_shellTty(uint32_t id, uint32_t status, int fd);
/** Sets the direction of a port's RS-485 transceiver: a COM_DIRECTION_ level. @return 0, or the driver's result. */
KEL_API int COM_set485Ctl(uint32_t id, uint32_t level);

/** Sets a USB serial line's speed, when it is one of those such adapters take. @return 0, or -1 when refused. */
KEL_API int KEL_setTtyUsbSpeed(int fd, uint32_t baudRate);
/** Sets a USB serial line's character: 7 or 8 data bits, 1 or 2 stop bits, parity 'n', 'o', 'e' or 's' (space) in
 *  either case. It also makes reads wait up to 15 s for the first byte. @return 0, or -1 for a value it has not. */
KEL_API int KEL_setTtyUsbParity(int fd, int dataBits, int stopBits, int parity);

KEL_END_DECLS

#endif
