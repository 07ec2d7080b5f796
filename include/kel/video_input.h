/** @file
 *  The video input of a logical channel: one object per channel, whose slots carry every image setting to the ISP
 *  process, the video daemon and the camera-module, lens and motor processes.
 *
 *  The slot order is fixed. A slot that the channel's variant does not provide is null: test a slot before calling
 *  it. The IP camera's variant fills a slot where the channel's capability masks (VinCfg::functions) and its product
 *  call for it; the slots of type VideoInputSlot have no operation in this library and are always null.
 *
 *  Unless a slot says otherwise:
 *  - It gives 0, or -1 for a null object or record, a channel without an IP-camera video input, a message that could
 *    not be sent, or a reply that is short or of another type than the request.
 *  - A slot that talks to the ISP or the video daemon blocks until the peer has taken the message and, where it asks
 *    for something, until the reply: each step waits up to 10000 ms on this chip (the ISP's 100 ms after
 *    VIDEOINPUT_binderSetUpgrade()), and up to 15000 ms for the ISP of a channel on a slave chip. The ISP's messages of
 *    all channels of the process pass one at a time. A slot that only copies from the channel's configuration waits for
 *    nothing but the channel's lock.
 *  - It holds the channel's lock while it fills and sends the channel's message to the peer, so the slots of a channel
 *    may be called from several threads, and different channels run side by side. A slot marked "takes no lock" fills
 *    that message all the same: keep it apart from the channel's other slots.
 *
 *  The factories are thread-safe. addRef() and release() take no lock: the holders of an object keep them apart from
 *  each other and from the object's use. */
#ifndef KEL_VIDEO_INPUT_H
#define KEL_VIDEO_INPUT_H

#include <kel/adapter.h>
#include <kel/api.h>
#include <kel/video_config.h>

KEL_BEGIN_DECLS

/** The logical channels that a video input can have. */
#define VIDEO_INPUT_CHANNELS 6

struct VideoInput;

/** An operation slot; the operation's own record and arguments follow the object. */
typedef int (*VideoInputSlot)(struct VideoInput *thiz, void *argument);

/** What one logical channel's objects share. */
typedef struct VideoIn_Priv {
    uint32_t refCount;      /**< 1 at creation. */
    uint32_t channel;       /**< The logical channel. */
    int32_t fd;             /**< -1: the video input opens no device of its own. */
    uint32_t pixelClockKHz; /**< On traffic cameras; 0 otherwise. */
    uint32_t phyMaxWidth;   /**< Of the active sensor area, on traffic cameras. */
    uint32_t phyMaxHeight;
    void *hFpga; /**< The FPGA handle that a traffic camera's discovery holds for the object's life; null otherwise. */
    /** The variant's: called by the last release, before the object is freed. */
    void (*releaseHook)(struct VideoInput *thiz);
} VideoIn_Priv;

/** @name Records of the exposure, iris and status operations
 *  The application lays these out; bytes that no operation reads are passed on or left alone.
 *  @{ */

/** The exposure of a channel, with up to three parameter sets: the second and third are sent only where the channel's
 *  sensor keeps them. Exposure times are in milliseconds. */
typedef struct VideoInExposure {
    uint8_t mode;          /**< First set. */
    uint8_t gain;          /**< Read by the camera module. */
    uint8_t iris;          /**< 2: in percent, where the iris goes with the exposure. */
    uint8_t compensation;  /**< 3: first set, and the third on most products. */
    uint32_t shutterSpeed; /**< 4: read by the camera module. */
    uint8_t autoGainMax;   /**< 8: read by the camera module. */
    uint8_t slowShutter;   /**< 9: read by the camera module. */
    uint8_t reserved10[2];
    uint32_t slowShutterLimit; /**< 12: read by the camera module. */
    uint8_t wdrMode;           /**< 16: read by the camera module. */
    uint8_t glareInhibition;   /**< 17: read by the camera module. */
    uint8_t backlight;         /**< 18: read by the camera module. */
    uint8_t slowAutoExposure;  /**< 19: domes with their own ISP. */
    uint32_t recoveryTime;     /**< 20: domes with their own ISP. */
    uint8_t reserved24[16];
    uint8_t antiFlicker; /**< 40: first set. */
    uint8_t reserved41;
    uint8_t gainMin;       /**< 42: first set. */
    uint8_t gainMax;       /**< 43: first set. */
    float minTime;         /**< 44: first set. */
    float maxTime;         /**< 48: first set. */
    uint8_t irisLow;       /**< 52: domes with their own ISP, in percent. */
    uint8_t irisHigh;      /**< 53: the same. */
    uint8_t mode2;         /**< 54: second set. */
    uint8_t mode3;         /**< 55: third set. */
    float minTime2;        /**< 56 */
    float maxTime2;        /**< 60 */
    float minTime3;        /**< 64 */
    float maxTime3;        /**< 68 */
    uint8_t compensation2; /**< 72 */
    uint8_t reserved73;
    uint8_t doubleExposure;      /**< 74: the double-exposure mode. */
    uint8_t antiFlicker2;        /**< 75 */
    uint8_t antiFlicker3;        /**< 76 */
    uint8_t gainMin2;            /**< 77 */
    uint8_t gainMax2;            /**< 78 */
    uint8_t gainMin3;            /**< 79 */
    uint8_t gainMax3;            /**< 80 */
    uint8_t trafficCompensation; /**< 81: the compensation of traffic cameras. */
    uint8_t ispBytes[3];         /**< 82: passed to the ISP as they stand. */
    uint8_t ispWord;             /**< 85: passed to the ISP as a u16. */
    uint8_t marked;              /**< 86: 1 marks every exposure message for the ISP. */
    uint8_t ispSetByte;          /**< 87: first set, passed to the ISP. */
    uint32_t ispSetWord;         /**< 88: first set, passed to the ISP. */
    uint32_t ispSetWord2;        /**< 92: second set. */
    uint8_t ispSetByte2;         /**< 96: second set. */
    uint8_t reserved97[31];
} VideoInExposure;

/** Automatic iris. */
typedef struct VideoInAutoIris {
    uint8_t enable;
    uint8_t sensitivity;
} VideoInAutoIris;

/** An iris position, fixed by both limits. */
typedef struct VideoInIrisPrecise {
    uint16_t value;     /**< In hundredths of the range, or in percent when `percent` is 1. */
    uint16_t precision; /**< Passed to the ISP. */
    uint8_t autoIris;
    uint8_t irisOrder; /**< 5: on traffic cameras, the order of the lens's iris steps. */
    uint8_t percent;   /**< 6 */
    uint8_t reserved7;
} VideoInIrisPrecise;

/** Exposure on faces: the ISP reads the 64 bytes as they stand. */
typedef struct VideoInFaceExposure {
    uint8_t enable;
    uint8_t settings[63];
} VideoInFaceExposure;

/** Exposure under infrared light. */
typedef struct VideoInSmartIrExposure {
    uint8_t antiOverexposure;
    uint8_t reserved[3];
} VideoInSmartIrExposure;

/** What the ISP reports of a channel. Bytes 81 to 83 and 100 on are not written. */
typedef struct VideoInStatus {
    uint8_t block[80]; /**< The ISP's own status block. */
    uint8_t ispByte;   /**< 80 */
    uint8_t reserved81[3];
    uint32_t ispWords[4]; /**< 84 */
    uint8_t reserved100[28];
} VideoInStatus;

/** The brightness of the statistics region in each colour channel, as the ISP measures it. */
typedef struct VideoInStatisticsInfo {
    uint8_t index;    /**< On traffic cameras: the statistics window asked for, from 0. Not written. */
    uint8_t selector; /**< On traffic cameras: what of the window the FPGA reports. Not written. */
    uint8_t reserved2[2];
    int32_t rBrightness;
    int32_t grBrightness;
    int32_t gbBrightness;
    int32_t bBrightness;
} VideoInStatisticsInfo;

/** The ISP's life counters of a channel. */
typedef struct VideoInLifeCount {
    uint8_t counters[40];  /**< The ISP's own. */
    uint32_t icrCutUseNum; /**< 40: how often the IR-cut filter has switched. */
} VideoInLifeCount;

/** The image capabilities, in the ISP's own form. */
typedef struct VideoInImageCaps {
    uint8_t bytes[128];
} VideoInImageCaps;

/** The most gray-scale ranges that the ISP reports. */
#define VIDEO_IN_GRAY_SCALES 3

/** One gray-scale range. */
typedef struct VideoInGrayScale {
    uint8_t grayMin;
    uint8_t grayMax;
    uint8_t isp[2]; /**< The ISP's own. */
} VideoInGrayScale;

/** The most iris entries that the ISP reports. */
#define VIDEO_IN_IRIS_ENTRIES 8

/** One entry of the iris information, in the ISP's own terms. Bytes 7 on are not written. */
typedef struct VideoInIrisInfo {
    uint16_t values[3];
    uint8_t value3; /**< 6 */
    uint8_t reserved7[25];
} VideoInIrisInfo;
/** @} */

/** @name Records of the capability and local-state operations
 *  @{ */

/** A question of getDynamicCaps: the frame rate that a size allows. */
typedef struct VideoInDynamicCapsReq {
    uint32_t standard;
    uint8_t flag0; /**< 4: 0 or 1, as are the two that follow. */
    uint8_t flag1;
    uint8_t flag2;
    uint8_t reserved7;
    uint32_t width;  /**< 8 */
    uint32_t height; /**< 12 */
} VideoInDynamicCapsReq;

/** Which denoise mode getDenoiseInfo describes. */
typedef struct VideoInDenoiseSelector {
    uint8_t index;       /**< 0 to VIDEO_IN_DENOISE_MODES. */
    uint8_t shutterMode; /**< 0 to 3; 1 and 2 are the double shutter. */
} VideoInDenoiseSelector;

/** The highest denoise mode index. */
#define VIDEO_IN_DENOISE_MODES 12

/** A denoise mode. */
typedef struct VideoInDenoiseInfo {
    char name[32];         /**< Terminated; empty for index 0. */
    uint8_t intensityMask; /**< 32: bits 0 and 1 video, bits 2 and 3 picture. */
} VideoInDenoiseInfo;
/** @} */

/** @name Records of the video daemon's operations
 *  The video daemon reads these as they stand; bytes that no operation names pass through unchanged.
 *  @{ */

/** @{ */
/** Privacy covers of a channel, and the corners of a polygon cover. */
#define VIDEO_IN_COVERS 8
#define VIDEO_IN_COVER_POINTS 4
/** @} */
/** The most corners of a cover that a dome's camera module takes, in place of VIDEO_IN_COVER_POINTS. */
#define VIDEO_IN_MODULE_COVER_POINTS 32

/** A corner of a polygon cover. */
typedef struct VideoInCoverPoint {
    int32_t x;
    int32_t y;
} VideoInCoverPoint;

/** A rectangle of the image: in pixels, or normalised from 0 to 8191 over the image, as the operation says. */
typedef struct VideoInRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VideoInRect;

/** A privacy cover: a rectangle, or a polygon of up to VIDEO_IN_COVER_POINTS corners. */
typedef struct VideoInCover {
    uint8_t index; /**< 0 to VIDEO_IN_COVERS - 1. */
    uint8_t enable;
    uint8_t bMosaic;
    uint8_t reserved3;
    int32_t left; /**< 4 */
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint8_t daemon20[16];
    int32_t regionMode; /**< 36 */
    uint8_t daemon40[12];
    int32_t pointCount;              /**< 52: 0 to VIDEO_IN_COVER_POINTS. */
    const VideoInCoverPoint *points; /**< 56 */
    uint8_t daemon60[68];
} VideoInCover;

/** The sensor options and the 128-byte block that goes with them. */
typedef struct VideoInSensorOptions {
    uint8_t options[16];
    const uint8_t *block; /**< 16 */
} VideoInSensorOptions;

/** A header of denoise maps: the maps of one kind, laid out in rows of `columns`. */
typedef struct VideoInDenoiseMapsHeader {
    uint8_t kind;
    uint8_t reserved1;
    uint8_t columns; /**< 2: 0 puts every map into row 0, at the column of its index. */
    uint8_t reserved3;
} VideoInDenoiseMapsHeader;

/** One denoise map, as the video daemon reads it. */
typedef struct VideoInDenoiseMap {
    uint8_t values[64];
} VideoInDenoiseMap;

/** The denoise parameters, with the file that the video daemon reads them from. */
typedef struct VideoInDenoiseParam {
    uint8_t params[132];
    const char *wdFilePath; /**< 132: null for the default file; at most 127 characters are sent. */
    uint8_t params136[44];
} VideoInDenoiseParam;

/** Fish-eye dewarping options. */
typedef struct VideoInFishEyeOptions {
    uint8_t options[128];
} VideoInFishEyeOptions;

/** A move of a fish-eye window. */
typedef struct VideoInFishEyeEPtz {
    int32_t optMode;
    int32_t winId;
    int32_t arg1;
    int32_t arg2;
    int32_t arg3;
    int32_t arg4;
    uint8_t daemon24[40];
} VideoInFishEyeEPtz;

/** A fish-eye window, in the daemon's coordinates. */
typedef struct VideoInFishEyeWindow {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VideoInFishEyeWindow;

/** The fish-eye overlay. */
typedef struct VideoInFishEyeOverlay {
    uint8_t options[64];
} VideoInFishEyeOverlay;

/** A raw frame that the video daemon lends: the caller names it, the daemon describes it. */
typedef struct RawFrameInfo {
    uint32_t request0; /**< To the daemon. */
    uint32_t request4;
    uint32_t answer8; /**< From the daemon. */
    uint32_t answer12;
    uint32_t answer16;
    uint32_t reserved20;
    uint32_t answer24;
    uint32_t request28; /**< To the daemon. */
    uint8_t daemon32[96];
} RawFrameInfo;

/** A frame buffer that the video daemon lends. */
typedef struct VideoInFrameBuf {
    uint8_t frame[128];
} VideoInFrameBuf;

/** A scenic spot of the picture. */
typedef struct VideoInScenicSpot {
    uint8_t daemon0[4];
    uint8_t spot; /**< 4 */
    uint8_t daemon5[251];
} VideoInScenicSpot;

/** The work mode, in the video daemon's own terms. */
typedef struct VideoInWorkMode {
    uint16_t values[2];
} VideoInWorkMode;

/** The camera mode, in the video daemon's own terms. */
typedef struct VideoInCameraMode {
    uint32_t values[2];
} VideoInCameraMode;

/** The sharpness of the ISP's first and second parameter sets, or what a camera module takes in its place. */
typedef struct VideoInSharpness {
    uint8_t sharpness;    /**< 0: of the first set; the only value that the video daemon takes. */
    uint8_t sharpness2;   /**< 1: the first set's second value. */
    uint8_t secondSet[2]; /**< 2: the same for the second set. */
    uint8_t module4[124]; /**< Passed on to a camera module. */
} VideoInSharpness;

/** The denoise levels of the ISP's two parameter sets and of the video daemon. */
typedef struct VideoInDenoise {
    uint8_t mode; /**< 0 */
    uint8_t isp1[3];
    uint8_t level3d; /**< 4 */
    uint8_t level;   /**< 5 */
    uint8_t isp6[6];
    uint8_t level2d; /**< 12: 0 when the ISP's own 2D level holds. */
    uint8_t shared;  /**< 13: of both sets. */
    uint8_t isp14[2];
    uint8_t isp16[2]; /**< 16 */
    uint8_t isp18[6];
    uint8_t denoiseModes[4]; /**< 24: on traffic cameras, the level of each exposure mode. */
    uint8_t level2d2;        /**< 28: of the second set. */
    uint8_t mode2;           /**< 29 */
    uint8_t daemon[2];       /**< 30: the video daemon's two levels. */
    uint8_t level3d2;        /**< 32 */
    uint8_t level2;          /**< 33 */
    uint8_t isp34[6];
    uint8_t isp40[2];     /**< 40 */
    uint8_t module42[86]; /**< Passed on to a camera module. */
} VideoInDenoise;

/** The defogging. */
typedef struct VideoInDefog {
    uint8_t mode;
    uint8_t intensity;
    uint8_t third;
    uint8_t reserved3;
    uint32_t trafficThird; /**< 4: the third value on traffic cameras, which do not read `third`. */
} VideoInDefog;

/** The automatic contrast, passed on as it stands. */
typedef struct VideoInAutoContrast {
    uint8_t mode;
    uint8_t intensity;
    uint8_t isp2[30];
} VideoInAutoContrast;

/** The suppression of lamp flicker, in the ISP's own terms. */
typedef struct VideoInFlickerOptions {
    uint32_t values[2];
    uint8_t unused8[4];
    uint8_t first[8];  /**< 12 */
    uint8_t second[8]; /**< 20 */
} VideoInFlickerOptions;

/** The correction of fixed-pattern noise. */
typedef struct VideoInFpn {
    uint8_t enable;
} VideoInFpn;

/** The black level, in the ISP's own terms. */
typedef struct VideoInSensitiveness {
    uint16_t values[2];
} VideoInSensitiveness;

/** The frock option of the ISP. */
typedef struct VideoInFrock {
    uint32_t value;
} VideoInFrock;

/** The image stabilisation: mode 0 off, 1 on. */
typedef struct VideoInImageStabilization {
    uint8_t mode;
} VideoInImageStabilization;

/** The rotation, flip and mirror, or what a camera module takes in their place. */
typedef struct VideoInRotate {
    uint8_t flip;       /**< 0 */
    uint8_t stable;     /**< 1: passed on to the ISP and the video daemon. */
    uint8_t stabilizer; /**< 2: bit 1 switches a lens's optical stabiliser on. */
    uint8_t reserved3;
    uint8_t mirror;       /**< 4 */
    uint8_t rotation;     /**< 5: OR'ed into the ISP's flags; non-zero turns the picture by 90 degrees. */
    uint8_t module6[122]; /**< Passed on to a camera module. */
} VideoInRotate;

/** The focus: the mode and what a lens, a motor or a camera module takes with it. */
typedef struct VideoInFocus {
    uint8_t mode; /**< 0 */
    uint8_t value1;
    uint8_t value2; /**< 2: passed on with the mode to the motor. */
    uint8_t value3;
    uint32_t words[2];   /**< 4 */
    uint8_t rest12[116]; /**< Passed on to the video daemon or a camera module. */
} VideoInFocus;

/** The zoom: the lens takes bytes 0 and 1, a camera module the whole record. */
typedef struct VideoInZoom {
    uint8_t values[2];
    uint8_t rest2[126];
} VideoInZoom;

/** A region to focus on, in normalised coordinates. */
typedef struct VideoInRegionFocus {
    uint32_t mode;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} VideoInRegionFocus;

/** The state of the focus and zoom, as the motor process reports it. */
typedef struct VideoInFocusStatus {
    uint32_t reserved0; /**< 0 */
    uint32_t focus;     /**< 4 */
    uint32_t zoom;      /**< 8 */
    uint8_t state12;    /**< 12 */
    uint8_t state13;    /**< 13 */
    uint8_t reserved14[2];
    uint16_t zoomSteps; /**< 16 */
    uint16_t focusSteps;
    uint32_t value20; /**< 20 */
} VideoInFocusStatus;

/** The 76 bytes of the motor process's focus and zoom status, in its own terms. */
typedef struct VideoInDZoomStatus {
    uint8_t bytes[76];
} VideoInDZoomStatus;
/** @} */

/** @name Records of the FPGA's operations
 *  @{ */

/** The line-lock synchronisation of the sensor to the mains. */
typedef struct VideoInSyncPhase {
    float phase;     /**< In degrees; the FPGA takes 5.55 delay steps a degree, at most 4000. */
    uint8_t control; /**< The synchronisation's control value. */
    uint8_t reserved[3];
} VideoInSyncPhase;

/** A region in which the halo around bright lights is suppressed, normalised from 0 to 8191 over the image. */
typedef struct VideoInKillHaloRegion {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    uint16_t coefficient; /**< 16: the strength, in tenths. */
    uint8_t reserved[46];
} VideoInKillHaloRegion;

/** The FPGA's defog statistics. */
typedef struct VideoInDefogStats {
    uint8_t fpgaFields[128];
} VideoInDefogStats;

/** What the FPGA tells of the sensors, or of its memory's start-up. */
typedef struct VideoInFpgaState {
    uint32_t words[4];
} VideoInFpgaState;
/** @} */

/** @name Records of the lamps and of the red-light features of traffic cameras
 *  @{ */

/** The settings of the lamps, passed on whole. */
typedef struct VideoInLightParam {
    uint32_t ctrlMode; /**< 0: how the lamps are controlled. */
    uint8_t reserved4[9];
    uint8_t switchSupport; /**< 13: non-zero when the lamps can be switched. */
    uint8_t lampSwitch;    /**< 14 */
    uint8_t reserved15[113];
} VideoInLightParam;

/** A flicker of the lamps, passed on whole. */
typedef struct LightingFilckerInfo {
    uint8_t lightType;      /**< 0 */
    uint8_t lightIntensity; /**< 1 */
    uint8_t filckerNum;     /**< 2: how many times the lamps flicker. */
    uint8_t reserved3;
    uint32_t lightOnTime;  /**< 4 */
    uint32_t lightOffTime; /**< 8 */
    uint8_t reserved12[52];
} LightingFilckerInfo;

/** The lamps under a privacy cover. */
typedef struct VideoInCoverLight {
    uint8_t mode;
    uint8_t reserved[3];
} VideoInCoverLight;

/** A window in which the red of traffic lights is painted back: the FPGA's two layers and the ISP's parameters. */
typedef struct VideoInRedLightWindow {
    uint32_t firstLayer;  /**< 0: the first layer's value. */
    VideoInRect region;   /**< 4: normalised from 0 to 8191. */
    uint32_t isp[3];      /**< 20: the ISP's parameters; it takes the low byte of each. */
    uint32_t secondLayer; /**< 32: the second layer's value. */
    uint32_t secondLevel; /**< 36: the second layer's level, in tenths. */
    uint32_t reserved40[24];
} VideoInRedLightWindow;

/** A rectangle around a red light, normalised from 0 to 8191. */
typedef struct VideoInRedLightRect {
    VideoInRect rect;
    uint8_t isEnable; /**< 16 */
    uint8_t reserved17[111];
} VideoInRedLightRect;

/** The exposure of a traffic camera's small shutter. */
typedef struct VideoInSmallShutter {
    float exposureValue;
    int32_t gain; /**< 4 */
} VideoInSmallShutter;

/** The 3D denoise of a traffic camera's FPGA: its two stages, each with an enable and two strengths. */
typedef struct VideoInFpgaDenoise {
    uint8_t firstEnable;
    uint8_t tS; /**< 1 */
    uint8_t tT;
    uint8_t secondEnable; /**< 3 */
    uint8_t sS;
    uint8_t sT;
} VideoInFpgaDenoise;

/** The cropping of a traffic camera's picture: what is cut off at each edge, in sensor pixels. */
typedef struct VideoInCrop {
    uint16_t left;
    uint16_t right;
    uint16_t top;
    uint16_t bottom;
    uint8_t reserved8[120]; /**< Passed on. */
} VideoInCrop;

/** Which sensor each processing path of a traffic camera takes. */
typedef struct VideoInSensorParam {
    uint16_t encProcSensor; /**< 1 and 2 halve the statistics windows across. */
    uint16_t ivsProcSensor;
    uint16_t analyseMask;
    uint8_t reserved6[58]; /**< Passed on. */
} VideoInSensorParam;

/** The most red-light rectangles that setRedLightRect() takes. */
#define VIDEO_IN_RED_LIGHT_RECTS 9
/** @} */

/** @name Records of the kill-shut line and the view range
 *  @{ */

/** The kill-shut line of a channel: an FPGA setting that suppresses a line artefact of the sensor. */
typedef struct KillShutLineOption {
    uint32_t channel; /**< The logical channel, 0 to 3. */
    int32_t value;
    uint8_t noSync; /**< Read by setKillShutLine(): non-zero writes the FPGA alone and leaves the stored copies. */
    uint8_t reserved[3];
} KillShutLineOption;

/** What the view range is asked for. */
typedef struct ViewRangeParams {
    uint32_t width; /**< Of the image, in pixels. */
    uint32_t height;
    int32_t cameraHeight; /**< Of the camera above the ground, in centimetres. */
} ViewRangeParams;

/** How wide the camera sees at its current zoom, and how far away a person is still recognisable. */
typedef struct ViewRangeData {
    double verticalAngle __attribute__((aligned(8))); /**< In the unit of the lens's angle table. */
    double horizontalAngle __attribute__((aligned(8)));
    double visibleDistance __attribute__((aligned(8))); /**< 16: along the ground, in metres. */
} ViewRangeData;
/** @} */

/** @name Records of the panorama, stitching and calibration operations
 *  Their bytes reach the video daemon as they stand, from byte 8 of its message; the fields named here are those
 *  that the library reads.
 *  @{ */

/** The geometry of a sensor's picture in the panorama splice, in the video daemon's units. */
typedef struct VideoInSpliceParams {
    int32_t yaw;
    int32_t pitch;
    int32_t roll;
    int32_t fovX;
    int32_t fovY;
    int32_t spliceDistance;
    uint8_t daemonFields[40];
} VideoInSpliceParams;

/** The panorama's stitching mode. */
typedef struct VideoInStitchMode {
    uint8_t mode;
    uint8_t daemonFields[23];
} VideoInStitchMode;

/** The parameters of the automatic fine tuning of the stitching. */
typedef struct VideoInAutoFTParam {
    uint8_t daemonFields[32];
} VideoInAutoFTParam;

/** An entry of the fine tuning's first array: its first two bytes are filled. */
typedef struct VideoInAutoFTMark {
    uint8_t values[2];
    uint8_t reserved[6];
} VideoInAutoFTMark;
/** An entry of its second array: three values are filled. */
typedef struct VideoInAutoFTOffset {
    int16_t values[3];
    uint8_t reserved[2];
} VideoInAutoFTOffset;

/** The fine tuning as it stands. The caller's four pointers receive the data behind the video daemon's. */
typedef struct VideoInAutoFTConfig {
    VideoInAutoFTMark *marks; /**< `count` entries. */
    uint32_t reserved4;
    int16_t *firstGroup; /**< 8: three values. */
    uint32_t reserved12;
    VideoInAutoFTOffset *offsets; /**< 16: `count` entries. */
    uint32_t reserved20;
    int16_t *secondGroup; /**< 24: three values. */
    uint32_t reserved28;
    uint32_t words[3];  /**< 32 */
    uint16_t halves[8]; /**< 44 */
    uint8_t count;      /**< 60: the entries of both arrays. */
    uint8_t bytes[4];   /**< 61 */
    uint8_t reserved65[3];
} VideoInAutoFTConfig;

/** The channel that the focus follows. */
typedef struct VideoInFocusChannel {
    uint32_t focusType;
    uint8_t daemonFields[60];
} VideoInFocusChannel;

/** One point of the calibration between the wide and the tele lens. */
typedef struct VideoInCaliPoint {
    uint32_t wideX;
    uint32_t wideY;
    uint32_t teleX;
    uint32_t teleY;
} VideoInCaliPoint;

/** The calibration between the wide and the tele lens. */
typedef struct VideoInCaliParam {
    uint8_t daemonFields0[8];
    uint32_t mode;            /**< 8: 2 for a calibration by points. */
    uint32_t pointCount;      /**< 12: with mode 2. */
    VideoInCaliPoint *points; /**< 16: with mode 2; the video daemon reads a copy of them. */
    uint32_t reserved20;
    uint32_t xMax; /**< 24 */
    uint32_t yMax; /**< 28 */
    uint8_t daemonFields32[32];
} VideoInCaliParam;

/** A free splice of the panorama. */
typedef struct VideoInFreeSplice {
    uint8_t daemonFields[128];
} VideoInFreeSplice;

/** The strategy of the video system. */
typedef struct VideoInSysStrategy {
    uint8_t daemonFields[32];
} VideoInSysStrategy;

/** The parameters of the image-distortion correction. */
typedef struct IdcParam {
    uint8_t daemonFields[40];
} IdcParam;
/** @} */

/** @name Records of the backlight, metering and statistics operations
 *  Regions are VideoInRect records: normalised from 0 to 8191, or in pixels where a record says so.
 *  @{ */

/** The backlight compensation, wide dynamic range and glare inhibition, for the first parameter set and the second
 *  where the sensor keeps one. Both sets share every field but the mode, the WDR level and the traffic selector. */
typedef struct VideoInBacklight {
    uint8_t mode;         /**< 0 off, 1 backlight compensation, 2 wide dynamic range, 3 glare inhibition, 4 the
                               traffic camera's wide dynamic range. */
    uint8_t regionEnable; /**< Mode 1: 1 compensates for `region` only. */
    uint8_t reserved2;
    uint8_t glareMode;  /**< 3: mode 3: 0, or 1 with the glare parameters. */
    VideoInRect region; /**< 4 */
    uint8_t wdrLevel;   /**< 20: modes 2 and 4. */
    uint8_t glareLevel; /**< 21: mode 3. */
    uint8_t reserved22;
    uint8_t glareParam23;  /**< 23: the glare parameters, as the ISP takes them. */
    uint32_t glareParam24; /**< 24 */
    uint32_t glareParam28; /**< 28 */
    uint8_t glareParam32;  /**< 32 */
    uint8_t glareParam33;  /**< 33 */
    uint8_t trafficWdr;    /**< 34: 2 selects the traffic modes of mode 2 where the product allows them. */
    uint8_t trafficWdr2;   /**< 35: the same for the second set. */
    uint8_t mode2;         /**< 36: the second set's mode. */
    uint8_t wdrLevel2;     /**< 37: the second set's WDR level. */
    uint8_t reserved38[2];
    uint8_t module40[88]; /**< Passed on to a camera module, which takes 128 bytes. */
} VideoInBacklight;

/** The most metering regions. */
#define VIDEO_IN_METERING_REGIONS 5

/** The metering of the exposure. */
typedef struct VideoInMetering {
    uint8_t mode;               /**< 1 meters in the regions; 0 and 2 leave the metering to the ISP. */
    uint8_t count;              /**< Mode 1: the regions, at most VIDEO_IN_METERING_REGIONS. */
    uint8_t coordinateSystem;   /**< 0: the regions are in pixels; other: normalised. */
    uint8_t plateMeterEn;       /**< setMeteringMode(): 1 meters on number plates too. */
    const VideoInRect *regions; /**< 4: `count` regions. */
} VideoInMetering;

/** The metering on number plates, as the ISP takes it. */
typedef struct VideoInPlateMetering {
    uint8_t params[9];
} VideoInPlateMetering;

/** The regions whose brightness the ISP measures for getStatisticsRegionInfo(). */
typedef struct VideoInStatisticsRegion {
    const VideoInRect *regions; /**< Normalised. */
    uint8_t count;              /**< 4 */
    uint8_t reserved5[3];
} VideoInStatisticsRegion;

/** The dynamic range of a dome with its own ISP. */
typedef struct VideoInDynamicRange {
    uint8_t mode;
} VideoInDynamicRange;
/** @} */

/** @name Records of the colour, white-balance and day/night operations
 *  @{ */

/** The colour of the picture. */
typedef struct VideoColor {
    uint8_t brightness;
    uint8_t contrast;
    uint8_t saturation;
    uint8_t hue;
} VideoColor;

/** The colour of the input, with the values that only the ISP takes. */
typedef struct VideoInColor {
    uint8_t hue;
    uint8_t brightness;
    uint8_t saturation;
    uint8_t value3; /**< Sent after the gamma level. */
    uint8_t gammaLevel;
    uint8_t value5; /**< Sent last. */
    uint8_t contrast;
    uint8_t module7[121]; /**< Passed on to a camera module, which takes 128 bytes. */
} VideoInColor;

/** White balance in parts of the picture, one message for each part. */
typedef struct VideoInPartWhiteBalance {
    uint32_t count;
    const VideoInRect *regions; /**< 4: `count` regions. */
    uint8_t group;              /**< 8: sent with each part. */
    uint8_t normalised;         /**< 9: 1 where the general options convert the regions to pixels. */
    uint8_t reserved10[2];
} VideoInPartWhiteBalance;

/** The white balance of the first parameter set and of the second, where the sensor keeps one. */
typedef struct VideoInWhiteBalance {
    uint8_t mode;
    uint8_t redGain;
    uint8_t blueGain;
    uint8_t reserved3;
    VideoInRect region; /**< 4 */
    uint8_t mode2;      /**< 20 */
    uint8_t redGain2;
    uint8_t blueGain2;
    uint8_t reserved23;
    VideoInRect region2;                   /**< 24 */
    const VideoInPartWhiteBalance *parts;  /**< 40: null for one region; else the parts, without gains. */
    const VideoInPartWhiteBalance *parts2; /**< 44: the same for the second set. */
    uint8_t module48[80];                  /**< Passed on to a camera module, which takes 128 bytes. */
} VideoInWhiteBalance;

/** The mode in which the ISP matches two sensors. */
typedef struct VideoInMatchMode {
    uint8_t mode;
    uint8_t extended; /**< 0 sends the mode with the last white balance of the general options. */
} VideoInMatchMode;

/** The day and night switch, as the ISP takes it. */
typedef struct VideoInDayNight {
    uint8_t value0; /**< Sent at 11. */
    uint8_t mode;
    uint8_t value2;       /**< Sent at 9. */
    uint8_t value3;       /**< Sent at 10. */
    uint8_t value4;       /**< Sent as a word at 16. */
    uint8_t value5;       /**< Sent at 15. */
    uint8_t module6[122]; /**< Passed on to a camera module, which takes 128 bytes. */
} VideoInDayNight;

/** Holds the IR-cut filter, as the ISP takes it. */
typedef struct VideoInIcrLock {
    uint8_t values[2];
} VideoInIcrLock;
/** @} */

/** @name Records of the scene, mode, standard and focus-mode operations
 *  @{ */

/** The scene, as the ISP takes it: a scene mode of 0 to 15 and a light type of 0 to 7. -1 keeps the value that the
 *  process sent last, for any channel. */
typedef struct VideoInScene {
    int8_t mode;
    int8_t lightMode;
} VideoInScene;

/** The scene mode of the first and the second parameter set. */
typedef struct VideoInSceneMode {
    uint32_t mode;
    uint32_t mode2;
} VideoInSceneMode;

/** The ISP's denoise-parameter set of a scene, each value for the first and the second parameter set. */
typedef struct VideoInSceneParams {
    uint8_t cfaMode[2];
    uint8_t ccmMode[2];
    uint8_t cgsMode[2];
    uint8_t gammaMode[2];
    uint8_t rawLevel[2];
    uint8_t nfMode[2];
    uint8_t dpcMode; /**< 12: for both sets. */
} VideoInSceneParams;

/** The options of the focus, as the ISP takes them. */
typedef struct VideoInFocusOptions {
    uint8_t options[16];
} VideoInFocusOptions;

/** How the input adapts to the lens, as the ISP takes it. */
typedef struct VideoInAdapt {
    uint32_t value;
    uint8_t module4[60]; /**< Passed on to a camera module, which takes 64 bytes. */
} VideoInAdapt;

/** An expert option: VIDEO_IN_SPECIAL_EXPERT is the only type. */
typedef struct VideoInSpecialOption {
    uint32_t type;
    uint8_t reserved4[12];
    uint32_t value; /**< 16 */
} VideoInSpecialOption;
/** The type of VideoInSpecialOption that sets the ISP's expert value. */
#define VIDEO_IN_SPECIAL_EXPERT 1

/** The state of a peripheral that the ISP takes into account: device types 0 to 2. */
typedef struct VideoInPeripheralState {
    uint16_t type;
    uint16_t value; /**< Type 2 only. */
    uint32_t state; /**< 4 */
} VideoInPeripheralState;
/** @} */

/** @name Records of the general options
 *  @{ */

/** What the general options set for the second or the third parameter set. */
typedef struct VideoInSnapshotOptions {
    uint32_t fixedExposure;   /**< Non-zero: a fixed exposure of this value. */
    float minTime;            /**< 4: in milliseconds. */
    float maxTime;            /**< 8 */
    uint8_t whiteBalance;     /**< 12: the mode. */
    uint8_t gainMax;          /**< 13 */
    int8_t gainMinZero;       /**< 14: non-zero holds the gain's minimum at 0. */
    int8_t exposureMode;      /**< 15 */
    uint8_t colorTemperature; /**< 16: the colour temperature level, on traffic cameras. */
    uint8_t redGain;          /**< 17 */
    uint8_t reserved18;
    uint8_t blueGain;                     /**< 19 */
    const VideoInPartWhiteBalance *parts; /**< 20: or null. */
    uint8_t wdrLevel;                     /**< 24 */
    uint8_t reserved25[3];
} VideoInSnapshotOptions;

/** The fish-eye correction of the general options. */
typedef struct VideoInOptionsFishEye {
    uint32_t centerX;
    uint32_t centerY;
    uint8_t reserved8[2];
    uint16_t radius;       /**< 10 */
    uint8_t placeHolder;   /**< 12 */
    uint8_t calibrateMode; /**< 13 */
    uint8_t reserved14[2];
} VideoInOptionsFishEye;

/** The general image options, which setOptions() applies in one call for the option index that is active (0) and
 *  only keeps for the other. */
typedef struct VideoInOptions {
    uint8_t backlight;      /**< 0 off, 1 backlight compensation, 2 in `backlightRegion`. */
    uint8_t dayNightColor;  /**< 1 */
    uint8_t mirror;         /**< 2 */
    uint8_t flip;           /**< 3 */
    uint32_t fixedExposure; /**< 4: non-zero: a fixed exposure; on traffic cameras, the fixed shutter. */
    uint8_t whiteBalance;   /**< 8: the mode. */
    uint8_t trafficGain;    /**< 9: traffic cameras. */
    int8_t gainMinZero;     /**< 10: traffic cameras: non-zero holds the gain's minimum at 0. */
    int8_t infrared;        /**< 11: non-zero switches the infrared LEDs on. */
    uint8_t reserved12;
    int8_t rotation; /**< 13: 0 to 2. */
    uint8_t reserved14[2];
    float minTime; /**< 16: in milliseconds. */
    float maxTime; /**< 20 */
    uint8_t reserved24;
    uint8_t redGain; /**< 25 */
    uint8_t reserved26;
    uint8_t blueGain; /**< 27 */
    uint8_t reserved28[6];
    uint8_t optionIndex;    /**< 34: 0 or 1. */
    uint8_t doubleExposure; /**< 35 */
    uint8_t reserved36[6];
    uint8_t wdrLevel;                        /**< 42: of the first set. */
    uint8_t trafficWdr;                      /**< 43: 2 selects the traffic camera's own wide dynamic range. */
    const VideoInSnapshotOptions *snapshot2; /**< 44: the second set's, or null. */
    uint8_t colorTemperature;                /**< 48: the colour temperature level, on traffic cameras. */
    uint8_t reserved49[7];
    VideoInRect backlightRegion; /**< 56 */
    uint8_t glareLevel;          /**< 72 */
    uint8_t gainMin;             /**< 73 */
    uint8_t exposureMode;        /**< 74 */
    uint8_t gainMax;             /**< 75 */
    uint8_t antiFlicker;         /**< 76 */
    uint8_t dayNight9;           /**< 77: the day/night byte that the ISP takes at 9. */
    uint8_t dayNight10;          /**< 78 */
    uint8_t reserved79;
    const VideoInOptionsFishEye *fishEye; /**< 80 */
    uint8_t reserved84[4];
    VideoInRect whiteBalanceRegion;          /**< 88 */
    const VideoInSnapshotOptions *snapshot3; /**< 104: the third set's, or null. */
    const VideoInPartWhiteBalance *parts;    /**< 108: the first set's white balance in parts, or null. */
    uint8_t antiOverexposure;                /**< 112: of the smart-IR exposure. */
    uint8_t reserved113[9];
    uint8_t irPlateMode; /**< 122: traffic cameras. */
    uint8_t dayNight15;  /**< 123: on traffic cameras, the filter-cut threshold. */
    uint8_t redLedLevel; /**< 124 */
    uint8_t irisPercent; /**< 125 */
    uint8_t reserved126[2];
} VideoInOptions;
/** @} */

/** @name Record of the preview options
 *  @{ */

/** The preview options. Pairs are of the first and the second parameter set. */
typedef struct VideoInPreviewOptions {
    uint8_t compensation;     /**< Exposure compensation, on traffic cameras and door stations. */
    uint8_t blackLevel;       /**< 1 */
    uint16_t blackLevel2;     /**< 2 */
    uint8_t exposureBytes[3]; /**< 4: the ISP's exposure bytes 53 to 55. */
    uint8_t exposureValue;    /**< 7: the ISP's exposure half-word at 34. */
    uint8_t nfMode[2];        /**< 8 */
    uint8_t gammaMode[2];     /**< 10: the first is the gamma level too, but on traffic cameras. */
    uint8_t eeMode[2];        /**< 12: the first is the edge enhancement too. */
    uint8_t cfaMode[2];       /**< 14 */
    uint8_t ccmMode[2];       /**< 16 */
    uint8_t cgsMode[2];       /**< 18 */
    uint8_t currentMode;      /**< 20 */
    uint8_t reserved21;
    uint8_t plateExposure[2];  /**< 22 */
    uint8_t dpcMode;           /**< 24: for both sets. */
    uint8_t tridimDenoiseMode; /**< 25: 3D denoise. */
    uint8_t reserved26[2];
    uint8_t tridimDenoiseLevel; /**< 28 */
    uint8_t tridimT1;           /**< 29: the traffic camera's 3D denoise. */
    uint8_t plateRegion[6];     /**< 30: of the plate exposure. */
    uint8_t tridimModes[2];     /**< 36: the traffic camera's 3D denoise modes. */
    uint8_t reserved38;
    uint8_t tridimT2;           /**< 39 */
    uint8_t imageStabilization; /**< 40 */
    uint8_t tridimS1;           /**< 41 */
    uint8_t tridimS2;           /**< 42 */
    uint8_t currentMode2;       /**< 43 */
    uint8_t rawLevel[2];        /**< 44 */
    uint8_t gammaLevel[2];      /**< 46: the first is the colour's gamma level on traffic cameras. */
    uint8_t traffic48[2];       /**< 48: read by the traffic camera's variant; the first switches its LUT table. */
} VideoInPreviewOptions;
/** @} */

/** A logical channel's video input: 128 words, word 0 the private record and each of the others a slot. */
typedef struct VideoInput {
    VideoIn_Priv *priv; /**< The channel's, shared with its VideoInputEx. */
    /** Adds a reference. The factories add none when they hand the object out again.
     *  @return 0, or -1 for a null object or a count that has gone negative. */
    int (*addRef)(struct VideoInput *thiz);
    /** Drops a reference. The last one runs the variant's release hook, frees the object together with the channel's
     *  VideoInputEx, and closes the message channels that no other object needs: a slave chip's with the last object
     *  on that chip, this process's binder channels with its last object. Closing a slave's waits for the adapter
     *  without limit. @return 0, or -1 for a null object or one without references. */
    int (*release)(struct VideoInput *thiz);
    /** Copies the channel's capabilities from its configuration. */
    int (*getCaps)(struct VideoInput *thiz, VideoInCaps *caps);
    /** Sets the output format through the video daemon and waits for its answer. The daemon finds the channel in
     *  `freeSpliceArrayNum`, so that byte is sent as the channel. The format is kept for VIDEOINPUT_getVdCacheData()
     *  even when the daemon does not answer. */
    int (*setFormat)(struct VideoInput *thiz, const VideoInFormat *format);
    VideoInputSlot reserved5;
    /**< Null. */ /** Sends the colour to the ISP, the values it does not take as 0xff, which leaves them; where the
                   * video daemon does the colour (VideoInCapsEx::imageByVideoDaemon 1 or 2), only the brightness to
                   * the daemon. Neither waits.
                   *  @return 0 or -1. */
    int (*setColor)(struct VideoInput *thiz, const VideoColor *color);
    VideoInputSlot reserved7; /**< Null. */
    /** Sets a privacy cover through the video daemon, without waiting for an answer. The corners go into a table of
     *  the process, one row for each cover index, whose address the daemon reads.
     *  @return 0, or -1 also for an index or a corner count out of range, or corners that are null. */
    int (*setCover)(struct VideoInput *thiz, const VideoInCover *cover);
    VideoInputSlot reserved9;
    /**< Null. */ /** Sets the video standard, 0 to 2: through the ISP, or through the video daemon on IP cameras,
                   * speed domes, multi-sensor cameras and where the daemon does the image
                   * (VideoInCapsEx::imageByVideoDaemon 1 or 2). Only an IP camera's daemon is waited for; elsewhere
                   * the daemon's standard is kept for VIDEOINPUT_getVdCacheData(). Each success then gives the peer
                   * 200 ms. @return 0 or -1. */
    int (*setStandard)(
        struct VideoInput *thiz,
        uint32_t standard); /** Applies the general options in their order: backlight, white balance, day/night colour,
                             * exposure and iris, rotation, smart-IR exposure, fish-eye correction, infrared LEDs,
                             * double exposure and the WDR level, each where the channel can take it; several skip a
                             * value that did not change. Stops at the first of these that fails and keeps the record
                             * only when all went; the second and third sets' white balance and exposure only log their
                             *  failures. Does nothing where the video daemon does the image. @return 0 or -1. */
    int (*setOptions)(struct VideoInput *thiz, const VideoInOptions *options);
    /** Switches the automatic iris on or off, through the ISP or a dome's camera module. */
    int (*enableAutoIris)(struct VideoInput *thiz, uint32_t enable);
    /** Moves the iris motor by @p step steps through the FPGA: opening for a positive step, closing otherwise, by
     *  at most 4095. Takes no lock. @return 0, or -1 for a null object or a channel without an FPGA. */
    int (*adjustIris)(struct VideoInput *thiz, int32_t step);
    VideoInputSlot reserved14; /**< Null. */
    /** Asks the video daemon what it knows of the sensors, then fills VideoInCaps::formatCount entries of @p formats
     *  from the board's table of @p standard (0 PAL, 1 NTSC) with it. Each entry keeps the caller's `sensorInfo` and
     *  `splices` buffers, where they are not null, and gets at most 8 sensors and 8 splice entries written into them.
     *  @return 0, or -1 also for another standard, no answer, or a board without the table. */
    int (*getFormatCaps)(struct VideoInput *thiz, uint32_t standard, VideoInFormat *formats);
    /** On speed domes that keep life counters, has the ISP save them and stops the lens where there is one; those
     *  failures are only logged. Does nothing on other products. @return 0, or -1 for a null object. */
    int (*reset)(struct VideoInput *thiz);
    /** Asks the ISP for the channel's status; a dome's camera module fills bytes 0 to 46 and 78 of @p status and
     *  leaves the others as they were. */
    int (*getStatus)(struct VideoInput *thiz, VideoInStatus *status);
    /** Puts @p mode into the `active` byte of channel 0's decoding surface, which the decoder reads, whatever the
     *  object's channel. Sends nothing and takes no lock. @return 0, or -1 for a null object. */
    int (*setMode)(struct VideoInput *thiz, uint8_t mode);
    VideoInputSlot reserved19; /**< Null. */
    VideoInputSlot reserved20; /**< Null. */
    /** Sends the metering to the ISP: off for modes 0 and 2, each region for mode 1 (normalised regions in the
     *  output's pixels), then the plate metering, which follows an unknown mode too. Stops at the first message that
     *  fails; those before it stay applied. @return 0, or -1 also for more than VIDEO_IN_METERING_REGIONS regions or
     *  null regions in mode 1. */
    int (*setMeteringMode)(struct VideoInput *thiz, const VideoInMetering *metering);
    /** Applies the preview options: image stabilisation, edge enhancement, gamma level, 3D denoise, the exposure's
     *  fine parameters of each set, plate exposure, current mode, black level, the ISP's denoise parameters and, on
     *  traffic cameras, the 3D denoise of both sets. Most steps send only what differs from what the channel last
     *  applied. Stops at the first step that fails; those before it stay applied. @return 0 or -1. */
    int (*setPreviewOptions)(struct VideoInput *thiz, const VideoInPreviewOptions *options);
    /** Has the camera module keep its preview settings, without waiting. Takes no lock. @return 0 or -1. */
    int (*savePreviewOptions)(struct VideoInput *thiz);
    /** Sends the focus mode, 0 to 2, with its options to the ISP. @return 0 or -1. */
    int (*setFocusMode)(struct VideoInput *thiz, uint32_t mode, const VideoInFocusOptions *options);
    /** Asks the motor process for the focus and zoom. @return 0, or -1 after a failed send or a reply of another
     *  length or type. */
    int (*getFocusStatus)(struct VideoInput *thiz, VideoInFocusStatus *status);
    /** Moves the focus by one step of the motor, without waiting. */
    int (*adjustFocus)(struct VideoInput *thiz, uint32_t a, uint32_t b);
    /** Has the motor focus once by itself, without waiting. */
    int (*autoFocus)(struct VideoInput *thiz);
    VideoInputSlot reserved28; /**< Null. */
    /** As adjustFocus(), as the motor's message for it. */
    int (*adjustFocusByMsg)(struct VideoInput *thiz, uint32_t a, uint32_t b);
    /** Sends the options and the 128-byte block to the video daemon, without waiting. Takes no lock.
     *  @return 0, -1 also for a null block, or the router's status. */
    int (*setSensorOptions)(struct VideoInput *thiz, const VideoInSensorOptions *options);
    /** Sends the monitor mode to the video daemon, without waiting. Takes no lock. @return 0, -1 or the router's
     *  status. */
    int (*setMonitorMode)(struct VideoInput *thiz, uint8_t mode);
    /** On cameras with their own ISP: the first set's denoise to the ISP, the video daemon's levels, then the second
     *  set's where the sensor keeps one. Stops at the first failure. Elsewhere the record goes whole, without waiting,
     *  to the camera module of a network dome or else to the video daemon. @return 0, -1 or the router's status. */
    int (*setDenoise)(struct VideoInput *thiz, const VideoInDenoise *denoise);
    /** Sends @p count maps to the video daemon, one message each, without waiting: map i goes to row i / `columns`
     *  and column i % `columns`. Takes no lock. A count of 0 or less sends nothing.
     *  @return The last send's result: 0, or the router's status; -1 for a null object, header or maps. A failure
     *  of an earlier map is only logged. */
    int (*setDenoiseParamsMaps)(struct VideoInput *thiz, const VideoInDenoiseMapsHeader *header,
                                const VideoInDenoiseMap *maps, int32_t count);
    /** Replaces the channel's kill-halo regions: clears them all, then sets the @p count given, with indexes from 1,
     *  in the FPGA or, where the product's capability file says ("setKillHaloCAPS", "zrkFlag" 1), through the video
     *  daemon. The regions are scaled to the sensor's active area against the last format set. Holds the channel's
     *  lock. @return 0; -1 for a null object, regions or FPGA, a count below 0 or above the channel's most, another
     *  mode, or a step that failed, after which the regions before it stay set. */
    int (*setKillHalo)(struct VideoInput *thiz, const VideoInKillHaloRegion *regions, int32_t count);
    /** Sends the synchronisation's control and delay to the FPGA, each only when it differs from the last one that
     *  the FPGA took, for any channel; a delay that the FPGA limits is sent again. Takes no lock: callers keep the
     *  calls apart. @return 0, or -1 for a null argument, a channel without an FPGA, or the FPGA's refusal. */
    int (*setSyncPhase)(struct VideoInput *thiz, const VideoInSyncPhase *phase);
    VideoInputSlot getVideoInPutStatus; /**< 36: the state of the video input, on traffic cameras. */
    /** Copies the channel's extended capabilities from its configuration. On a traffic camera whose configuration
     *  asks for it, the product's capability file then gives the denoise capabilities, the denoise list and modes, the
     *  exposure mode and the FPGA denoise mask. */
    int (*getCapsEx)(struct VideoInput *thiz, VideoInCapsEx *caps);
    /** Paints back the red of traffic lights in @p count windows: switches the FPGA's two window layers off, then
     *  for each window, numbered from 1, sets its region in the sensor's pixels against the last format, sends its
     *  parameters to the ISP and switches both layers on with the window's values. The channel's lock is held only
     *  around the ISP's message. A count of 0 or less only switches the layers off.
     *  @return 0; -1 for a null object or FPGA, null windows with a count above 0, a count above the channel's most
     *  (VideoInCapsEx::maxRedLightWindows), or a step that failed, after which the windows before it stay set. */
    int (*setRedLightAdjust)(struct VideoInput *thiz, const VideoInRedLightWindow *windows, int32_t count);
    /** Sends the white balance of the first parameter set, then of the second where the sensor keeps it: one message
     *  for the set's region, or one for each of its parts. Parts with a count but no regions are refused before
     *  anything is sent. @return 0, -1 or the router's status. */
    int (*setWhiteBalance)(struct VideoInput *thiz, const VideoInWhiteBalance *whiteBalance);
    /** Sends the exposure to the ISP: on cameras with their own ISP, the first parameter set, the second and third
     *  where the sensor keeps them, the double-exposure mode (also stored in the settings files where the product has
     *  its capability file), and the iris where it goes with the exposure; on domes and multi-sensor cameras with their
     *  own ISP, one set, with times above 333.33 ms cut to that, and the iris limits in modes 4 and 5. Stops at the
     *  first message that fails; those before it stay applied. @return 0, -1 or the router's status. */
    int (*setExposure)(struct VideoInput *thiz, const VideoInExposure *exposure);
    /** Sends the day and night switch to the ISP. @return 0, -1 or the router's status. */
    int (*setDayNight)(struct VideoInput *thiz, const VideoInDayNight *dayNight);
    /** Sends the focus to the motor process and the video daemon where the channel takes it there, to the lens, or
     *  to the camera module. */
    int (*setFocus)(struct VideoInput *thiz, const VideoInFocus *focus);
    /** Sends the zoom to the lens, or to the camera module. */
    int (*setZoom)(struct VideoInput *thiz, const VideoInZoom *zoom);
    /** Sends the sharpness to the video daemon where it takes the image settings, else to the ISP, for each set that
     *  the sensor keeps. @return 0, -1 or the router's status. */
    int (*setSharpness)(struct VideoInput *thiz, const VideoInSharpness *sharpness);
    /** As setColor(), with the gamma level and the ISP's further values. @return 0, -1 or the router's status. */
    int (*setVideoInColor)(struct VideoInput *thiz, const VideoInColor *color);
    /** Sends the rotation to the ISP and, once sent, keeps the flip and mirror; on a dome with a lens, switches the
     *  lens's optical stabiliser. A failed rotation message still runs the rest. A dome's camera module takes the
     *  record whole, or its video daemon the stabilisation where it turns the picture; neither keeps a flip.
     *  @return 0 or -1. */
    int (*setRotate)(struct VideoInput *thiz, const VideoInRotate *rotate);
    /** Sends the cover record as it stands to the video daemon, without its corners and without waiting; a dome's
     *  camera module gets at most VIDEO_IN_MODULE_COVER_POINTS corners after it.
     *  @return 0, or -1 also for more corners or a negative count. */
    int (*setSpaceCover)(struct VideoInput *thiz, const VideoInCover *cover);
    VideoInputSlot reserved48; /**< Null. */
    /** Sends the defogging to the ISP, or to the camera module of a network dome that has no ISP binding. */
    int (*setDefog)(struct VideoInput *thiz, const VideoInDefog *defog);
    /** Sends each region, in the sensor's pixels, numbered from 1. No region sends nothing.
     *  @return 0, or -1 at the first message that fails. */
    int (*setStatisticsRegion)(struct VideoInput *thiz, const VideoInStatisticsRegion *region);
    /** Asks the ISP for the channel's status and gives the brightness of its statistics region. */
    int (*getStatisticsRegionInfo)(struct VideoInput *thiz, VideoInStatisticsInfo *info);
    VideoInputSlot reserved52; /**< Null. */
    /** Sends the automatic iris and its sensitivity to the ISP, over 30 to 100 percent of the range. */
    int (*setAutoIrisOptions)(struct VideoInput *thiz, const VideoInAutoIris *options);
    /** Writes the channel's kill-shut line into the FPGA and, unless `noSync` is set, into each of its four stored
     *  copies that lacks it or holds another value (see VIDEOINPUT_saveKillShutLine()). Only the FPGA's refusal fails
     *  it: the copies' failures are logged. Takes no lock. @return 0, or -1 for a null argument, a channel above 3, a
     *  channel without an FPGA, or the FPGA's refusal. */
    int (*setKillShutLine)(struct VideoInput *thiz, const KillShutLineOption *option);
    /** Tells the ISP the state of a peripheral. @return 0, or -1 also for an unknown device type. */
    int (*setPeripheralState)(struct VideoInput *thiz, const VideoInPeripheralState *state);
    /** Gives the frame rate that a size allows, by KEL_getVideoDynamicCaps() on channel 0's configuration whatever
     *  the object's channel: `flag0` and `flag1` are conditions 0x1 and 0x2, `flag2` both 0x4 and 0x10. Sends nothing
     *  and takes no lock. @return 0, or -1 for a null argument or when that call fails. */
    int (*getDynamicCaps)(struct VideoInput *thiz, const VideoInDynamicCapsReq *request, float *fps);
    /** Copies the channel's fish-eye capabilities from its configuration. */
    int (*getFishEyeCaps)(struct VideoInput *thiz, FishEyeCaps *caps);
    /** Sends a move of a fish-eye window to the video daemon, in a short message, without waiting. The bytes of the
     *  message beyond the record keep what the channel's last video-daemon message left there. */
    int (*setFishEyeEPtz)(struct VideoInput *thiz, const VideoInFishEyeEPtz *ePtz);
    /** Sets a fish-eye window through the video daemon, as setFishEyeEPtz() does. */
    int (*setFishEyeWinInfo)(struct VideoInput *thiz, uint32_t winId, const VideoInFishEyeWindow *window);
    /** Asks the video daemon for a fish-eye window. */
    int (*getFishEyeWinInfo)(struct VideoInput *thiz, uint32_t winId, VideoInFishEyeWindow *window);
    /** Has the motor focus on a region, without waiting. */
    int (*regionFocus)(struct VideoInput *thiz, const VideoInRegionFocus *region);
    /** Reads the channel's kill-shut line from the first of its stored copies that has it, in the order of
     *  VIDEOINPUT_saveKillShutLine()'s mask, into `value`, and writes it back into the auto-fix areas when it came
     *  from their backup, or into the configuration flash when it came from the backup flash. Takes no lock.
     *  @return 0; -1 for a null argument or a channel above 3; when no copy has it, the last read's -1 or -2. */
    int (*getKillShutLine)(struct VideoInput *thiz, KillShutLineOption *option);
    VideoInputSlot setShortShutTime; /**< 63: the short shutter time, on traffic cameras. */
    VideoInputSlot reserved64;       /**< Null. */
    /** Sends the suppression of lamp flicker to the ISP. */
    int (*setFlickerOptions)(struct VideoInput *thiz, const VideoInFlickerOptions *options);
    /** Sends the exposure on faces to the ISP. */
    int (*setFaceAutoExposure)(struct VideoInput *thiz, const VideoInFaceExposure *option);
    VideoInputSlot putParkData; /**< 67: the data of a parking space, on traffic cameras. */
    VideoInputSlot reserved68;  /**< Null. */
    VideoInputSlot reserved69;  /**< Null. */
    VideoInputSlot reserved70;  /**< Null. */
    /** Asks the video daemon to lend a frame buffer and waits @p timeoutMs for it, or 100 ms for 0. Uses a message of
     *  its own and takes no lock, so it may run beside the channel's other slots. */
    int (*getVideoFrameBuf)(struct VideoInput *thiz, VideoInFrameBuf *frame, uint32_t timeoutMs);
    /** Gives a frame buffer back to the video daemon, without waiting. Like getVideoFrameBuf(), takes no lock. */
    int (*releaseVideoFrameBuf)(struct VideoInput *thiz,
                                const VideoInFrameBuf *frame); /** Sends the match mode of two sensors: alone, or with
                                                                * the last white balance that the general options sent,
                                                                *  which then keeps the new mode. @return 0 or -1. */
    int (*setMatchMode)(struct VideoInput *thiz, const VideoInMatchMode *mode);
    VideoInputSlot reserved74; /**< Null. */
    VideoInputSlot reserved75; /**< Null. */
    /** Copies the channel's conflicting settings from its configuration. */
    int (*getConflictCfg)(struct VideoInput *thiz, ConflictCfg *cfg);
    /** Asks the ISP for its gray-scale ranges: @p count gets their number, @p entries room for VIDEO_IN_GRAY_SCALES.
     *  @return 0, or -1; also for a count above VIDEO_IN_GRAY_SCALES, which @p count still gets. */
    int (*getGrayScaleCaps)(struct VideoInput *thiz, uint32_t *count, VideoInGrayScale *entries);
    /** Sends the gray-scale range to the ISP. @return 0 or -1. */
    int (*setGrayScaleMode)(struct VideoInput *thiz, uint32_t mode);
    /** Stops the motor's focus, without waiting; the message keeps the fields of the channel's last one. */
    int (*stopFocus)(struct VideoInput *thiz);
    /** Sends the denoise parameters to the video daemon, without waiting, with the file path in shared memory that
     *  the process keeps for the last call of any channel. Takes no lock; calls on different channels must not meet.
     *  @return 0, -1 also when the shared memory cannot be had, or the router's status. */
    int (*setDenoiseParam)(struct VideoInput *thiz, const VideoInDenoiseParam *denoise);
    /** 81, on traffic cameras: sends the exposure of the small shutter to the ISP. */
    int (*setSmallShutterOptions)(struct VideoInput *thiz, const VideoInSmallShutter *options);
    /** Gives the FPGA's work state of the synchronisation. @return 0 or -1. */
    int (*getSyncPhaseState)(struct VideoInput *thiz, uint32_t *state);
    VideoInputSlot reserved83; /**< Null. */
    /** Sends the automatic contrast to the ISP. */
    int (*setAutoContrast)(struct VideoInput *thiz, const VideoInAutoContrast *contrast);
    /** Sends the settings of the lamps, to the ISP or to the camera module. @return 0 or -1. */
    int (*setLightParam)(struct VideoInput *thiz, const VideoInLightParam *option);
    VideoInputSlot reserved86; /**< Null. */
    /** 87, on traffic cameras: the stored denoise level of each exposure mode, into `denoiseModes`. */
    int (*getDenoise)(struct VideoInput *thiz, VideoInDenoise *denoise);
    /** Reads the double-exposure mode from the settings files. Sends nothing and takes no lock.
     *  @return 0, or -1 for a null argument, a mode that neither copy holds, or while the files hold the factory's
     *  value ("defaultExp" 90), which may not be the application's. */
    int (*getDoubleExposure)(struct VideoInput *thiz, uint8_t *mode);
    VideoInputSlot reserved89; /**< Null. */
    VideoInputSlot reserved90; /**< Null. */
    /** Sends the fish-eye overlay to the video daemon, without waiting. */
    int (*setFishEyeOverlay)(struct VideoInput *thiz, const VideoInFishEyeOverlay *overlay);
    /** Asks the video daemon for the fish-eye overlay. */
    int (*getFishEyeOverlay)(struct VideoInput *thiz, VideoInFishEyeOverlay *overlay);
    /** Copies bytes 0 to 43 of the lamps' capabilities from the channel's configuration, and the blocks that the
     *  caller's record points to; -1 when it points to a 16-byte block that the configuration lacks. On a dome chip
     *  whose configuration does not have them, the peripheral description gives the whole record instead, block
     *  pointers included, and its result is returned. */
    int (*getLightingControlCaps)(struct VideoInput *thiz, LightingControlCaps *caps);
    /** Describes a denoise mode from the product's capability file; the name is written before the shutter mode is
     *  checked. Sends nothing and takes no lock. @return 0, or -1 for a null argument, an index or shutter mode out of
     *  range, or a group that cannot be read. */
    int (*getDenoiseInfo)(struct VideoInput *thiz, const VideoInDenoiseSelector *selector, VideoInDenoiseInfo *info);
    /** Sends the exposure under infrared light to the ISP. @return 0, -1 or the router's status. */
    int (*setSmartIRExposure)(struct VideoInput *thiz, const VideoInSmartIrExposure *exposure);
    /** Sends the fish-eye dewarping options to the video daemon, without waiting. */
    int (*setFishEyeOptions)(struct VideoInput *thiz, const VideoInFishEyeOptions *options);
    /** Sends the backlight compensation of the first parameter set, then of the second where the sensor keeps it.
     *  @return 0, -1 for an unknown mode or glare mode, or the router's status. */
    int (*setBacklight)(struct VideoInput *thiz, const VideoInBacklight *backlight);
    /** Asks the ISP for its iris information, in a message of its own and without the channel's lock, so that it may
     *  run beside the channel's other slots. @p count: in, the entries that @p entries has room for; out, those
     *  written, at most VIDEO_IN_IRIS_ENTRIES. */
    int (*getIrisInfo)(struct VideoInput *thiz, VideoInIrisInfo *entries, int32_t *count);
    /** Sends an iris position to the ISP as both its limits. */
    int (*setIrisPrecise)(struct VideoInput *thiz, const VideoInIrisPrecise *iris);
    /** Gives the FPGA's state of the external synchronisation, its value's low byte. @return 0 or -1. */
    int (*getExternalSyncState)(struct VideoInput *thiz, uint8_t *state);
    /** 101, on traffic cameras: sends the FPGA's 3D denoise to the ISP when it changed. */
    int (*setFpga3DDenoise)(struct VideoInput *thiz, const VideoInFpgaDenoise *denoise);
    /** Reads the day and night mode that the reserved memory keeps, or 0xff, 0xff while it is not known. The object
     *  is not read. Sends nothing and takes no lock. @return 0, or -1 for a null @p mode. */
    int (*getDayNightMode)(struct VideoInput *thiz, uint8_t mode[2]);
    /** 103, on traffic cameras: sends the cropping to the video daemon when it changed. */
    int (*setCropCfg)(struct VideoInput *thiz, const VideoInCrop *crop);
    /** Sends the image stabilisation to the ISP; a mode of 2 or more is not supported and sends nothing.
     *  @return 0, -1 or the router's status. */
    int (*setImageStabilization)(struct VideoInput *thiz, const VideoInImageStabilization *stabilization);
    VideoInputSlot reserved105; /**< Null. */
    VideoInputSlot reserved106; /**< Null. */
    /** 107, on traffic cameras: the FPGA's defog statistics. */
    int (*getDefog)(struct VideoInput *thiz, VideoInDefogStats *stats);
    /** Asks the ISP for its image capabilities. */
    int (*getImageCaps)(
        struct VideoInput *thiz,
        VideoInImageCaps *caps); /** Sends an expert option to the ISP. @return 0, or -1 also for an unknown type. */
    int (*setExpertOptions)(struct VideoInput *thiz, const VideoInSpecialOption *option);
    VideoInputSlot reserved110; /**< Null. */
    /** 111, on traffic cameras: sends the sensors' parameters to the video daemon when they changed. */
    int (*setSensorParam)(struct VideoInput *thiz, const VideoInSensorParam *param);
    /** Sends the scene to the ISP; a value out of range is sent as 0, with a warning. Either value sent is what -1
     *  keeps next time, whether or not the send succeeds. @return 0 or -1. */
    int (*setScene)(
        struct VideoInput *thiz,
        const VideoInScene *scene); /** Sends how the input adapts to the lens, unless the channel's last adaptation
                                     * sent the same value and the ISP's last message of the channel holds the same
                                     * fields. @return 0, -1 or the router's status. */
    int (*setVideoInAdapt)(struct VideoInput *thiz, const VideoInAdapt *adapt);
    /** Sends a scenic spot to the video daemon, without waiting. Takes no lock. */
    int (*setScenicSpot)(struct VideoInput *thiz, const VideoInScenicSpot *spot);
    VideoInputSlot reserved115; /**< Null. */
    /** Sends the frock option to the ISP. */
    int (*setFrockOptions)(struct VideoInput *thiz, const VideoInFrock *frock);
    /** Sends the correction of fixed-pattern noise to the ISP. */
    int (*setFPN)(struct VideoInput *thiz, const VideoInFpn *fpn);
    /** Asks the video daemon to lend a raw frame and fills the record's answer fields. */
    int (*getRawFrameInfo)(struct VideoInput *thiz, RawFrameInfo *frame);
    /** Gives a raw frame back to the video daemon, without waiting. */
    int (*releaseRawFrameInfo)(struct VideoInput *thiz,
                               const RawFrameInfo *frame); /** Sends the direction of the IR-cut filter to the ISP.
                                                              @return 0, -1 or the router's status. */
    int (*setIrcutDir)(struct VideoInput *thiz, uint32_t direction);
    /** Starts the lamps' flicker, through the ISP or the camera module. @return 0, -1 or the router's status. */
    int (*startLightingFilcker)(struct VideoInput *thiz, const LightingFilckerInfo *info);
    /** Switches the high beam, to the ISP. @return 0, -1 for a null state, or the router's status. */
    int (*setHighBeam)(struct VideoInput *thiz, const uint8_t *highBeam);
    /** Sends how the images of two sensors are fused, to the ISP. @return 0, -1 for a null mode, or the router's
     *  status. */
    int (*setFusionMode)(struct VideoInput *thiz, const uint32_t *fusionMode);
    /** Sends the work mode to the video daemon, without waiting. */
    int (*setWorkMode)(struct VideoInput *thiz, const VideoInWorkMode *mode);
    /** Sends the metering and its regions in one message, the regions normalised (those in pixels are converted,
     *  which needs a format and an output size). Mode 1 without regions, and an unknown mode, send nothing.
     *  @return 0, or -1 also for more than VIDEO_IN_METERING_REGIONS regions, null regions or no size to convert by. */
    int (*setMeteringModeExt)(struct VideoInput *thiz, const VideoInMetering *metering);
    /** Sends the camera mode to the video daemon, without waiting. */
    int (*setCameraMode)(struct VideoInput *thiz, const VideoInCameraMode *mode);
    VideoInputSlot reserved127; /**< Null. */
} VideoInput;

struct AvsFileParam;

/** The second object of a channel, for the operations of panorama, scene and calibration. It shares the private
 *  record of the channel's VideoInput and has no addRef or release: it goes with that object's last release. */
typedef struct VideoInputEx {
    VideoIn_Priv *priv;       /**< The channel's VideoInput's. */
    VideoInputSlot reserved1; /**< Null. */
    VideoInputSlot reserved2; /**< Null. */
    /** Sends the metering on number plates. @return 0, -1 or the router's status. */
    int (*setPlateMetering)(struct VideoInputEx *thiz, const VideoInPlateMetering *metering);
    /** Sends the black level to the ISP. @return 0, -1 or the router's status. */
    int (*setBlacklevel)(struct VideoInputEx *thiz, const VideoInSensitiveness *level);
    /** Sends the scene mode of the first set, then of the second where the sensor keeps it. @return 0 or -1. */
    int (*setSceneMode)(struct VideoInputEx *thiz, const VideoInSceneMode *mode);
    /** Sends the ISP's denoise parameters of a scene for the first set, then for the second where the sensor keeps it.
     *  @return 0 or -1. */
    int (*setSceneParams)(struct VideoInputEx *thiz, const VideoInSceneParams *params);
    /** Sends the rectangles around red lights to the ISP, in the pixels of the channel's output, one message each;
     *  the last is marked. @return 0, or -1 for a null object or rectangles, a count below 1 or above
     *  VIDEO_IN_RED_LIGHT_RECTS, or at the first message that fails, the earlier ones sent. */
    int (*setRedLightRect)(struct VideoInputEx *thiz, const VideoInRedLightRect *rects, int32_t count);
    /** Asks the ISP for the channel's status, then for its life counters, and takes both replies whatever their
     *  length or type: the ISP of some products answers the second with another type. The channel's lock is held
     *  throughout. @return 0, -1 for a null argument or a channel without an IP-camera video input, or the router's
     *  status. */
    int (*getLifeCntData)(struct VideoInputEx *thiz, VideoInLifeCount *data);
    /** Gives the view angles at the zoom that the motor process reports and the visible distance, from the lens's
     *  angle table /var/tmp/lensAngle.bin, read at the first call that finds it readable or absent (see
     *  VIDEOINPUT_viewRange_getAngle() and VIDEOINPUT_viewRange_getDistance()). @return 0 or -1. */
    int (*viewRange_getData)(struct VideoInputEx *thiz, const ViewRangeParams *params, ViewRangeData *data);
    /** Holds the IR-cut filter where it is, through the ISP. @return 0 or -1. */
    int (*setIcrLock)(struct VideoInputEx *thiz, const VideoInIcrLock *lock);
    /** Sends the splice geometry to the video daemon and waits for its answer, which must be whole and of the
     *  same command. */
    int (*setSpliceParams)(struct VideoInputEx *thiz, const VideoInSpliceParams *params);
    /** The dynamic range, on domes with their own ISP. @return 0, -1 or the router's status. */
    int (*setDynamicRangeParam)(struct VideoInputEx *thiz, const VideoInDynamicRange *range);
    /** Sends the stitching mode to the video daemon, without waiting. */
    int (*setStitchMode)(struct VideoInputEx *thiz, const VideoInStitchMode *mode);
    /** Sends the fine tuning's parameters to the video daemon and waits for any answer. */
    int (*setAVSAutoFTParam)(struct VideoInputEx *thiz, const VideoInAutoFTParam *param);
    /** Asks the video daemon for the fine tuning and copies it through the four pointers of its answer, which
     *  point into memory that it shares with this process, into the caller's record and behind its four pointers.
     *  @return 0, or -1 also when a pointer that the copy would use is null, or one of the answer's cannot be read
     *  here; nothing is copied then. */
    int (*getAVSAutoFTConfig)(struct VideoInputEx *thiz, VideoInAutoFTConfig *config);
    /** Has the video daemon make the fine tuning's pictures and waits for any answer; for a channel on a slave
     *  chip, fetches the pictures' files from it, whose failures do not count.
     *  @return 0, -1, or the channel map's result. */
    int (*genAVSAutoFTPicture)(struct VideoInputEx *thiz);
    /** Sends the channel that the focus follows to the video daemon, without waiting. */
    int (*setFocusChannel)(struct VideoInputEx *thiz, const VideoInFocusChannel *focus);
    /** Not supported: logs so and gives 0, touching nothing. */
    int (*getCalibrationCoordinate)(struct VideoInputEx *thiz, void *coordinate);
    /** Sends the lens calibration to the video daemon and waits for any answer. With mode 2 the message carries
     *  the address of a copy of the points, which the daemon reads before it answers; the copy is freed then.
     *  @return 0, or -1 also for mode 2 without points or without memory for their copy. */
    int (*setCalibrationParam)(struct VideoInputEx *thiz, const VideoInCaliParam *param);
    /** Sends what the lamps do under a privacy cover to the ISP. @return 0 or -1. */
    int (*setLightInCoverMode)(struct VideoInputEx *thiz, const VideoInCoverLight *cover);
    /** Has the video daemon take its stitching calibration file anew, and waits for any answer. */
    int (*changeAVSPtoFile)(struct VideoInputEx *thiz);
    VideoInputSlot reserved22; /**< Null. */
    /** Saves a panorama file for the channel (VIDEOIN_saveAvsFile()). Takes no lock. */
    int (*saveAVSPtoFile)(struct VideoInputEx *thiz, const struct AvsFileParam *param);
    /** Sends a free splice to the video daemon and waits for any answer. */
    int (*GenAVSFreeSplice)(struct VideoInputEx *thiz, const VideoInFreeSplice *splice);
    VideoInputSlot reserved25; /**< Null. */
    /** Sends the video system's strategy to the video daemon, waits for any answer and stores its byte 8 as the
     *  snap mode (KEL_setSysConfig(), whose result does not count). */
    int (*setVideoSysStrategy)(struct VideoInputEx *thiz, const VideoInSysStrategy *strategy);
    /** Gives what the FPGA tells of the sensors' identity, through a handle of the process's own to the FPGA, which
     *  stays open after a read. @return 0, or -1 with the record zeroed, for a null argument, a board without the
     *  FPGA or the FPGA's refusal. */
    int (*getSensorIDParam)(struct VideoInputEx *thiz, VideoInFpgaState *state);
    /** The same for whether the FPGA's memory has started. */
    int (*getDDRInitState)(struct VideoInputEx *thiz, VideoInFpgaState *state);
    VideoInputSlot reserved29[99]; /**< Null. */
} VideoInputEx;

/** A factory's description of the channel. */
typedef struct VideoInputDesc {
    uint32_t channel; /**< In: the logical channel. */
    uint32_t reserved;
    void *surface; /**< Out: the channel's entry of videoDecSurface, or what stood there. */
} VideoInputDesc;

/** The two objects of a channel, as createVideoInputEx() gives them. */
typedef struct VideoInputPair {
    VideoInput *videoInput;
    VideoInputEx *videoInputEx;
} VideoInputPair;

/** One decoding surface of a channel. The library writes `surfaceId` and, for some products, clears `active`; the rest
 *  belongs to the application. */
typedef struct VideoDecSurface {
    uint32_t surfaceId;
    uint8_t active;
    uint8_t application[11];
} VideoDecSurface;

/** One entry for each logical channel. */
KEL_API extern VideoDecSurface videoDecSurface[VIDEO_INPUT_CHANNELS];

/** Gives the channel's object, which the first call creates with one reference; later calls hand out the same object
 *  and add no reference. The first call since the channel's last release also opens its message channels, after the
 *  factory's lock is let go: this chip's binder channels are each tried ten times a second apart, so an absent peer
 *  costs ten seconds, and a slave chip's are asked for through the adapter, which waits without limit. Their failure
 *  does not fail the call. Thread-safe.
 *  @return 0, or -1 for a null argument, a channel beyond the channel map, or a channel whose video input cannot be
 *  made (no memory, a product category without a video input, or a variant that fails); *@p videoInput is then null,
 *  unless it was the null argument.
 */
KEL_API int createVideoInput(VideoInputDesc *desc, VideoInput **videoInput);
/** As createVideoInput(), and gives the channel's VideoInputEx object too, made at the first call. @p pair is left
 *  alone on failure. */
KEL_API int createVideoInputEx(VideoInputDesc *desc, VideoInputPair *pair);
/** The number of logical video channels, from the channel map. Thread-safe. @return It, or -1 before the map is read.
 */
KEL_API int getVideoInputChannels(void);
/** Gives the video standards that the board has, from its hardware identity: bit 0 PAL, bit 1 NTSC, bit 2 both; 0 for
 *  none. Thread-safe. @return 0, or -1 for a null @p mask or a value that the identity should not hold. */
KEL_API int getVideoInputStandardMask(uint32_t *mask);
/** Gives channel 0's object, without adding a reference. Thread-safe.
 *  @return 0, or -1 for a null argument or while channel 0 has no object, whatever the other channels have. */
KEL_API int KEL_getVideoinDev(VideoInput **videoInput);

/** @{ */
/** Open and close the message channels that serve a logical channel: this process's binder channels for a channel of
 *  this chip, given the channel's number there; otherwise, through the adapter, those of the slave's process. Opening
 *  here tries each channel ten times a second apart; the adapter's request waits without limit. Thread-safe.
 *  @return 0, -1 for a channel that the channel map does not know, or the binders' or the adapter's status. */
KEL_API int VIDEOINPUT_openComms(unsigned channel);
KEL_API int VIDEOINPUT_closeComms(unsigned channel);
/** @} */

/** @name The video-input module of the adapter
 *  The master's side sends a logical channel's message to the slave chip that serves it, with word 0 holding the
 *  channel's number there while it travels, and, when @p wait is set, blocks until the reply overwrites it and sets
 *  @p length. Thread-safe. @return 0, -1 for a null or short message or a channel that the channel map does not know,
 *  or the adapter's status.
 *  @{ */
/** To the video daemon, waiting @p timeout ms. */
KEL_API int VIDEOFerrow_adapterSendMsgEx(void *msg, uint32_t *length, int wait, int timeout);
/** To the ISP process, waiting 15000 ms. */
KEL_API int VIDEOINPUT_adapterSendMsg(void *msg, uint32_t *length, int wait);
/** To the camera-module process, waiting @p timeout ms. */
KEL_API int VISCA_adapterSendMsg(void *msg, uint32_t *length, int wait, int timeout);
/** To the focus and zoom motor process, waiting without limit. */
KEL_API int MotorIo_adapterSendMsg(void *msg, uint32_t *length, int wait);
/** To the lens process, waiting @p timeout ms. */
KEL_API int LENS_adapterSendMsg(void *msg, uint32_t *length, int wait, int timeout);
/** @{ */
/** Ask the slave that serves the logical channel to open or close its process's binder channels, and wait without
 *  limit for it to have done so. @return 0, -1 for a channel that the channel map does not know, or the adapter's
 *  status; the slave's own result does not come back. */
KEL_API int VIDEOINPUT_adapterOpenBinders(unsigned channel);
KEL_API int VIDEOINPUT_adapterCloseBinders(unsigned channel);
/** @} */
/** The slave's handler: passes a master's message to the peer of this chip, or runs its binder or panorama request,
 *  and blocks as that does. @return -1 for a request of another module, an unknown command, or a peer message shorter
 *  than its two words; 0 for the panorama requests, whose result travels in their record; otherwise the local call's
 *  result. */
KEL_API int VIDEOINPUT_adapterSlaveProc(AdapterMsgHeader *request);
/** @{ */
/** Adapter start-up and shut-down steps: attach and detach the handler on a slave chip; nothing on the master.
 *  @return 0, or -1 when the chip or the adapter refuses. */
KEL_API int VIDEOINPUT_adapterInit(void);
KEL_API int VIDEOINPUT_adapterDeInit(void);
/** @} */
/** @} */

/** @name Panorama calibration files
 *  Files of the stitching calibration that a chip makes under /var/tmp/avsp, fetched by the master, and saved under
 *  /mnt/appdata/avsp/. A name is refused when it is empty, unterminated, "." or "..", or holds a '/'; a size from the
 *  adapter above 64 MiB is refused too. The calls take no lock and block on the files; those that reach a slave chip
 *  wait for it without limit.
 *  @{ */
/** @{ */
/** The most files of a list, and the size of a name with its terminator. */
#define AVS_FILES_MAX 8
#define AVS_FILE_NAME_SIZE 64
/** @} */

/** The panorama files of a chip. */
typedef struct AvsFileList {
    uint32_t count; /**< 0 to AVS_FILES_MAX. */
    uint32_t sizes[AVS_FILES_MAX];
    char names[AVS_FILES_MAX][AVS_FILE_NAME_SIZE];
} AvsFileList;

/** One file as it travels from a slave. */
typedef struct AvsSingleFile {
    uint32_t size;   /**< Expected, from the list. */
    uint32_t result; /**< The slave's: 0 once the file is read. */
    char name[AVS_FILE_NAME_SIZE];
    uint8_t data[]; /**< `size` bytes. */
} AvsSingleFile;

/** A file to save. */
typedef struct AvsFileParam {
    char name[AVS_FILE_NAME_SIZE];
    const void *data; /**< `size` bytes, the caller's; may be null when `size` is 0. */
    uint32_t reserved;
    uint32_t size;
} AvsFileParam;

/** Lists the regular files of this chip whose names begin with "camera", without following links. The list goes on
 *  from the caller's count and stops at AVS_FILES_MAX. @return 0, or -1 for a null list or without the folder. */
KEL_API int KEL_Videoin_avsGetFileListLocal(AvsFileList *list);
/** Lists the files of the slave chip that serves the logical channel.
 *  @return 0, -1 for a null list or a reply that is short or counts too many, the channel map's status, or the
 *  adapter's. */
KEL_API int KEL_Videoin_avsGetFileListAdapter(unsigned channel, AvsFileList *list);
/** Reads one listed file into the record, whose data area holds `size` bytes.
 *  @return 0, or -1 for a refused name, a file that cannot be opened, or one whose length is not `size`. */
KEL_API int KEL_Videoin_avsGetSingleFileLocal(AvsSingleFile *file);
/** Fetches file @p index of @p list from @p chip into /var/tmp/avsp here, making the folder when it is missing.
 *  @return 0, -1 for a null list, an index, name or size that is refused, no memory, a file that the slave cannot read,
 *  a folder that cannot be made, a file here that cannot be opened, a reply that does not hold the file, or a short
 *  write; or the adapter's status. */
KEL_API int KEL_Videoin_avsGetSingleFileAdapter(unsigned chip, unsigned index, const AvsFileList *list);
/** Saves a file under /mnt/appdata/avsp/, which must exist, and syncs it. A path longer than 63 characters is cut
 *  there. @p physicalChannel is not read. @return 0, or -1 for a refused name, null data, or a failed open, write or
 *  sync. */
KEL_API int KEL_Videoin_saveAvsFileLocal(unsigned physicalChannel, const AvsFileParam *param);
/** Saves a file on the slave chip that serves the logical channel.
 *  @return 0; -1 for a null record, a channel that the channel map does not know, a refused file or no memory; the
 *  adapter's status; or the slave's result. */
KEL_API int KEL_Videoin_saveAvsFileAdapter(unsigned channel, const AvsFileParam *param);
/** Saves a file for the logical channel, on the chip that serves it. @return 0 or -1. */
KEL_API int VIDEOIN_saveAvsFile(unsigned channel, const AvsFileParam *param);
/** @} */

/** Makes @p object the IP-camera video input of its channel: the channel's context, the slots that its capabilities
 *  call for, and, on a traffic camera, the capabilities that its sensor FPGA and files give. Sets setVSTDTo2A. The
 *  factories call it under their lock; it is not meant to be called beside them.
 *  @return 0, or -1 with the object unusable: for a null argument, no memory, a channel without a configuration, or
 *  a traffic camera whose discovery fails. */
KEL_API int createVideoInput_IPC(VideoInput *object, VideoIn_Priv *priv);

/** @name Requests to the ISP by logical channel
 *  For the lens client and the camera-protocol control. The channel must have an IP-camera video input. Each holds the
 *  channel's lock and blocks on the ISP as the object's slots do.
 *  @return 0, or -1 for a channel without one, a null argument, or a message that could not be sent or answered.
 *  @{ */
/** Sends the exposure, as 128 payload bytes. */
KEL_API int VIDEOINPUT_proCtlSetAe(unsigned channel, const void *payload);
/** Sends the iris limits, as 128 payload bytes. @return 0, -1, or the router's status. */
KEL_API int VIDEOINPUT_setIrisLimit(unsigned channel, const void *payload);
/** Sends the iris position. */
KEL_API int VIDEOINPUT_setIrisPos(unsigned channel, uint32_t position);
/** Sends the camera protocol's 128-byte IR-cut record as the day and night switch, with the ISP's fixed values at
 *  message bytes 9, 10 and 15 in place of the record's. */
KEL_API int VIDEOINPUT_protocolCtlIcr(unsigned channel, const void *record);
/** Sends the iris's real value. */
KEL_API int VIDEOINPUT_setIrisRealValue(unsigned channel, uint32_t value);
/** Sends @p size bytes, at most 128, as the payload of a message of type @p msgType, without waiting for a reply; the
 *  notify service's delivery to the ISP. Builds the message on its own and takes no lock, so it may run beside the
 *  channel's slots; it does not check that the channel has a video input. */
KEL_API int VIDEOINPUT_sendNotifyMsg(unsigned channel, const void *payload, unsigned msgType, unsigned size);
/** @{ */
/** Ask the ISP for the channel's status and give the iris's real value or its position. */
KEL_API int VIDEOINPUT_getIrisRealValue(unsigned channel, uint32_t *value);
KEL_API int VIDEOINPUT_getIrisPos(unsigned channel, uint32_t *position);
/** @} */
/** Asks the ISP for the channel's status and gives the IR-cut mode. */
KEL_API int VIDEOINPUT_getIcrStatus(unsigned channel, uint32_t *mode);
/** Has the ISP keep its life counters, without waiting for a reply. */
KEL_API int VIDEOINPUT_saveLifeCount(unsigned channel);
/** @} */

/** @name The focus and zoom motor, for the PTZ control
 *  @{ */
/** Sends a motor message of @p type, 258 or below, with the five words, without waiting.
 *  @return 0, or -1 for a type above 258, a null argument, a channel without an IP-camera video input or a failed
 *  send. */
KEL_API int VIDEOINPUT_setDZoom(VideoInput *thiz, const uint32_t *words, uint32_t type);
/** Asks the motor process for its focus and zoom status and copies its 76 bytes.
 *  @return 0, or -1 for a null argument, a channel without an IP-camera video input, a failed send or a reply of
 *  another length or type. */
KEL_API int VIDEOINPUT_getDZoom(VideoInput *thiz, VideoInDZoomStatus *status);
/** @} */

/** @name The IP camera's local state
 *  Read from the channel's context, without a message or a lock.
 *  @{ */
/** @return 0 when the channel's context records the image as flipped; -1 when it does not (no slot of this build
 *  records it), or for a null object or one without an IP-camera video input. */
KEL_API int KEL_getFlipstate(VideoInput *thiz);
/** The same for the mirror. */
KEL_API int KEL_getMirrorstate(VideoInput *thiz);
/** As KEL_getFlipstate(), by logical channel; -1 also for a channel of VIDEO_INPUT_CHANNELS or above. */
KEL_API int KEL_getFlipstatus(uint32_t channel);

/** What the video-daemon operations keep of a channel. */
typedef struct VideoDaemonCacheData {
    uint32_t reserved0;
    uint32_t fpgaOutWidth;    /**< The sensor's active area at the first setFormat(), on traffic cameras; else 0. */
    uint32_t fpgaOutHeight;   /**< The same. */
    VideoInFormat lastFormat; /**< 12: the last that setFormat() was given. */
    uint32_t vdStandard;      /**< 140: the standard that setStandard() last gave a daemon without waiting; else 0. */
} VideoDaemonCacheData;
/** Copies what the channel's video-daemon operations keep.
 *  @return 0, or -1 for a null record or a channel without an IP-camera video input. */
KEL_API int VIDEOINPUT_getVdCacheData(uint32_t channel, VideoDaemonCacheData *data);
/** @} */

/** Reads the FPGA's defog statistics of the object's channel. @return 0, or -1 for a null argument, a channel without
 *  an FPGA or the FPGA's refusal. */
KEL_API int VIDEOINPUT_getDefog(VideoInput *thiz, VideoInDefogStats *stats);

/** Sends image-distortion correction parameters to the video daemon for the logical channel, without waiting.
 *  Holds the channel's lock. @return 0, or -1 for a null record, a channel without an IP-camera video input, or a
 *  message that could not be sent. */
KEL_API int VIDEOINPUT_setIDCParam(uint32_t channel, const IdcParam *param);

/** @name The kill-shut line's stored copies
 *  Four attribute files named "Config", each in a folder of its own: A "/mnt/afix/autoFix/KillShutLine/", B
 *  "/mnt/afix/autoFixBackup/KillShutLine/", C "/mnt/mtd/KillShutLine/", D "/mnt/backup/KillShutLine/"; in a mask,
 *  0x1 to 0x8. A and B are rebuilt from the staging tree "/var/tmp/autoFix/". A file holds at most four lines
 *  "NAME = VALUE", a name and a value of at most 15 characters each. None of these takes a lock: callers keep them
 *  apart.
 *  @{ */
/** Copies into @p value, of 16 bytes, the value of the first line of the file @p path that holds @p name.
 *  @return 0; -1 for a null name or value, a read failure, no such line, or a value of 16 characters or more; -2 when
 *  the file does not exist. */
KEL_API int VIDEOINPUT_getAttribute(const char *path, const char *name, char *value);
/** Writes "NAME = VALUE" into the file @p directory "Config", making the folders on the way: the new line replaces the
 *  kept lines that hold the name, or comes first; the file keeps at most four lines, and takes them back in reverse.
 *  The file is replaced whole, so a power cut leaves the old one or the new. @return 0 or -1. */
KEL_API int VIDEOINPUT_saveAttribute(const char *directory, const char *name, const char *value);
/** Writes the channel's line "Channel%d = %d" into the staging folder and into each store of @p mask, in the order of
 *  the bits. A failed store does not stop the later ones. @return 0, -1 for a null option or a channel above 3, or
 *  the first failure's result. */
KEL_API int VIDEOINPUT_saveKillShutLine(const KillShutLineOption *option, uint32_t mask);
/** Copies the regular files at the top of @p directory into the staging tree "/var/tmp/autoFix/", skipping those it
 *  cannot examine, open or read, or whose path is longer than 63 characters. @return 0, or -1 without memory or
 *  when the folder cannot be opened. */
KEL_API int VIDEOINPUT_autoFixFile_copy(const char *directory);
/** @} */

/** @name The view range of the zoom lens
 *  The module's copy of the angle table: at most 20 entries of a zoom step and its horizontal and vertical angles,
 *  in hundredths. It is read and written without a lock.
 *  @{ */
/** Reads /var/tmp/lensAngle.bin into the table, when it exists. @return 0, also without the file, which leaves the
 *  table as it was; -1 when it cannot be read, or holds no entries or more than 20, which leaves the table empty. */
KEL_API int VIDEOINPUT_readViewRangleTable(void);
/** Interpolates the angles at @p zoomPosition between the table's entries. @return 0, or -1 for a null output or an
 *  empty table. */
KEL_API int VIDEOINPUT_getViewRangeParam(uint32_t zoomPosition, int32_t *horizontal, int32_t *vertical);
/** Asks the motor process for the zoom of the object's channel and fills @p data's two angles. @return 0 or -1. */
KEL_API int VIDEOINPUT_viewRange_getAngle(VideoInputEx *thiz, const ViewRangeParams *params, ViewRangeData *data);
/** Asks the motor process for the focal length and fills @p data's visible distance, from channel 0's sensor size
 *  and pixel width and the camera's height. @return 0 or -1. */
KEL_API int VIDEOINPUT_viewRange_getDistance(VideoInputEx *thiz, const ViewRangeParams *params, ViewRangeData *data);
/** The object's slot 9. */
KEL_API int VIDEOINPUT_viewRange_getData(VideoInputEx *thiz, const ViewRangeParams *params, ViewRangeData *data);
/** @} */

/** Forwards a change of the video standard to the ISP of channel 0, without waiting for a reply.
 *  @return 0, or -1 when the message could not be sent. */
typedef int (*VideoStandardHook)(uint32_t standard);
/** The video system configuration's way to the ISP: set when a channel's IP-camera video input is assembled, null
 *  before. */
KEL_API extern VideoStandardHook setVSTDTo2A;

KEL_END_DECLS

#endif
