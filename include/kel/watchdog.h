/** @file
 *  The board's watchdog, /dev/kemWdt.
 *
 *  The free functions keep their state in `gWdtObj`, which every watchdog user of the process shares: one descriptor
 *  and one stored period. None of them takes a lock; the driver serialises the commands. Each call is at most one
 *  request to the driver and does not wait beyond it; the object's feed and the system object's reset slot may also
 *  rewrite the boot-failure count in flash, which blocks for the erase and the writes. */
#ifndef KEL_WATCHDOG_H
#define KEL_WATCHDOG_H

#include <kel/system.h>

KEL_BEGIN_DECLS

/** The process's watchdog state. */
typedef struct WdtObj {
    uint32_t reserved;
    int32_t fd;      /**< The node's descriptor; 0 while it is not open. */
    uint32_t period; /**< What KEL_wdtOpen(WDT_STORED_PERIOD) starts with; 60000 at load. */
} WdtObj;

/** The process's one watchdog state. */
KEL_API extern WdtObj gWdtObj;

/** Feed types. */
enum {
    WDT_FEED_1 = 1,
    WDT_FEED_2 = 2,
    WDT_FEED_BOTH = 3 /**< The software and the hardware watchdog together. */
};

/** Asks KEL_wdtOpen() for the stored period. */
#define WDT_STORED_PERIOD 0xFFFFFFFFu

/** Opens the node and starts the watchdog with @p period; 0 only opens the node. When the node is open already it
 *  does nothing. @return 0, or -1 when the node does not open or the start fails (the node then stays open). */
KEL_API int KEL_wdtOpen(uint32_t period);
/** Closes the node if it is open; the watchdog keeps running. @return 0. */
KEL_API int KEL_wdtClose(void);
/** Feeds with type 1, 2 or 3, opening the node first. @return 0, or -1. */
KEL_API int KEL_wdtFeed(int type);
/** Stores a non-zero period for KEL_wdtOpen(WDT_STORED_PERIOD). @return 0, or -1 for 0. */
KEL_API int KEL_wdtSetPeriod(uint32_t period);
/** Reads the driver's time value; the node must be open. @return 0, or -1 leaving @p time alone. */
KEL_API int KEL_wdtTime(uint32_t *time);
/** Stops the watchdog, opening the node first; it stays open. @return 0, or -1. */
KEL_API int KEL_wdtStop(void);

/** The watchdog object: a thin layer over the functions above. Its count starts at 0, not 1: call addRef once after
 *  creating it, or the process can never create another. */
typedef struct Watchdog {
    void *priv;
    /** Counts one more holder; takes no lock. @return 0, or -1 for a null object or one without private data. */
    int (*addRef)(struct Watchdog *thiz);
    /** Drops a holder; the last one closes the node (the watchdog keeps running) and frees the object, so that it can
     *  be created again. Without a holder it does nothing.
     *  @return 0, or -1 for a null object or one without private data. */
    int (*release)(struct Watchdog *thiz);
    /** Does nothing. @return 0. */
    int (*getCaps)(struct Watchdog *thiz);
    /** KEL_wdtSetPeriod(): stores the period that start uses. @return 0, or -1 for 0. */
    int (*setTime)(struct Watchdog *thiz, uint32_t period);
    /** KEL_wdtOpen(WDT_STORED_PERIOD): opens the node and starts the watchdog, unless the node is open already.
     *  @return 0, or -1. */
    int (*start)(struct Watchdog *thiz);
    /** KEL_wdtStop(). @return 0, or -1. */
    int (*stop)(struct Watchdog *thiz);
    /** Does nothing. @return 0. */
    int (*reserved)(struct Watchdog *thiz);
    /** Feeds both watchdogs. The first feed of the process clears the boot-failure count in flash, and blocks for it.
     *  @return 0, or -1 for a null object or a refused feed. */
    int (*feed)(struct Watchdog *thiz);
} Watchdog;

/** Makes the process's one watchdog object. @return 0, or -1 while one exists or memory is short. */
KEL_API int createWatchdog(Watchdog **out);

/** @{ */
/** The system object's watchdog operations; @p thiz is the system object.
 *  startWatchDogTimer: 0 once the board allows a watchdog (hardware-id item 26 is 1), even when the start failed; -1.
 *  resetWatchDogTimer: feeds both watchdogs and, once a start has proved good, clears the boot-failure count; 0 or -1.
 *  aolNeedWatchDog: KEL_aolNeedWatchdog(), or -1 for a null object. */
KEL_API int System_startWatchDogTimer(SystemWrapper *thiz, uint32_t period);
KEL_API int System_resetWatchDogTimer(SystemWrapper *thiz);
KEL_API int System_aolNeedWatchDog(SystemWrapper *thiz);
/** @} */

KEL_END_DECLS

#endif
