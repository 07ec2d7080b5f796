/** @file
 *  Settings of the whole video system that outlive every object: the business type (1 for the QB product line, any
 *  other value for MR), the video standard, the rotation by 90 degrees, the exposure mode, the snap mode and four
 *  denoise levels.
 *
 *  They are decimal keys of a settings file kept in two copies, /mnt/mtd/Config/SysConfig1 and its backup
 *  /mnt/backup/Config/SysConfig1, each checked by its "crcSum" line. Their defaults come from the product's capability
 *  file /var/custom/SysCaps and its configuration file /var/custom/SysConfig. The calls take no lock of their own:
 *  the files are rewritten whole, and writers in different threads or processes are not serialised. They block only on
 *  the files, except where they hand the video standard to the ISP, which waits until the ISP's channel takes it. */
#ifndef KEL_VIDEO_SYS_CONFIG_H
#define KEL_VIDEO_SYS_CONFIG_H

#include <kel/api.h>
#include <kel/video_config.h>
#include <kel/video_input.h>

KEL_BEGIN_DECLS

/** The settings of KEL_SysInfo. Other types are accepted and ignored, or only applied. */
typedef enum KEL_SysInfoType {
    SYS_INFO_STANDARD = 1,      /**< "standard" */
    SYS_INFO_BUSINESS_TYPE = 2, /**< "businessType" */
    SYS_INFO_ROTATION = 3,      /**< "rotate90" and "isRotate" */
    SYS_INFO_SNAP_MODE = 5      /**< "SnapMode" */
} KEL_SysInfoType;

/** One setting. */
typedef struct KEL_SysInfo {
    uint32_t type; /**< A KEL_SysInfoType. */
    uint8_t value;
    uint8_t isRotate; /**< Written by KEL_getSysConfig() for the rotation: 1 when it is not 0. */
    uint8_t reserved[2];
} KEL_SysInfo;

/** The highest denoise level. */
#define DENOISE_LEVEL_MAX 12

/** What the ISP does at one denoise level. */
typedef struct DenoiseCfg {
    uint8_t imax[2];
    uint8_t nsf;
    uint8_t reserved3;
    uint8_t cpy;
    uint8_t reserved5[27];
} DenoiseCfg;

/** By denoise level. */
KEL_API extern DenoiseCfg gDenoiseCfgTab[DENOISE_LEVEL_MAX + 1];
/** By denoise level: the denoise stages that the traffic camera turns on. */
KEL_API extern uint32_t gDenoiseTurnOnTab[DENOISE_LEVEL_MAX + 1];

/** Reads one key of the settings file. A key must stand as a whole name: "Denoise1" is not found in "Denoise10".
 *  A key that the primary copy lacks is taken from the backup copy and added to the primary; a primary copy that is
 *  absent or fails its check is replaced whole by a backup that passes. When neither copy has the key, both are
 *  written with their defaults, which are read again.
 *  @return 0, or -1 for a null argument or a key that even the defaults lack. */
KEL_API int KEL_getSysParam(const char *key, uint32_t *value);
/** Writes the eleven keys with their defaults into both copies.
 *  @return 0, or -1 when neither copy could be written. */
KEL_API int KEL_setDefaultSysCfg(void);
/** Fills the value, and for the rotation the flag, of a stored setting; a type without a key is left alone.
 *  @return 0, or -1 for a null record or a key that cannot be read. */
KEL_API int KEL_getSysConfig(KEL_SysInfo *info);
/** Stores a setting in both copies, and applies the standard and the business type to the running system (through
 *  KEL_setDeviceConfig(), whose result does not count). A new business type also stores its default denoise levels
 *  and exposure mode. @return 0, or -1 for a null record or when neither copy could be written. */
KEL_API int KEL_setSysConfig(KEL_SysInfo *info);
/** Applies a setting without storing it: hands the standard to the ISP through setVSTDTo2A, and makes the business
 *  type the device parameter. @return 0, or -1 for a null record or when the ISP cannot be told. */
KEL_API int KEL_setDeviceConfig(KEL_SysInfo *info);
/** Gives the business type's rotation capability, from the capability file. The business type is the stored one, else
 *  that of the boot parameter "djflag", else MR.
 *  @return 0, or -1 for a null pointer or without the file or its key. */
KEL_API int KEL_getSysCaps(uint8_t *pSysCaps);

/** Reads @p size / 4 default denoise levels of the business type into @p levels; a product without them leaves the
 *  array alone. @p unused is not read. @return 0. */
KEL_API int KEL_getDefaultDenoisCfg(uint32_t *levels, uint32_t size, uint32_t businessType, uint32_t unused);
/** Gives the exposure mode and the denoise level of that mode: "Denoise1" to "Denoise3" for modes 0 to 2,
 *  "Denoise4" for any other. @return 0, or -1 when a key cannot be read or the level is above DENOISE_LEVEL_MAX. */
KEL_API int KEL_getDenoiseParams(uint32_t *exposure, uint32_t *denoise);
/** Gives the table entry of the current denoise level. @return 0 or -1. */
KEL_API int KEL_getDenoiseCfg(DenoiseCfg *cfg);
/** Does nothing. @return 0. */
KEL_API int KEL_setDenoiseCfg(void);
/** Stores the denoise levels of the four exposure modes in both copies.
 *  @return 0, or -1 when neither copy could be written. */
KEL_API int KEL_saveDenoiseCfg(uint8_t denoise1, uint8_t denoise2, uint8_t denoise3, uint8_t denoise4);
/** Puts the three values of "Denoise<index>" of the shutter group of the exposure mode (modes 0 and 1
 *  "SINGLE_SHUTTER", 2 and 3 "DOUBLE_SHUTTER") of the capability file into bytes 0 to 2 of @p group, and zeroes its
 *  bytes 3 to 7; without the three values all are 0. @return 0, or -1 for a null buffer or another exposure mode. */
KEL_API int KEL_getDenoiseCfgExtend(uint8_t *group, uint32_t exposure, uint32_t index);

/** The capability block of a video input. */
typedef struct VideoInPrivModule {
    VideoInCaps caps;     /**< Channel 0's. */
    VideoInCapsEx capsEx; /**< Channel 0's. */
    uint8_t reserved1152[8];
    uint32_t pixelClockKHz; /**< 1160: the object's, as in VideoIn_Priv. */
    uint32_t phyMaxWidth;
    uint32_t phyMaxHeight;
    uint32_t hFpga;
    uint8_t reserved1176[104];
} VideoInPrivModule;

/** Copies channel 0's capability records, whatever the object's channel, and the object's sensor fields into
 *  @p module. Thread-safe. @return 0, or -1 for null arguments or without channel 0's records. */
KEL_API int KEL_videoinGetPrivModule(VideoInput *thiz, VideoInPrivModule *module);

/** The frame rate of a size: by the formats of the standard when this condition is set, else by the rules. */
#define VIDEO_DYNAMIC_BY_FORMAT 0x8

/** A question of KEL_getVideoDynamicCaps(). */
typedef struct VideoDynamicCapsReq {
    int32_t standard; /**< 0, 1, or 2 for none. */
    uint32_t conditions;
    uint32_t width;
    uint32_t height;
} VideoDynamicCapsReq;

/** Gives the frame rate that channel 0 allows for a size. By the rules: the lowest of the rules that share a condition
 *  with the request and have its size or none. By format: that of the size, else the highest of the formats at least
 *  as large. 0.0 when nothing applies. Thread-safe.
 *  @return 0, or -1 for null arguments, an unknown standard, before start-up has built the records, or for a format
 *  question for standard 2 or without its table. */
KEL_API int KEL_getVideoDynamicCaps(const VideoDynamicCapsReq *req, float *fps);

KEL_END_DECLS

#endif
