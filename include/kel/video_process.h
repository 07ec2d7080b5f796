/** @file
 *  The video process of a channel: its lens-distortion correction (LDC), which the ISP process applies, and the
 *  image-distortion correction (IDC), which the video daemon applies.
 *
 *  A process-wide manager comes first: getVideoProcessManager() opens the binder channel "videoProcessBnd" to the
 *  ISP's "videoInputBnd" on every chip that carries a channel, a slave chip's through the adapter, and it stays for
 *  the life of the process. Then createVideoProcesser() gives one object per logical channel, 0 to 5.
 *
 *  The factories and the final release are thread-safe. The operations take no lock of the library's; the ISP
 *  process takes one request at a time. A request waits up to 10000 ms for the ISP to take it and as long again for
 *  its reply. */
#ifndef KEL_VIDEO_PROCESS_H
#define KEL_VIDEO_PROCESS_H

#include <kel/api.h>
#include <kel/video_input.h>

KEL_BEGIN_DECLS

/** The logical channels that can have a video processer. */
#define VIDEO_PROCESS_CHANNELS 6

/** The process-wide manager. It stays valid for the life of the process. */
typedef struct VideoProcessManager {
    /** Gives the number of video channels of the product in @p caps. @return 0, or -1 for a null record or while
     *  no manager has been made. */
    int (*getCaps)(uint32_t *caps);
    void *reserved[31];
} VideoProcessManager;

/** What createVideoProcesser() makes. */
typedef struct VideoProcesserDesc {
    uint32_t reserved;
    int32_t channel; /**< The logical channel, 0 to 5. */
} VideoProcesserDesc;

/** The lens-distortion correction to set. The ISP process defines what the bytes mean. @{ */
typedef struct LdcParam {
    uint8_t p0;
    uint8_t p1;
    uint8_t p2;
    uint8_t p3;
    uint8_t p4;
} LdcParam;
/** @} */

/** The lens-distortion correction that the ISP process can apply to the channel; it defines what the bytes mean. @{ */
typedef struct LdcCaps {
    uint8_t c0;
    uint8_t c1;
    uint8_t c2;
    uint8_t c3;
    uint8_t c4;
    uint8_t c5;
    uint8_t c6;
} LdcCaps;
/** @} */

struct VideoProcesser;

/** A slot that this library leaves null. */
typedef int (*VideoProcesserSlot)(struct VideoProcesser *thiz, void *argument);

/** One channel's video processer. A second create of the channel hands out the same object without a new reference.
 *  Each operation gives 0, or -1 for a null object or record or a request that failed. */
typedef struct VideoProcesser {
    void *priv; /**< The library's. */
    /** Adds a reference. @return 0, or -1 for a null object. */
    int (*addRef)(struct VideoProcesser *thiz);
    /** Drops a reference; the last frees the object. @return 0, or -1 for a null object. */
    int (*release)(struct VideoProcesser *thiz);
    VideoProcesserSlot reserved0[9]; /**< Null. */
    /** Asks the ISP process what LDC the channel can have, and waits for its answer. */
    int (*getLDCCaps)(struct VideoProcesser *thiz, LdcCaps *caps);
    /** Hands the LDC to the ISP process, without waiting for an answer. */
    int (*setLDCParam)(struct VideoProcesser *thiz, const LdcParam *param);
    VideoProcesserSlot reserved1; /**< Null. */
    /** Hands the IDC to the video daemon of the channel, without waiting for an answer. */
    int (*setIDCParam)(struct VideoProcesser *thiz, const IdcParam *param);
    VideoProcesserSlot reserved2[113]; /**< Null. */
} VideoProcesser;

/** Makes the manager at the first call, opening the binder channels, and hands it out. @return 0, or -1 for a null
 *  out-pointer, a channel map that cannot be read, or a channel that could not be opened; the next call tries again
 *  and keeps what did open. */
KEL_API int getVideoProcessManager(VideoProcessManager **manager);
/** The manager's getCaps(). */
KEL_API int VIDEO_processManagerCaps(uint32_t *caps);

/** Makes the channel's processer, or hands out the one it has. @return 0, or -1 for a null record or out-pointer, a
 *  channel outside 0 to 5, no manager yet, or memory short. */
KEL_API int createVideoProcesser(const VideoProcesserDesc *desc, VideoProcesser **object);

/** @name The processer's operations
 *  @{ */
/** Its addRef(). */
KEL_API int VIDEO_processAddRef(VideoProcesser *thiz);
/** Its release(). */
KEL_API int VIDEO_processRelease(VideoProcesser *thiz);
/** Its getLDCCaps(). Also -1 for a reply that is not 136 bytes long or answers another request. */
KEL_API int VIDEO_processGetLDCCaps(VideoProcesser *thiz, LdcCaps *caps);
/** Its setLDCParam(). */
KEL_API int VIDEO_processSetLDCParam(VideoProcesser *thiz, const LdcParam *param);
/** Its setIDCParam(). Also -1 for a channel without an IP-camera video input. */
KEL_API int VIDEO_processSetIDCParam(VideoProcesser *thiz, const IdcParam *param);
/** @} */

/** @name The video process's module of the adapter
 *  @{ */
/** Adapter hook: on a slave chip, attaches the handler that opens, closes and serves this chip's channel for the
 *  master. */
KEL_API int VIDEOPROCESS_adapterInit(void);
/** Adapter hook: detaches it. */
KEL_API int VIDEOPROCESS_adapterDeInit(void);
/** @} */

KEL_END_DECLS

#endif
