/** @file
 *  How the board's video inputs and outputs are built, as the driver describes them, and the face board's
 *  configuration.
 *
 *  Start-up reads one VinCfg for each logical channel and one VoutCfg for each chip; those of a slave chip come
 *  through the adapter. The records and every block that they point to belong to the library and last until the process
 *  ends: callers must not free them. The getters of the records are thread-safe and do not block; the face board's
 *  calls and the readers of a record ask the driver or a slave chip, as each says.
 *
 *  Offsets marked "check" are ones that nothing but the driver fixes; they are to be checked against it. */
#ifndef KEL_VIDEO_CONFIG_H
#define KEL_VIDEO_CONFIG_H

#include <kel/adapter.h>
#include <kel/api.h>

KEL_BEGIN_DECLS

/** Entries in each format table. */
#define VIDEO_IN_FORMATS 32
/** Entries in the table of dynamic-caps rules. */
#define VIDEO_IN_DYNAMIC_RULES 16
/** The most splice entries of a format that travel from a slave chip. */
#define VIDEO_IN_REMOTE_SPLICES 10

/** What a video input can do. Bytes that nothing here reads are the driver's; they travel between chips too. */
typedef struct VideoInCaps {
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint32_t throughput; /**< 8, check: width x height x frame rate x 8 / 1024. */
    uint8_t reserved12[4];
    uint32_t exposure;
    uint8_t backlight;           /**< 20 */
    uint8_t dayNight;            /**< 21: the day/night colour switch. */
    uint16_t rotation;           /**< 22: non-zero when the image can be rotated. */
    uint8_t whiteBalance;        /**< 24 */
    uint8_t gain;                /**< 25, check. */
    uint8_t whiteBalanceRegions; /**< 26, check: the most white-balance regions. */
    uint8_t referenceLevel;      /**< 27, check. */
    uint8_t irPlate;             /**< 28, check. */
    uint8_t reserved29;
    uint8_t iris;     /**< 30 */
    uint8_t autoIris; /**< 31 */
    uint8_t infrared; /**< 32: 1 when the infrared LEDs can be set. */
    uint8_t reserved33;
    uint8_t formatCount; /**< 34: entries in use in each format table, at most VIDEO_IN_FORMATS. */
    uint8_t rotateMode;  /**< 35: rotation by 90 degrees. */
    uint32_t reserved36;
    uint8_t reserved40[10];
    uint16_t fixedLow;           /**< 50, check: set to 0 by the traffic camera's discovery. */
    uint16_t fixedHigh;          /**< 52, check: set to 80 by the same. */
    uint8_t wideDynamicRange;    /**< 54: the kind, 1 to 4. */
    uint8_t doubleExposure;      /**< 55: bits 0 and 1, a second parameter set; bit 2, a third. */
    uint16_t maxExposureTime[2]; /**< 56, check: in milliseconds, one for each exposure. */
    uint32_t reserved60;
    uint32_t reserved64;
    uint8_t maxExposureFraction[2]; /**< 68, check: hundredths of a millisecond beyond maxExposureTime. */
    uint8_t reserved70;
    uint8_t glare;         /**< 71: 1 when glare can be inhibited. */
    uint32_t exposureCaps; /**< 72: non-zero when exposure can be set; bit 0x20, the iris goes with it. */
    uint8_t reserved76;
    uint8_t focusByVideoDaemon; /**< 77 */
    uint8_t reserved78[4];
    uint8_t eeModeRange;       /**< 82: edge enhancement. */
    uint8_t tridimDenoise;     /**< 83: 3D denoise. */
    uint8_t fishEye;           /**< 84: the fish-eye kind, 1 to 3. */
    uint8_t tridimDenoiseMode; /**< 85, check. */
    uint8_t tridimDenoiseMask; /**< 86, check. */
    uint8_t reserved87;
    float exposureRatio; /**< 88 */
    uint8_t reserved92;
    uint8_t killHaloRegions; /**< 93: the most kill-halo regions. */
    uint8_t reserved94;
    uint8_t syncFocus; /**< 95 */
    uint16_t reserved96[6];
    uint16_t maxRotatableWidth;  /**< 108 */
    uint16_t maxRotatableHeight; /**< 110 */
    uint8_t gammaModeRange;      /**< 112 */
    uint8_t gammaMode;           /**< 113 */
    uint8_t reserved114[5];
    uint8_t imageStabilization; /**< 119 */
    uint8_t reserved120;
    uint8_t smartIrExposure; /**< 121 */
    uint8_t reserved122[2];
    uint16_t flashDelay; /**< 124, check. */
    uint8_t reserved126[2];
} VideoInCaps;

/** More of what a video input can do. */
typedef struct VideoInCapsEx {
    uint32_t maxRedLightWindows;
    uint8_t killShutLine;     /**< 4, check: 1 when the kill-shut line can be set. */
    uint8_t killShutLineStep; /**< 5, check. */
    uint8_t reserved6[2];
    int32_t killShutLineMin; /**< 8, check. */
    int32_t killShutLineMax; /**< 12, check. */
    uint8_t reserved16[112];
    uint8_t faceAutoExposure;   /**< 128 */
    uint8_t imageByVideoDaemon; /**< 129: 1 or 2 when colour, sharpness and rotation go to the video daemon. */
    uint8_t trafficBacklight;   /**< 130: 1 when the traffic backlight modes 5 and 6 are allowed. */
    uint8_t autoWideDynamic;    /**< 131, check. */
    uint8_t maxNFMode;          /**< 132, check. */
    uint8_t maxRAWLevel;        /**< 133 */
    uint8_t maxGammaLevel;      /**< 134 */
    uint8_t coordinateType;     /**< 135, check: 1 when an FPGA is fitted. */
    uint32_t denoiseCaps[4];    /**< 136: the fourth is a copy of the third. */
    uint8_t denoiseList[64];    /**< 152 */
    uint8_t denoiseModes[4];    /**< 216: the default denoise modes. */
    uint8_t exposureMode;       /**< 220: the default shutter mode. */
    uint8_t sysCapsPresent;     /**< 221: 1 when the product has its capability file. */
    uint8_t reserved222[5];
    uint8_t qrcodeAutoExposure; /**< 227 */
    uint8_t fpgaDenoise;        /**< 228 */
    uint8_t fpgaDenoiseMask;    /**< 229 */
    uint8_t reserved230[22];
    uint8_t supportCompensation;     /**< 252: exposure compensation. */
    uint8_t supportBrightnessDetect; /**< 253 */
    uint8_t reserved254[770];
} VideoInCapsEx;

/** One splice entry of a format, in the driver's own form. */
typedef struct VideoInSplice {
    uint8_t bytes[128];
} VideoInSplice;

/** One format of a video input. Fields named driver* are the driver's; those of bytes 36 to 39, 50, 51 and 64 on
 *  do not travel between chips. The video daemon takes the same record, and getFormatCaps() hands it to the caller
 *  with the caller's own buffers at 36 and 60. */
typedef struct VideoInFormat {
    uint32_t width;
    uint32_t height;
    uint8_t driver8[16];
    float frameRate;            /**< 24 */
    float driverRate28;         /**< 28: a float that the override file can set. */
    uint16_t sensorMask;        /**< 32 */
    uint8_t sensorNum;          /**< 34: sensors of the format, at most 8. */
    uint8_t freeSpliceArrayNum; /**< 35: entries in `splices`. */
    uint8_t *sensorInfo;        /**< 36: the caller's buffer of 16 bytes for each sensor, or null. */
    uint8_t driver40[8];        /**< Given by the video daemon to getFormatCaps(). */
    uint16_t driver48;          /**< The same. */
    uint8_t driver50[2];
    struct {
        uint32_t width;
        uint32_t height;
    } stitchOutputSize;     /**< 52: of the free-splice entry with the most sensors. */
    VideoInSplice *splices; /**< 60: the library's, or in getFormatCaps() the caller's, of at most 8 entries. */
    uint8_t driver64[64];
} VideoInFormat;

/** A rule of the frame rate that a size allows. A zero mask ends the table. */
typedef struct DynamicCapsRule {
    uint32_t conditions; /**< A mask. */
    uint32_t width;
    uint32_t height;
    float rates[2]; /**< By video standard. */
    uint8_t reserved20[44];
} DynamicCapsRule;

/** What the lamps of one video channel can do, as the board configuration and the peripheral description give it.
 *  Only bytes 0 to 43 travel between chips. */
typedef struct LightingControlCaps {
    uint8_t support;
    uint8_t lightType;
    uint8_t nearLightNumber;
    uint8_t farLightNumber;
    uint16_t modeWords[2];
    uint8_t driver8[24];
    uint8_t middleLightNumber; /**< 32 */
    uint8_t driver33[11];
    uint8_t *extension16; /**< 44: a 16-byte block. */
    uint8_t reserved48[4];
    uint8_t *extension32; /**< 52: a 32-byte block. */
    uint8_t reserved56[8];
} LightingControlCaps;

/** The fish-eye capabilities, in the driver's own form. */
typedef struct FishEyeCaps {
    uint32_t words[32];
} FishEyeCaps;

/** Settings that exclude each other, in the driver's own form. */
typedef struct ConflictCfg {
    uint8_t bytes[32];
} ConflictCfg;

/** A logical channel's video input. */
typedef struct VinCfg {
    VideoInCaps *caps;
    VideoInFormat *palFormats;  /**< VIDEO_IN_FORMATS entries. */
    VideoInFormat *ntscFormats; /**< VIDEO_IN_FORMATS entries. */
    VideoInCapsEx *capsEx;
    uint32_t functions[4]; /**< Capability masks. */
    uint32_t bndFlag;      /**< The channels that the input has. */
    FishEyeCaps *fishEye;
    uint32_t driver10;
    ConflictCfg *conflicts;
    DynamicCapsRule *dynamicCaps; /**< VIDEO_IN_DYNAMIC_RULES entries. */
    LightingControlCaps *lighting;
    uint32_t bnd;
    uint32_t bndLen;
    uint32_t fullWidth;  /**< Of the image, in pixels; local channels only. */
    uint32_t fullHeight; /**< The same. */
    uint32_t pixelWidth; /**< Of the sensor, in thousandths; local channels only. */
    uint32_t reserved19[13];
} VinCfg;

/** The video-output modes. */
typedef struct VoutModeTable {
    uint32_t count;
    uint8_t modes[16][128];
} VoutModeTable;

/** A chip's video output. */
typedef struct VoutCfg {
    uint32_t driver0;
    uint8_t *caps; /**< 128 bytes. */
    VoutModeTable *modes;
    uint32_t functions; /**< Bit 1: modes can be listed; bit 2: set. */
    uint32_t driver4[3];
    uint32_t reserved7[25];
} VoutCfg;

/** What the face board has. */
typedef struct FaceboardCaps {
    uint8_t alarmInputs;
    uint8_t alarmOutputs;
    uint8_t reserved2[5];
    uint8_t temperatureSensors; /**< 7 */
    uint8_t reserved8[9];
    uint8_t leds; /**< 17 */
    uint8_t reserved18[6];
    uint8_t voltageModule; /**< 24: 1 when fitted. */
    uint8_t reserved25;
    uint8_t humiditySensors;   /**< 26 */
    uint8_t airQualitySensors; /**< 27 */
    uint8_t reserved28;
    uint8_t iBeacon; /**< 29: 1 when fitted, on traffic cameras. */
    uint8_t reserved30[2];
} FaceboardCaps;

/** The face board's configuration. */
typedef struct FaceboardCfg {
    FaceboardCaps caps;
    uint8_t extension[96];
} FaceboardCfg;

/** Reads one channel's record and its blocks into @p cfg, from the driver or from the slave chip that serves it, whose
 *  answer it waits for without limit. On failure the blocks are freed and their pointers are null. Start-up calls it;
 *  it takes no lock. @return 0, or -1 for a null record, no memory, a channel that the channel map does not know, or a
 *  driver or slave that does not answer. */
KEL_API int KEL_configGetVinCfg(unsigned channel, VinCfg *cfg);
/** Reads one chip's record and its blocks into @p cfg, as KEL_configGetVinCfg() does. */
KEL_API int KEL_configGetVoutCfg(unsigned chip, VoutCfg *cfg);

/** Gives the address of a logical channel's record. A record that failed to build has null blocks.
 *  @return 0, or -1 before start-up has built the records, for a channel without one, or for a null argument. */
KEL_API int KEL_videoGetConfigByChn(unsigned channel, VinCfg **pVideoConfig);
/** The same for channel 0. */
KEL_API int KEL_videoGetConfig(VinCfg **pVideoConfig);
/** Gives the address of a chip's record, with the results of KEL_videoGetConfigByChn(). */
KEL_API int KEL_getVoutConfigByChn(unsigned chip, VoutCfg **pVoutConfig);
/** The same for chip 0. */
KEL_API int KEL_getVoutConfig(VoutCfg **pVoutConfig);

/** Reads the face board's configuration from the driver into the library's one block, adjusted to the product, and
 *  gives its address: a traffic camera learns whether it has an iBeacon, other products take their alarm counts from
 *  the peripheral description. Every call rewrites the block, without a lock: callers in several threads keep their
 *  calls apart. When the extension cannot be read, it keeps its last value.
 *  @return 0, or -1 for a null argument or when the driver does not give the capabilities. */
KEL_API int KEL_getFaceboardCfg(FaceboardCfg **cfg);
/** The same as the driver has it, without adjustment. @return 0, or -1 for a null argument or when either part cannot
 *  be read. */
KEL_API int KEL_getKEMFacebdCfg(FaceboardCfg **cfg);

/** Start-up step: builds every channel's and chip's record. A record that fails is logged and left empty.
 *  @return 0, or -1 when there is no memory for the tables. */
KEL_API int KEL_configInit(void);
/** @{ */
/** Start-up and shut-down steps: on a slave chip, attach and detach KEL_configSlaveProc(); nothing on the master.
 *  @return 0, or -1 when the chip or the adapter refuses. */
KEL_API int CONFIG_adapterInit(void);
KEL_API int CONFIG_adapterDeInit(void);
/** @} */
/** Answers the master's request for one of this chip's records, which travel without their pointers.
 *  @return 0, or -1 for a request of another module, an unknown command, a short payload, or a record that this chip
 *  does not have or failed to build. */
KEL_API int KEL_configSlaveProc(AdapterMsgHeader *message);

KEL_END_DECLS

#endif
