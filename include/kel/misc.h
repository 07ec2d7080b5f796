/** @file
 *  The driver's small switches and status words. Every call is thread-safe, and blocks only where it says so. */
#ifndef KEL_MISC_H
#define KEL_MISC_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Passes a request to /dev/kemMisc. @return The result of ioctl(), with errno. */
KEL_API int KEL_miscIoctl(unsigned request, void *argument);
/** Passes a request to /dev/kemCpu. @return 0, or -1 when it fails or the board has no such node. */
KEL_API int KEL_cpuIoctl(unsigned request, void *argument);

/** A setting of one serial port's transceiver. */
typedef struct TransceiverCtl {
    uint32_t port;
    uint32_t value;
} TransceiverCtl;

/** Values for KEL_ChangeCtl(). */
enum { TRANSCEIVER_RS485 = 0, TRANSCEIVER_RS232 = 1 };

/** Reads the reset key. */
KEL_API int KEL_resetGetState(uint32_t *state);
/** Reads the reset key of the boards that wire it the second way. Logs nothing. */
KEL_API int KEL_resetGetStateSvac(uint32_t *state);
/** Sets the level of a port's RS-485 direction line. */
KEL_API int KEL_485SetCtl(TransceiverCtl *level);
/** Switches a port between RS-485 and RS-232. */
KEL_API int KEL_ChangeCtl(TransceiverCtl *mode);
/** Reads the hardware's RS-485 status. A failure leaves @p status as it was. */
KEL_API int KEL_Get485Status(uint32_t selector, uint32_t *status);
/** Reads whether the power adapter is present. */
KEL_API int KEL_GetPowerAdapterStatus(uint32_t *status);
/** Reads whether a USB power adapter is present. */
KEL_API int KEL_GetUsbAdapterStatus(uint32_t *status);

/** The module types of MiscObject_t::SetValue. */
enum { MISC_MODULE_DOOR_BELL = 31 };

/** The capabilities of the misc object. None is defined. */
typedef struct MiscCaps {
    uint8_t reserved[512];
} MiscCaps;

typedef struct MiscObject_t MiscObject_t;

/** The misc object, one for the process. Every operation gives -3 for a null pointer. */
struct MiscObject_t {
    void *priv;
    /** Counts one more holder. */
    int (*AddRef)(MiscObject_t *thiz);
    /** Gives one reference back; the last frees the object. -1 when none is held. */
    int (*Release)(MiscObject_t *thiz);
    /** Clears @p caps. */
    int (*GetCaps)(MiscObject_t *thiz, MiscCaps *caps);
    /** Switches the door bell's line. -1 for another module type, or on a board without power control. */
    int (*SetValue)(MiscObject_t *thiz, int moduleType, const uint32_t *value);
    /** Reads nothing and gives 0. */
    int (*GetValue)(MiscObject_t *thiz, int moduleType, uint32_t *value);
};

/** Hands out the misc object, with one more reference. @p desc is not read.
 *  @return 0; -3 for a null pointer; -1 when memory is short. */
KEL_API int createMiscModule(const void *desc, MiscObject_t **object);
/** Gives 1. @return 0, or -3 for a null pointer. */
KEL_API int getMiscModuleCount(uint32_t *pCount);

/** Start-up step: opens the nodes. */
KEL_API int KEL_miscInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_miscDeinit(void);

KEL_END_DECLS

#endif
