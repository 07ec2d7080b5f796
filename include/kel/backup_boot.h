/** @file
 *  Which backup scheme the device boots with, and whether a watchdog must guard this start.
 *
 *  The scheme is decided once, at load; the answers below are fixed for the process from then on, except
 *  KEL_aolNeedClearCount(), which reads the upgrade state at each call. None of these functions takes a lock.
 *  KEL_aolGetBackUpVer() and KEL_aolBackUpV4() read the boot parameters, blocking as boot_env.h says; they and
 *  KEL_aolInit() may write the scheme's state file. The rules 0 and 2 and KEL_aolNeedClearCount() read the update
 *  flags from flash and block on its driver. The other queries read a file or nothing. */
#ifndef KEL_BACKUP_BOOT_H
#define KEL_BACKUP_BOOT_H

#include <kel/system.h>

KEL_BEGIN_DECLS

/** Start-up step: chooses the scheme and, for the backupV4 scheme, writes backup version 4.
 *  @return 0, or -1 when the version cannot be written. */
KEL_API int KEL_aolInit(void);
/** Shut-down step: forgets the scheme. @return 0. */
KEL_API int KEL_aolDeInit(void);
/** Chooses the scheme from the marker file and the kernel command line. @return 0. */
KEL_API int KEL_aolSysInit(void);
/** Switches to the backupV4 scheme when the boot parameter "sysbackup" says 4. @return 0, or -1. */
KEL_API int KEL_aolGetBackUpVer(void);
/** Decides whether this start needs the watchdog, once. @return 1 under the backupV4 scheme, else 0. */
KEL_API int KEL_aolBackUpV4(void);
/** @return 1 when the watchdog must run: in every process but the watchdog daemon, and in the daemon when the
 *  start is not yet proved good. 0 otherwise. */
KEL_API int KEL_aolNeedWatchdog(void);
/** @return 0 while a backupV4 upgrade is under way, so the boot-failure count must stay; else 1. */
KEL_API int KEL_aolNeedClearCount(void);
/** @{ */
/** The rules that KEL_aolBackUpV4() runs. @return 1 when the watchdog must run, else 0. */
KEL_API int KEL_aolNeedWthdog0(void);
KEL_API int KEL_aolNeedWthdog1(void);
KEL_API int KEL_aolNeedWthdog2(void);
/** @} */
/** @return 1 when some line of the file contains @p text, else 0. */
KEL_API int KEL_isStrInFile(const char *path, const char *text);
/** @return 1 when the kernel command line contains @p text, else 0. */
KEL_API int KEL_matchAolFlag(const char *text);
/** @return 1 when this process is the watchdog daemon (its name contains "Orvend"), else 0. */
KEL_API int KEL_OrvendProcess(void);

/** Starts, once per process, the thread that creates the system object, starts the watchdog and feeds it every 10 s.
 *  Does not block. */
KEL_API void debug_aol(void);
/** The body of that thread. */
KEL_API void *aol_handle_thread(void *argument);
/** The system object of that thread; null until it has made one. */
KEL_API extern SystemWrapper *gwrapper;

KEL_END_DECLS

#endif
