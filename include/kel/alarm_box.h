/** @file
 *  Extension alarm modules on the alarm box's bus, which the driver serves at /dev/kemMultipleAlarm: a process-wide
 *  handle on the node with four requests, and the ExtendAlarm object on top of it.
 *
 *  Each call is one driver request, except where it says it waits. The handle's count of references takes the module's
 *  lock; the rest does not. Unless a function says otherwise it gives 0, or -1 after logging why. */
#ifndef KEL_ALARM_BOX_H
#define KEL_ALARM_BOX_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The process's one handle on the node. */
typedef struct MulAlmHandle MulAlmHandle;

/** The record of the count, active-module and module-index calls. Each reads its input fields and fills only its
 *  output fields. */
typedef struct MulAlmParams {
    uint32_t channel;       /**< In: the bus channel. */
    uint32_t count;         /**< 4, out of the count: the number of channels. */
    uint32_t indexLow;      /**< 8, out of the module index. */
    uint32_t indexHigh;     /**< 12, out of the module index. */
    uint32_t moduleType;    /**< 16, out of the active modules. */
    uint32_t address;       /**< 20, in to the module index. */
    uint8_t moduleData[32]; /**< 24, out of the active modules. */
    uint8_t reserved56[44];
} MulAlmParams;

/** The record of KEL_MulAlmRead(). */
typedef struct MulAlmReadParams {
    uint32_t channel;    /**< In. */
    uint32_t subAddress; /**< In. */
    uint8_t data[256];   /**< 8, out: the alarm data. */
    uint8_t reserved264[300];
} MulAlmReadParams;

/** Start-up step. */
KEL_API int KEL_MulAlmDeviceInit(void);
/** Shut-down step. @return -1 while a handle is open. */
KEL_API int KEL_MulAlmDeviceDeinit(void);

/** Takes a reference on the handle; the first opens the node. @p params must not be null and is not read. */
KEL_API int KEL_MulAlmCreate(const void *params, MulAlmHandle **phExAlarm);
/** Gives up a reference; the last closes the node. */
KEL_API int KEL_MulAlmDestory(const void *params, MulAlmHandle *hExAlarm);
/** Reads the number of channels into @p params->count. Later calls refuse a channel at or above it. */
KEL_API int KEL_MulAlmGetCount(MulAlmParams *params, MulAlmHandle *hExAlarm);
/** Reads the whole record of the active modules of @p params->channel. */
KEL_API int KEL_MulAlmGetActiveModules(MulAlmParams *params, MulAlmHandle *hExAlarm);
/** Reads the module index of @p params->channel and @p params->address into its two index words. */
KEL_API int KEL_MulAlmGetModuleIndex(MulAlmParams *params, MulAlmHandle *hExAlarm);
/** Reads the alarm data of a channel and sub-address. */
KEL_API int KEL_MulAlmRead(MulAlmReadParams *params, MulAlmHandle *hExAlarm);

/** An address on the bus. */
typedef struct ExtendAlarmAddr {
    uint32_t channel;
    uint32_t second; /**< The module address of the module index; its low byte is the sub-address of a read. */
} ExtendAlarmAddr;

typedef struct ExtendAlarm ExtendAlarm;

/** The object. It is never freed: a release at the last reference keeps it, for its users to open again. */
struct ExtendAlarm {
    void *priv;
    /** Adds a reference. */
    int (*addRef)(ExtendAlarm *thiz);
    /** Gives one up. */
    int (*release)(ExtendAlarm *thiz);
    /** The number of channels on the bus. */
    int (*getCount)(ExtendAlarm *thiz, uint32_t *count);
    /** The type and 32 bytes of data of a channel's active modules. */
    int (*getActiveModules)(ExtendAlarm *thiz, uint32_t channel, uint8_t data[32], uint32_t *type);
    /** The low bytes of the index's two words: @p high from the second, @p low from the first. */
    int (*getModuleIndex)(ExtendAlarm *thiz, const ExtendAlarmAddr *addr, uint8_t *high, uint8_t *low);
    /** Opens the handle; needed before a read. */
    int (*open)(ExtendAlarm *thiz, uint32_t param);
    /** Gives up the handle that open() took. */
    int (*close)(ExtendAlarm *thiz, uint32_t param);
    /** Reads the alarm data: once with @p timeoutMs 0, until it succeeds while negative, and until then at most for
     *  that long while positive, every 100 ms. @return The number of words copied, at most 8 and at most @p count;
     *  or -1. */
    int (*read)(ExtendAlarm *thiz, const ExtendAlarmAddr *addr, uint32_t *buf, int32_t count, int32_t timeoutMs);
    /** Not offered. @return -1. */
    int (*write)(ExtendAlarm *thiz, const ExtendAlarmAddr *addr, const uint32_t *buf);
    /** Not offered. @return -1. */
    int (*checkUpdate)(ExtendAlarm *thiz, uint32_t *flag);
    void *reserved11[117];
};

/** Makes an ExtendAlarm. It opens nothing. @p desc must not be null and is not read otherwise. */
KEL_API int createExtendAlarm(const void *desc, ExtendAlarm **exAlarm);

KEL_END_DECLS

#endif
