/** @file
 *  The board's analog readings: light sensors, keys on an analog line, voltages. Each channel has one shared,
 *  reference-counted handle, served by the SoC's ADC, the light-sensor device, or a dome's micro-controller.
 *
 *  The module sets itself up at the first create, and tears itself down when the last handle is deleted. Create,
 *  delete and the channel count are thread-safe; the readings use the handle, which stays valid while the caller
 *  holds a reference. Readings from the micro-controller block for up to 5 s. */
#ifndef KEL_ADC_H
#define KEL_ADC_H

#include <kel/api.h>
#include <kel/ptz_channel.h>

KEL_BEGIN_DECLS

enum {
    ADC_VALUE_SLOTS = 10,  /**< Values that arrive by notification. */
    ADC_MCU_CHANNELS = 11, /**< Channels that can ask the micro-controller by command. */
    ADC_MAX_CHANNELS = 64, /**< The most channels that the ADC device may report. */
    LDR_MAX_CHANNELS = 16  /**< The most entries of the light-sensor configuration. */
};

/** Handle types. The others are the ADC device's own. */
enum {
    ADC_TYPE_CALIBRATED = 4,  /**< Its state is corrected by the board's calibration. */
    ADC_TYPE_ANY_CHANNEL = 5, /**< Its value is read for the channel in the caller's record. */
    ADC_TYPE_MCU = 6          /**< The dome's micro-controller measures it. */
};

/** What the reading functions take and fill. */
typedef struct AdcParam {
    uint32_t result; /**< The state or value read. */
    uint32_t chId;
    uint8_t reserved[24];
} AdcParam;

/** A handle's reading function: fills param->result for channel param->chId. @return 0, or -1. */
typedef int (*AdcReadFunc)(AdcParam *param);

/** A channel's handle. It stays the library's. */
typedef struct AdcHandle {
    uint32_t chId;
    uint32_t type;
    uint32_t refCount;
    AdcReadFunc getState;
    AdcReadFunc getChValue;
} AdcHandle;

/** A channel, as the ADC device describes it. */
typedef struct AdcChnCfg {
    uint32_t valueSlot; /**< Of a micro-controller's channel whose values arrive by notification. */
    uint32_t channel;   /**< The video channel whose dome measures it. */
    uint8_t byNotify;   /**< Non-zero: the values arrive by notification. */
    uint8_t reserved0[11];
    uint32_t type;
    uint8_t reserved1[28];
    uint32_t reportedCount; /**< In the first record: the channel count to report, when not 0. */
    uint8_t reserved2[8];
} AdcChnCfg;

/** A channel, as the light-sensor device describes it. */
typedef struct LdrCfgEntry {
    uint8_t kind; /**< 3: the dome's micro-controller measures it. */
    uint8_t subKind;
    uint8_t reserved[30];
} LdrCfgEntry;

/** The light-sensor device's channels. */
typedef struct LdrCfgs {
    uint32_t count;
    LdrCfgEntry entries[LDR_MAX_CHANNELS];
} LdrCfgs;

/** What the module holds. Read-only for others. */
typedef struct AdcModObj {
    uint32_t initialised;
    int32_t adcFd; /**< -1 when closed. */
    int32_t ldrFd; /**< -1 when closed. */
    uint32_t channelCount;
    AdcChnCfg *channels; /**< With the ADC device. */
    LdrCfgs *ldrCfgs;    /**< With only the light-sensor device. */
    ViscaCommHandle *mcuChannels[ADC_MCU_CHANNELS];
    double aDex __attribute__((aligned(8))); /**< The calibration's factor, */
    double bDex __attribute__((aligned(8))); /**< and its offset in volts. */
    uint32_t values[ADC_VALUE_SLOTS];
    AdcHandle *handles; /**< One for each channel. */
    uint8_t subscribed[ADC_VALUE_SLOTS];
    uint8_t reserved[2];
} AdcModObj;

/** The module's one state. */
KEL_API extern AdcModObj gAdcModObj;

/** Sets the module up, once. Thread-safe. @return 0, or -1 when neither device works or a channel is misdescribed. */
KEL_API int KEL_adcInit(void);
/** Reads the ADC device's channels into the module, replacing what it held. @p records stays the module's. Takes no
 *  lock: the module's set-up calls it. @return 0, or -1 without the device or with more than ADC_MAX_CHANNELS. */
KEL_API int KEL_adcGetCfgs(uint32_t *count, void **records);
/** Hands out the handle of channel @p id (null is 0), with one more reference. */
KEL_API int KEL_adcCreate(const uint32_t *id, AdcHandle **out);
/** Gives a reference back. The last of all handles tears the module down. */
KEL_API int KEL_adcDelete(AdcHandle *handle);
/** Reads the channel's state; a calibrated channel's is corrected, and on a dome scaled to 10 bits. */
KEL_API int KEL_adcGetState(AdcHandle *handle, uint32_t *state);
/** Reads a value into word 0 of @p record; word 1 is the channel of an ADC_TYPE_ANY_CHANNEL handle. */
KEL_API int KEL_adcGetChValue(AdcHandle *handle, uint32_t record[2]);
/** Copies the handle's type. */
KEL_API int KEL_adcGetType(AdcHandle *handle, uint32_t *type);
/** Gives the number of channels, and sets the module up for it. */
KEL_API int KEL_adcGetChnlInfo(uint32_t *count);
/** Reads the state of the key on the channel's line. */
KEL_API int KEL_adcGetBtnState(AdcHandle *handle, uint32_t *state);
/** Stores a value that has arrived by notification in slot 0 to 9. Thread-safe. */
KEL_API int KEL_adcSetValue(uint32_t slot, uint32_t value);

/** @name The reading functions of the handles
 *  @{ */
/** @{ */
/** One request for the channel's state, or its value, to the SoC's ADC device. */
KEL_API int KEL_adcGetStateSoc(AdcParam *param);
KEL_API int KEL_adcGetValueSoc(AdcParam *param);
/** @} */
/** @{ */
/** One request for the channel's state, or its value, to the light-sensor device. */
KEL_API int KEL_ldrGetState(AdcParam *param);
KEL_API int KEL_ldrGetValue(AdcParam *param);
/** @} */
/** Asks the dome's micro-controller, blocking for up to 5 s, and publishes the answer to the other chips. */
KEL_API int KEL_adcGetStateMcu(AdcParam *param);
/** Gives the value that last arrived by notification; the first call subscribes. */
KEL_API int KEL_adcGetStateMcuByNotify(AdcParam *param);
/** @} */

KEL_END_DECLS

#endif
