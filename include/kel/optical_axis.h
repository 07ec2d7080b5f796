/** @file
 *  The optical axis of each camera channel: the pixel where the lens axis meets the sensor, measured at the factory for
 *  one encoding resolution, and its deviation from the centre of the picture.
 *
 *  The record lives in the lens's EEPROM (one chip for the lens, or one per channel) or, on a lens without EEPROM, in
 *  the lens-data file system; the device's storage programs under /var/tmp reach those and exchange the record with
 *  the library through files. A working copy stays under /var and two copies in flash, under /mnt/mtd/3A and
 *  /mnt/backup/3A; a read that finds no sound record at its source falls back on them.
 *
 *  Channels are 0 to 4. Calls for one channel must not overlap: they share the staging file and the channel's cache.
 *  Every call that runs a storage program waits 1000 ms after it for the program's files. */
#ifndef KEL_OPTICAL_AXIS_H
#define KEL_OPTICAL_AXIS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The stored record, 24 bytes, each word little-endian. */
typedef struct OpticalAxisRecord {
    uint32_t type; /**< 0 to 2. */
    uint32_t x;
    uint32_t y;
    uint32_t width; /**< The encoding resolution that the point refers to. */
    uint32_t height;
    uint32_t check; /**< The wrapping sum of the five words before it. */
} OpticalAxisRecord;

/** Sets the encoding resolution that channel 0's next record refers to. @return 0. */
KEL_API int KEL_setLightCenterEncParam(uint32_t width, uint32_t height);
/** The same for a channel. @return 0, or -1 for a channel above 4. */
KEL_API int KEL_setMutLightCenterEncParam(uint32_t channel, uint32_t width, uint32_t height);

/** Stores a new record of the point (x, y) and the channel's encoding resolution, through the storage program that
 *  the board's EEPROM count selects. @return 1 when it is stored; 0 for a type above 2, a channel above 4, or a
 *  step that failed, a storage program that could not run, was missing or was killed among them. */
KEL_API int KEL_setMutiOpticalAxis(uint32_t channel, int x, int y, int type);
/** Reads the channel's record from its store (or the cache) and gives its deviation; then backs the record up once.
 *  @p further is not read. @return 0, or -1 when no sound record was found or the deviation is out of its limit. */
KEL_API int KEL_getMutiOpticalAxis(uint32_t channel, int16_t *x, int16_t *y, int further);
/** As KEL_getMutiOpticalAxis(), and when the store has no sound record, from the working copy and the flash copies.
 *  Whether the channel counts as available does not change. @return 0 or -1. */
KEL_API int KEL_getMutiOpticalApp(uint32_t channel, int16_t *x, int16_t *y, int further);
/** @return 0 when a deviation has been found for the channel since its last record was written, else the result of
 *          KEL_getMutiOpticalAxis(). */
KEL_API int KEL_getLightCenterAvailable(uint32_t channel);
/** The deviation of the record's point from the centre of its resolution, each as a 12-bit two's-complement number
 *  (a negative value plus 4096); x grows to the right, y upwards. A resolution without a known centre gives 0, 0.
 *  @return 0; -1 for a null output or when either deviation is beyond the resolution's limit (150 or 230). */
KEL_API int KEL_opticalCal(OpticalAxisRecord record, int16_t *x, int16_t *y);
/** Copies the channel's working copy to the lens-data file system (on a lens with EEPROM) and to both flash copies,
 *  once after each record that was read or written. @return 0, or -1 when the working copy is not sound. */
KEL_API int KEL_backUpOpticalAxis(uint32_t channel);

KEL_END_DECLS

#endif
