/** @file
 *  Flags in the RAM that the boot loader keeps from the kernel. They last over a reboot, and not over a loss of power.
 *  Every call is thread-safe and does not block. Those that touch a flag give -1 on a board without that RAM, and
 *  also for a null pointer or a count out of range; unless a function says otherwise they give 0 on success. */
#ifndef KEL_RESERVED_RAM_H
#define KEL_RESERVED_RAM_H

#include <kel/api.h>

#include <sys/times.h>

KEL_BEGIN_DECLS

/** The commands of KEL_setShutDownFlag(). */
enum { SHUTDOWN_FLAG_REBOOT = 10, SHUTDOWN_FLAG_SHUTDOWN = 11 };
/** The start-up flags after a start that nobody announced. */
enum { START_UP_FLAG_WARM = 1, START_UP_FLAG_COLD = 2 };
/** How many day-mode values there is room for. */
enum { DAY_MODE_FLAG_COUNT = 7 };

/** @return The physical address of the reserved RAM; all bits set when it is unknown. */
KEL_API unsigned KEL_getResvMemStart(void);
/** @return Its size; all bits set when it is unknown. */
KEL_API unsigned KEL_getResvMemSize(void);

/** Gives 1 when power was lost since the start-up flag was last determined, otherwise 0. */
KEL_API int KEL_getPowerOffFlag(uint32_t *flag);
/** Tells the boot loader that the coming reset is a reboot or a shut-down. */
KEL_API int KEL_setShutDownFlag(unsigned command);
/** Stores up to DAY_MODE_FLAG_COUNT values. */
KEL_API int KEL_memSetDayModeFlag(const uint8_t *values, int count);
/** Reads them. @return 0, or -1 when none were stored since the power came on. */
KEL_API int KEL_memGetDayModeFlag(uint8_t *values, int count);
/** Reads the boot loader's tick counter. @return 0, or -1 when there was none at the first call. */
KEL_API int KEL_getUserTicks(uint32_t *ticks);
/** Reads the heating marker's word, which is 0x48454154 once it is set. */
KEL_API int KEL_heatGetFlag(uint32_t *flag);
/** Sets the heating marker. */
KEL_API int KEL_heatSetFlag(void);

/** Stores, in the clock's SRAM, what KEL_getStartUpFlag() is to give after the next reboot. */
KEL_API int KEL_setStartUpFlag(uint8_t flag);
/** @return Why the system started: the stored flag, 0 when that is damaged, or a START_UP_FLAG_ value. The first call
 *  of a process uses the stored flag up; later ones repeat its result. */
KEL_API signed char KEL_getStartUpFlag(void);
/** The same as KEL_getStartUpFlag(). */
KEL_API signed char getStartUpFlag(void);

/** Replaces the C library's times(). @return The ticks of KEL_getUserTicks(), or else the kernel's. */
KEL_API clock_t times(struct tms *buffer) __THROW;

/** Start-up step: maps the reserved RAM. @return 0, or -1 when /dev/mem does not open, the region is unknown or
 *  the mapping fails. */
KEL_API int KEL_MemInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_MemDeinit(void);

KEL_END_DECLS

#endif
