/** @file
 *  Video links that need no message traffic: the SDI transmitter on /dev/kemSdi, and the serializer on
 *  /dev/kemTHCV242 through which a remote image sensor is powered over the coax, reset and switched.
 *
 *  Both pass the caller's values to their driver, which defines what they mean. An SDI handle belongs to one caller
 *  at a time. The serializer's node is one for the process: the first sensor call or KEL_serdesCreate() opens it, and
 *  it stays open until KEL_serdesDelete(); these calls take no lock, so a program keeps a delete apart from the others.
 *  Each function gives 0, or -1 and a log line. */
#ifndef KEL_SDI_H
#define KEL_SDI_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What KEL_sdiCreate() takes. The library reads nothing of it. */
typedef struct SdiDesc {
    uint32_t reserved;
} SdiDesc;

/** An open SDI transmitter. */
typedef struct SdiObj SdiObj;

/** Opens the SDI transmitter. @return 0 and the handle, or -1 for a null argument or a board without the node. */
KEL_API int KEL_sdiCreate(const SdiDesc *desc, SdiObj **sdi);
/** Closes it and frees the handle. */
KEL_API int KEL_sdiDelete(SdiObj *sdi);
/** Has the driver configure the transmitter. */
KEL_API int KEL_sdiConf(SdiObj *sdi);
/** Switches the output by @p value, as the driver reads it (1 on, 0 off). */
KEL_API int KEL_sdiEnable(SdiObj *sdi, uint8_t value);

/** Opens the serializer's node, unless it is open. */
KEL_API int KEL_serdesCreate(void);
/** Closes it; the next sensor call opens it again. @return 0. */
KEL_API int KEL_serdesDelete(void);

/** @name The remote sensor, through the serializer
 *  Each opens the node when it is closed, and passes @p arg to its driver request as it is.
 *  @{ */
/** Powers the sensor over the coax down or up. */
KEL_API int KEL_sensorPowerdown(uint32_t arg);
/** Resets the sensor. */
KEL_API int KEL_sensorReset(uint32_t arg);
/** Sets the sensor's mode (its PLL). */
KEL_API int KEL_sensorSwitchmode(uint32_t arg);
/** Reads the power-over-coax status into the word @p status points to. */
KEL_API int KEL_sensorPocStatus(uint32_t *status);
/** Reads the sensor's mode switch, as the driver's request takes @p arg. */
KEL_API int KEL_sensorReadSwitch(uint32_t arg);
/** @} */

KEL_END_DECLS

#endif
