/** @file
 *  The serial channels that the driver serves through nodes of its own: the UARTs behind /dev/kemUart0 to 9, set up
 *  and driven by driver requests, the SCM byte channel behind /dev/kemScm, and the SPI-attached RS-485 port.
 *
 *  UART ports follow the rules of the tty ports in serial_port.h: one handle per port number, counted creates and
 *  deletes, and a lock that serialises a port's open, close and half-duplex transfers. Any thread may call these.
 *  Unless a function says otherwise it gives 0, or -1 for a bad argument, a closed node or a refused request, and logs
 *  its failures. A UART read or write waits up to its time-out; an SCM read or write waits as the node's read() or
 *  write() does. */
#ifndef KEL_UART_H
#define KEL_UART_H

#include <kel/api.h>
#include <kel/serial_port.h>

KEL_BEGIN_DECLS

/** A created UART port. */
typedef struct UartObj UartObj;

/** What KEL_uartCreate() makes: the same record as for a tty port. */
typedef ComCreateDesc UartCreateDesc;

/** Creates a UART port, or shares one that exists. A port that was created but not opened takes the new description's
 *  halfDuplex and rs485Ctl.
 *  @return 0; -1 on a bad argument, and also when the port is open already, with @p phUart holding the shared handle
 *  and the port one holder more. */
KEL_API int KEL_uartCreate(UartObj **phUart, const UartCreateDesc *pDesc);
/** Drops one holder. The last one frees the port. @return 0; -1 when the last holder leaves the port open. */
KEL_API int KEL_uartDelete(UartObj *hUart);
/** Opens the UART's node, saves its settings and discards what waits in both directions. */
KEL_API int KEL_uartOpen(UartObj *hUart);
/** Restores the saved settings and closes the node. */
KEL_API int KEL_uartClose(UartObj *hUart);
/** @{ */
/** Sets or reads the UART's settings. @return 0, or -1 when closed or refused. */
KEL_API int KEL_uartSetAttribute(UartObj *hUart, ComAttribute *pComAttrbute);
KEL_API int KEL_uartGetAttribute(UartObj *hUart, ComAttribute *pComAttrbute);
/** @} */
/** Reads what comes within the time-out; COM_WAIT_FOREVER waits 50 ms, and is changed to 50 in @p pParam.
 *  @return 0 with at least one byte, else -1. */
KEL_API int KEL_uartRead(UartObj *hUart, ComIoParam *pParam);
/** Writes; in half duplex with the direction line on transmit until the UART has drained. COM_WAIT_FOREVER is changed
 *  to 50 ms in @p pParam. */
KEL_API int KEL_uartWrite(UartObj *hUart, ComIoParam *pParam);
/** Stops output or input, or discards what waits: a COM_PURGE_ flag. */
KEL_API int KEL_uartPurge(UartObj *hUart, uint32_t flag);
/** Restores the settings that the open saved. @return 0, or -1 for a port number out of range or a refusal. */
KEL_API int KEL_UartExit(uint32_t id);
/** Sets the direction of a UART's RS-485 transceiver: a COM_DIRECTION_ level. @return The driver's result. */
KEL_API int UART_set485Ctl(uint32_t id, uint32_t level);

/** The SCM channel. */
typedef struct ScmObj ScmObj;

/** Opens the SCM channel. @p pParam is not read. */
KEL_API int KEL_scmCreate(void *pParam, ScmObj **phScm);
/** Closes it. */
KEL_API int KEL_scmDelete(ScmObj *hScm);
/** @{ */
/** One read, or one write, of up to @p len bytes. @return The count, or -1; a write that moves nothing gives -1. */
KEL_API int KEL_scmRead(ScmObj *hScm, void *pBuf, int len);
KEL_API int KEL_scmWrite(ScmObj *hScm, const void *pBuf, int len);
/** @} */

/** @{ */
/** The SPI-attached RS-485 port. It has no node on the boards that the library knows, so writes and settings fail;
 *  the other calls do nothing and give 0. */
KEL_API int rs485_open(void);
KEL_API int rs485_read(void);
KEL_API int rs485_destroy(void);
KEL_API int rs485_close(void);
/** @} */
/** @return 0 when every byte was written, else -1. */
KEL_API int rs485_write(const void *buf, int len);
/** Sets speed, 7 or 8 data bits, stop bits and parity. */
KEL_API int rs485_setattribute(const ComAttribute *attribute);

KEL_END_DECLS

#endif
