/** @file
 *  The board's alarm inputs and outputs, the passive-infrared detector and the air-quality sensor. Each call is one
 *  request to the driver, except where it says it waits, and is thread-safe; one handle of the sensor is deleted by one
 *  thread, once no other uses it. */
#ifndef KEL_ALARM_H
#define KEL_ALARM_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Reads the alarm inputs into @p state, bit n for input n. On door stations it waits, polling every 50 ms, until the
 *  inputs differ from what the last call returned (the first call returns at once); one thread at a time may wait.
 *  @return 0, or -1 when the driver refuses. */
KEL_API int KEL_alarmGet(uint32_t *state);
/** Sets the alarm outputs; the first word of @p record holds one bit for each output. */
KEL_API int KEL_alarmSet(void *record);

/** The detector's setting. */
typedef struct PirThreshold {
    uint8_t reserved0[4];
    uint8_t dutyCycle;
    uint8_t distance;
    uint8_t reserved6[2];
} PirThreshold;

/** Sets the detector's duty cycle and distance. */
KEL_API int KEL_alarmSetPirThr(PirThreshold *record);
/** Sets the mixed-alarm outputs: the first 32-bit word of the 16 bytes of @p record is their mask. */
KEL_API int KEL_mixAlarmSet(uint8_t *record);

/** An open air-quality sensor. */
typedef struct AirQualityHandle {
    int fd;
} AirQualityHandle;

/** One sample of the air-quality sensor. */
typedef struct AirQualitySample {
    uint32_t input; /**< Passed to the driver; 0 unless the sensor asks otherwise. */
    uint8_t reserved4[12];
    uint32_t firstWhole;
    uint32_t firstHundredths;
    uint8_t reserved24[8];
    uint32_t secondWhole;
    uint32_t secondHundredths;
    uint8_t reserved40[8];
} AirQualitySample;

/** Opens the sensor into a new handle. @p param must not be null and is not read.
 *  @return 0, or -1 when the board has no sensor or it cannot be opened. */
KEL_API int KEL_airQualityCreate(const void *param, AirQualityHandle **handle);
/** Reads one sample into @p sample. A failure leaves it as it was. */
KEL_API int KEL_airQualitySample(AirQualityHandle *handle, AirQualitySample *sample);
/** Closes and frees the handle. @return 0. */
KEL_API int KEL_airQualityDelete(AirQualityHandle *handle);

KEL_END_DECLS

#endif
