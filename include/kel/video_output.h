/** @file
 *  The camera's monitor outputs, analog or digital: their mode, their window layout and whether they are on. The
 *  library forwards each request as one fixed-size message to the video daemon, which owns the display pipeline, from a
 *  binder channel of its own. A camera with a coax output also answers the alarm queries of the recorder at the far end
 *  of the cable, from the alarm records that the application last handed to its output. */
#ifndef KEL_VIDEO_OUTPUT_H
#define KEL_VIDEO_OUTPUT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the factories read. */
typedef struct VideoOutputDesc {
    int32_t channel; /**< The output, 0 or 1. */
} VideoOutputDesc;

/** What an output can do, copied from the board's configuration. */
typedef struct VideoOutCaps {
    /** @{ */
    /** Each 1 when the output has it. */
    uint8_t setColor;
    uint8_t setMargin;
    uint8_t layers; /**< The number of layers. */
    uint8_t splitMode;
    uint8_t moniterConnect;
    uint8_t setResolution;
    /** @} */
    uint8_t coaxAlarm; /**< 1: the output carries the coax alarm transport. */
    uint8_t reserved[121];
} VideoOutCaps;

/** One video mode of an output. */
typedef struct VideoOutMode {
    /** @{ */
    /** In pixels. */
    uint32_t width;
    uint32_t height;
    /** @} */
    uint8_t format; /**< The daemon's code of the mode. */
    uint8_t reserved9;
    int8_t rate; /**< Frames per second. */
    uint8_t reserved11;
    uint8_t scan; /**< Progressive or interlaced, in the daemon's code. */
    uint8_t reserved[115];
} VideoOutMode;

/** The input channel that one window of a layout shows. */
typedef struct VideoOutSurfaceChn {
    uint32_t ChNum;  /**< The video channel; 0 takes the capture mode into account on the traffic camera. */
    uint8_t CapMode; /**< Of channel 0 on the traffic camera: 1 the main picture, 2 the second. */
    uint8_t reserved[3];
} VideoOutSurfaceChn;

/** A rectangle by its edges, in pixels. */
typedef struct VideoOutRect {
    /** @{ */
    /** The edges. */
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
    /** @} */
} VideoOutRect;

/** One window of a layout. */
typedef struct VideoOutSurface {
    VideoOutSurfaceChn *channel; /**< What the window shows. */
    uint32_t Enable;             /**< 0: the window is off. */
    VideoOutRect crop;           /**< The part of the picture shown. */
    VideoOutRect position;       /**< Where the window stands on the output. */
    uint32_t value;              /**< Passed on to the daemon, which defines it. */
    uint32_t reserved[21];
} VideoOutSurface;

/** What the IP camera's layoutExt() adds to each window's message; the daemon defines the words. */
typedef struct VideoOutLayoutInfo {
    uint32_t words[5]; /**< Words 0, 3 and 4 are passed on. */
} VideoOutLayoutInfo;

/** The alarm types that the recorder can be told of. */
typedef struct TriloAlarmCapRecord {
    int32_t valid; /**< -1: not set; the record is stored but not sent. */
    uint8_t reserved4[2];
    /** @{ */
    /** Non-zero when alarm type 0, type 1 is supported. */
    uint8_t type0;
    uint8_t type1;
    /** @} */
    uint8_t reserved[24];
} TriloAlarmCapRecord;

/** The state of one alarm input, for the recorder. */
typedef struct TriloAlarmRecord {
    int32_t valid; /**< -1: not set; the record is stored but not sent. */
    uint16_t reserved4;
    int16_t type; /**< 0 or 1. */
    uint8_t reserved8[24];
    uint32_t value; /**< 0: no alarm; the low byte is sent. */
    uint8_t reserved[124];
} TriloAlarmRecord;

/** The slots that an output leaves null, or that give 0. */
typedef int (*VideoOutputReserved)(void *thiz);

typedef struct VideoOutput VideoOutput;

/** A video output. A slot that the output lacks is null; test it before calling. */
struct VideoOutput {
    void *priv;
    /** Counts one more holder. */
    int (*addRef)(VideoOutput *thiz);
    /** Gives one reference back; the last lets go of the daemon's channel. */
    int (*release)(VideoOutput *thiz);
    /** Copies the capabilities. */
    int (*getCaps)(VideoOutput *thiz, VideoOutCaps *caps);
    /** Copies up to @p number modes, at most 16, and sets @p number to those copied. */
    int (*enumModes)(VideoOutput *thiz, VideoOutMode *modes, int32_t *number);
    /** Switches the output to a mode. */
    int (*setMode)(VideoOutput *thiz, const VideoOutMode *mode);
    VideoOutputReserved reserved6[2]; /**< Null, or giving 0. */
    /** The traffic camera's display on (a non-zero mode) or off. */
    int (*powerMode)(VideoOutput *thiz, int mode);
    VideoOutputReserved reserved9[2]; /**< Null, or giving 0. */
    /** The traffic camera's video layer on or off by @p value; @p argument is not read. */
    int (*enableLayer)(VideoOutput *thiz, int argument, int value);
    /** One window. The IP camera sends @p enable, the rectangles and @p value and does not read @p surface; the
     *  traffic camera reads only the first word of @p surface, as a channel number. */
    int (*layout)(VideoOutput *thiz, const VideoOutSurface *surface, int enable, VideoOutRect crop,
                  VideoOutRect position, uint32_t value);
    VideoOutputReserved reserved13[3]; /**< Null, or giving 0. */
    /** Several windows: on the IP camera @p count windows, one message each, with @p info; on the traffic camera a
     *  mosaic of @p count bytes of windows (at most 16), where @p info must not be null but is not read. */
    int (*layoutExt)(VideoOutput *thiz, const VideoOutSurface *surfaces, uint32_t count,
                     const VideoOutLayoutInfo *info);
    /** The output on or off. */
    int (*enableVideoOut)(VideoOutput *thiz, int enable);
    VideoOutputReserved reserved18[11]; /**< Null. */
    /** Stores the alarm record, and sends it over the coax link when it is set. */
    int (*transAlarm)(VideoOutput *thiz, const TriloAlarmRecord *alarm);
    /** Stores the alarm-capability record, and sends it over the coax link when it is set. */
    int (*transAlarmCap)(VideoOutput *thiz, const TriloAlarmCapRecord *caps);
    void *reserved31[97]; /**< Null. */
};

/** Hands out the output of @p desc's channel, of the kind that the product has. A second create of a channel hands
 *  out the same object without a reference. */
KEL_API int createVideoOutput(const VideoOutputDesc *desc, VideoOutput **out);
/** The IP camera's output. -1 with @p out null when the board's video input has no video-output channel. */
KEL_API int createVideoOutput_IPC(const VideoOutputDesc *desc, VideoOutput **out);
/** The traffic camera's output, one for the process. */
KEL_API int createVideoOutput_NRV(const VideoOutputDesc *desc, VideoOutput **out);
/** @return The number of video outputs of the product. */
KEL_API int getVideoOutputChannels(void);

/** Puts a message of @p length bytes to the video daemon from the outputs' channel, waiting 10 s; with @p flags bit 0
 *  it then reads the reply into @p msg, never past @p length, and sets @p length to the reply's length. */
KEL_API int VideoOutIPC_sendMsg(void *msg, uint32_t *length, uint32_t flags);
/** The IP camera's transAlarm() and transAlarmCap(). */
KEL_API int VideoOutIPC_transAlarm(VideoOutput *thiz, const TriloAlarmRecord *alarm);
/** @copydoc VideoOutIPC_transAlarm */
KEL_API int VideoOutIPC_transAlarmCap(VideoOutput *thiz, const TriloAlarmCapRecord *caps);

/** Writes the alarm frame of the record to the coax link. @return 0, or the write's result. */
KEL_API int Trilo_transAlarm(const TriloAlarmRecord *alarm);
/** Writes the alarm-capability frame of the record to the coax link. @return 0, or the write's result. */
KEL_API int Trilo_transAlarmCap(const TriloAlarmCapRecord *caps);
/** The coax link's query thread, which answers the recorder from the stored records. It never returns. @p trilo is the
 *  TriloObj that it reads from. */
KEL_API void *Trilo_handleQuery(void *trilo);

KEL_END_DECLS

#endif
