/** @file
 *  The camera-protocol control: one entry point that applies a numbered command of a camera controller to the lens
 *  and the image pipeline of a channel (0 to 4).
 *
 *  KEL_createProtocolControl() prepares a channel: its lens object, its video-input objects and a state that keeps
 *  the last value of every focus and IR-cut command, so that each command sends the whole record with the new value
 *  and the earlier ones. KEL_protocolControlProc() dispatches one command with its data words to the handler of its
 *  type; the handlers can be called directly too.
 *
 *  Nothing takes a lock: a channel's state is written by the calling thread, so one thread should serve a channel's
 *  commands. */
#ifndef KEL_LENS_PROTOCOL_H
#define KEL_LENS_PROTOCOL_H

#include <kel/api.h>
#include <kel/video_input.h>

KEL_BEGIN_DECLS

/** The channels that the camera-protocol control serves. */
#define PROTOCOL_CTL_CHANNELS 5
/** The entries of gIrisTable; indices from the last one on take the last. */
#define PROTOCOL_IRIS_STEPS 18
/** The rows of gShutterFloatTable: one for each video standard. */
#define PROTOCOL_SHUTTER_ROWS 4
/** The columns of gShutterFloatTable: one for each exposure step. */
#define PROTOCOL_SHUTTER_COLUMNS 23

/** The iris limits by index of the iris-limit command (type 174). */
KEL_API extern uint32_t gIrisTable[PROTOCOL_IRIS_STEPS];
/** The exposure times by video standard and column. */
KEL_API extern float gShutterFloatTable[PROTOCOL_SHUTTER_ROWS][PROTOCOL_SHUTTER_COLUMNS];

/** The data of the camera-value command (type 398). */
typedef struct ProtoCamValue {
    int8_t type;      /**< 0 zoom step, 1 zoom ratio, 2 zoom steps as a number, 3 focus, 4 iris. */
    int8_t direction; /**< Of a zoom or focus move. */
    int8_t speed;     /**< Of a zoom move; 0 stops it. */
    uint8_t reserved;
    int16_t value;
} ProtoCamValue;

/** Prepares a channel: writes its state's defaults, takes its lens object and its video-input objects. Creating a
 *  channel again keeps its IR-cut values and its previous focus value.
 *  @return 0, or -1 for a channel above 4 or when either object cannot be had. */
KEL_API int KEL_createProtocolControl(uint32_t channel);
/** Applies one command of @p msgType to a created channel, with the command's data words, which some commands write
 *  back (exposure mode, IR-cut status, lens readings, optical-axis deviation). A type that is not handled logs a
 *  warning and gives 0; types 98 and 163 give the optical-axis store's results as they are (98: 1 on success, 0 on
 *  failure). @return 0, or -1 for a channel that is not created, null data or a failed handler. */
KEL_API int KEL_protocolControlProc(uint32_t channel, uint32_t msgType, void *data);

/** @name The handlers
 *  Each takes (channel, message type, data) as KEL_protocolControlProc() does, and gives -1 for a channel above 4,
 *  null data, a type that is not its own (the IR-cut handler sends its record all the same), or a lens operation that
 *  the channel's lens lacks.
 *  @{ */
/** Type 5: the exposure mode in data word 0, recoded in place (KEL_aeMode2AToVisca()) and sent with the exposure
 *  time of the channel's video standard. */
KEL_API int KEL_protocolControlAE(uint32_t channel, uint32_t msgType, void *data);
/** Type 174: the iris limit of gIrisTable's entry at index data word 0, as maximum and minimum. -1, and nothing sent,
 *  for a negative index. */
KEL_API int KEL_protocolControlIrisLimit(uint32_t channel, uint32_t msgType, void *data);
/** Type 52: the lens's limit value. @return The lens process's answer, or -1. */
KEL_API int KEL_protocolControlSetLimit(uint32_t channel, uint32_t msgType, void *data);
/** Types 48, 112, 132 and 135: one focus value, sent with the others of the record. */
KEL_API int KEL_protocolControlFocus(uint32_t channel, uint32_t msgType, void *data);
/** Types 89, 90 (reads the IR-cut status into data word 0), 91 and 94. */
KEL_API int KEL_protocolControlICR(uint32_t channel, uint32_t msgType, void *data);
/** Types 63, 116 to 121, 129 to 131 and 190: zoom, focus and iris of the channel's lens object.
 *  @return The lens operation's result. */
KEL_API int KEL_protocolControlcallBack(uint32_t channel, uint32_t msgType, void *data);
/** Type 365: the lens parameter set. @return Word 2 of the lens process's answer, or -1. */
KEL_API int KEL_protocolControlTombo(uint32_t channel, uint32_t msgType, void *data);
/** Type 398: a ProtoCamValue. */
KEL_API int KEL_protocolControlCam(uint32_t channel, uint32_t msgType, void *data);
/** @} */

/** Writes the defaults of a channel's focus and exposure state. @return 0, or -1 for a channel above 4. */
KEL_API int KEL_protocolControlSetInitValue(uint32_t channel);
/** Recodes an exposure mode for the camera: 1 becomes 8, 2 becomes 5, 3 becomes 4, others stay. @return 0, or -1 for
 *  a null pointer. */
KEL_API int KEL_aeMode2AToVisca(uint32_t *mode);
/** @return gShutterFloatTable's entry at the row and column, each cut to the last. */
KEL_API float KEL_getExpFloatValue(uint32_t row, uint32_t column);
/** Copies what the channel's video input keeps of the video daemon. @return 0, or -1. */
KEL_API int KEL_proCtlGetVdCacheData(uint32_t channel, VideoDaemonCacheData *data);

KEL_END_DECLS

#endif
