/** @file
 *  BND, the named message channels between the processes of one chip, which the host process supplies to libkel.
 *
 *  A process makes its own end of a channel with BND_create() and receives on it; another process reaches it by name
 * with BND_open(). A request and its reply share one buffer. Unless stated otherwise a call gives 0 on success and a
 * negative BND_E code on failure; a time-out is in milliseconds, -1 for no limit. */
#ifndef BND_H
#define BND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

#define BND_EFAIL (-1)
/** The wait ended before a reply came. */
#define BND_ETIMEOUT (-2)
/** The peer has no answer yet and asks to be asked again. */
#define BND_EAGAIN (-3)

/** flags: a reply is expected. */
#define BND_FLAG_REPLY 0x01

typedef struct BND_Channel *BND_Handle;

/** One message on its way, in the layout that the peers read. */
typedef struct BndXfer {
    uint16_t reserved0;
    uint8_t flags; /**< BND_FLAG_REPLY. */
    uint8_t reserved1;
    uint32_t size;         /**< The bytes that the buffer holds, and room for the reply. */
    uint32_t length;       /**< The request length on the way out, the reply length after BND_get(). */
    int32_t senderTimeout; /**< 0 on the way out; in a received request, the time-out that its sender gave. */
    void *buffer;
    uint32_t reserved3;
} BndXfer;

typedef struct BndCreateAttr {
    uint8_t reserved0;
    uint8_t channels;    /**< Left to the channel's owner. */
    uint16_t headerSize; /**< 32. */
    uint32_t messageSize;
    uint32_t reserved[2];
} BndCreateAttr;

/** Counted: each call needs one BND_deinit(). */
int BND_init(int flags);
int BND_deinit(void);

/** Makes this process's end of the channel @p name, on which it receives requests. */
int BND_create(const char *name, const BndCreateAttr *attr, BND_Handle *channel);
/** Reaches the channel @p name of another process. Fails while that process has not made it. */
int BND_open(const char *name, BND_Handle *channel);
/** The same as BND_open(), for a process that sends from a channel of its own with BND_putByHandle(). */
int BND_getHandleByName(const char *name, BND_Handle *channel);
/** Ends this process's use of a channel. The peer of an opened channel lives on; a created channel stops receiving. */
int BND_delete(BND_Handle channel);
int BND_close(BND_Handle channel);

/** Sends a copy of the buffer's `length` bytes, of any length. With BND_FLAG_REPLY the calling thread then reads the
 *  reply with BND_get() on the same handle. */
int BND_put(BND_Handle channel, BndXfer *xfer, int timeout);
/** As BND_put() to @p peer; the reply is read with BND_get() on @p own. */
int BND_putByHandle(BND_Handle own, BND_Handle peer, BndXfer *xfer, int timeout);
/** On a handle that the calling thread has put to: waits for the reply, which overwrites the buffer up to `size`
 *  bytes and sets `length`. Several replies may follow one request. Gives BND_ETIMEOUT when none came, or the
 *  status that the peer answered with (BND_EAGAIN), leaving the buffer as it was.
 *  On a created channel: waits for the next request; `buffer` and `length` then name the received bytes, which stay
 *  valid until the next BND_get() on the channel. */
int BND_get(BND_Handle channel, BndXfer *xfer, int timeout);
/** Answers the request last received into @p request's buffer on the created channel: with @p status 0 the
 *  @p length bytes of @p reply, otherwise only that status. A request may be answered more than once. */
int BND_reply(BND_Handle channel, const BndXfer *request, const void *reply, uint32_t length, int status);

/** A region of memory that the peers can reach by the reference of BND_srGetXferByPtr(); null on failure. */
void *BND_srAlloc(uint32_t size, uint32_t alignment);
uint32_t BND_srGetXferByPtr(const void *region);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
