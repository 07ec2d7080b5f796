/** @file
 *  How video-input, lens and motor messages reach their peer processes: over the named binder channels of this chip,
 *  or through the adapter to the slave chip that serves the channel.
 *
 *  Every message begins with two u32 words: the logical channel (0 to 5) and the message type. A router replaces word 0
 *  by the channel's number on its chip while the message travels, and puts the logical channel back before it returns.
 *  The length argument holds the request length and receives the reply length; the reply overwrites the message.
 *  Time-outs are in milliseconds. A router or sender blocks until the reply has come or the time-out has passed. */
#ifndef KEL_VIDEO_TRANSPORT_H
#define KEL_VIDEO_TRANSPORT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Bits of VinCfg::bndFlag: the peers that the channels of this process reach. */
enum {
    VIDEO_BINDER_ISP = 0x01,           /**< "videoInputBnd" */
    VIDEO_BINDER_VIDEO_DAEMON = 0x02,  /**< "camInputBnd" */
    VIDEO_BINDER_CAMERA_MODULE = 0x04, /**< "AlgKel2Visca" */
    VIDEO_BINDER_MOTOR = 0x08,         /**< "motorIOBnd" */
    VIDEO_BINDER_LENS = 0x40           /**< "Kel2LensBnd" */
};

/** Bit 0 of a sender's flags: wait for the reply. */
#define VIDEO_SEND_REPLY 0x01

/** @name Routers
 *  A reply is awaited only when @p wait is 1. Each gives 0; -1 for a null argument, a channel above 5 or one that the
 *  channel map does not know; otherwise the sender's or the adapter's status. Thread-safe.
 *  @{ */
/** To the ISP process. On a traffic camera every channel goes to this chip's ISP process. */
KEL_API int VIDEOINPUT_sendMsg(void *msg, uint32_t *length, int wait);
/** @{ */
/** To the video daemon with a time-out of 10000 ms. On a traffic camera every channel goes to this chip's daemon. */
KEL_API int VIDEOFerrow_sendMsg(void *msg, uint32_t *length, int wait);
KEL_API int VIDEOFerrow_sendMsg_ext(void *msg, uint32_t *length, int wait, int timeout);
/** @} */
/** To the camera-module process. */
KEL_API int VISCA_sendMsg(void *msg, uint32_t *length, int timeout, int wait);
/** To the lens process. */
KEL_API int LENS_sendMsg(void *msg, uint32_t *length, int timeout, int wait);
/** To the focus and zoom motor process. */
KEL_API int MotorIo_sendMsg(void *msg, uint32_t *length, int wait);
/** @} */

/** @name Senders on this chip's binder channels
 *  Word 0 holds the channel's number on this chip. Each gives 0 or the binder's status.
 *  @{ */
/** Gives 0 without sending on a product whose configuration names no ISP channel, and -1 when its open has failed. */
KEL_API int VIDEOINPUT_binderSendMsg(void *msg, uint32_t *length, uint32_t flags);
/** Takes no lock. Asks again, ten times in all, while the daemon answers "try again"; gives -1 on any failure. */
KEL_API int VIDEOFerrow_binderSendMsgEx(void *msg, uint32_t *length, uint32_t flags, int timeout);
/** Opens the channel at its first use in the process. Waits for up to three replies until one answers the message's
 *  type. */
KEL_API int VISCA_binderSendMsg(void *msg, uint32_t *length, uint32_t flags, int timeout);
/** As VISCA_binderSendMsg(); tries to open the channel at every send while it is closed. */
KEL_API int LENS_binderSendMsg(void *msg, uint32_t *length, uint32_t flags, int timeout);
/** Tries to open the channel at every send while it is closed; waits 10000 ms. */
KEL_API int MotorIo_binderSendMsg(void *msg, uint32_t *length, uint32_t flags);
/** @} */

/** Opens the channels that logical channel 0's configuration names, in the order ISP, camera module, video daemon,
 *  motor, lens; each is tried ten times a second apart. They serve every channel of the process. The argument is not
 *  used. @return 0, or -1 at the first channel that cannot be opened. */
KEL_API int VIDEOINPUT_openBinders(unsigned channel);
/** Closes every open channel. The argument is not used. @return 0, or -1 when any close failed. */
KEL_API int VIDEOINPUT_closeBinders(unsigned channel);
/** Shortens the ISP channel's waits to 100 ms for the rest of the process, before a firmware upgrade. @return 0. */
KEL_API int VIDEOINPUT_binderSetUpgrade(void);

KEL_END_DECLS

#endif
