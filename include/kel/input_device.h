/** @file
 *  The pointer of a local user interface: a USB mouse or a touch screen, read from the system's input devices, or on
 *  a few products the pointer that the micro-controller reports.
 *
 *  One thread polls a mouse object; getData waits at most 1 s for the first event and 1 s for each further one. */
#ifndef KEL_INPUT_DEVICE_H
#define KEL_INPUT_DEVICE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The size of a report of getData. */
enum { MOUSE_REPORT_SIZE = 128 };

/** What the factory is asked for. */
typedef struct MouseDeviceDesc {
    uint32_t device; /**< The input device N whose node "eventN" is read. */
} MouseDeviceDesc;

/** The private data of a mouse object. */
typedef struct MouseDesc {
    uint32_t device; /**< As the description gave it. */
    uint32_t reserved[31];
} MouseDesc;

/** The kinds of InputDeviceEntry::type. */
enum {
    INPUT_DEVICE_NONE = -1,
    INPUT_DEVICE_MOUSE = 0,
    INPUT_DEVICE_TOUCH = 1,    /**< Reports calibrated coordinates. */
    INPUT_DEVICE_TOUCH_RAW = 2 /**< The second kind of touch screen, which reports its raw coordinates. */
};

/** One open input device. */
typedef struct InputDeviceEntry {
    /** @{ */
    int32_t reserved; /**< -1. */
    uint32_t buttons; /**< The mouse buttons last reported. */
    int32_t fd;       /**< The event node, or -1. */
    int8_t type;      /**< An INPUT_DEVICE_ kind. */
    char name[15];    /**< The event node's name under /dev/input/, such as "event12"; empty when closed. */
    /** @} */
} InputDeviceEntry;

/** The input devices found so far. Read it only while no thread uses a mouse object. */
KEL_API extern InputDeviceEntry InputDevices[8];
/** While 0, touch screens of the calibrated kind are not read. Initially 1. */
KEL_API extern uint32_t genCalibrateFlag;

typedef struct MouseDevice MouseDevice;

/** A pointer.
 *
 *  A report is MOUSE_REPORT_SIZE bytes. A mouse's: byte 0 the button bits, bytes 1 to 3 the movement right, the
 *  movement up and the wheel's turn towards the user, one signed byte each. A touch screen's or the micro-controller's:
 *  byte 0 0x80 with the key value in its low 7 bits (0xC0 and 6 bits on the raw kind), a u16 X at byte 4 and a u16 Y
 *  at byte 6, from 0 to 65535 (raw on the raw kind). */
struct MouseDevice {
    void *priv; /**< A MouseDesc. */
    /** Opens the list of input devices. @return Its descriptor, or a negative value. */
    int (*start)(MouseDevice *thiz);
    /** Waits for the next report and puts it in @p report; a wait that ends without one leaves it as it was, except
     *  that bytes 1 to 127 are cleared first when byte 0 is below 2.
     *  @return 0, with or without a report; -1 for a null argument, when no device is there to read, or when one fails,
     *  which closes every device. */
    int (*getData)(MouseDevice *thiz, uint8_t *report);
    /** Closes every device. */
    int (*stop)(MouseDevice *thiz);
    void *reserved[252]; /**< Null. */
};

/** Hands out the mouse object of @p desc->device. An object has no release and lives for the process: a later create
 *  for the same device hands out the same object.
 *  @return 0 and the object in @p mouse, or -1 for a null argument or when memory is short. */
KEL_API int createMouseDevice(const MouseDeviceDesc *desc, MouseDevice **mouse);

/** @{ */
/** The slots of a mouse on the input devices. */
KEL_API int MOUSE_start(MouseDevice *thiz);
KEL_API int MOUSE_getdata(MouseDevice *thiz, uint8_t *report);
KEL_API int MOUSE_stop(MouseDevice *thiz);
/** @} */
/** @{ */
/** The slots of the micro-controller's pointer, which the products that have one take. */
KEL_API int MOUSE_mcuStart(MouseDevice *thiz);
KEL_API int MOUSE_mcuGetdata(MouseDevice *thiz, uint8_t *report);
KEL_API int MOUSE_mcuStop(MouseDevice *thiz);
/** @} */

KEL_END_DECLS

#endif
