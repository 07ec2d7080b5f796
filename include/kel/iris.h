/** @file
 *  The lens apertures: up to 8 iris devices that the iris driver /dev/kemIris reports, each opened by its index and set
 *  as a size, a step or an adjustment. By its type an iris moves through the iris driver alone, a stepper driver
 *  (/dev/motorIris), a lens driver (/dev/len_drv), the lens micro-controller, the lens process's hall iris, or a motor
 *  that the FPGA drives.
 *
 *  The module starts at the first create or configuration query, and stops, closing its drivers, when the last handle
 *  is deleted. Every call is thread-safe: one lock serves the whole module, so that a device's selection and the
 * request that follows it go together. Unless a call says otherwise it gives 0, or -1 for a null pointer or a driver
 * that refuses. */
#ifndef KEL_IRIS_H
#define KEL_IRIS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Iris types. */
enum {
    IRIS_TYPE_DC = 0,
    IRIS_TYPE_DRIVEN = 1, /**< Through a second driver, or the lens process on a dome with a bound lens. */
    IRIS_TYPE_PLAIN = 2,  /**< Needs no other driver. */
    IRIS_TYPE_LENS_MCU = 3,
    IRIS_TYPE_STEPPER = 4,
    IRIS_TYPE_PARA_257 = 257, /**< Set by KEL_irisSetPara() on some traffic cameras. */
    IRIS_TYPE_PARA_258 = 258,
};
/** The most devices. */
enum { IRIS_MAX_DEVICES = 8 };

/** Which iris a create takes. */
typedef struct IrisDesc {
    uint32_t index;
} IrisDesc;

/** The handle of one iris. */
typedef struct IrisDev {
    uint32_t irisType;
    uint32_t devType; /**< The driver's kind of device. */
    uint32_t refCount;
    uint32_t index;
} IrisDev;

/** The module's configuration: the count, and each device's iris type at byte 4 + 16 × i. */
typedef struct IrisCfgs {
    uint32_t devNum;
    struct {
        uint32_t irisType;
        uint8_t reserved[12];
    } devices[IRIS_MAX_DEVICES];
    uint8_t reserved[28];
} IrisCfgs;

/** A stepper's range of steps. */
typedef struct IrisRange {
    uint32_t min;
    uint32_t max;
} IrisRange;

/** Hands out the iris's handle with one more reference. @p desc null means device 0.
 *  @return 0, or -1 when the module cannot start or the index is beyond the devices. */
KEL_API int KEL_irisCreate(const IrisDesc *desc, IrisDev **handle);
/** Gives a reference back; the last of all the devices' closes the drivers. @return 0, or -1 when none is held. */
KEL_API int KEL_irisDelete(IrisDev *handle);
/** The iris type; an IP camera reports its stepper iris as type 1. */
KEL_API int KEL_irisGetType(IrisDev *handle, uint32_t *type);
/** The stepper's range; other types give 0, 0 and 0. */
KEL_API int KEL_irisGetRange(IrisDev *handle, IrisRange *range);
/** Sets the opening: 0 to 10000 on an IP camera's stepper, which turns it into a step of its range; the others take the
 *  value as it is. @return 0, or -1 when the iris has no way to be set. */
KEL_API int KEL_irisSetSize(IrisDev *handle, uint32_t size);
/** Moves the opening by a one-byte adjustment. @return -1 when the driver refuses; else the FPGA's result, if any. */
KEL_API int KEL_irisAdjustSize(IrisDev *handle, uint8_t adjustment);
/** Moves the FPGA-driven iris motor: @p steps above 0 open it, others close it, up to 4095 steps either way. */
KEL_API int KEL_autoIrisAdjustSize(IrisDev *handle, int32_t steps);
/** Opens the FPGA, and does nothing more. @return 0. */
KEL_API int KEL_autoIrisGetStep(IrisDev *handle);
/** Writes a step to the stepper driver. */
KEL_API int KEL_irisSetStep(IrisDev *handle, uint32_t step);
/** Hands the driver a parameter record, whose layout it defines; on some traffic cameras a first word of 257 or 258
 *  changes the handle's type to that. */
KEL_API int KEL_irisSetPara(IrisDev *handle, void *para);
/** Starts the module if needed and gives its configuration, which stays the module's. @p size must be 160. */
KEL_API int KEL_irisGetCfgs(const IrisCfgs **cfgs, uint32_t size);

KEL_END_DECLS

#endif
