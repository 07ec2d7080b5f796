/** @file
 *  The pan-tilt head of a dome's video channel (0 to 5), one operation table whatever drives it: the dome's
 *  micro-controller through the PTZ command channel, the stepper driver /dev/motorPtz with the calibration
 *  /var/tmp/3A/pt_cfg.bin, or nothing at all on a dome whose PTZ flag is 8, where every operation succeeds with empty
 *  values.
 *
 *  Positions and angles are hundredths of a degree, pan unsigned and tilt signed. Speeds are the caller's unit: the
 *  micro-controller takes them as they are, the driver variant converts them.
 *
 *  Every operation takes the table as its first argument and gives 0, or a negative code; -1 for a null pointer.
 *  Operations of the micro-controller give the PTZ command channel's code and fill the caller's record only after a
 *  successful send. A slot that the variant lacks is null. Objects carry no lock: creation and release of a channel
 *  must not run concurrently. */
#ifndef KEL_PAN_TILT_H
#define KEL_PAN_TILT_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What createPanTilt() takes. */
typedef struct PanTiltDesc {
    uint32_t channel;
    uint8_t reserved[124];
} PanTiltDesc;

/** An absolute move. */
typedef struct PtMoveAbsParam {
    uint16_t PositionP;
    int16_t PositionT;
    uint32_t SpeedP;
    uint32_t SpeedT;
    uint8_t directionP;
    uint8_t reserved[19];
} PtMoveAbsParam;

/** Control codes of a continuous move, per axis. */
enum { PT_CONTROL_STOP = 0, PT_CONTROL_KEEP = 1, PT_CONTROL_FORWARD = 2, PT_CONTROL_BACKWARD = 3 };

/** A continuous move. */
typedef struct PtMoveContinueParam {
    uint32_t SpeedP;
    uint32_t SpeedT;
    uint32_t ControlP;
    uint32_t ControlT;
    uint8_t reserved[16];
} PtMoveContinueParam;

/** Where the head points. */
typedef struct PtPosition {
    uint16_t PositionP;
    int16_t PositionT;
} PtPosition;

/** The control of a sweep between two pan positions: the speeds, and in ControlP the direction, 2 or 3. */
typedef struct PtMoveAroundControl {
    uint32_t SpeedP;
    uint32_t SpeedT;
    uint32_t ControlP;
} PtMoveAroundControl;

/** The head's maximum speeds and tilt range. */
typedef struct PtMaxSpeed {
    uint32_t SpeedP;
    uint32_t SpeedT;
    uint16_t NegativeAngle; /**< Of the negative tilt, as a magnitude. */
    uint16_t PositiveAngle;
    uint8_t reserved[20];
} PtMaxSpeed;

/** Tilt limits, each set only when its change flag is not 0. */
typedef struct PtAngleLimit {
    int16_t HighLimit;
    int16_t LowLimit;
    uint8_t HighChange;
    uint8_t LowChange;
    uint8_t reserved[26];
} PtAngleLimit;

/** Axis types of an OC test. */
enum { PT_AXIS_HORIZONTAL = 0, PT_AXIS_VERTICAL = 1 };

/** An OC test: the caller sets the axis type, the head answers the rest. */
typedef struct PtOCStatus {
    uint8_t PTType;
    uint8_t OCStatus;
    uint16_t DiffAngle;
    uint8_t reserved[28];
} PtOCStatus;

/** A continuous move that follows a target. */
typedef struct PtFollowMove {
    uint32_t PositionP;
    uint32_t reserved0;
    uint32_t SpeedP;
    uint32_t SpeedT;
    uint8_t change;
    uint8_t reserved1[15];
} PtFollowMove;

/** What a restart of the head's program takes; byte 0 says how (2 for an upgrade). */
typedef struct PtRestartIpcParam {
    uint8_t mode;
    uint8_t reserved[31];
} PtRestartIpcParam;

/** The states of the extended peripherals. */
typedef struct PtExtendPeripheralState {
    uint32_t state[8];
} PtExtendPeripheralState;

/** The head's capabilities, one byte each. The driver variant sets byte 16 when the dome has a scene motor. */
typedef struct PtzCapability {
    uint8_t item[64];
} PtzCapability;

enum { PTZ_CAPABILITY_SCENE_MOTOR = 16 };

/** The offsets of the gravity sensor. */
typedef struct PtGsensorOffset {
    int16_t EWGsensorOffset;
    int16_t NSGsensorOffset;
} PtGsensorOffset;

/** The head's lifetime counts. */
typedef struct PtPanLifetime {
    uint32_t Maxturn;
    uint16_t TourAlertturn;
    uint16_t TourDisableturn;
    uint16_t PatternAlertturn;
    uint16_t PatternDisableturn;
    uint16_t PanAlertturn;
    uint16_t PanDisableturn;
    uint16_t ScanAlertturn;
    uint16_t ScanDisableturn;
    uint16_t PresetAlertturn;
    uint16_t PresetDisableturn;
    uint8_t reserved[40];
} PtPanLifetime;

/** The tilt limits that protect the head. */
typedef struct PtProtectLimit {
    int16_t HighLimit;
    int16_t LowLimit;
} PtProtectLimit;

/** A pattern's number and what to do with it. */
typedef struct PtPatternParam {
    uint16_t num;
    int16_t action;
    uint8_t reserved[28];
} PtPatternParam;

/** One step of a pattern being recorded. */
typedef struct PtPatternValue {
    int8_t cameraValueType;
    int8_t direction;
    int8_t speed;
    uint8_t reserved0;
    int16_t cameraValue;
    uint8_t reserved1[30];
} PtPatternValue;

/** A pattern's stored parameters, as the head keeps them. */
typedef struct PtPatternRecord {
    uint8_t data[32];
} PtPatternRecord;

/** A move of the scene-correction motor: enable 1 moves, direction 0 one way and else the other. */
typedef struct PtCorrectScene {
    uint32_t enable;
    uint32_t direction;
    uint32_t speed;
} PtCorrectScene;

typedef struct KEL_PanTiltObj KEL_PanTiltObj;

/** The operation table. */
struct KEL_PanTiltObj {
    /** The last release frees the object; the log-only object stays. */
    int (*release)(KEL_PanTiltObj *thiz);
    /** Moves to an absolute position at the given speeds; the driver variant keeps it inside the calibrated range. */
    int (*moveAbs)(KEL_PanTiltObj *thiz, const PtMoveAbsParam *param);
    /** Where the head points now; the micro-controller variant waits up to 10 s for the published position. */
    int (*getAbsPos)(KEL_PanTiltObj *thiz, PtPosition *position);
    /** Starts, keeps or stops each axis by its PT_CONTROL_ code. */
    int (*moveContinue)(KEL_PanTiltObj *thiz, const PtMoveContinueParam *param);
    /** Fills the maximum speeds and the tilt range. */
    int (*getMaxSpeed)(KEL_PanTiltObj *thiz, PtMaxSpeed *speed);
    /** Restarts the head; @p errorNo receives its error number. */
    int (*restartPtz)(KEL_PanTiltObj *thiz, uint32_t *errorNo);
    /** The version text of type 0, with its length. @p text takes 259 bytes. */
    int (*getPtzVersion)(KEL_PanTiltObj *thiz, char *text, uint32_t *length);
    /** Sweeps between two pan positions at the tilt of @p right. */
    int (*moveAround)(KEL_PanTiltObj *thiz, const PtPosition *left, const PtPosition *right,
                      const PtMoveAroundControl *control);
    /** The head's motion state word, as the micro-controller or the driver gives it. */
    int (*getState)(KEL_PanTiltObj *thiz, uint32_t *state);
    /** Sets the tilt limits whose change flag is not 0. */
    int (*setAngleLimit)(KEL_PanTiltObj *thiz, const PtAngleLimit *limit);
    /** Sends the micro-controller its apply-normal command, without waiting for an answer. */
    int (*sendApplyNormal)(KEL_PanTiltObj *thiz);
    /** Runs the OC test of the axis in PTType; the micro-controller may take up to 50 s. */
    int (*getOCStatus)(KEL_PanTiltObj *thiz, PtOCStatus *status);
    /** The version text of a type, with its length. @p text takes 259 bytes. */
    int (*getPtzHardVersion)(KEL_PanTiltObj *thiz, uint32_t type, char *text, uint32_t *length);
    /** A continuous move that follows a target, sent without waiting for an answer. */
    int (*followContinueMove)(KEL_PanTiltObj *thiz, const PtFollowMove *param);
    /** Restarts the head's program in the way that PtRestartIpcParam::mode says. */
    int (*restartPtz_ipc)(KEL_PanTiltObj *thiz, const PtRestartIpcParam *param);
    /** Starts the extended peripheral function numbered @p function. */
    int (*startPtzExtendPeripheralFunc)(KEL_PanTiltObj *thiz, uint16_t function);
    /** Fills the states of the extended peripherals. */
    int (*getPtzExtendPeripheralState)(KEL_PanTiltObj *thiz, PtExtendPeripheralState *state);
    /** Fills the capability bytes; the driver variant sets only PTZ_CAPABILITY_SCENE_MOTOR, and fails without it. */
    int (*getPtzCapability)(KEL_PanTiltObj *thiz, PtzCapability *capability);
    /** Fills the offsets of the gravity sensor. */
    int (*getGsensorOffset)(KEL_PanTiltObj *thiz, PtGsensorOffset *offset);
    /** Fills the lifetime counts of @p type. */
    int (*getPanLifetime)(KEL_PanTiltObj *thiz, uint32_t type, PtPanLifetime *lifetime);
    /** Fills the tilt limits that protect the head. */
    int (*getPtzProtectLimit)(KEL_PanTiltObj *thiz, PtProtectLimit *limit);
    /** Tells the micro-controller the camera's restart flag @p flag. */
    int (*setCamRestartFlag)(KEL_PanTiltObj *thiz, uint32_t flag);
    /** Sends a pattern's number and the action to take on it. */
    int (*setPatternParam)(KEL_PanTiltObj *thiz, const PtPatternParam *param);
    /** The record status of pattern @p pattern, a word that the micro-controller gives. */
    int (*getPatternRecordStatus)(KEL_PanTiltObj *thiz, uint32_t pattern, uint32_t *status);
    /** Adds one step to the pattern being recorded. */
    int (*setPatternValue)(KEL_PanTiltObj *thiz, const PtPatternValue *value);
    void *reserved25;
    /** Fills the stored parameters of a pattern. */
    int (*getPatternParam)(KEL_PanTiltObj *thiz, PtPatternRecord *record);
    void *reserved27;
    /** Sends the micro-controller its shut-down command, without waiting for an answer. */
    int (*shutDownByMcu)(KEL_PanTiltObj *thiz);
    /** Tells the micro-controller the network state @p flag. */
    int (*setNetworkStatus)(KEL_PanTiltObj *thiz, uint32_t flag);
    /** Tells the micro-controller the camera's state @p flag. */
    int (*setCamStatus)(KEL_PanTiltObj *thiz, uint32_t flag);
    void *reserved31;
    /** Moves the scene-correction motor, or stops it with speed 0; an enable other than 1 does nothing. Fails on a
     *  dome without that motor. */
    int (*correctScene)(KEL_PanTiltObj *thiz, const PtCorrectScene *request);
};

/** Hands out the channel's object, made at the first call, with one more reference. @return 0 or -1. */
KEL_API int createPanTilt(const PanTiltDesc *desc, KEL_PanTiltObj **panTilt);
/** An absolute move of the channel's object over its micro-controller, from the fields of @p request.
 *  @return its result; -1 for a channel without an object or without micro-controller. */
KEL_API int KEL_SetMCUMoveAbs(uint32_t channel, const PtMoveAbsParam *request);
/** The sweep of slot moveAround. */
KEL_API int MCU_PanTiltMoveAround(KEL_PanTiltObj *thiz, const PtPosition *left, const PtPosition *right,
                                  const PtMoveAroundControl *control);

KEL_END_DECLS

#endif
