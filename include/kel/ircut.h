/** @file
 *  The infrared-cut filters: one handle per filter device of the driver node /dev/kemIRCut, switched between day and
 *  night; a filter on the lens micro-controller is switched with a message on the lens-MCU link. And the motorised
 *  IR-cut, one object per process with one step-and-mode interface, over a motor that the FPGA drives (on a board
 *  without the filter node) or over the filter driver.
 *
 *  The module starts at the first create or configuration query, and stops when its last handle is deleted. Every call
 *  is thread-safe. Unless a call says otherwise it gives 0, or -1 for a null pointer or a module that is not started.
 */
#ifndef KEL_IRCUT_H
#define KEL_IRCUT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Filter states: 0 day, 1 night, 2 and 3 further filter positions; 4 and 5 are driver actions, which the filter does
 *  not remember as its state. */
enum { ICR_STATE_DAY = 0, ICR_STATE_NIGHT = 1, ICR_STATE_HIGHEST = 5 };
/** The filter type of one on the lens micro-controller. */
enum { ICR_TYPE_LENS_MCU = 3 };

/** Which filter device a create takes. */
typedef struct IcrDesc {
    uint32_t index;
} IcrDesc;

/** The handle of one filter. */
typedef struct IcrDev {
    uint32_t refCount;
    uint32_t type;    /**< As the driver reports it. */
    uint32_t state;   /**< The last state 0 to 3 that was set. */
    uint32_t reverse; /**< 1 when the boot parameter "icrtype" says that the filter's sense is reversed. */
    uint32_t aewType; /**< The exposure type linked to the filter. */
} IcrDev;

/** The module's configuration. */
typedef struct IcrCfgs {
    uint32_t devNum;
    uint8_t reserved[124];
} IcrCfgs;

/** Hands out the filter device's handle with one more reference. @p desc null means device 0.
 *  @return 0; the start-up's failure; -1 for an index beyond the driver's devices. */
KEL_API int KEL_ircutCreate(const IcrDesc *desc, IcrDev **handle);
/** Gives a reference back; the last of all the devices' stops the module. @return 0, or -1 when none is held. */
KEL_API int KEL_ircutDelete(IcrDev *handle);
/** The filter device's type, as the driver gave it at start-up. @return 0, or -1. */
KEL_API int KEL_ircutGetType(IcrDev *handle, uint32_t *type);
/** The state as last set. */
KEL_API int KEL_ircutGetState(IcrDev *handle, uint32_t *state);
/** Reads the filter's status byte from the driver. @return The OR of the selection's and the read's results. */
KEL_API int KEL_ircutGetStatus(IcrDev *handle, uint8_t *status);
/** Switches the filter; on some products all filter devices together. States 0 to 3 are remembered.
 *  @return 0; -1 for a state above 5 (nothing is sent); else the OR of the failed requests' results. */
KEL_API int KEL_ircutSetState(IcrDev *handle, uint32_t state);
/** The exposure type linked to the filter: byte 1 of the extended hardware identity, also when it is out of range
 *  (above 51, logged). @p unused is not read. @return 0; -1, with 0 stored, when it cannot be read. */
KEL_API int KEL_icrAewType(void *unused, uint32_t *type);
/** The same; with @p mode 1 a non-zero byte 9 of the extended hardware identity takes its place. */
KEL_API int KEL_icrAewTypeEx(const uint32_t *mode, uint32_t *type);
/** Starts the module if needed and gives its configuration, which stays the module's. @p size must be 128. */
KEL_API int KEL_ircutGetCfgs(const IcrCfgs **cfgs, uint32_t size);

/** The motorised IR-cut's limits: a move's first parameter and its step count go up to these. */
typedef struct MotorICRCaps {
    int32_t maxFirst;
    int32_t maxSteps;
    uint32_t reserved[30];
} MotorICRCaps;

/** A move: mode 0, 1 or 2 (on the filter driver 1 is day and 2 night), and its two parameters. */
typedef struct MotorICRStep {
    uint32_t mode;
    int32_t first;
    int32_t steps;
} MotorICRStep;

typedef struct MotorICR MotorICR;
/** The object, 256 bytes. It counts from 0: a holder that is to release it takes a reference with addRef first, and
 *  the release that brings the count from 1 to 0 frees it. */
struct MotorICR {
    void *unused;
    /** @return 0, or -1 while the count reads negative. */
    int (*addRef)(MotorICR *thiz);
    /** @return 0, or -1 when no reference is held. */
    int (*release)(MotorICR *thiz);
    /** The limits of the parameters. @return 0, or -1 for a null argument. */
    int (*getCaps)(MotorICR *thiz, MotorICRCaps *caps);
    /** @return 0 for @p value 0, else -1. */
    int (*checkMode)(MotorICR *thiz, uint32_t value);
    /** @return 0; -1 for a parameter beyond the limits or below 0, an unknown mode or a failed move. */
    int (*setStep)(MotorICR *thiz, MotorICRStep step);
    /** The FPGA motor's three status words. Null on the filter driver. */
    int (*getStus)(MotorICR *thiz, uint32_t status[3]);
    uint32_t reserved[57];
};

/** Makes the process's object, or hands out the live one unchanged. @p desc must not be null and is not read.
 *  @return 0, or -1, with null in @p object, when the FPGA or the filter cannot be opened. */
KEL_API int createMotorICR(const void *desc, MotorICR **object);

KEL_END_DECLS

#endif
