/** @file
 *  The M-Bus channels that the driver serves through /dev/kemMbus. All channels share one descriptor of the node:
 *  the first channel object opens it and the last one closes it. The channel number only chooses the type that
 *  getCaps reports.
 *
 *  Each object's lock guards its count; reads and writes take no lock, and go to the driver as they come, so they block
 *  for as long as the driver does. The shared node's open and close take one lock of their own. KEL_mbussDevInit() and
 *  getMbusChannelCount() take none: fill the table once, before other threads use it. Every call gives 0 or -1 unless
 *  it says otherwise. */
#ifndef KEL_MBUS_H
#define KEL_MBUS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The most channels that a board has. */
enum { MBUS_MAX_CHANNELS = 4 };

/** Values of MbussDevTable::channelTypes, and what getCaps reports for them. */
enum { MBUS_TYPE_1 = 1, MBUS_TYPE_2 = 2 };

typedef struct MbussDevTable MbussDevTable;

/** The channels as the driver describes them, and the functions that reach them. */
struct MbussDevTable {
    uint32_t ready;                          /**< 1 once the table is filled. */
    uint32_t channelCount;                   /**< From the driver, at most MBUS_MAX_CHANNELS. */
    uint8_t channelTypes[MBUS_MAX_CHANNELS]; /**< From the driver: MBUS_TYPE_1 or MBUS_TYPE_2. */
    uint32_t driverReserved[10];             /**< The rest of the driver's answer. */
    int32_t fd;                              /**< The node's descriptor, shared by every channel; -1 when closed. */
    /** KEL_mbusCreate(). */
    int (*Create)(MbussDevTable *table);
    /** KEL_mbusDestroy(). */
    int (*Destroy)(MbussDevTable *table);
    /** KEL_mbusRead(). */
    int (*Read)(void *buffer, int length, MbussDevTable *table);
    /** KEL_mbusWrite(). */
    int (*Write)(const void *buffer, int length, MbussDevTable *table);
    /** KEL_mbusGetCaps(). */
    int (*GetCaps)(uint32_t channel, uint32_t *caps, MbussDevTable *table);
};

/** The process's table, filled by the first getMbusChannelCount(). */
KEL_API extern MbussDevTable MbussDev;

typedef struct MbusObject_t MbusObject_t;

/** One channel. */
struct MbusObject_t {
    void *priv; /**< The object itself. */
    /** Counts one more holder. */
    int (*addRef)(MbusObject_t *thiz);
    /** The release that brings the count below 1 frees the object. */
    int (*release)(MbusObject_t *thiz);
    /** One read of up to @p length bytes. @return The count, or -1. */
    int (*read)(MbusObject_t *thiz, void *buffer, int length);
    /** One write. @return The count, or -1. */
    int (*write)(MbusObject_t *thiz, const void *buffer, int length);
    /** Stores 0 for a channel of MBUS_TYPE_1 and 1 for one of MBUS_TYPE_2; another type leaves @p caps alone. */
    int (*getCaps)(MbusObject_t *thiz, uint32_t *caps);
};

/** What createMbus() makes. */
typedef struct MbusDesc {
    uint32_t channel;
} MbusDesc;

/** Fills the table from the driver, once. Blocks on the driver. */
KEL_API int KEL_mbussDevInit(void);
/** Fills the table when it is not yet, which blocks on the driver, and gives the channel count. */
KEL_API int getMbusChannelCount(uint32_t *pCount);
/** Makes a channel object, whose count starts at 0. Call getMbusChannelCount() first.
 *  @return 0, or -1 before the table is filled, for a channel above the count, or when the node cannot be opened. */
KEL_API int createMbus(const MbusDesc *pDesc, MbusObject_t **ppMbus);

/** @{ */
/** The table's functions. Create opens the shared node for the first user, Destroy closes it after the last. */
KEL_API int KEL_mbusCreate(MbussDevTable *table);
KEL_API int KEL_mbusDestroy(MbussDevTable *table);
/** @} */
/** @{ */
/** One read, or one write, on the table's node. @return The count, or -1. */
KEL_API int KEL_mbusRead(void *buffer, int length, MbussDevTable *table);
KEL_API int KEL_mbusWrite(const void *buffer, int length, MbussDevTable *table);
/** @} */
/** Stores the channel's type. @return 0, or -1 for a channel out of range. */
KEL_API int KEL_mbusGetCaps(uint32_t channel, uint32_t *caps, MbussDevTable *table);

KEL_END_DECLS

#endif
