/** @file
 *  The boot parameters: the named text values that the boot loader keeps in the partition "hwid".
 *
 *  Every process works on one copy of the environment in shared memory, read from the partition by its first call and
 *  guarded by one semaphore for the whole chip. A change is written to the partition, and read back, before the call
 *  returns, so the calls block for as long as the flash takes. They are thread-safe and safe across processes. */
#ifndef KEL_BOOT_ENV_H
#define KEL_BOOT_ENV_H

#include <kel/adapter.h>

KEL_BEGIN_DECLS

/** Start-up step, before every other: makes the keys of the lock and the shared copy, and opens the lock. @return 0. */
KEL_API int ENV_preInit(void);
/** Makes sure that the file exists from which the keys are made. @return 0, or -1 when it cannot be created. */
KEL_API int ENV_fileInit(void);

/** Copies the value of @p pName, and its terminator, into @p pBuf of @p bufLen bytes, of which at most 512 are used.
 *  @return 0; -1 when the name is absent or the value does not fit. */
KEL_API int getBootParameter(const char *pName, char *pBuf, int bufLen);
/** Stores the value under the name, in place of an older one, and writes the environment to the flash.
 *  @return 0; -1 when it does not fit (the older value is then gone from the copy, not from the flash) or the flash
 *  fails (the copy keeps the new value, and the next change writes the whole environment again). */
KEL_API int setBootParameter(const char *pName, const char *pValue);
/** Removes the name, and writes the environment to the flash even when the name was absent.
 *  @return 0; -1 when the flash fails (the copy keeps the change). */
KEL_API int KEL_delBootParameter(const char *pName);
/** The same as getBootParameter(). */
KEL_API int get_armboot_para(const char *pName, char *pBuf, int bufLen);
/** The same as setBootParameter(). */
KEL_API int set_armboot_para(const char *pName, const char *pValue);

/** Reads a boot parameter of the chip that carries the logical video channel, at most 255 bytes and at most @p bufLen.
 *  For a slave chip it asks through the adapter, and blocks until the slave answers; the name may then have at most 31
 *  characters.
 *  @return 0; -1 when the channel is unknown, the name too long, or the chip's read or the adapter fails. */
KEL_API int getBootParameterByChn(unsigned chn, const char *pName, char *pBuf, int bufLen);

/** @{ */
/** Adapter hooks: on a slave chip they attach and detach KEL_envSlaveProc(). @return 0, or -1 when that fails. */
KEL_API int ENV_adapterInit(void);
KEL_API int ENV_adapterDeInit(void);
/** @} */
/** The slave chip's handler of the master's getBootParameterByChn(). @return The result of the read, also put into
 *  the reply; -1 for a message of another module or command. */
KEL_API int KEL_envSlaveProc(AdapterMsgHeader *pMsg);

KEL_END_DECLS

#endif
