/** @file
 *  The motor PTZ: a pan-tilt head whose stepper motors the driver node /dev/motorPtz drives, and, on some heads, a
 *  zoom lens that the focus and zoom motor process moves through channel 0's video input.
 *
 *  A process has at most one motor PTZ object. The dome's PTZ serial port creates it when it is opened, hands it every
 *  frame that a controller sends (KEL_ptzWrite()), reads the answers back (KEL_ptzRead()) and deletes it when it is
 *  closed. Applications also call the status, move, zoom and preset functions directly, with the same handle.
 *
 *  The head keeps its presets in two SRAM files under /mnt/mtd/Config, so that they survive a restart. Two of the
 *  records are the library's own: the virtual point, the position where the head was 30 s after it last stopped,
 *  to which it returns at start-up; and the track preset, the position where it last stopped.
 *
 *  Angles are in tenths of a degree: pan 0 to 3599, tilt -1799 to 1800. Steps and speeds are the driver's.
 *
 *  Unless a function says otherwise it gives 0 or -1 and logs its failures; with no object, the functions that take a
 *  handle give -1 without a log line, after their check of null arguments. */
#ifndef KEL_MOTOR_PTZ_H
#define KEL_MOTOR_PTZ_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The process's motor PTZ object. */
typedef struct PtzObj *PtzHandle;

/** @name Directions and motion
 *  @{ */
enum {
    PTZ_PAN_NONE = 0,
    PTZ_PAN_RIGHT = 1,
    PTZ_PAN_LEFT = 2,
};
enum {
    PTZ_TILT_NONE = 0,
    PTZ_TILT_UP = 1,
    PTZ_TILT_DOWN = 2,
};
/** What the head is doing, as PtzStatus::motion and the location reply give it. */
enum {
    PTZ_MOTION_STOPPED = 0,
    PTZ_MOTION_MOVING = 1, /**< Moving, or running its self test. */
    PTZ_MOTION_OTHER = 2,  /**< The driver's third state, motion code 0x100. */
};
/** @} */

/** @name Presets
 *  @{ */
enum {
    PTZ_DEFAULT_USER_PRESETS = 25, /**< When the geometry configuration names no number. */
    PTZ_INTERNAL_PRESETS = 2,      /**< The virtual point and the track preset, after the user presets. */
};
/** The action byte of a preset reply. */
enum {
    PTZ_PRESET_DELETED = 0,
    PTZ_PRESET_ADDED = 1,
};
/** @} */

/** @name Replies
 *  @{ */
enum {
    PTZ_REPLY_QUEUE_SIZE = 10, /**< Replies that wait for KEL_ptzRead(); an eleventh drops the oldest. */
    PTZ_REPLY_MAX_LEN = 12,    /**< The preset and location replies; the action-complete reply has 9 bytes. */
};
/** @} */

/** What KEL_ptzCreate() is given. Nothing in it is read. */
typedef struct PtzDesc {
    uint32_t reserved[4];
} PtzDesc;

/** A frame for KEL_ptzWrite(), or room for a reply from KEL_ptzRead(). */
typedef struct PtzData {
    uint8_t *pdata;
    uint32_t len; /**< The frame's bytes; for a read, the room, and then the bytes delivered. */
} PtzData;

/** Where the head is and what it does. Packed: callers take 11 bytes. */
typedef struct __attribute__((packed)) PtzStatus {
    int32_t panAngle;   /**< 0 to 3599; exactly 360 degrees from the origin is 3600. */
    int32_t tiltAngle;  /**< -1799 to 1800. */
    uint8_t motion;     /**< PTZ_MOTION_STOPPED, _MOVING or _OTHER. */
    uint8_t zoom;       /**< The digital zoom in whole times (low 8 bits). */
    uint8_t zoomMoving; /**< 1 while the zoom moves. */
} PtzStatus;

/** A continuous move. */
typedef struct PtzMoveParam {
    uint32_t panDirection;  /**< PTZ_PAN_ value. */
    uint32_t tiltDirection; /**< PTZ_TILT_ value. */
    uint8_t panSpeed;       /**< Scaled by the axis's steps per degree into the driver's range. */
    uint8_t tiltSpeed;
    uint8_t reserved[2];
} PtzMoveParam;

/** A move to an absolute angle. */
typedef struct PtzAbsParam {
    int32_t hAngle; /**< Tenths of a degree; any value, taken modulo a full turn. */
    int32_t vAngle;
    uint32_t panSpeed;  /**< 1 to 255 of the driver's range. Any other value is replaced by 255, in this record. */
    uint32_t tiltSpeed; /**< The same. */
    uint8_t zoom;       /**< 0 none; else the digital zoom in whole times, and on a zoom head the lens's zoom. */
    uint8_t track;      /**< 1: the driver's flag A; with zero 0, the move counts as a command of the head. */
    uint8_t flagB;      /**< The driver's flag B. */
    uint8_t zero;       /**< 0: with track 1, the end of the move is reported. */
} PtzAbsParam;

/** The camera's optics, as the geometry configuration has them. The lengths share one unit. */
typedef struct PtzAlgParam {
    double focalLength __attribute__((aligned(8))); /**< On a zoom head, the lens's present one. */
    double pixelSizeH __attribute__((aligned(8)));
    double pixelSizeV __attribute__((aligned(8)));
    uint32_t imageWidth; /**< In pixels. */
    uint32_t imageHeight;
} PtzAlgParam;

/** The lens of a zoom head. */
typedef struct PtzZoomPosStatus {
    float zoomPos;  /**< 0.0 (wide) to 1.0 (tele). */
    uint32_t flags; /**< Bit 0 the lens flag, bits 3 and 4 a lens motor running, bit 8 the zoom moving. */
} PtzZoomPosStatus;

/** @name The object
 *  @{ */
/** Creates the object, or hands out the one that exists (there is no count: the first delete ends it for all).
 *  Opens /dev/motorPtz, loads the geometry and the presets, brings the head to its place and starts the guard thread
 *  "kel_PTZPst_thr" and the track thread "kel_PTZTrackPst_thr". With a virtual point stored, it waits for the head's
 *  self test to end before it returns there.
 *  @return 0; -1 for a null argument or any failure, which leaves nothing behind; or the failure of the first lens
 *  query. */
KEL_API int KEL_ptzCreate(const PtzDesc *pDesc, PtzHandle *phPtz);
/** Stops both threads, stores the presets and frees the object. Returns within one round of the guard thread.
 *  @return 0, or -1 for a null handle or one that is not the live object, which frees nothing. */
KEL_API int KEL_ptzDelete(PtzHandle hPtz);
/** Handles one controller frame: the maker's frames, first byte 0xA5, 0x3F, 0x3A or 0xA6. Thread-safe.
 *  @return 0 when handled or ignored; -1, or the failure of the operation that the frame asks for. */
KEL_API int KEL_ptzWrite(PtzHandle hPtz, PtzData *pPtzData);
/** Delivers the oldest reply, whole or in pieces of at most @c len bytes; the next reply is taken only once the
 *  pending one is read. Thread-safe.
 *  @return 0 with @c len the bytes delivered; -1 with @c len 0 when nothing waits, silently. */
KEL_API int KEL_ptzRead(PtzHandle hPtz, PtzData *pPtzData);
/** Applies nothing. @return 0 while the object exists. */
KEL_API int KEL_ptzSetAttribute(PtzHandle hPtz);
/** @} */

/** @name Status
 *  @{ */
/** Reads the head's position and motion and the digital zoom. One driver request and one lens query, no lock. */
KEL_API int KEL_ptzGetStatus(PtzHandle hPtz, PtzStatus *pPtzStatus);
/** Gives the motion of the process's motor PTZ, PTZ_MOTION_ value, once the serial-port map shows that the board's
 *  PTZ is one; otherwise 0. Reads the map at the first call that succeeds.
 *  @return 0; also with 0 stored when there is no object. -1 for a null argument, an unreadable map or a failed
 *  status. */
KEL_API int KEL_getAllPtzStatus(uint32_t *pAllPtzStatus);
/** Gives the optics of the geometry configuration. On a zoom head it first reads the lens's focal length. */
KEL_API int KEL_ptzGetAlgParam(PtzHandle hPtz, PtzAlgParam *pPtzAlgParam);
/** @} */

/** @name Moves and lens
 *  No lock; each issues single driver requests and lens messages.
 *  @{ */
/** Moves continuously, or stops when both directions are PTZ_PAN_NONE and PTZ_TILT_NONE. The head's mirror and
 *  flip and its axes' sense are applied. A speed that comes to 0 (modulo 256 of the scaled level) stops that axis.
 *  @return 0, the driver's negative result, or -1. */
KEL_API int KEL_ptzMoveCon(PtzHandle hPtz, const PtzMoveParam *pMoveParam);
/** Moves to an absolute angle; see PtzAbsParam. */
KEL_API int KEL_ptzAbsLocate(PtzHandle hPtz, PtzAbsParam *pAbsParams);
/** Moves a zoom head's lens to a zoom position, 0.0 to 1.0, or -1.0 for none.
 *  @return 0, -1 (also when the head has no zoom lens, or for another position), or the send's failure. */
KEL_API int KEL_ptzSetZoomPos(PtzHandle hPtz, const float *pPtzSetZoomPos);
/** Reads a zoom head's lens. @return 0, -1 (also when the head has no zoom lens), or the query's failure. */
KEL_API int KEL_ptzGetZoomPosStatus(PtzHandle hPtz, PtzZoomPosStatus *pPtzZoomStatus);
/** @} */

/** @name Presets
 *  Preset n is 1 to the user presets, then the virtual point and the track preset. The frame handling calls these under
 *  the object's lock; a direct caller serialises them with the frames itself.
 *  @{ */
/** Stores the head's position and zoom as preset @p num, rewrites the files and queues a preset reply.
 *  @return 0, -1, or the failure of the lens query. */
KEL_API int PTZ_addPreset(PtzHandle hPtz, uint32_t num);
/** Moves to a stored preset and records it as the one called last. Queues no reply. */
KEL_API int PTZ_watchPreset(PtzHandle hPtz, uint32_t num);
/** Tells the driver that the head stands at a stored preset, without moving it. */
KEL_API int PTZ_setPos(PtzHandle hPtz, uint32_t num);
/** Empties a preset, rewrites the files and queues a preset reply. */
KEL_API int PTZ_delPreset(PtzHandle hPtz, uint32_t num);
/** Empties every preset, the virtual point and the track preset among them. Queues no reply. */
KEL_API int PTZ_delAllPreset(PtzHandle hPtz);
/** Rewrites the preset file from the table: the preset called last, then every record. */
KEL_API int PTZ_updatePreFile(PtzHandle hPtz);
/** Rewrites a zoom head's file of lens positions from its table. */
KEL_API int PTZ_updatePreExFile(PtzHandle hPtz);
/** Queues a preset reply for preset @p num with PTZ_PRESET_ADDED or PTZ_PRESET_DELETED. */
KEL_API int PTZ_preAddDelReply(PtzHandle hPtz, uint32_t num, uint32_t action);
/** Queues the action-complete reply. */
KEL_API int PTZ_preActionReply(PtzHandle hPtz);
/** Moves to the track preset, or to the driver's home position when it is empty. */
KEL_API int KEL_ptzWatchTarckPreset(PtzHandle hPtz);
/** The same; with a non-zero @p resetLens the lens also stops focusing. */
KEL_API int KEL_ptzWatchTarckPresetResetLen(PtzHandle hPtz, uint32_t resetLens);
/** @} */

KEL_END_DECLS

#endif
