/** @file
 *  Requests to the lens process for a logical channel given by number, without a lens object: the video input's
 *  focus, zoom and stabiliser state, zoom moves, the lens stop, limit and speed, and the calibration of the zoom and
 *  focus curve, the optical stabiliser's gyro and the hall sensor.
 *
 *  Each call sends one 264-byte message to the lens process: word 0 the channel (0 to 5), word 1 the request's id,
 *  its data from byte 8. The lens process is on this chip's binder channel "Kel2LensBnd", or on the slave chip that
 *  carries the channel. A call that waits for the lens process's answer blocks for up to the time-out that it names.
 *  Calls take no lock of their own: the lens channel passes one message at a time, so calls of several threads
 *  queue there.
 *
 *  Unless a call says otherwise, it gives -1, and sends nothing, for a channel above 5 or a null pointer; -1 when
 *  the message could not be sent or the lens process did not answer in time, and then leaves the caller's outputs
 *  as they were. */
#ifndef KEL_LENS_REQUESTS_H
#define KEL_LENS_REQUESTS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** @name The video input's state and zoom moves
 *  Sent without waiting, with a time-out of 10000 ms, unless they say otherwise. @return 0 or -1.
 *  @{ */
/** Id 3: the video input's 128-byte focus record. */
KEL_API int LensSetVideoInFocus(uint32_t channel, const void *record);
/** Id 4: the video input's 128-byte zoom record. */
KEL_API int LensSetVideoInZoom(uint32_t channel, const void *record);
/** Id 109: moves the zoom to a step. */
KEL_API int KEL_setZoomValue(uint32_t channel, int32_t value);
/** Id 115: moves the zoom to a position of its map, and waits for the lens process to take it. */
KEL_API int KEL_setZoomMapValue(uint32_t channel, int32_t value);
/** Id 144: sets a hall-sensor iris. */
KEL_API int LensSetHallIrisValue(uint32_t channel, int32_t value);
/** Id 156: moves the zoom to a ratio together with a pan-tilt move; the positions go as hundredfold values. */
KEL_API int KEL_setZoomRealValueWithPt(uint32_t channel, int32_t zoom, int32_t pan, int32_t tilt);
/** Id 158: switches the optical image stabiliser. */
KEL_API int LensSetOisState(uint32_t channel, int32_t state);
/** Id 159: the camera protocol's 64-byte focus record. */
KEL_API int LensSetProCtlFocus(uint32_t channel, const void *record);
/** Id 172: stops the lens, and waits up to 10000 ms. @return The lens process's answer, or -1. */
KEL_API int LensSetLenStop(uint32_t channel);
/** Id 173: sets the lens's limit value, and waits up to 100000 ms. @return The lens process's answer, or -1. */
KEL_API int LensSetLenLimitVal(uint32_t channel, int32_t value);
/** Id 174: sets the lens's speed. */
KEL_API int LensSetLenSpeed(uint32_t channel, int32_t speed);
/** Id 202: passes a value to the lens's micro-controller; time-out 20000 ms. */
KEL_API int LensSetToMcu(uint32_t channel, int32_t value);
/** Passes a data item of the notify service to the lens process as message @p msgType, without waiting. At most 256
 *  bytes of @p data go; the rest of a longer item is left out.
 *  @return 0, also when the message could not be sent (a channel above 5 among them), so that the service goes on
 *  with its other receivers; -1 for null data. */
KEL_API int LensSendNotifyMsg(uint32_t channel, const void *data, uint32_t msgType, uint32_t length);
/** @} */

/** A 64-byte record of the lens process's calibration: words that the caller and the lens process fill. */
typedef struct LensCalibParam {
    int32_t words[16];
} LensCalibParam;

/** A 192-byte block of a curve file as the lens process takes it. */
typedef struct LensCurveFileBlock {
    int32_t first;
    int32_t second;
    uint32_t length; /**< Of the data, at most 180. */
    uint8_t data[180];
} LensCurveFileBlock;

/** The one-push curve result's 60-byte record. */
typedef struct LensOnePushParam {
    int32_t words[15];
} LensOnePushParam;

/** The 56-byte record of the gyro's start, zoom and difference steps. */
typedef struct LensGyroParam {
    int32_t words[14];
} LensGyroParam;

/** The 52-byte record of the gyro's stage step. */
typedef struct LensGyroStageParam {
    int32_t words[13];
} LensGyroStageParam;

/** @name Calibration requests
 *  Each waits for the lens process's answer, for 10000 ms unless it says otherwise. A call that hands back a record
 *  copies the answer's bytes over the caller's record, of the same length.
 *  @{ */
/** Id 160: starts the curve calibration. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveStart(uint32_t channel);
/** Id 161. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveStop(uint32_t channel);
/** Id 162. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveStopExt(uint32_t channel);
/** Id 163, time-out 80000 ms. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveInitPI(uint32_t channel, LensCalibParam param);
/** Id 164, time-out 40000 ms. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveSetMotorPos(uint32_t channel, LensCalibParam param);
/** Id 165: hands back the motor positions. */
KEL_API int LensSetCurveGetMotorPos(uint32_t channel, LensCalibParam *param);
/** Id 166. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveSetAfRange(uint32_t channel, LensCalibParam param);
/** Id 167: hands back the autofocus range. */
KEL_API int LensSetCurveGetAfRange(uint32_t channel, LensCalibParam *param);
/** Id 168, time-out 40000 ms: sends the record and hands back the answer. */
KEL_API int LensSetCurveTriggerAf(uint32_t channel, LensCalibParam *param);
/** Id 169: one block of a curve file. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveRecvFile(uint32_t channel, LensCurveFileBlock block);
/** Id 170, time-out 80000 ms. @return The lens process's answer, or -1. */
KEL_API int LensSetCurveCheckFile(uint32_t channel, int32_t value);
/** Id 171: hands out the lens process's answer word. */
KEL_API int LensSetCurveExtGet(uint32_t channel, uint32_t *value);
/** Id 132, without waiting: starts the one-push curve adjustment. */
KEL_API int LensCurveAdjustOnePush(uint32_t channel);
/** Id 175. */
KEL_API int LensCurveGetOnePush(uint32_t channel, LensOnePushParam *param);
/** Id 176, time-out 120000 ms. */
KEL_API int LensOisAdjustParam(uint32_t channel, LensCalibParam *param);
/** Id 177. */
KEL_API int LensOisAdjustGyroStart(uint32_t channel, LensGyroParam *param);
/** Id 178. */
KEL_API int LensOisAdjustGyroStop(uint32_t channel, LensCalibParam *param);
/** Id 179, time-out 120000 ms. */
KEL_API int LensOisAdjustGyroZoom(uint32_t channel, LensGyroParam *param);
/** Id 180. */
KEL_API int LensOisAdjustGyroStage(uint32_t channel, LensGyroStageParam *param);
/** Id 181, time-out 40000 ms. */
KEL_API int LensOisAdjustGyroDiff(uint32_t channel, LensGyroParam *param);
/** Id 182, time-out 20000 ms: the lens parameter set of the camera protocol. */
KEL_API int LensSetTomboParam(uint32_t channel, LensCalibParam *param);
/** Id 186, time-out 20000 ms. */
KEL_API int LensGetTomboParam(uint32_t channel, LensCalibParam *param);
/** Id 194, time-out 20000 ms: the hall sensor's QR parameters. */
KEL_API int LensSetHallQRParam(uint32_t channel, LensCalibParam *param);
/** @} */

/** @name Calibration from plain values
 *  Each fills a zeroed record with its arguments and makes the request above; the lens process's answer words are
 *  the results. The meaning of the arguments belongs to the lens process's calibration.
 *  @{ */
/** @return LensSetCurveStart(). */
KEL_API int KEL_AdjCurveStart(uint32_t channel);
/** Words 0 and 1. @return LensSetCurveInitPI(). */
KEL_API int KEL_AdjCurveInitPI(uint32_t channel, int32_t a, int32_t b);
/** Words 0 and 1. @return LensSetCurveSetMotorPos(). */
KEL_API int KEL_AdjCurveSetMotorPos(uint32_t channel, int32_t a, int32_t b);
/** Hands out answer words 0 and 1, 0 and 0 when the request fails. @return Answer word 2, or -1. */
KEL_API int KEL_AdjCurveGetMotorPos(uint32_t channel, int32_t *a, int32_t *b);
/** Words 0 and 1. @return LensSetCurveSetAfRange(). */
KEL_API int KEL_AdjCurveSetAfRange(uint32_t channel, int32_t nearPos, int32_t farPos);
/** Hands out answer words 0 and 1, 0 and 0 when the request fails. @return Answer word 2, or -1. */
KEL_API int KEL_AdjCurveGetAfRange(uint32_t channel, int32_t *nearPos, int32_t *farPos);
/** Word 0 *a. @return Answer word 2, or -1. */
KEL_API int KEL_AdjCurveTriggerAf(uint32_t channel, const int32_t *a);
/** Words 0 and 1, the length, then the data. @return LensSetCurveRecvFile(), or -1 for a length above 180. */
KEL_API int KEL_AdjCurveRecvFile(uint32_t channel, int32_t a, int32_t b, const void *data, uint32_t length);
/** @return LensSetCurveCheckFile(). */
KEL_API int KEL_AdjCurveCheckFile(uint32_t channel, int32_t value);
/** @return LensSetCurveStop(). */
KEL_API int KEL_AdjCurveStop(uint32_t channel);
/** @return LensSetCurveStopExt(). */
KEL_API int KEL_AdjCurveStopExt(uint32_t channel);
/** @return LensSetCurveExtGet(). */
KEL_API int KEL_AdjCurveExtGet(uint32_t channel, uint32_t *value);
/** @return LensCurveAdjustOnePush(). */
KEL_API int KEL_curveAdjustOnePush(uint32_t channel);
/** Word 0. @return Answer word 1, or -1. */
KEL_API int KEL_curveGetOnePush(uint32_t channel, int32_t a);
/** Word 0. @return Answer word 1, or -1. */
KEL_API int KEL_oisAdjustParam(uint32_t channel, int32_t a);
/** Words 0 @p a2, 1 @p a3, byte 8 @p a1, byte 9 @p a4, word 3 @p a5. @return Answer word 4, or -1. */
KEL_API int KEL_oisAdjustGyroStart(uint32_t channel, uint8_t a1, int32_t a2, int32_t a3, int8_t a4, int32_t a5);
/** Words 0 and 1. @return Answer word 2, or -1. */
KEL_API int KEL_oisAdjustGyroZoom(uint32_t channel, int32_t a, int32_t b);
/** Word 0. @return Answer word 1, or -1. */
KEL_API int KEL_oisAdjustGyroStop(uint32_t channel, int32_t a);
/** Words 0 @p a3, 1 @p a4, 2 @p a2, 3 @p a1. @return Answer word 4, or -1. */
KEL_API int KEL_oisAdjustGyroStage(uint32_t channel, int32_t a1, int32_t a2, int32_t a3, int32_t a4);
/** Words 0 @p a2, 1 @p a3, 2 @p a1. @return Answer word 3, or -1. */
KEL_API int KEL_oisAdjustGyroDiff(uint32_t channel, int32_t a1, int32_t a2, int32_t a3);
/** Word 0; hands out answer word 1. @return Answer word 2, or -1. */
KEL_API int KEL_oisGetTomboParam(uint32_t channel, int32_t a, uint32_t *value);
/** Words 0 and 1. @return Answer word 2, or -1. */
KEL_API int KEL_hallSetQRCode(uint32_t channel, int32_t a, int32_t b);
/** @return 0, or -1 when LensSetToMcu() fails. */
KEL_API int KEL_lenSetToMcu(uint32_t channel, int32_t value);
/** @} */

KEL_END_DECLS

#endif
