/** @file
 *  The video input of a logical channel: one object per channel, whose slots carry every image setting to the ISP
 *  process, the video daemon and the camera-module, lens and motor processes.
 *
 *  The slot order is fixed. A slot that the channel's variant does not provide is null: test a slot before calling
 *  it. The factories are thread-safe; one caller at a time uses a channel's object. */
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
    void *hFpga;
    void (*releaseHook)(struct VideoInput *thiz); /**< The variant's, called by the last release. */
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
    uint8_t reserved5;
    uint8_t percent; /**< 6 */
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
    uint32_t reserved0; /**< Not written. */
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

/** Privacy covers of a channel, and the corners of a polygon cover. */
#define VIDEO_IN_COVERS 8
#define VIDEO_IN_COVER_POINTS 4

typedef struct VideoInCoverPoint {
    int32_t x;
    int32_t y;
} VideoInCoverPoint;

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

typedef struct VideoInWorkMode {
    uint16_t values[2];
} VideoInWorkMode;

typedef struct VideoInCameraMode {
    uint32_t values[2];
} VideoInCameraMode;
/** @} */

/** A logical channel's video input: 128 words. */
typedef struct VideoInput {
    VideoIn_Priv *priv;
    int (*addRef)(struct VideoInput *thiz);                                 /**< 1 */
    int (*release)(struct VideoInput *thiz);                                /**< 2 */
    int (*getCaps)(struct VideoInput *thiz, VideoInCaps *caps);             /**< 3 */
    int (*setFormat)(struct VideoInput *thiz, const VideoInFormat *format); /**< 4 */
    VideoInputSlot reserved5;
    VideoInputSlot setColor; /**< 6 */
    VideoInputSlot reserved7;
    int (*setCover)(struct VideoInput *thiz, const VideoInCover *cover); /**< 8 */
    VideoInputSlot reserved9;
    VideoInputSlot setStandard;                                      /**< 10 */
    VideoInputSlot setOptions;                                       /**< 11 */
    int (*enableAutoIris)(struct VideoInput *thiz, uint32_t enable); /**< 12 */
    VideoInputSlot adjustIris;                                       /**< 13 */
    VideoInputSlot reserved14;
    int (*getFormatCaps)(struct VideoInput *thiz, uint32_t standard, VideoInFormat *formats); /**< 15 */
    int (*reset)(struct VideoInput *thiz);                                                    /**< 16 */
    int (*getStatus)(struct VideoInput *thiz, VideoInStatus *status);                         /**< 17 */
    int (*setMode)(struct VideoInput *thiz, uint8_t mode);                                    /**< 18 */
    VideoInputSlot reserved19;
    VideoInputSlot reserved20;
    VideoInputSlot setMeteringMode;    /**< 21 */
    VideoInputSlot setPreviewOptions;  /**< 22 */
    VideoInputSlot savePreviewOptions; /**< 23 */
    VideoInputSlot setFocusMode;       /**< 24 */
    VideoInputSlot getFocusStatus;     /**< 25 */
    VideoInputSlot adjustFocus;        /**< 26 */
    VideoInputSlot autoFocus;          /**< 27 */
    VideoInputSlot reserved28;
    VideoInputSlot adjustFocusByMsg;                                                       /**< 29 */
    int (*setSensorOptions)(struct VideoInput *thiz, const VideoInSensorOptions *options); /**< 30 */
    int (*setMonitorMode)(struct VideoInput *thiz, uint8_t mode);                          /**< 31 */
    VideoInputSlot setDenoise;                                                             /**< 32 */
    int (*setDenoiseParamsMaps)(struct VideoInput *thiz, const VideoInDenoiseMapsHeader *header,
                                const VideoInDenoiseMap *maps, int32_t count);    /**< 33 */
    VideoInputSlot setKillHalo;                                                   /**< 34 */
    VideoInputSlot setSyncPhase;                                                  /**< 35 */
    VideoInputSlot getVideoInPutStatus;                                           /**< 36 */
    int (*getCapsEx)(struct VideoInput *thiz, VideoInCapsEx *caps);               /**< 37 */
    VideoInputSlot setRedLightAdjust;                                             /**< 38 */
    VideoInputSlot setWhiteBalance;                                               /**< 39 */
    int (*setExposure)(struct VideoInput *thiz, const VideoInExposure *exposure); /**< 40 */
    VideoInputSlot setDayNight;                                                   /**< 41 */
    VideoInputSlot setFocus;                                                      /**< 42 */
    VideoInputSlot setZoom;                                                       /**< 43 */
    VideoInputSlot setSharpness;                                                  /**< 44 */
    VideoInputSlot setVideoInColor;                                               /**< 45 */
    VideoInputSlot setRotate;                                                     /**< 46 */
    int (*setSpaceCover)(struct VideoInput *thiz, const VideoInCover *cover);     /**< 47 */
    VideoInputSlot reserved48;
    VideoInputSlot setDefog;                                                              /**< 49 */
    VideoInputSlot setStatisticsRegion;                                                   /**< 50 */
    int (*getStatisticsRegionInfo)(struct VideoInput *thiz, VideoInStatisticsInfo *info); /**< 51 */
    VideoInputSlot reserved52;
    int (*setAutoIrisOptions)(struct VideoInput *thiz, const VideoInAutoIris *options);                    /**< 53 */
    VideoInputSlot setKillShutLine;                                                                        /**< 54 */
    VideoInputSlot setPeripheralState;                                                                     /**< 55 */
    int (*getDynamicCaps)(struct VideoInput *thiz, const VideoInDynamicCapsReq *request, float *fps);      /**< 56 */
    int (*getFishEyeCaps)(struct VideoInput *thiz, FishEyeCaps *caps);                                     /**< 57 */
    int (*setFishEyeEPtz)(struct VideoInput *thiz, const VideoInFishEyeEPtz *ePtz);                        /**< 58 */
    int (*setFishEyeWinInfo)(struct VideoInput *thiz, uint32_t winId, const VideoInFishEyeWindow *window); /**< 59 */
    int (*getFishEyeWinInfo)(struct VideoInput *thiz, uint32_t winId, VideoInFishEyeWindow *window);       /**< 60 */
    VideoInputSlot regionFocus;                                                                            /**< 61 */
    VideoInputSlot getKillShutLine;                                                                        /**< 62 */
    VideoInputSlot setShortShutTime;                                                                       /**< 63 */
    VideoInputSlot reserved64;
    VideoInputSlot setFlickerOptions;                                                       /**< 65 */
    int (*setFaceAutoExposure)(struct VideoInput *thiz, const VideoInFaceExposure *option); /**< 66 */
    VideoInputSlot putParkData;                                                             /**< 67 */
    VideoInputSlot reserved68;
    VideoInputSlot reserved69;
    VideoInputSlot reserved70;
    int (*getVideoFrameBuf)(struct VideoInput *thiz, VideoInFrameBuf *frame, uint32_t timeoutMs); /**< 71 */
    int (*releaseVideoFrameBuf)(struct VideoInput *thiz, const VideoInFrameBuf *frame);           /**< 72 */
    VideoInputSlot setMatchMode;                                                                  /**< 73 */
    VideoInputSlot reserved74;
    VideoInputSlot reserved75;
    int (*getConflictCfg)(struct VideoInput *thiz, ConflictCfg *cfg); /**< 76 */
    /** Up to VIDEO_IN_GRAY_SCALES entries. */
    int (*getGrayScaleCaps)(struct VideoInput *thiz, uint32_t *count, VideoInGrayScale *entries); /**< 77 */
    VideoInputSlot setGrayScaleMode;                                                              /**< 78 */
    VideoInputSlot stopFocus;                                                                     /**< 79 */
    int (*setDenoiseParam)(struct VideoInput *thiz, const VideoInDenoiseParam *denoise);          /**< 80 */
    VideoInputSlot setSmallShutterOptions;                                                        /**< 81 */
    VideoInputSlot getSyncPhaseState;                                                             /**< 82 */
    VideoInputSlot reserved83;
    VideoInputSlot setAutoContrast; /**< 84 */
    VideoInputSlot setLightParam;   /**< 85 */
    VideoInputSlot reserved86;
    VideoInputSlot getDenoise;                                        /**< 87 */
    int (*getDoubleExposure)(struct VideoInput *thiz, uint8_t *mode); /**< 88 */
    VideoInputSlot reserved89;
    VideoInputSlot reserved90;
    int (*setFishEyeOverlay)(struct VideoInput *thiz, const VideoInFishEyeOverlay *overlay); /**< 91 */
    int (*getFishEyeOverlay)(struct VideoInput *thiz, VideoInFishEyeOverlay *overlay);       /**< 92 */
    /** Fills the blocks that the caller's record points to as well, where it points to any. */
    int (*getLightingControlCaps)(struct VideoInput *thiz, LightingControlCaps *caps); /**< 93 */
    int (*getDenoiseInfo)(struct VideoInput *thiz, const VideoInDenoiseSelector *selector,
                          VideoInDenoiseInfo *info);                                            /**< 94 */
    int (*setSmartIRExposure)(struct VideoInput *thiz, const VideoInSmartIrExposure *exposure); /**< 95 */
    int (*setFishEyeOptions)(struct VideoInput *thiz, const VideoInFishEyeOptions *options);    /**< 96 */
    VideoInputSlot setBacklight;                                                                /**< 97 */
    /** @p count: in, the entries that @p entries has room for; out, those written, at most VIDEO_IN_IRIS_ENTRIES. */
    int (*getIrisInfo)(struct VideoInput *thiz, VideoInIrisInfo *entries, int32_t *count); /**< 98 */
    int (*setIrisPrecise)(struct VideoInput *thiz, const VideoInIrisPrecise *iris);        /**< 99 */
    VideoInputSlot getExternalSyncState;                                                   /**< 100 */
    VideoInputSlot setFpga3DDenoise;                                                       /**< 101 */
    /** 0xff, 0xff while the mode is not known. */
    int (*getDayNightMode)(struct VideoInput *thiz, uint8_t mode[2]); /**< 102 */
    VideoInputSlot setCropCfg;                                        /**< 103 */
    VideoInputSlot setImageStabilization;                             /**< 104 */
    VideoInputSlot reserved105;
    VideoInputSlot reserved106;
    VideoInputSlot getDefog;                                              /**< 107 */
    int (*getImageCaps)(struct VideoInput *thiz, VideoInImageCaps *caps); /**< 108 */
    VideoInputSlot setExpertOptions;                                      /**< 109 */
    VideoInputSlot reserved110;
    VideoInputSlot setSensorParam;                                                /**< 111 */
    VideoInputSlot setScene;                                                      /**< 112 */
    VideoInputSlot setVideoInAdapt;                                               /**< 113 */
    int (*setScenicSpot)(struct VideoInput *thiz, const VideoInScenicSpot *spot); /**< 114 */
    VideoInputSlot reserved115;
    VideoInputSlot setFrockOptions;                                                 /**< 116 */
    VideoInputSlot setFPN;                                                          /**< 117 */
    int (*getRawFrameInfo)(struct VideoInput *thiz, RawFrameInfo *frame);           /**< 118 */
    int (*releaseRawFrameInfo)(struct VideoInput *thiz, const RawFrameInfo *frame); /**< 119 */
    VideoInputSlot setIrcutDir;                                                     /**< 120 */
    VideoInputSlot startLightingFilcker;                                            /**< 121 */
    VideoInputSlot setHighBeam;                                                     /**< 122 */
    VideoInputSlot setFusionMode;                                                   /**< 123 */
    int (*setWorkMode)(struct VideoInput *thiz, const VideoInWorkMode *mode);       /**< 124 */
    VideoInputSlot setMeteringModeExt;                                              /**< 125 */
    int (*setCameraMode)(struct VideoInput *thiz, const VideoInCameraMode *mode);   /**< 126 */
    VideoInputSlot reserved127;
} VideoInput;

/** The second object of a channel, for the operations of panorama, scene and calibration. It has no addRef or release:
 *  it lives as long as the process. */
typedef struct VideoInputEx {
    VideoIn_Priv *priv;
    VideoInputSlot reserved1;
    VideoInputSlot reserved2;
    VideoInputSlot setPlateMetering;                                          /**< 3 */
    VideoInputSlot setBlacklevel;                                             /**< 4 */
    VideoInputSlot setSceneMode;                                              /**< 5 */
    VideoInputSlot setSceneParams;                                            /**< 6 */
    VideoInputSlot setRedLightRect;                                           /**< 7 */
    int (*getLifeCntData)(struct VideoInputEx *thiz, VideoInLifeCount *data); /**< 8 */
    VideoInputSlot viewRange_getData;                                         /**< 9 */
    VideoInputSlot setIcrLock;                                                /**< 10 */
    VideoInputSlot setSpliceParams;                                           /**< 11 */
    VideoInputSlot setDynamicRangeParam;                                      /**< 12 */
    VideoInputSlot setStitchMode;                                             /**< 13 */
    VideoInputSlot setAVSAutoFTParam;                                         /**< 14 */
    VideoInputSlot getAVSAutoFTConfig;                                        /**< 15 */
    VideoInputSlot genAVSAutoFTPicture;                                       /**< 16 */
    VideoInputSlot setFocusChannel;                                           /**< 17 */
    VideoInputSlot getCalibrationCoordinate;                                  /**< 18 */
    VideoInputSlot setCalibrationParam;                                       /**< 19 */
    VideoInputSlot setLightInCoverMode;                                       /**< 20 */
    VideoInputSlot changeAVSPtoFile;                                          /**< 21 */
    VideoInputSlot reserved22;                                                /**< 22 */
    VideoInputSlot saveAVSPtoFile;                                            /**< 23 */
    VideoInputSlot GenAVSFreeSplice;                                          /**< 24 */
    VideoInputSlot reserved25;                                                /**< 25 */
    VideoInputSlot setVideoSysStrategy;                                       /**< 26 */
    VideoInputSlot getSensorIDParam;                                          /**< 27 */
    VideoInputSlot getDDRInitState;                                           /**< 28 */
    VideoInputSlot reserved29[99];
} VideoInputEx;

/** A factory's description of the channel. */
typedef struct VideoInputDesc {
    uint32_t channel; /**< In: the logical channel. */
    uint32_t reserved;
    void *surface; /**< Out: the channel's entry of videoDecSurface, or what stood there. */
} VideoInputDesc;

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
 *  and add no reference. The first call also opens the channel's message channels, which may take ten seconds for
 *  each peer that is absent, and whose failure does not fail the call.
 *  @return 0, or -1 for a null argument, a channel beyond the channel map, or a product without a video input. */
KEL_API int createVideoInput(VideoInputDesc *desc, VideoInput **videoInput);
/** As createVideoInput(), and gives the channel's VideoInputEx object too. */
KEL_API int createVideoInputEx(VideoInputDesc *desc, VideoInputPair *pair);
/** @return The number of logical video channels, or -1 before the channel map is read. */
KEL_API int getVideoInputChannels(void);
/** Gives the video standards that the board has: bit 0 PAL, bit 1 NTSC, bit 2 both. @return 0 or -1. */
KEL_API int getVideoInputStandardMask(uint32_t *mask);
/** Gives channel 0's object. @return 0, or -1 while channel 0 has none. */
KEL_API int KEL_getVideoinDev(VideoInput **videoInput);

/** Open and close the message channels that serve a logical channel: this process's binder channels for a channel of
 *  this chip, those of the slave's process through the adapter otherwise. @return 0 or -1, or the transport's status.
 */
KEL_API int VIDEOINPUT_openComms(unsigned channel);
KEL_API int VIDEOINPUT_closeComms(unsigned channel);

/** @name The video-input module of the adapter
 *  Each sends a logical channel's message to the slave chip that serves it and, when @p wait is set, blocks until
 *  the reply overwrites it. @return 0, -1 or the adapter's status.
 *  @{ */
KEL_API int VIDEOFerrow_adapterSendMsgEx(void *msg, uint32_t *length, int wait, int timeout);
/** Waits 15000 ms. */
KEL_API int VIDEOINPUT_adapterSendMsg(void *msg, uint32_t *length, int wait);
KEL_API int VISCA_adapterSendMsg(void *msg, uint32_t *length, int wait, int timeout);
/** Waits without limit. */
KEL_API int MotorIo_adapterSendMsg(void *msg, uint32_t *length, int wait);
KEL_API int LENS_adapterSendMsg(void *msg, uint32_t *length, int wait, int timeout);
/** Ask the slave that serves the logical channel to open or close its process's binder channels. */
KEL_API int VIDEOINPUT_adapterOpenBinders(unsigned channel);
KEL_API int VIDEOINPUT_adapterCloseBinders(unsigned channel);
/** The slave's handler. */
KEL_API int VIDEOINPUT_adapterSlaveProc(AdapterMsgHeader *request);
/** Adapter start-up and shut-down steps: attach and detach the handler on a slave chip. */
KEL_API int VIDEOINPUT_adapterInit(void);
KEL_API int VIDEOINPUT_adapterDeInit(void);
/** @} */

/** @name Panorama calibration files
 *  Files of the stitching calibration that a chip makes under /var/tmp/avsp, fetched by the master, and saved under
 *  /mnt/appdata/avsp/. A name is refused when it is empty, unterminated, "." or "..", or holds a '/'.
 *  @{ */
#define AVS_FILES_MAX 8
#define AVS_FILE_NAME_SIZE 64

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
    const void *data;
    uint32_t reserved;
    uint32_t size;
} AvsFileParam;

/** Lists the regular files named camera... of this chip. The list goes on from the caller's count. @return 0 or -1. */
KEL_API int KEL_Videoin_avsGetFileListLocal(AvsFileList *list);
/** Lists the files of the slave chip that serves the logical channel. @return 0, -1 or the adapter's status. */
KEL_API int KEL_Videoin_avsGetFileListAdapter(unsigned channel, AvsFileList *list);
/** Reads one listed file into the record, whose data area holds `size` bytes. @return 0 or -1. */
KEL_API int KEL_Videoin_avsGetSingleFileLocal(AvsSingleFile *file);
/** Fetches file @p index of @p list from @p chip into /var/tmp/avsp here. A file that the slave cannot read is only
 *  logged. @return 0 or -1. */
KEL_API int KEL_Videoin_avsGetSingleFileAdapter(unsigned chip, unsigned index, const AvsFileList *list);
/** Saves a file under /mnt/appdata/avsp/, which must exist. @return 0, -1, or the failed sync's status. */
KEL_API int KEL_Videoin_saveAvsFileLocal(unsigned physicalChannel, const AvsFileParam *param);
/** Saves a file on the slave chip that serves the logical channel. @return 0, or the slave's or the adapter's status.
 */
KEL_API int KEL_Videoin_saveAvsFileAdapter(unsigned channel, const AvsFileParam *param);
/** Saves a file for the logical channel, on the chip that serves it. @return 0 or -1. */
KEL_API int VIDEOIN_saveAvsFile(unsigned channel, const AvsFileParam *param);
/** @} */

/** Makes @p object the IP-camera video input of its channel: the channel's context, and the slots that its
 *  capabilities call for. The factories call it. @return 0, or -1 with the object unusable. */
KEL_API int createVideoInput_IPC(VideoInput *object, VideoIn_Priv *priv);

/** @name Requests to the ISP by logical channel
 *  For the lens client and the camera-protocol control. The channel must have an IP-camera video input.
 *  @return 0, or -1 for a channel without one or a message that could not be sent. */
/** The exposure, as 128 payload bytes. */
KEL_API int VIDEOINPUT_proCtlSetAe(unsigned channel, const void *payload);
/** The iris limits, as 128 payload bytes. @return 0, -1, or the router's status. */
KEL_API int VIDEOINPUT_setIrisLimit(unsigned channel, const void *payload);
KEL_API int VIDEOINPUT_setIrisPos(unsigned channel, uint32_t position);
KEL_API int VIDEOINPUT_setIrisRealValue(unsigned channel, uint32_t value);
/** Sends @p size bytes, at most 128, as the payload of a message of type @p msgType, without waiting; the notify
 *  service's delivery to the ISP. Takes no lock. */
KEL_API int VIDEOINPUT_sendNotifyMsg(unsigned channel, const void *payload, unsigned msgType, unsigned size);
/** Ask the ISP's status and give one of its values. */
KEL_API int VIDEOINPUT_getIrisRealValue(unsigned channel, uint32_t *value);
KEL_API int VIDEOINPUT_getIrisPos(unsigned channel, uint32_t *position);
/** The IR-cut mode. */
KEL_API int VIDEOINPUT_getIcrStatus(unsigned channel, uint32_t *mode);
/** Has the ISP keep its life counters, without waiting. */
KEL_API int VIDEOINPUT_saveLifeCount(unsigned channel);
/** @} */

/** @name The IP camera's local state
 *  @{ */
/** @return 0 when the channel's image is flipped; -1 when it is not, or for a null object or one without an IP-camera
 *  video input. */
KEL_API int KEL_getFlipstate(VideoInput *thiz);
/** The same for the mirror. */
KEL_API int KEL_getMirrorstate(VideoInput *thiz);
/** As KEL_getFlipstate(), by logical channel. */
KEL_API int KEL_getFlipstatus(uint32_t channel);

/** What the video-daemon operations keep of a channel: the last output size, format and standard they set. */
typedef struct VideoDaemonCacheData {
    uint32_t reserved0;
    uint32_t fpgaOutWidth;
    uint32_t fpgaOutHeight;
    VideoInFormat lastFormat; /**< 12 */
    uint32_t vdStandard;      /**< 140 */
} VideoDaemonCacheData;
/** @return 0, or -1 for a null record or a channel without an IP-camera video input. */
KEL_API int VIDEOINPUT_getVdCacheData(uint32_t channel, VideoDaemonCacheData *data);
/** @} */

/** Forwards a change of the video standard to the ISP; set when a channel's video input is assembled, null before.
 *  @return 0, or -1 when the message could not be sent. */
typedef int (*VideoStandardHook)(uint32_t standard);
KEL_API extern VideoStandardHook setVSTDTo2A;

KEL_END_DECLS

#endif
