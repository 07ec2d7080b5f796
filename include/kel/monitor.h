/** @file
 *  The built-in display panels of door stations and similar products: their power, their backlight and the LCD
 *  enable switch.
 *
 *  A door station drives each of its panels (0 and 1) through a backlight-power node of its own; every other product
 *  has at most one panel, panel 0, whose lines the power control switches. A panel object is used by one thread at a
 *  time; the functions that take no object may be called from any thread. */
#ifndef KEL_MONITOR_H
#define KEL_MONITOR_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the factory is asked for. */
typedef struct MonitorDesc {
    uint8_t channel; /**< The panel: 0 or 1 on a door station, 0 elsewhere. */
} MonitorDesc;

/** What a panel can do. Only the bytes named here are written; the others keep what the caller put there. */
typedef struct MonitorCaps {
    uint8_t capability; /**< The panel driver's capability value; 1 on a panel of the power control. */
    uint8_t reserved1;  /**< Left alone. */
    uint8_t levels;     /**< How many backlight levels the panel driver has (door stations only). */
    uint8_t reserved3;  /**< Left alone. */
} MonitorCaps;

typedef struct Monitor Monitor;

/** A panel. Each operation but a door station's operateOSD gives -1 for a null object, or for one that has no private
 *  data. */
struct Monitor {
    void *priv; /**< The panel's private data. */
    /** Counts one more holder. @return 0, or -1 once the count reads negative. */
    int (*addRef)(Monitor *thiz);
    /** Gives one reference back. On a door station the last one closes the panel's node and frees the object, and
     *  gives -1; a release with no reference held does nothing and gives 0. On other products the last one closes the
     *  power control and frees the object; one with no reference held gives -1. */
    int (*release)(Monitor *thiz);
    /** Fills the bytes of @p caps that MonitorCaps names. */
    int (*getCaps)(Monitor *thiz, MonitorCaps *caps);
    /** Switches the panel's power to @p state, a value of the panel driver; the state it has already is set without a
     *  request. @return 0, or -1 for a negative state (door stations) or when the driver refuses. */
    int (*setPowerMode)(Monitor *thiz, int32_t state);
    /** The power state last set. */
    int (*getPowerMode)(Monitor *thiz, int32_t *state);
    /** Does nothing. @return 0; on a door station also for a null object. */
    int (*operateOSD)(Monitor *thiz, void *argument);
    /** Sets the backlight. On a door station @p level is one of the driver's levels, and one at or above their number
     *  sets the highest; the level it has already is set without a request. Elsewhere any level but 0 switches the
     *  backlight on. @return 0, or -1 for a negative level, for a panel without levels, or when the driver refuses. */
    int (*setBackLightLevel)(Monitor *thiz, int32_t level);
    void *reserved[122]; /**< Null. */
};

/** The private data of a door station's panel, and the record of KEL_pbCreate(). */
typedef struct PbDev {
    /** @{ */
    uint32_t channel;
    int32_t fd;        /**< The panel's backlight-power node, or -1. */
    int32_t power;     /**< The power state last read or set. */
    int32_t backlight; /**< The backlight level last read or set. */
    uint32_t capability;
    uint32_t levels; /**< How many backlight levels the panel has. */
    int32_t refCount;
    /** @} */
} PbDev;

/** Makes the object of panel @p desc->channel: the node variant on a door station, else the power control's.
 *  @return 0 and the object in @p out, or -1 for a null argument, a channel the product lacks, or a panel that does not
 *  answer. */
KEL_API int createMonitor(const MonitorDesc *desc, Monitor **out);
/** @return How many panels the product has: on a door station the number of backlight-power nodes that open (0 to 2),
 *  elsewhere 1. */
KEL_API int getMonitorCount(void);
/** Switches every panel's backlight and then its power off, before a reboot. @return 0; -1 when a door station's panel
 *  refuses; 0 at once on other products. */
KEL_API int KEL_lcdPowerDown(void);
/** Switches the LCD on (1) or off (0) through the misc driver. */
KEL_API int KEL_lcdEnable(int enable);

/** @{ */
/** The door station's variant, which createMonitor(), getMonitorCount() and KEL_lcdPowerDown() choose there. */
KEL_API int MONITOR_RVCreate(const MonitorDesc *desc, Monitor **out);
KEL_API int MONITOR_RVGetCount(void);
KEL_API int MONITOR_RVLcdBLPowerDown(void);
/** @} */
/** @{ */
/** The power control's variant, which the other products take. MONITOR_createMonitor() serves panel 0 only and hands
 *  out the same object to each create, with one more reference. MONITOR_getMonitorCount() gives 1. */
KEL_API int MONITOR_createMonitor(const MonitorDesc *desc, Monitor **out);
KEL_API int MONITOR_getMonitorCount(void);
/** @} */

/** @return How many of the backlight-power nodes 0 and 1 open, counting up to the first that does not. */
KEL_API int KEL_pbGetCount(void);
/** Opens the backlight-power node of @p dev->channel into @p dev->fd. */
KEL_API int KEL_pbCreate(PbDev *dev);
/** Closes @p dev->fd when it is 1 or more, and sets it to 0. @return 0, or -1 for a null record. */
KEL_API int KEL_pbDelete(PbDev *dev);

KEL_END_DECLS

#endif
