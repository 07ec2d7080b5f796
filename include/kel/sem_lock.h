/** @file
 *  Five numbered locks that all processes of a chip share. Every call is thread-safe. A lock stays taken when its
 *  holder dies. Unless a function says otherwise it gives 0, or -1 (also for a null handle), and logs its failures;
 *  only KEL_semLock() waits. */
#ifndef KEL_SEM_LOCK_H
#define KEL_SEM_LOCK_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The locks that the library itself uses, and how many there are. */
enum { SEM_LOCK_START_UP = 0, SEM_LOCK_LENS_MCU = 1, SEM_LOCK_COUNT = 5 };

/** A lock. It stays the library's. */
typedef void *SemLockHandle;

/** Opens the lock whose number @p pParam points to. One number always gives the same handle.
 *  @return 0; -1 for a null pointer, a number of SEM_LOCK_COUNT or more, or a lock that cannot be opened. */
KEL_API int KEL_semLockCreate(const uint32_t *pParam, SemLockHandle *phSemlock);
/** Takes the lock, and blocks for it without limit. */
KEL_API int KEL_semLock(SemLockHandle hSemlock);
/** Releases the lock. */
KEL_API int KEL_semUnLock(SemLockHandle hSemlock);
/** @return 1 while the lock is free, 0 while it is taken, or -1. */
KEL_API int KEL_semGetVal(SemLockHandle hSemlock);
/** Undoes one KEL_semLockCreate(). The lock stays for the other processes. @return 0, or -1 for a handle that no
 *  create stands behind any more. */
KEL_API int KEL_semLockDelete(SemLockHandle hSemlock);

/** Start-up step: makes the key file. @return 0, or -1 when it cannot be made. */
KEL_API int KEL_semLockInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_semLockDeinit(void);

KEL_END_DECLS

#endif
