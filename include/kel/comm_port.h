/** @file
 *  The serial-port object: one object per port of the serial-port map, with the same operations whatever carries the
 *  port (an on-chip tty, a USB adapter, the SCM channel, a UART of the driver, a channel of the micro-controller, the
 *  PTZ board, or a line of a speed dome tunnelled through the PTZ command channel).
 *
 *  The objects add no lock of their own: one object may be used by several threads as far as the layer behind the port
 *  allows (see serial_port.h, uart.h and mcu.h). */
#ifndef KEL_COMM_PORT_H
#define KEL_COMM_PORT_H

#include <kel/api.h>
#include <kel/serial_port.h>

KEL_BEGIN_DECLS

/** The port number of a port whose operations do nothing and give 0. */
enum { COMM_PORT_DUMMY = 255 };

/** What createCommPort() makes. */
typedef struct CommPortDesc {
    uint32_t port; /**< A port number of the map, or COMM_PORT_DUMMY. */
} CommPortDesc;

/** Values of CommCaps::type. */
enum { COMM_CAPS_NONE = 0, COMM_CAPS_RS485 = 1, COMM_CAPS_RS485_STATUS_LINE = 4 };

/** What a port can be. */
typedef struct CommCaps {
    uint32_t is485; /**< 1: the port works as RS-485. */
    uint32_t is232; /**< 1: the port works as RS-232. */
    uint8_t type;   /**< A COMM_CAPS_ value. */
    uint8_t reserved[3];
} CommCaps;

typedef struct CommPort CommPort;

/** A serial port. An operation that the port's kind lacks is null. */
struct CommPort {
    void *priv;
    /** Gives 0; no count is kept. */
    int (*addRef)(CommPort *thiz);
    /** Drops the port's hold on what carries it. The object stays allocated; what needed that hold then fails. */
    int (*release)(CommPort *thiz);
    /** Opens what carries the port: its tty, UART or SCM node, or its channel of the micro-controller. Blocks on the
     *  driver. */
    int (*open)(CommPort *thiz);
    /** Closes what open() opened; the object stays usable for another open(). */
    int (*close)(CommPort *thiz);
    /** Fills @p caps from the port's entry of the map on a tty or UART; on the other kinds leaves them and gives 0. */
    int (*getCaps)(CommPort *thiz, CommCaps *caps);
    /** Sets speed, size, parity and stop bits. Blocks on the driver. A line of the PTZ board or of a dome keeps its
     *  settings and gives 0. */
    int (*setAttribute)(CommPort *thiz, const ComAttribute *attribute);
    /** Waits up to 500 ms on a tty or UART. @return The count read, or -1. */
    int (*read)(CommPort *thiz, void *buffer, int length);
    /** Waits up to 2 s for a tty, and without limit for a UART. @return The count written, or -1. */
    int (*write)(CommPort *thiz, const void *buffer, int length);
    /** A COM_PURGE_ flag. */
    int (*purge)(CommPort *thiz, uint32_t flag);
    /** @p unused is not read. @return The count read, or -1; 0 on a channel of the micro-controller. */
    int (*readWithTimeOut)(CommPort *thiz, void *buffer, int length, uint32_t unused, int timeoutMs);
    /** A non-zero @p rs485 switches the port to RS-485, 0 to RS-232. */
    int (*setComType)(CommPort *thiz, uint32_t rs485);
    void *reserved[4]; /**< Room for later operations; null. */
};

/** Makes the object of a port of the map, choosing its kind by the port's bus and function. Blocks on the driver.
 *  @return 0; -1 for a null argument, a port that is not usable, or short memory, with @p commPort set to null. */
KEL_API int createCommPort(const CommPortDesc *desc, CommPort **commPort);

KEL_END_DECLS

#endif
