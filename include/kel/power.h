/** @file
 *  The power and control lines of the board's modules. Every call is thread-safe, and is a driver request that does
 *  not wait unless it says so. */
#ifndef KEL_POWER_H
#define KEL_POWER_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The lines that the library switches itself. The driver also knows 3, 11, 17 to 19, 21 to 27, 29, 31 to 34, 38 and
 *  257, which belong to face boards. */
typedef enum PowerOnModuleType {
    POWERON_PERIPHERAL = 2,
    POWERON_DISPLAY = 4,
    POWERON_BACKLIGHT = 8,
    POWERON_MCU_BOOT = 9,
    POWERON_MCU_RESET = 10,
    POWERON_2G_POWER = 12,
    POWERON_2G_RESET = 13,
    POWERON_USB_SERIAL = 39,
    POWERON_DOOR_BELL = 259,
    POWERON_FPN_FLASH = 260
} PowerOnModuleType;

/** What a line is set to. */
typedef struct PowerOnParams {
    uint32_t value; /**< On, off or a level. */
    uint32_t extra;
} PowerOnParams;

/** An open power control. */
typedef struct PowerOn *PowerOnHandle;

/** Opens the power control; each call gives a handle of its own. @p reserved is not read.
 *  @return 0, or -1 when the board has none. */
KEL_API int KEL_powerOnCreate(void *reserved, PowerOnHandle *phPowerOn);
/** Closes a handle. @return 0, or -1 for a null one. */
KEL_API int KEL_powerOnDelete(PowerOnHandle hPowerOn);
/** Sets one line. @return 0, also for an unknown type, which is only logged; -1 when the driver refuses. */
KEL_API int KEL_powerOnCtrl(PowerOnHandle hPowerOn, uint32_t moduleType, const PowerOnParams *pPoweronParams);
/** Cycles the 2G module's power and then its reset line. Blocks for 4.4 s.
 *  @return 0, or -1 on a board without power control. */
KEL_API int Module2GReset(void);

KEL_END_DECLS

#endif
