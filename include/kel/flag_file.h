/** @file
 *  One-byte flags that last over a reboot and that all processes share. Every call is thread-safe, and blocks while
 *  another process has the file. */
#ifndef KEL_FLAG_FILE_H
#define KEL_FLAG_FILE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The flags that the library itself uses, and how many there are. */
enum { FILE_FLAG_ROUTE = 0, FILE_FLAG_DEVICE_PARA = 1, FILE_FLAG_COUNT = 32 };

/** Reads a flag. */
KEL_API int KEL_getFlieFlag(int flagIndex, uint8_t *pflagVal);
/** Writes a flag. */
KEL_API int KEL_setFlieFlag(int flagIndex, uint8_t value);

/** Reads the device parameter, the index of the product's configuration: from its flag, else from the clock's SRAM,
 *  else from the boot parameter "djflag". @return 0, or -1 for a null pointer. */
KEL_API int KEL_getDevicePara(uint8_t *configIndex);
/** Stores it in its flag and in the clock's SRAM. @return 0, also when that fails; -1 for a null pointer. */
KEL_API int KEL_setDevicePara(const uint8_t *configIndex);

/** Start-up step: opens the flag file. */
KEL_API int KEL_flagfileInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_flagfileDeInit(void);

KEL_END_DECLS

#endif
