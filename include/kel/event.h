/** @file
 *  Events inside the main application: a Notifier announces that a motion has ended, and a Waiter calls its owner back
 *  when all the motions that it waits for have. Every call is thread-safe, and gives -1 for a null object. */
#ifndef KEL_EVENT_H
#define KEL_EVENT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** In a mask, bit `1 << type` stands for a type. */
typedef enum EventType {
    EVENT_PANTILT = 0,
    EVENT_ZOOM = 1,
    EVENT_FOCUS = 2,
    EVENT_AEW = 3,
    EVENT_TYPE_COUNT
} EventType;
/** What a notifier announces of its motion. */
typedef enum EventAction { EVENT_CANCEL = 0, EVENT_DONE = 1, EVENT_ACTION_COUNT } EventAction;

/** The texts of the types. */
KEL_API extern const char *const s_eventType[EVENT_TYPE_COUNT];
/** The texts of the actions. */
KEL_API extern const char *const s_eventAction[EVENT_ACTION_COUNT];

/** What createNotifier() takes. */
typedef struct NotifierDesc {
    const char *name; /**< Not read. */
    uint32_t type;    /**< An EventType. */
} NotifierDesc;

typedef struct Notifier Notifier;

/** A notifier: its slots are the functions below. */
struct Notifier {
    void *priv;
    int (*addRef)(Notifier *thiz);                  /**< NotifierAddRef(). */
    int (*release)(Notifier *thiz);                 /**< NotifierRelease(). */
    int (*notify)(Notifier *thiz, uint32_t action); /**< NotifierNotify(). */
};

/** Makes a notifier for one type of event. */
KEL_API int createNotifier(const NotifierDesc *desc, Notifier **notifier);
/** Adds a reference. */
KEL_API int NotifierAddRef(Notifier *thiz);
/** Gives a reference back; the last frees the notifier. */
KEL_API int NotifierRelease(Notifier *thiz);
/** Announces an EventAction. Blocks while the server is far behind; a callback, or a process without a server, gets -1
 *  instead. */
KEL_API int NotifierNotify(Notifier *thiz, uint32_t action);

/** What createWaiter() takes. */
typedef struct WaiterDesc {
    const char *name;   /**< Not read. */
    uint32_t needEvent; /**< The mask of the types to wait for. */
    void *context;
    /** Gets the mask of the needed types that were done, once all have reported; or 0 when anything else came before
     *  the first was done. It runs on the server's thread. It may notify, but must not create or release a waiter, nor
     *  start or stop its own. */
    void (*callback)(uint32_t doneMask, void *context);
} WaiterDesc;

typedef struct Waiter Waiter;

/** A waiter: its slots are the functions below. */
struct Waiter {
    void *priv;
    int (*addRef)(Waiter *thiz);  /**< WaiterAddRef(). */
    int (*release)(Waiter *thiz); /**< WaiterRelease(). */
    int (*start)(Waiter *thiz);   /**< WaiterStart(). */
    int (*stop)(Waiter *thiz);    /**< WaiterStop(). */
};

/** Makes a stopped waiter. Blocks while a callback runs. @return 0, or -1, also when 16 exist. */
KEL_API int createWaiter(const WaiterDesc *desc, Waiter **waiter);
/** Adds a reference. */
KEL_API int WaiterAddRef(Waiter *thiz);
/** Gives a reference back. The last waits for a running callback, and frees the waiter. */
KEL_API int WaiterRelease(Waiter *thiz);
/** Forgets what has arrived, and listens until it is stopped. Blocks while its callback runs. */
KEL_API int WaiterStart(Waiter *thiz);
/** Ignores events from now on. Blocks while its callback runs. */
KEL_API int WaiterStop(Waiter *thiz);

/** Start-up step: makes the sockets and, in the main application, the server's thread. */
KEL_API int KEL_eventInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_eventDeinit(void);

KEL_END_DECLS

#endif
