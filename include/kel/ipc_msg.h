/** @file
 *  A System V message queue as a device object, and the block transfer that the library speaks on it with the process
 *  that flashes a peripheral micro-controller.
 *
 *  The transfer: the image length, then 128-byte blocks, then an end byte and the peer's result. Every step sends
 *  without waiting on the queue and looks for the peer's answer after a fixed pause, so each call blocks for a bounded
 *  time (see each function). The transfer functions use the object that createIpcMsg() made last and are meant for one
 *  upgrading thread; they are not thread-safe. */
#ifndef KEL_IPC_MSG_H
#define KEL_IPC_MSG_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What createIpcMsg() opens. */
typedef struct IpcMsgDesc {
    const char *path;   /**< An existing file, for ftok(). */
    uint32_t projectId; /**< The project id, for ftok(). */
    uint32_t create;    /**< 1: create a new queue, which must not exist yet; otherwise open an existing one. */
} IpcMsgDesc;

/** The record of send and recv. */
typedef struct IpcMsgRequest {
    uint32_t noWait; /**< 1: IPC_NOWAIT; otherwise the call blocks. */
    void *message;   /**< A System V message: a long type, then the text. recv takes the type that it holds. */
    uint32_t size;   /**< The size of the text. */
} IpcMsgRequest;

typedef struct QX_PAL_MsgInterface QX_PAL_MsgInterface;

/** A message queue. The object starts with no reference: its owner takes one with addRef, and the last release removes
 *  the queue. */
struct QX_PAL_MsgInterface {
    void *priv;
    /** @return 0; -1 for a null object. Thread-safe. */
    int (*addRef)(QX_PAL_MsgInterface *thiz);
    /** Drops a reference; the last removes the queue and frees the object. @return 0; -1 for a null object or one that
     *  holds no reference. Thread-safe. */
    int (*release)(QX_PAL_MsgInterface *thiz);
    /** @return The result of msgsnd() (0 or -1); -1 for a null object. */
    int (*send)(QX_PAL_MsgInterface *thiz, const IpcMsgRequest *request);
    /** @return The result of msgrcv() (the text size received, or -1); -1 for a null object. */
    int (*recv)(QX_PAL_MsgInterface *thiz, IpcMsgRequest *request);
};

/** Makes the object of a queue, and makes it the one that the transfer functions use.
 *  @return 0; -1 for a null argument or path, a key or queue that cannot be had, or short memory, with @p msg null. */
KEL_API int createIpcMsg(const IpcMsgDesc *desc, QX_PAL_MsgInterface **msg);

/** Stores the block size of KEL_upgradeMsgDataSend(), 128. @return 0; -1 for a null pointer. */
KEL_API int KEL_upgradeMsgCaps(uint32_t *size);
/** Sends @p size bytes (at most 256) as one message to the peer, without waiting.
 *  @return The result of msgsnd(); -1 for null data, a larger size or no queue. */
KEL_API int KEL_upgradeMsgSend(const uint8_t *data, uint32_t size);
/** Sends the image length and waits for the peer to acknowledge it: 2.1 s after each send, three checks, so at most
 *  about 8.4 s. @return 0 acknowledged; -1 otherwise. */
KEL_API int KEL_upgradeMsgLengthSend(uint32_t length);
/** Sends the next block of the image, @p size bytes (at most 128; a shorter block is padded), and resends it under the
 *  same number until acknowledged, at most three times; about 10 ms per send. @return 0 acknowledged; -1 for null data,
 *  a larger size, no queue or no acknowledgement. */
KEL_API int KEL_upgradeMsgDataSend(const uint8_t *data, uint32_t size);
/** Ends the transfer and waits 225 s while the peer flashes the image, then looks for its result three times.
 *  @return 0 success, or no result; -1 when the peer reports failure. */
KEL_API int KEL_upgradeMsgEndRecv(void);

KEL_END_DECLS

#endif
