/** @file
 *  The geometry of a motor pan-tilt head: motor steps to angles and back, and a point picked in the picture to the step
 *  offsets that bring it to the picture's centre, with the lens distortion taken out by a calibration table.
 *
 *  Angles are integers in tenths of a degree: a pan angle 0 to 3599, a tilt angle -1799 to 1800. The module holds one
 *  head per process, described by two files that another component writes before the head is used:
 *
 *  - `/var/tmp/ptz_cfg.bin`, 128 bytes, little-endian: see @ref PtzGeometryCfg.
 *  - `/var/tmp/ptz_cal.bin`, optional: a u32 count N (above 1), then N entries of @ref PtzCalEntry. The first entry's
 *    radius is 0.0 and the radii ascend strictly; any other table is refused and the head works without correction.
 *
 *  The motor PTZ object loads the module at its creation and releases it at its deletion. The functions take no lock:
 *  the motor PTZ calls them under its own. Every function but PTZ_algInit(), PTZ_algExit() and PTZ_algSetFocalLength()
 *  fails with "PTZ Alg: not available!" until the module is loaded, and leaves its outputs untouched when it fails. */
#ifndef KEL_PTZ_GEOMETRY_H
#define KEL_PTZ_GEOMETRY_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The configuration file's 128 bytes. Lengths are in the maker's unit; only their ratios matter. */
typedef struct PtzGeometryCfg {
    double focalLength __attribute__((aligned(8))); /**< Of the lens, in the unit of the pixel sizes. */
    double pixelSizeH;
    double pixelSizeV;
    uint32_t imageWidth;  /**< In pixels. */
    uint32_t imageHeight; /**< In pixels. */
    uint32_t panStepAt0;  /**< The pan step at pan angle 0. */
    uint32_t panStepAt360;
    uint32_t tiltStepAt0;
    uint32_t tiltStepAt90;
    uint32_t presetCount; /**< Configuration item 1: the number of user presets, 0 for the motor PTZ's default. */
    uint8_t reserved[76]; /**< For other readers of the file; item 2 hands it over. */
} PtzGeometryCfg;

/** An entry of the calibration table. */
typedef struct PtzCalEntry {
    double unused;
    double radius;     /**< From the optical centre on the sensor, in the configuration's length unit. */
    double distortion; /**< In percent. */
} PtzCalEntry;

/** PTZ_algGetCfg() items. */
enum {
    PTZ_ALG_CFG_PRESET_COUNT = 1, /**< The u32 `presetCount`. */
    PTZ_ALG_CFG_WHOLE = 2,        /**< The whole @ref PtzGeometryCfg, with the focal length last set. */
};

/** Loads the configuration and, when it is there and sound, the calibration table. A missing or bad calibration file
 *  only leaves the distortion uncorrected. A configuration whose end steps are equal on an axis loads, but its
 *  conversions fail.
 *  @return 0, or -1 when the configuration file is missing or shorter than 128 bytes. */
KEL_API int PTZ_algInit(void);
/** Frees the calibration table and unloads the module. The configuration's values stay. @return 0. */
KEL_API int PTZ_algExit(void);
/** Motor steps to angles. A pan of exactly a full turn from the origin gives 3600, not 0. */
KEL_API int PTZ_algStep2Angle(uint32_t panStep, uint32_t tiltStep, int32_t *panAngle, int32_t *tiltAngle);
/** Angles, of any range, to motor steps. */
KEL_API int PTZ_algAngle2Step(int32_t hAngle, int32_t vAngle, uint32_t *panStep, uint32_t *tiltStep);
/** Each flag is 1 when that axis counts its steps the other way round (its end step below its origin). */
KEL_API int PTZ_algGetReverse(uint32_t *panReverse, uint32_t *tiltReverse);
/** Writes a configuration item (PTZ_ALG_CFG_...) into `buffer`: 4 bytes for item 1, 128 for item 2. Another item fails
 *  with "Invalid cfg item!". */
KEL_API int PTZ_algGetCfg(uint32_t item, void *buffer);
/** Sets the focal length that PTZ_algConvShift() uses, also while the module is not loaded; PTZ_algInit() takes the
 *  file's again. @return 0. */
KEL_API int PTZ_algSetFocalLength(float focalLength);
/** The pan and tilt steps that bring a point of the picture to its centre. A shift is in 1/8192 of the picture from
 *  its centre (the edges are about ±4096); `tiltStep` is where the head stands; `panStep` is not needed.
 *  @return 0, or -1 also when the focal length is not above 0 (a failed lens reading leaves 0). */
KEL_API int PTZ_algConvShift(int32_t hShift, int32_t vShift, uint32_t panStep, uint32_t tiltStep, int32_t *panSteps,
                             int32_t *tiltSteps);

KEL_END_DECLS

#endif
