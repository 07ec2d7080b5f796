/** @file
 *  The lens of a video channel: zoom, focus, back focus, iris, calibration and the lens-angle and depth-of-field
 *  motors, reached through one LensObject per logical channel.
 *
 *  Each operation turns its arguments into one request for the process that drives the lens and gives back its answer.
 *  Three kinds of lens exist, and createLens() fills the object for the right peer:
 *  - a camera module, reached with VISCA_sendMsg() in 144-byte messages;
 *  - a lens process, reached with LENS_sendMsg() in 264-byte messages, where the channel's configuration names one; it
 *    keeps some of the camera module's operations;
 *  - the focus and zoom motors of IP and traffic cameras, reached with MotorIo_sendMsg() in 84-byte messages, with
 *    the lens description read from the driver.
 *
 *  Every operation takes the object first, gives 0 or -1, and leaves its outputs unchanged when it fails, unless it
 *  says otherwise. A slot that the object's kind does not provide is null: callers test a slot before calling it.
 *  Records are little-endian. Where an operation of the camera module passes a fixed number of the caller's bytes, the
 *  caller provides that many, whatever the record's own size. */
#ifndef KEL_LENS_H
#define KEL_LENS_H

#include <kel/adapter.h>
#include <kel/api.h>

KEL_BEGIN_DECLS

/** The logical channels that can have a lens. */
#define LENS_CHANNELS 6
/** The slots of a LensObject; 0 to 97 are defined. */
#define LENS_SLOTS 128
/** @{ */
/** The bytes of the caller's record that the camera module's operations pass on in the one or the other size. */
#define LENS_RECORD_SMALL 32
#define LENS_RECORD_LARGE 128
/** @} */

/** @name Records of the operations
 *  @{ */
/** A focus region on a 0 to 8191 grid. The camera module's focusRegion() passes LENS_RECORD_LARGE bytes. */
typedef struct LensFocusRegion {
    uint32_t mode;
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
} LensFocusRegion;

/** The pan-tilt position that the lens follows. The camera module's noticeAbsPos() passes LENS_RECORD_SMALL bytes. */
typedef struct LensPosition {
    uint16_t pan;
    int16_t tilt;
} LensPosition;

/** Horizontal and vertical field of view with their limits. */
typedef struct LensFovVal {
    int32_t fovVal;
    int32_t minFovVal;
    int32_t maxFovVal;
    int32_t fovValV;
    int32_t minFovValV;
    int32_t maxFovValV;
} LensFovVal;

/** The focal length with its limits. */
typedef struct LensEflVal {
    int32_t focalLen;
    int32_t minFocalLen;
    int32_t maxFocalLen;
} LensEflVal;

/** The back focus. The camera module's getBackFocusStatus() writes LENS_RECORD_SMALL bytes. */
typedef struct LensBackFocusStatus {
    uint8_t status;
    uint8_t reserved;
    int16_t backFocus;
    int16_t minPos;
    int16_t maxPos;
} LensBackFocusStatus;

/** The focus tuning parameters. The camera module's operations pass LENS_RECORD_LARGE bytes. */
typedef struct LensFocusDebugParam {
    uint8_t bytes[14];
    uint16_t words[9];
    uint32_t value;
} LensFocusDebugParam;

/** The ranges of the focus tuning parameters. The camera module's getFocusDebugParamCaps() writes LENS_RECORD_LARGE
 *  bytes. */
typedef struct LensFocusDebugParamCaps {
    uint8_t bytes[26];
    uint8_t reserved[2];
    uint16_t words[18];
    uint32_t values[2];
} LensFocusDebugParamCaps;

/** The lens's converter values. The camera module's getLensAdcValue() writes LENS_RECORD_SMALL bytes. */
typedef struct LensAdcValue {
    uint16_t values[6];
} LensAdcValue;

/** Light values. With a smart-IR light, near is at 0, the next at 6 and the one after at 12. */
typedef struct LensLightValue {
    uint16_t values[16];
} LensLightValue;

/** What the lens has calibrated and found. */
typedef struct LensDebugRegState {
    uint8_t curveAvailable;
    uint8_t lightCenterAvailable;
    uint8_t piInital;
    uint8_t oisAvailable;
} LensDebugRegState;

/** The deviation of the optical axis. */
typedef struct LensOptAxisPos {
    int16_t x;
    int16_t y;
} LensOptAxisPos;

/** The sensor's effective pixels. */
typedef struct LensEffectivePixel {
    uint16_t width;
    uint16_t height;
} LensEffectivePixel;

/** A zoom value of one of the zoom modules of a dual-zoom lens. */
typedef struct LensZoomValueEx {
    uint32_t value;
    uint32_t type;
    uint32_t module;
    uint8_t rest[20];
} LensZoomValueEx;

/** A state of the lens's own judgement. */
typedef struct LensWisdomStateEx {
    int16_t state;
    int16_t type;
    uint8_t rest[124];
} LensWisdomStateEx;

/** The on-screen debug text. */
typedef struct LensOsdPrintInfo {
    uint8_t enable;
    uint8_t reserved;
    uint16_t lineMask;
    char lines[16][32];
} LensOsdPrintInfo;

/** Positions of a lens check. */
typedef struct LensOperationPos {
    int32_t PI;
    int32_t cur;
    int32_t Diff;
} LensOperationPos;

/** The motor life counters of the lens process. */
typedef struct LensMotorLifeCntData {
    uint8_t zoomCounters[80];
    uint8_t focusCounters[80];
    int32_t zoomDirCyc;
    int32_t focusDirCyc;
    int32_t focusDirCycMax;
    uint8_t focusLifeAlertTh;
    uint8_t focusLifeDisableTh;
} __attribute__((packed, aligned(2))) LensMotorLifeCntData;

/** The life counters of the camera module, as it gives them. */
typedef struct LensLifeCntData {
    uint8_t bytes[LENS_RECORD_LARGE];
} LensLifeCntData;

/** A limit check's value: the lens process takes the first u16, the camera module all of it. */
typedef struct LensCheckLimitVal {
    uint16_t value;
    uint8_t rest[LENS_RECORD_SMALL - 2];
} LensCheckLimitVal;

/** The record of setTrackFocus(), as the peer takes it. */
typedef struct LensTrackFocus {
    uint8_t bytes[136];
} LensTrackFocus;

/** The records of setOnePushType(), setFocusCalibration() and startLenCheck(): a type first, the rest as the peer
 *  takes it. */
typedef struct LensTypedRecord {
    uint32_t type;
    uint8_t rest[LENS_RECORD_SMALL - 4];
} LensTypedRecord;

/** What the motor variant can move. */
typedef struct LensCapsIpc {
    uint8_t lensDepthAdjust;
    uint8_t lensAngleAdjust;
    uint8_t lensAngleAdjMaxSpeed;
    uint8_t abfCalibrate;
    int32_t value4;
    int32_t value8;
} LensCapsIpc;

/** The depth-of-field motor's state. */
typedef struct LensDepthFieldStatus {
    int32_t value0;
    int32_t value4;
    uint8_t value8;
    uint8_t reserved[3];
    int32_t value12;
} LensDepthFieldStatus;

/** A continuous lens-angle move. */
typedef struct LensAngleMove {
    uint8_t direction;
    uint8_t speed;
} LensAngleMove;

/** The three words of adjustFocusRel(), in the caller's order. */
typedef struct LensFocusRel {
    int32_t words[3];
} LensFocusRel;

/** The driver's lens description (misc request 0xC0044D3C). */
typedef struct LensDrvInfo {
    uint16_t model;
    uint8_t lensType;
    uint8_t byte3;
    int32_t scaled5[6]; /**< In units of 1/100000. */
    int32_t scaled1[2]; /**< In units of 1/10. */
    int32_t horizontalFov;
    int32_t verticalFov;
    int32_t zoomValue;
    uint8_t rest[36];
} LensDrvInfo;

/** The lens information of getLensInfo(): the description with its scaled values as numbers. */
typedef struct LensInfo {
    uint16_t model;
    uint8_t lensType;
    uint8_t byte3;
    float scaled5[6];
    float scaled1[2];
    uint8_t rest[60];
} LensInfo;

/** Values of LensInfo::lensType that a motor's answer sets. */
enum { LENS_TYPE_MANUAL = 2, LENS_TYPE_ELECTRIC_ON_CS = 3 };
/** @} */

typedef struct LensObject LensObject;

/** The operations of a channel's lens, in the order that every caller relies on. The comments give the slot number;
 *  reservedN slots are always null, as are slots 98 to 127. */
struct LensObject {
    /** 0: empties the channel's entry; the object itself stays, for its other holders, until the next createLens()
     *  of the channel fills it again. -1 for a null object or one already released. */
    int (*release)(LensObject *thiz);
    int (*adjustIrisContinuously)(LensObject *thiz, int speed); /**< 1 */
    int (*focusContinuously)(LensObject *thiz, int speed);      /**< 2 */
    /** 3: @p unused is not sent. */
    int (*zoomAbsolutely)(LensObject *thiz, int unused, int value);
    int (*zoomRelatively)(LensObject *thiz, int unused, int value); /**< 4 */
    int (*zoomContinuously)(LensObject *thiz, int speed);           /**< 5 */
    /** 6: the camera module's writes the turned region of a flipped image back into @p region. */
    int (*focusRegion)(LensObject *thiz, LensFocusRegion *region);
    void *reserved7;
    int (*getZoomValue)(LensObject *thiz, uint32_t *value); /**< 8 */
    int (*init)(LensObject *thiz);                          /**< 9 */
    /** 10: the type as lower-case hexadecimal text, cut to @p length with its terminating zero. */
    int (*getCameraType)(LensObject *thiz, char *text, int length);
    int (*setZoomValue)(LensObject *thiz, int value);                  /**< 11 */
    int (*getFocusPosition)(LensObject *thiz, int32_t *position);      /**< 12 */
    int (*setFocusPosition)(LensObject *thiz, int position);           /**< 13 */
    int (*getOptAxisDeviation)(LensObject *thiz, LensOptAxisPos *pos); /**< 14 */
    void *reserved15;
    int (*noticeAbsPos)(LensObject *thiz, const LensPosition *position); /**< 16 */
    int (*getZoomMapValue)(LensObject *thiz, int32_t *value);            /**< 17 */
    int (*moveZoomMapValue)(LensObject *thiz, int value);                /**< 18 */
    /** 19: 200 and 0 when the peer does not answer. */
    int (*getMaxZoomValue)(LensObject *thiz, uint32_t *value);
    int (*getEffectivePixel)(LensObject *thiz, LensEffectivePixel *pixel); /**< 20 */
    int (*setIrisValue)(LensObject *thiz, int value);                      /**< 21 */
    int (*getIrisValue)(LensObject *thiz, uint32_t *value);                /**< 22 */
    void *reserved23;
    int (*moveZoomFocusMapValue)(LensObject *thiz, int zoomMap, int focusMap); /**< 24 */
    int (*getZoomRealValue)(LensObject *thiz, uint32_t *value);                /**< 25 */
    int (*setZoomRealValue)(LensObject *thiz, int value);                      /**< 26 */
    int (*getMaxZoomRealValue)(LensObject *thiz, uint32_t *value);             /**< 27 */
    int (*getMaxDigitalZoomValue)(LensObject *thiz, uint32_t *value);          /**< 28 */
    int (*curveAdjust)(LensObject *thiz);                                      /**< 29 */
    int (*setPIPowerEnable)(LensObject *thiz, int enable);                     /**< 30 */
    int (*getOsdPrintInfo)(LensObject *thiz, LensOsdPrintInfo *info);          /**< 31 */
    int (*clearLifeCntData)(LensObject *thiz);                                 /**< 32 */
    int (*getLifeCntData)(LensObject *thiz, LensLifeCntData *data);            /**< 33 */
    int (*setCheckLimitVal)(LensObject *thiz, const LensCheckLimitVal *value); /**< 34 */
    int (*getDebugRegValue)(LensObject *thiz, LensDebugRegState *state);       /**< 35 */
    int (*getEflVal)(LensObject *thiz, int query, LensEflVal *value);          /**< 36 */
    int (*getFovVal)(LensObject *thiz, int query, LensFovVal *value);          /**< 37 */
    int (*setAfTrace)(LensObject *thiz, int mode);                             /**< 38 */
    int (*getFocusstatus)(LensObject *thiz, uint8_t *status);                  /**< 39 */
    void *reserved40;
    void *reserved41;
    int (*setAfOnePush)(LensObject *thiz);                                          /**< 42 */
    int (*setAbfOnePush)(LensObject *thiz);                                         /**< 43 */
    int (*setBackFocusPosition)(LensObject *thiz, int position);                    /**< 44 */
    int (*resetBackFocusPos)(LensObject *thiz);                                     /**< 45 */
    int (*setBackFocusContinuous)(LensObject *thiz, int speed);                     /**< 46 */
    int (*getBackFocusStatus)(LensObject *thiz, LensBackFocusStatus *status);       /**< 47 */
    int (*getFocusDebugParamCaps)(LensObject *thiz, LensFocusDebugParamCaps *caps); /**< 48 */
    int (*getFocusDebugDefaultParam)(LensObject *thiz, LensFocusDebugParam *param); /**< 49 */
    int (*setFocusDebugParam)(LensObject *thiz, const LensFocusDebugParam *param);  /**< 50 */
    int (*getLensAdcValue)(LensObject *thiz, LensAdcValue *value);                  /**< 51 */
    void *reserved52;
    int (*getLightValue)(LensObject *thiz, LensLightValue *value); /**< 53 */
    void *reserved54;
    void *reserved55;
    int (*getLensInfo)(LensObject *thiz, LensInfo *info);     /**< 56 */
    int (*setExtendMode)(LensObject *thiz, int enable);       /**< 57 */
    int (*getZoomStepsValue)(LensObject *thiz, float *steps); /**< 58 */
    int (*setZoomStepsValue)(LensObject *thiz, float steps);  /**< 59 */
    /** 60: 2000 and 0 when the peer does not answer. */
    int (*getMaxZoomSteps)(LensObject *thiz, uint32_t *steps);
    int (*setLensPowerMode)(LensObject *thiz, int mode);                      /**< 61 */
    int (*setLensWisdomState)(LensObject *thiz, int state);                   /**< 62 */
    int (*setTrackFocus)(LensObject *thiz, const LensTrackFocus *record);     /**< 63 */
    int (*adjustFocusRel)(LensObject *thiz, const LensFocusRel *words);       /**< 64 */
    int (*getMotorLifeCntData)(LensObject *thiz, LensMotorLifeCntData *data); /**< 65 */
    void *reserved66;
    int (*getIrisRealValue)(LensObject *thiz, uint32_t *value);                       /**< 67 */
    int (*getLensCaps)(LensObject *thiz, LensCapsIpc *caps);                          /**< 68 */
    int (*adjustDepthField)(LensObject *thiz, int value);                             /**< 69 */
    int (*adjustDepthFieldContinuously)(LensObject *thiz, int value);                 /**< 70 */
    int (*autoDepthField)(LensObject *thiz);                                          /**< 71 */
    int (*getDepthFieldStatus)(LensObject *thiz, LensDepthFieldStatus *status);       /**< 72 */
    int (*stopAngle)(LensObject *thiz);                                               /**< 73 */
    int (*adjustAngleContinuously)(LensObject *thiz, const LensAngleMove *move);      /**< 74 */
    int (*setZoomValueWithSpeed)(LensObject *thiz, int value, int speed);             /**< 75 */
    int (*setRealZoomValueWithSpeed)(LensObject *thiz, int value, int speed);         /**< 76 */
    int (*setSmartAFMode)(LensObject *thiz, int enable);                              /**< 77 */
    int (*getCurrentAngle)(LensObject *thiz, int32_t *horizontal, int32_t *vertical); /**< 78 */
    int (*getAngleStatus)(LensObject *thiz, uint32_t *status);                        /**< 79 */
    int (*adjustAngleAbs)(LensObject *thiz, int horizontal, int vertical, int speed); /**< 80 */
    int (*setLenIgnore)(LensObject *thiz, int value);                                 /**< 81 */
    int (*convertRealZoomToZoom)(LensObject *thiz, int realZoom, int32_t *zoom);      /**< 82 */
    int (*convertZoomToRealZoom)(LensObject *thiz, int zoom, int32_t *realZoom);      /**< 83 */
    int (*setZoomValueEx)(LensObject *thiz, const LensZoomValueEx *value);            /**< 84 */
    /** 85: without dual zoom only the first word is written, ten times the zoom ratio. */
    int (*getZoomValueEx)(LensObject *thiz, LensZoomValueEx *value);
    int (*getMaxZoomValueEx)(LensObject *thiz, LensZoomValueEx *value);                   /**< 86, as 85 */
    int (*setOnePushType)(LensObject *thiz, const LensTypedRecord *record);               /**< 87 */
    int (*setWisdomStateEx)(LensObject *thiz, const LensWisdomStateEx *state);            /**< 88 */
    int (*setFocusCalibration)(LensObject *thiz, const LensTypedRecord *record);          /**< 89 */
    int (*deleteCalibrationData)(LensObject *thiz, int value);                            /**< 90 */
    int (*getCalibrationResult)(LensObject *thiz, uint32_t *result);                      /**< 91 */
    int (*enableFocusExpert)(LensObject *thiz, int value);                                /**< 92 */
    int (*setABFCalibrationState)(LensObject *thiz, int state);                           /**< 93 */
    int (*getCurveFileState)(LensObject *thiz, uint32_t *present);                        /**< 94 */
    int (*getLenOperationData)(LensObject *thiz, int32_t *result, LensOperationPos *pos); /**< 95 */
    int (*startLenCheck)(LensObject *thiz, const LensTypedRecord *record);                /**< 96 */
    int (*resetAngle)(LensObject *thiz);                                                  /**< 97 */
    void *reserved98[LENS_SLOTS - 98];
};

/** What createLens() reads: the channel. Further words are ignored. */
typedef struct LensDesc {
    uint32_t channel;
} LensDesc;

/** Hands out the channel's lens object: the same object at every call until it is released. Accepted are speed domes
 *  of sub-category 4, IP cameras and traffic cameras; the channel's configuration and the product choose the kind. A
 *  release and the next create fill the same object again, so that earlier holders never see freed memory.
 *  Thread-safe. @return 0, or -1 for a null argument, a channel above 5, another product or no memory. */
KEL_API int createLens(const LensDesc *desc, LensObject **lens);
/** Writes 1 to @p dualZoom when more than one local speed-dome channel has both dual-zoom bits (0x08 and 0x10 of
 *  the configuration's word 5), else 0. @return 0. */
KEL_API int LensGetCaps(uint32_t *dualZoom);
/** The release slot of every lens object. */
KEL_API int LensRelease(LensObject *thiz);

/** Reads the lens type: 256 more than the driver's (misc request 0xC0044D1E), else the extended hardware identity's
 *  byte 0 (@p desc null or its channel 0) or byte 8, handed out even above 22. A failed read writes 0 and gives -1. */
KEL_API int KEL_lensGetType(const LensDesc *desc, uint32_t *lensType);

/** @name The lens control between chips (adapter module 10)
 *  A channel that a slave chip carries has its lens description and its optical-axis record there.
 *  @{ */
/** Commands of module 10. */
enum {
    LENSCTRL_ADAPTER_LENS_GETINFO = 0,             /**< 88-byte payload: result, then the LensDrvInfo. */
    LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS = 1,      /**< LensCtrlRequest: the position at x and y. */
    LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST = 2 /**< LensCtrlRequest: result 0 when a record is present. */
};

/** The 128-byte request of commands 1 and 2, and their payload. */
typedef struct LensCtrlRequest {
    uint32_t chip; /**< The slave chip that carries the channel. */
    int32_t result;
    uint32_t channel; /**< The channel's number on that chip. */
    int16_t x;
    int16_t y;
    uint8_t rest[112];
} LensCtrlRequest;

/** Adapter hooks: on a slave chip they attach and detach KEL_lensCtrlSlaveProc(); on the master they do nothing.
 *  @return 0, or -1 when that fails. */
KEL_API int LensCtrl_adapterInit(void);
KEL_API int LensCtrl_adapterDeInit(void);
/** The slave's handler of module 10: runs one command and stores its result in the payload. */
KEL_API int KEL_lensCtrlSlaveProc(AdapterMsgHeader *msg);
/** Sends command 1 or 2 to the chip in @p request's first word and copies the answer back, at most the length sent.
 *  @return The adapter's status (0 on success), or -1. */
KEL_API int KEL_lensCtrlMasterGetMsg(unsigned command, LensCtrlRequest *request);
/** Fetches the lens description of @p chip, waiting without limit. */
KEL_API int KEL_lensCtrlMasterIoctl(unsigned chip, LensDrvInfo *info);
/** @} */

KEL_END_DECLS

#endif
