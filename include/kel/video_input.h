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

/** A logical channel's video input: 128 words. */
typedef struct VideoInput {
    VideoIn_Priv *priv;
    int (*addRef)(struct VideoInput *thiz);  /**< 1 */
    int (*release)(struct VideoInput *thiz); /**< 2 */
    VideoInputSlot getCaps;                  /**< 3 */
    VideoInputSlot setFormat;                /**< 4 */
    VideoInputSlot reserved5;
    VideoInputSlot setColor; /**< 6 */
    VideoInputSlot reserved7;
    VideoInputSlot setCover; /**< 8 */
    VideoInputSlot reserved9;
    VideoInputSlot setStandard;    /**< 10 */
    VideoInputSlot setOptions;     /**< 11 */
    VideoInputSlot enableAutoIris; /**< 12 */
    VideoInputSlot adjustIris;     /**< 13 */
    VideoInputSlot reserved14;
    VideoInputSlot getFormatCaps; /**< 15 */
    VideoInputSlot reset;         /**< 16 */
    VideoInputSlot getStatus;     /**< 17 */
    VideoInputSlot setMode;       /**< 18 */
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
    VideoInputSlot adjustFocusByMsg;     /**< 29 */
    VideoInputSlot setSensorOptions;     /**< 30 */
    VideoInputSlot setMonitorMode;       /**< 31 */
    VideoInputSlot setDenoise;           /**< 32 */
    VideoInputSlot setDenoiseParamsMaps; /**< 33 */
    VideoInputSlot setKillHalo;          /**< 34 */
    VideoInputSlot setSyncPhase;         /**< 35 */
    VideoInputSlot getVideoInPutStatus;  /**< 36 */
    VideoInputSlot getCapsEx;            /**< 37 */
    VideoInputSlot setRedLightAdjust;    /**< 38 */
    VideoInputSlot setWhiteBalance;      /**< 39 */
    VideoInputSlot setExposure;          /**< 40 */
    VideoInputSlot setDayNight;          /**< 41 */
    VideoInputSlot setFocus;             /**< 42 */
    VideoInputSlot setZoom;              /**< 43 */
    VideoInputSlot setSharpness;         /**< 44 */
    VideoInputSlot setVideoInColor;      /**< 45 */
    VideoInputSlot setRotate;            /**< 46 */
    VideoInputSlot setSpaceCover;        /**< 47 */
    VideoInputSlot reserved48;
    VideoInputSlot setDefog;                /**< 49 */
    VideoInputSlot setStatisticsRegion;     /**< 50 */
    VideoInputSlot getStatisticsRegionInfo; /**< 51 */
    VideoInputSlot reserved52;
    VideoInputSlot setAutoIrisOptions; /**< 53 */
    VideoInputSlot setKillShutLine;    /**< 54 */
    VideoInputSlot setPeripheralState; /**< 55 */
    VideoInputSlot getDynamicCaps;     /**< 56 */
    VideoInputSlot getFishEyeCaps;     /**< 57 */
    VideoInputSlot setFishEyeEPtz;     /**< 58 */
    VideoInputSlot setFishEyeWinInfo;  /**< 59 */
    VideoInputSlot getFishEyeWinInfo;  /**< 60 */
    VideoInputSlot regionFocus;        /**< 61 */
    VideoInputSlot getKillShutLine;    /**< 62 */
    VideoInputSlot setShortShutTime;   /**< 63 */
    VideoInputSlot reserved64;
    VideoInputSlot setFlickerOptions;   /**< 65 */
    VideoInputSlot setFaceAutoExposure; /**< 66 */
    VideoInputSlot putParkData;         /**< 67 */
    VideoInputSlot reserved68;
    VideoInputSlot reserved69;
    VideoInputSlot reserved70;
    VideoInputSlot getVideoFrameBuf;     /**< 71 */
    VideoInputSlot releaseVideoFrameBuf; /**< 72 */
    VideoInputSlot setMatchMode;         /**< 73 */
    VideoInputSlot reserved74;
    VideoInputSlot reserved75;
    VideoInputSlot getConflictCfg;         /**< 76 */
    VideoInputSlot getGrayScaleCaps;       /**< 77 */
    VideoInputSlot setGrayScaleMode;       /**< 78 */
    VideoInputSlot stopFocus;              /**< 79 */
    VideoInputSlot setDenoiseParam;        /**< 80 */
    VideoInputSlot setSmallShutterOptions; /**< 81 */
    VideoInputSlot getSyncPhaseState;      /**< 82 */
    VideoInputSlot reserved83;
    VideoInputSlot setAutoContrast; /**< 84 */
    VideoInputSlot setLightParam;   /**< 85 */
    VideoInputSlot reserved86;
    VideoInputSlot getDenoise;        /**< 87 */
    VideoInputSlot getDoubleExposure; /**< 88 */
    VideoInputSlot reserved89;
    VideoInputSlot reserved90;
    VideoInputSlot setFishEyeOverlay;      /**< 91 */
    VideoInputSlot getFishEyeOverlay;      /**< 92 */
    VideoInputSlot getLightingControlCaps; /**< 93 */
    VideoInputSlot getDenoiseInfo;         /**< 94 */
    VideoInputSlot setSmartIRExposure;     /**< 95 */
    VideoInputSlot setFishEyeOptions;      /**< 96 */
    VideoInputSlot setBacklight;           /**< 97 */
    VideoInputSlot getIrisInfo;            /**< 98 */
    VideoInputSlot setIrisPrecise;         /**< 99 */
    VideoInputSlot getExternalSyncState;   /**< 100 */
    VideoInputSlot setFpga3DDenoise;       /**< 101 */
    VideoInputSlot getDayNightMode;        /**< 102 */
    VideoInputSlot setCropCfg;             /**< 103 */
    VideoInputSlot setImageStabilization;  /**< 104 */
    VideoInputSlot reserved105;
    VideoInputSlot reserved106;
    VideoInputSlot getDefog;         /**< 107 */
    VideoInputSlot getImageCaps;     /**< 108 */
    VideoInputSlot setExpertOptions; /**< 109 */
    VideoInputSlot reserved110;
    VideoInputSlot setSensorParam;  /**< 111 */
    VideoInputSlot setScene;        /**< 112 */
    VideoInputSlot setVideoInAdapt; /**< 113 */
    VideoInputSlot setScenicSpot;   /**< 114 */
    VideoInputSlot reserved115;
    VideoInputSlot setFrockOptions;      /**< 116 */
    VideoInputSlot setFPN;               /**< 117 */
    VideoInputSlot getRawFrameInfo;      /**< 118 */
    VideoInputSlot releaseRawFrameInfo;  /**< 119 */
    VideoInputSlot setIrcutDir;          /**< 120 */
    VideoInputSlot startLightingFilcker; /**< 121 */
    VideoInputSlot setHighBeam;          /**< 122 */
    VideoInputSlot setFusionMode;        /**< 123 */
    VideoInputSlot setWorkMode;          /**< 124 */
    VideoInputSlot setMeteringModeExt;   /**< 125 */
    VideoInputSlot setCameraMode;        /**< 126 */
    VideoInputSlot reserved127;
} VideoInput;

/** The second object of a channel, for the operations of panorama, scene and calibration. It has no addRef or release:
 *  it lives as long as the process. */
typedef struct VideoInputEx {
    VideoIn_Priv *priv;
    VideoInputSlot reserved1;
    VideoInputSlot reserved2;
    VideoInputSlot setPlateMetering;         /**< 3 */
    VideoInputSlot setBlacklevel;            /**< 4 */
    VideoInputSlot setSceneMode;             /**< 5 */
    VideoInputSlot setSceneParams;           /**< 6 */
    VideoInputSlot setRedLightRect;          /**< 7 */
    VideoInputSlot getLifeCntData;           /**< 8 */
    VideoInputSlot viewRange_getData;        /**< 9 */
    VideoInputSlot setIcrLock;               /**< 10 */
    VideoInputSlot setSpliceParams;          /**< 11 */
    VideoInputSlot setDynamicRangeParam;     /**< 12 */
    VideoInputSlot setStitchMode;            /**< 13 */
    VideoInputSlot setAVSAutoFTParam;        /**< 14 */
    VideoInputSlot getAVSAutoFTConfig;       /**< 15 */
    VideoInputSlot genAVSAutoFTPicture;      /**< 16 */
    VideoInputSlot setFocusChannel;          /**< 17 */
    VideoInputSlot getCalibrationCoordinate; /**< 18 */
    VideoInputSlot setCalibrationParam;      /**< 19 */
    VideoInputSlot setLightInCoverMode;      /**< 20 */
    VideoInputSlot changeAVSPtoFile;         /**< 21 */
    VideoInputSlot reserved22;               /**< 22 */
    VideoInputSlot saveAVSPtoFile;           /**< 23 */
    VideoInputSlot GenAVSFreeSplice;         /**< 24 */
    VideoInputSlot reserved25;               /**< 25 */
    VideoInputSlot setVideoSysStrategy;      /**< 26 */
    VideoInputSlot getSensorIDParam;         /**< 27 */
    VideoInputSlot getDDRInitState;          /**< 28 */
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

/** Forwards a change of the video standard to the ISP; set when a channel's video input is assembled, null before.
 *  @return 0, or -1 when the message could not be sent. */
typedef int (*VideoStandardHook)(uint32_t standard);
KEL_API extern VideoStandardHook setVSTDTo2A;

KEL_END_DECLS

#endif
