/** @file
 *  XCC, the channels between the chips of one product.
 *
 *  libkel carries versions of these calls that only give -1. A product with several chips supplies working ones, in
 *  its program or in a library that is linked before libkel. Every call gives 0 on success. */
#ifndef XCC_H
#define XCC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

typedef struct XCC_Channel *XCC_Handle;

typedef struct XccInitAttr {
    uint8_t chipIndex;
    uint8_t processId;
    uint8_t chipCount;
    uint8_t reserved[13];
} XccInitAttr;

typedef struct XccCreateAttr {
    uint32_t bufferSize; /**< The longest message. */
    const char *name;    /**< At most 31 characters. */
    uint8_t reserved[24];
} XccCreateAttr;

typedef struct XccBindAttr {
    uint8_t peerChip;
    uint8_t processId;
    uint8_t padding[2];
    const char *peerName;
    uint8_t reserved[24];
} XccBindAttr;

/** One message on its way. */
typedef struct XccBufDesc {
    void *message;
    uint32_t length;
    uint16_t needReply;
    uint16_t isReply;
    uint8_t reserved[20];
} XccBufDesc;

/** May be called more than once. */
int XCC_init(const XccInitAttr *attr);
int XCC_deInit(void);
/** Makes this chip's end of a channel. */
int XCC_create(const XccCreateAttr *attr, XCC_Handle *channel);
/** Ends the calls that wait on the channel. */
int XCC_delete(XCC_Handle channel);
/** Joins the channel to the peer's end. A failure means that the peer is not there yet. */
int XCC_bind(XCC_Handle channel, const XccBindAttr *attr, int timeout);
int XCC_unBind(XCC_Handle channel);
/** Sends a message. With `needReply` it waits until the reply stands in the same buffer. With `isReply` it answers a
 *  message from XCC_get() and gives its buffer back. The time-out is in milliseconds, -1 for no limit. */
int XCC_put(XCC_Handle channel, XccBufDesc *buffer, int timeout);
int XCC_putSafe(XCC_Handle channel, XccBufDesc *buffer, int timeout);
/** Waits for the next message. One thread receives on a channel. */
int XCC_get(XCC_Handle channel, XccBufDesc *buffer, int timeout);
/** Gives back a received buffer without answering it. */
int XCC_release(XCC_Handle channel, XccBufDesc *buffer);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
