/** @file
 *  The notify service: small latest-value records, from their producers to the modules that subscribed to them, on
 *  this chip or another.
 *
 *  Only the main application delivers. Its task looks for news every 10 ms and hands over the newest record of each
 *  key. Unless a function says otherwise it is thread-safe, and blocks only while it sends to another chip. */
#ifndef KEL_NOTIFY_H
#define KEL_NOTIFY_H

#include <kel/adapter.h>
#include <kel/api.h>

KEL_BEGIN_DECLS

/** Bits 0 to 7 are the channel, bits 8 to 15 the kind of data, and bits 16 to 23 the chip that publishes. */
typedef uint32_t NotifyKey;

/** The kinds of data. A key is one of these plus a channel. */
enum {
    NOTIFY_KEY_ZOOM = 0x100,
    NOTIFY_KEY_POSITION = 0x300, /**< A NotifyPositionItem. */
    NOTIFY_KEY_PATTERN = 0x500,  /**< A NotifyPatternItem. */
    NOTIFY_KEY_ADC = 0x600       /**< A NotifyAdcItem. */
};

/** The kinds of receiver. */
enum {
    NOTIFY_AUTHOR_VIDEO_INPUT = 0,
    NOTIFY_AUTHOR_LENS = 1,
    NOTIFY_AUTHOR_VISCA = 2, /**< Not supported. */
    NOTIFY_AUTHOR_PTZ = 3,
    NOTIFY_AUTHOR_ADC = 4
};

/** Who subscribes. */
typedef struct NotifyAuthor {
    uint8_t msgType;         /**< Handed to the receiver. */
    uint8_t Author;          /**< The kind of receiver. */
    uint8_t AuthorChip;      /**< The receiver's chip; KEL_notifyData() fills it. */
    uint8_t forwardToMaster; /**< On a slave chip: subscribe to the master's key. */
    uint32_t AuthorChannel;  /**< Handed to the receiver. */
    uint8_t reserved[24];
} NotifyAuthor;

/** Where a PTZ head points. */
typedef struct PtzAbsPos {
    uint16_t pan;
    int16_t tilt;
    uint16_t zoom;
    uint8_t reserved[26];
} PtzAbsPos;

/** The record of a position that KEL_notifyGetPT() publishes. */
typedef struct NotifyPositionItem {
    KelUint64 jiffies;
    uint32_t pan;
    int32_t tilt;
    uint8_t reserved0[8];
    uint8_t channel;
    uint8_t reserved1[47];
} NotifyPositionItem;

/** The record of a pattern's progress that KEL_notifyGetPattern() publishes. */
typedef struct NotifyPatternItem {
    uint8_t progress[3];
    uint8_t reserved[29];
} NotifyPatternItem;

/** The record of a value that KEL_notifySendAdc() stores. */
typedef struct NotifyAdcItem {
    uint32_t value;
    uint8_t reserved[28];
} NotifyAdcItem;

/** What KEL_notifyGetBndCaps() fills. */
typedef struct NotifyBndCaps {
    uint32_t reserved;
    uint32_t started; /**< 1 once the task delivers. */
} NotifyBndCaps;

/** Publishes a record under a key of this chip. The first publication fixes the key's @p itemSize.
 *  @return 0, also when the record is dropped because 128 other keys exist; -1 for no data or another size. */
KEL_API int KEL_updateSthByKey(NotifyKey key, const void *pData, uint32_t itemSize);
/** Subscribes. On the master of several chips the key's channel is a logical one.
 *  @return 0, also for a repeat and when a slave could not be told; -1 when the master could not be told. */
KEL_API int KEL_notifyData(NotifyKey key, NotifyAuthor author);
/** Ends the subscription on this chip whose key and 32 bytes, `AuthorChip` included, are those that were stored. A
 *  delivery that is under way still arrives. @return 0, or -1 for an unknown key. */
KEL_API int KEL_cancelNotifyData(NotifyKey key, NotifyAuthor author);
/** Publishes the position of channel 0 to 6. Until the task runs it goes straight to the PTZ controller.
 *  @return 0, -1 for another channel or a null position, or the PTZ controller's result. */
KEL_API int KEL_notifyGetPT(uint32_t channel, const PtzAbsPos *pos);
/** The same for the three bytes of a pattern's progress. @return as KEL_notifyGetPT(). */
KEL_API int KEL_notifyGetPattern(uint32_t channel, const uint8_t *pattern);
/** Starts the delivery here and on the chip that serves a logical channel.
 *  @return 0, also when it cannot start here; -1 for an unknown channel or a slave that could not be told. */
KEL_API int KEL_AdaptNotifyThrStart(uint32_t channel);
/** Fills `started`. @return 0, or -1 for a null pointer. */
KEL_API int KEL_notifyGetBndCaps(NotifyBndCaps *caps);

/** What a slave sends to the master. Each carries 32 bytes. */
enum {
    KEL_S2MCMD_PTZ_POS = 1,   /**< A PtzAbsPos; the argument is the channel. */
    KEL_S2MCMD_PATTERN = 2,   /**< A NotifyPatternItem; the argument is the channel. */
    KEL_S2MCMD_NOTIFY_MSG = 3 /**< A NotifyAuthor; the argument is the key. */
};

/** Sends from a slave to the master, once the delivery has started on both. Waits until the channel takes the
 *  message, without a time-out. @return 0, -1 or the channel's status. */
KEL_API int KEL_notifyUpdataByXcc(uint32_t argument, const void *data, uint32_t size, uint32_t command);

/** @name The service's inner steps
 *  @{ */
/** A slot of the table of keys; it stays the library's. */
typedef struct NotifyKeyEntry NotifyKeyEntry;

/** A subscriber, as KEL_sendSth() takes it. */
typedef struct NotifySubscriber {
    void *links[2]; /**< Not read. */
    NotifyAuthor author;
} NotifySubscriber;

/** A published record, as KEL_sendSth() takes it. */
typedef struct NotifyItem {
    void *links[2]; /**< Not read. */
    const void *data;
} NotifyItem;

/** Registers a subscriber on this chip, with key and author as given. @return 0, or -1 when memory is short. */
KEL_API int KEL_notifySlaveData(NotifyKey key, NotifyAuthor author);
/** Gives a free slot of the table its key. Not thread-safe. @return 0, or -1 for a null slot. */
KEL_API int KEL_notifyKeyInit(NotifyKey key, NotifyKeyEntry *slot);
/** Hands an item of the table's slot @p index to a subscriber; blocks as the receiver does.
 *  @return The receiver's result; 0 for a receiver kind that takes nothing; -1 for a bad index or a null pointer. */
KEL_API int KEL_sendSth(uint32_t index, const NotifySubscriber *subscriber, const NotifyItem *item);
/** Stores a NotifyAdcItem in the value slot @p channel of a chip; for another chip it waits for the adapter's
 *  answer. @return 0, also when the other chip could not be told; -1 for no data. */
KEL_API int KEL_notifySendAdc(uint32_t channel, const void *pData, uint8_t msgType, uint8_t chip);
/** Runs the master's request on a slave; waits first until the service has started up.
 *  @return 0, or -1 for another module, a short payload, an unknown command or a failed request. */
KEL_API int KEL_notifyAdapterSlaveProc(AdapterMsgHeader *message);
/** Starts KEL_notifySlaveXccCreateTsk() on a thread, once; does not wait for it.
 *  @return 0, also when it was started before; -1 when the thread cannot start. */
KEL_API int KEL_adapterNotifySlaveInit(void);
/** Starts KEL_notifyMasterXccCreateTsk() on a thread, once; the same. */
KEL_API int KEL_adapterNotifyMasterInit(void);
/** Opens the slave's channel. Blocks until the master has opened its end. @return 0, or -1. */
KEL_API int KEL_notifySlaveXccCreateTsk(void);
/** Opens the channel of each slave and starts its receive thread. Blocks until each has opened its end.
 *  @return 0, or -1 at the first slave whose channel or thread failed. */
KEL_API int KEL_notifyMasterXccCreateTsk(void);
/** Receives from one slave until the process ends. @return -1 for a null handle. */
KEL_API int KEL_notifyMasterXccRecvTsk(void *channel);
/** @} */

/** Start-up step: empties the table and, in the main application, makes the task without starting it.
 *  @return 0, or the task's create status. */
KEL_API int KEL_notifyInit(void);
/** Start-up step: empties the table. @return 0. */
KEL_API int KEL_notifyShareDataInit(void);
/** Start-up step: on a slave chip, attaches KEL_notifyAdapterSlaveProc(). @return 0, or -1. */
KEL_API int KEL_notifyAdapterInit(void);
/** Shut-down step: detaches it. @return 0, or -1. */
KEL_API int KEL_notifyAdapterDeinit(void);
/** Ends the task, waiting for its pass, and empties the table. Not for a receiver to call. @return 0. */
KEL_API int KEL_notifyDeinit(void);
/** Forgets every key with its record and subscribers. @return 0. */
KEL_API int KEL_notifyItemDeinit(void);

KEL_END_DECLS

#endif
