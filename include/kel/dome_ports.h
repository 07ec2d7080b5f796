/** @file
 *  The serial lines of a speed dome's own controller, tunnelled through the PTZ command channel.
 *
 *  Reads and writes are thread-safe, and wait for neither bytes nor an answer. */
#ifndef KEL_DOME_PORTS_H
#define KEL_DOME_PORTS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The way to all four lines of the dome. */
typedef struct SDCOM_obj SDCOM_obj;

/** Opens the command channel of the dome's video channel; on a slave chip it waits without limit, as
 *  KEL_commViscaInit() does. @p pCreateParam must not be null, and is not read. */
KEL_API int SDCOM_open(SDCOM_obj **pHSDCom, const void *pCreateParam);
/** Closes the channel and frees the handle. */
KEL_API int SDCOM_release(SDCOM_obj *hCom);

/** Reads the general line. @return The count, 0 when nothing is pending, or -1. */
KEL_API int SDCOM_read(SDCOM_obj *hCom, void *pData, int size);
/** As SDCOM_read(), for the GPS line. */
KEL_API int SDCOM_gpsread(SDCOM_obj *hCom, void *pData, int size);
/** As SDCOM_read(), for the log line. */
KEL_API int PTZCOM_read(SDCOM_obj *hCom, void *pData, int size);
/** As SDCOM_read(), for the peripheral-function line. */
KEL_API int PeripheralFunc_read(SDCOM_obj *hCom, void *pData, int size);

/** Writes up to 64 bytes to the general line. @return @p count, or -1. */
KEL_API int SDCOM_write(SDCOM_obj *hCom, const void *buf, int count);
/** As SDCOM_write(), for the log line. */
KEL_API int PTZCOM_write(SDCOM_obj *hCom, const void *buf, int count);
/** As SDCOM_write(), for the peripheral-function line. */
KEL_API int PeripheralFunc_write(SDCOM_obj *hCom, const void *buf, int count);

KEL_END_DECLS

#endif
