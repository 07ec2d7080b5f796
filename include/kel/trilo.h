/** @file
 *  The transmitters of a camera's monitor outputs: the coax-video transmitter behind /dev/kemTrilo, which sets the
 *  output's video and audio mode and carries small data frames in both directions over the cable; the serial command
 *  with which some of those transmitters take their video mode from a companion micro-controller; and the HDMI
 *  transmitter behind /dev/kemSil9022a. A missing node is no error: the product has no such transmitter. */
#ifndef KEL_TRILO_H
#define KEL_TRILO_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The handle of the coax transmitter's node. */
typedef struct TriloObj {
    int32_t fd; /**< The open node. */
    uint32_t reserved;
} TriloObj;

/** What KEL_triloCreate() reads: nothing yet. */
typedef struct TriloDesc {
    uint32_t reserved[4];
} TriloDesc;

/** The transmitter's status, as its driver reports it. */
typedef struct TriloStatus {
    uint8_t values[6]; /**< Handed to the caller unchanged. */
    uint8_t kind;      /**< Kinds 2 and 3 take their video mode from the serial command. */
    uint8_t reserved;
} TriloStatus;

/** A read or a write on the coax link. */
typedef struct TriloData {
    void *buffer;
    uint32_t length; /**< A write's bytes; for a read, the room in, the bytes received out. */
} TriloData;

/** The audio settings, which the driver defines. */
typedef struct TriloAudioParams {
    uint8_t bytes[32];
} TriloAudioParams;

/** @{ */
/** The video modes of KEL_triloSetVideoMode() that the serial command knows; the node takes any below 162. */
enum {
    TRILO_VIDEO_720P = 6,
    TRILO_VIDEO_720N = 7,
    TRILO_VIDEO_DISABLE = 8,
    TRILO_VIDEO_960P = 160,
    TRILO_VIDEO_960N = 161
};
/** @} */

/** Opens the node and hands out its handle. On a transmitter of kind 2 or 3 it also opens the video-mode port. */
KEL_API int KEL_triloCreate(const TriloDesc *desc, TriloObj **out);
/** Closes the node and frees the handle. */
KEL_API int KEL_triloDelete(TriloObj *trilo);
/** Copies the six status values into @p status. */
KEL_API int KEL_triloGetStatus(TriloObj *trilo, uint8_t *status);
/** Sets the output's video mode, below 162: by the serial command on kinds 2 and 3, by the node otherwise. */
KEL_API int KEL_triloSetVideoMode(TriloObj *trilo, uint32_t mode);
/** Hands the audio settings to the node. */
KEL_API int KEL_triloSetAudioMode(TriloObj *trilo, const TriloAudioParams *params);
/** Reads one frame from the far end, waiting @p timeout ms as the driver counts them (-1 without limit). Sets the
 *  record's length to the bytes received, never more than its room. */
KEL_API int KEL_triloRead(TriloObj *trilo, TriloData *data, uint32_t timeout);
/** Writes one frame to the far end, waiting @p timeout ms at most. */
KEL_API int KEL_triloWrite(TriloObj *trilo, TriloData *data, uint32_t timeout);
/** Resets the transmitter. */
KEL_API int KEL_triloReset(TriloObj *trilo);

/** Opens the serial port of the video-mode command, the first in the port map whose function is 27, at 115200 baud,
 *  8 data bits, no parity, one stop bit. Once for the process: later calls give 0. */
KEL_API int KEL_videoOutComInit(void);
/** Sends the video-mode command of one of the five modes of the serial command to the micro-controller. */
KEL_API int KEL_VideoModeComSend(uint32_t mode);

typedef struct KEL_HdmiInterface KEL_HdmiInterface;

/** The HDMI transmitter. Its requests take turns under the object's lock. */
struct KEL_HdmiInterface {
    void *priv;
    /** Counts one more holder. */
    int (*addRef)(KEL_HdmiInterface *thiz);
    /** Gives one reference back; the last closes the node and frees the object. */
    int (*release)(KEL_HdmiInterface *thiz);
    /** Sets the output format: the driver's code. @return The driver's result. */
    int (*setFormat)(KEL_HdmiInterface *thiz, uint32_t *format);
    /** Waits up to @p timeout ms (0xFFFFFFFF without limit) for the node to be readable, then reads the 256 bytes of
     *  formats that the monitor takes, whether the node became readable or not. @return The driver's result. */
    int (*getVideoFormats)(KEL_HdmiInterface *thiz, uint8_t formats[256], uint32_t timeout);
    void *reserved[27]; /**< Null. */
};

/** Opens the HDMI transmitter's node and hands out its object. @p desc is not read. */
KEL_API int KEL_hdmiCreate(const void *desc, KEL_HdmiInterface **out);

KEL_END_DECLS

#endif
