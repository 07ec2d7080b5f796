/** @file
 *  The PTZ control of a speed dome's channel (0 to 5): one call moves pan, tilt and zoom to an absolute position, and
 *  may wait until the camera module reports the move done. The channel's video configuration chooses how: the whole
 *  request as one camera-module message, or the zoom through the lens and the head through its micro-controller.
 *
 *  The application's callbacks get the head's positions, a pattern's progress and the shut-down notice of the reset
 *  key or the dome's controller, on the thread that brings them, without any lock of the object's held. */
#ifndef KEL_PTZ_CONTROL_H
#define KEL_PTZ_CONTROL_H

#include <kel/api.h>
#include <kel/notify.h>

KEL_BEGIN_DECLS

/** Gets the channel and its latest position: pan, tilt and zoom. */
typedef void (*PtzPositionCallback)(uint32_t channel, const PtzAbsPos *position);
/** Gets the channel and a pattern's progress: three bytes in a 32-byte record. */
typedef void (*PtzPatternCallback)(uint32_t channel, const void *pattern);
/** Gets the channel and what the notice's producer says of the shut-down: 3 a long press of the reset key, 4 a short
 *  one; the dome's controller passes its own word. */
typedef void (*PtzShutDownCallback)(uint32_t channel, uint32_t argument);

/** What createPTZ() takes. Any callback may be null. */
typedef struct PtzControlDesc {
    uint32_t channel;
    PtzPositionCallback updatePTZ;
    PtzPatternCallback updatePattern;
    PtzShutDownCallback shutDown;
} PtzControlDesc;

/** Zoom types of a move. */
enum {
    PTZ_ZOOM_POSITION = 1,
    PTZ_ZOOM_REAL_RATIO = 2, /**< A real zoom ratio, set together with the pan-tilt position. */
    PTZ_ZOOM_MAP_VALUE = 3
};

/** A move. Pan and tilt in hundredths of a degree. */
typedef struct PtzAbsMoveWithZoomParam {
    uint32_t panPosition;
    uint32_t panSpeed;
    uint32_t panDirection;
    uint32_t tiltPosition;
    uint32_t tiltSpeed;
    uint32_t zoomType;
    uint32_t zoomValue;
    uint32_t extra[9]; /**< Passed on to the camera module as they are. */
} PtzAbsMoveWithZoomParam;

typedef struct PTZControl PTZControl;

/** The object, 512 bytes. */
struct PTZControl {
    void *priv;
    /** Takes one more reference. @return 0, or -1 for a null object. */
    int (*addRef)(PTZControl *thiz);
    /** The last release frees the object. */
    int (*release)(PTZControl *thiz);
    /** With @p wait 1 returns once the move is done, with 0, or with -1 when the camera module reports it done
     *  without anything moved; gives up after 10 s. Moves of one channel run one after the other. */
    int (*moveAbsolutelyWithZoom)(PTZControl *thiz, const PtzAbsMoveWithZoomParam *param, int wait);
    uint8_t reserved[496];
};

/** Hands out the channel's object, made at the first call, with one more reference. Only a speed dome's channel has
 *  one. @return 0 or -1. */
KEL_API int createPTZ(const PtzControlDesc *desc, PTZControl **ptz);

/** @name The PTZ state's way to the callbacks
 *  Each gives 0, also when the channel has no object or no such callback.
 *  @{ */
/** @return -1 for a channel above 5 or a null position. */
KEL_API int KEL_PtzCtrlUpdatePTZ(uint32_t channel, const PtzAbsPos *position);
/** A channel above 5 is ignored. */
KEL_API int KEL_PtzCtrlUpdatePattern(uint32_t channel, const void *pattern);
/** A channel above 5 is ignored. */
KEL_API int KEL_PtzCtrlUpdateShutDown(uint32_t channel, uint32_t argument);
/** An item that the notify service delivers to the PTZ control: message types 0 (a position item of 72 bytes) and 1
 *  (a zoom item of 32 bytes, the zoom at byte 12) to KEL_notifyUpdateAbsPositon(), 2 to KEL_notifyUpdatePattern().
 *  @p chip is the subscriber's chip: an item for another chip travels to the master. */
KEL_API int KEL_notifyUpdateSth(uint32_t channel, const void *item, uint32_t msgType, uint32_t chip);
/** Keeps the channel's latest position and hands it on. @return -1 for a channel above 5, a null item, or when the
 *  chip cannot be told. */
KEL_API int KEL_notifyUpdateAbsPositon(uint32_t channel, const void *item, uint32_t msgType, uint32_t chip);
KEL_API int KEL_notifyUpdatePattern(uint32_t channel, const void *item, uint32_t msgType, uint32_t chip);
/** @} */

KEL_END_DECLS

#endif
