/** @file
 *  The board's micro-controller as a device object: LCD text, the time, power switches, RFID commands, events, power
 *  state, version and reset. On a speed dome the same factory makes the object of an RFID reader on a USB serial
 *  adapter, which only sends and receives.
 *
 *  The objects add no lock; commands go to the driver as they come, from any thread. */
#ifndef KEL_MCU_DEVICE_H
#define KEL_MCU_DEVICE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Values of McuSendData::type. */
enum {
    MCU_DEVICE_SEND_LCD = 0,   /**< Up to 1024 bytes of text. */
    MCU_DEVICE_SEND_TIME = 1,  /**< A time record of up to 28 bytes. */
    MCU_DEVICE_SEND_ACK = 2,   /**< The adapter's acknowledgement. */
    MCU_DEVICE_SEND_POWER = 3, /**< A word and the byte after it. */
    MCU_DEVICE_SEND_RFID = 7
};

/** What send takes. */
typedef struct McuSendData {
    uint32_t type;
    void *data;
    uint32_t length;
    uint32_t extra;
} McuSendData;

/** Values of McuRecvData::type. */
enum {
    MCU_DEVICE_RECV_POWER_STATE = 0, /**< data is a McuPowerState. */
    MCU_DEVICE_RECV_SPI = 1,
    MCU_DEVICE_RECV_RFID = 2,
    MCU_DEVICE_RECV_RADAR = 5 /**< data is a McuUpgradeData; radarRecv only. */
};

/** What recvData and radarRecv take. */
typedef struct McuRecvData {
    uint32_t type;
    void *data;
    uint32_t length; /**< In: the room, or the bytes wanted. Out: the count, or 1 for done. */
} McuRecvData;

/** The power state of one switch. */
typedef struct McuPowerState {
    uint32_t selector; /**< In: which switch. */
    uint32_t values[3];
    uint8_t flag;
    uint8_t reserved[3];
} McuPowerState;

/** The sizes of getCaps' record, recv's event, and of the smallest buffer of getVersion, whose byte at
 *  MCU_VERSION_SELECTOR chooses the micro-controller to ask. */
enum { MCU_DEVICE_CAPS_SIZE = 128, MCU_DEVICE_EVENT_SIZE = 128, MCU_VERSION_SELECTOR = 32 };

typedef struct MCU_Device MCU_Device;

/** The object. The RFID reader's object has no radarRecv, and its other operations but send and recvData give 0. */
struct MCU_Device {
    void *priv;
    /** Counts one more holder. */
    int (*addRef)(MCU_Device *thiz);
    /** The last release closes what the object holds and frees it. */
    int (*release)(MCU_Device *thiz);
    /** Fills MCU_DEVICE_CAPS_SIZE bytes: 6 in the first word, and the board's byte at byte 4 where it has one. */
    int (*getCaps)(MCU_Device *thiz, void *caps);
    /** Sends one command of a MCU_DEVICE_SEND_ type to the driver, and blocks on it. -1 for another type, or text or
     *  a time that is too long. The RFID reader writes @p data to its tty instead. */
    int (*send)(MCU_Device *thiz, const McuSendData *data);
    /** Waits without limit for an event of MCU_DEVICE_EVENT_SIZE bytes. */
    int (*recv)(MCU_Device *thiz, void *event);
    /** Stores 1. */
    int (*getState)(MCU_Device *thiz, uint8_t *state);
    /** Asks the driver for what a MCU_DEVICE_RECV_ type names, and blocks on it; -1 for another type. The RFID reader
     *  makes one read of its tty, up to @p data->length bytes, and -1 when it reads nothing. */
    int (*recvData)(MCU_Device *thiz, McuRecvData *data);
    /** Has the driver reset the micro-controller. Blocks on the driver. */
    int (*reset)(MCU_Device *thiz);
    /** Asks the driver for the version text, and blocks on it; copies it, terminated, into @p version:
     *  MCU_VERSION_SELECTOR + 1 bytes at least. */
    int (*getVersion)(MCU_Device *thiz, char *version);
    /** Reads what the McuUpgradeData of a MCU_DEVICE_RECV_RADAR record names, and sets @p data->length to 1. Blocks on
     *  the driver. */
    int (*radarRecv)(MCU_Device *thiz, McuRecvData *data);
};

/** Makes the object. @p desc must not be null, and is not read. The RFID reader's factory sleeps 1 s while it sets the
 *  reader up. @return 0, or -1 with @p device set to null. */
KEL_API int createMcuDevice(const void *desc, MCU_Device **device);

KEL_END_DECLS

#endif
