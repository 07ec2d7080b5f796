/** @file
 *  The face board of door stations, access-control devices, speed domes and traffic cameras: keys, LEDs, alarm
 *  terminals, the light sensor, the card reader, the door lock, the battery and small sensors, behind one object.
 *
 *  A door station's first face board starts a thread that keeps the ambient brightness in `gBrightness`; it lives as
 *  long as the process. On a speed dome whose alarm terminals sit on the dome's micro-controller, the alarms go over
 *  the PTZ command channel. Unless a slot says otherwise it gives 0, or -1 after logging why; a null object gives -1.
 *  Only the count of references takes a lock. */
#ifndef KEL_FACE_BOARD_H
#define KEL_FACE_BOARD_H

#include <kel/adc.h>
#include <kel/api.h>
#include <kel/ptz_channel.h>
#include <kel/video_config.h>

KEL_BEGIN_DECLS

/** The ambient brightness, 0 to 100, that the brightness thread keeps. */
KEL_API extern uint32_t gBrightness;

/** What FACEBOARD_probe() reports. Only the fields that it can read are written. */
typedef struct FaceBoardState {
    float value;      /**< The micro-controller's reading, in whole units. */
    uint8_t battery;  /**< 4: the level in bits 0 to 6; bit 7 set when the battery's first state word has bit 0. */
    uint8_t charging; /**< 5: bit 0 while it charges. */
    uint8_t reserved6[2];
    uint32_t adapters; /**< 8: bit 0 when the power adapter reports 0, bit 1 when the USB adapter does. */
    uint8_t reserved12[9];
    uint8_t powerState; /**< 21: from the voltage monitor. */
    uint8_t reserved22[2];
    int32_t usbErrCnt; /**< 24: the USB error count of /proc/usbState. */
    uint8_t reserved28[4];
    uint8_t batteryStatus; /**< 32 */
    uint8_t reserved33[3];
} FaceBoardState;

/** An input of FACEBOARD_read(). */
typedef struct FaceBoardInput {
    uint32_t kind; /**< FACEBOARD_INPUT_BRIGHTNESS asks for the brightness, 0 to 100. */
    uint32_t value;
} FaceBoardInput;

enum { FACEBOARD_INPUT_BRIGHTNESS = 512 };

/** An LED setting of FACEBOARD_write(). */
typedef struct FaceBoardLedOut {
    uint32_t words[2];
    uint16_t halves[2];
} FaceBoardLedOut;

/** A temperature of FACEBOARD_getTemperatureState(). */
typedef struct FaceBoardTemperature {
    uint32_t kind; /**< Always 16. */
    float degrees;
} FaceBoardTemperature;

/** An LED setting of FACEBOARD_setLed(). */
typedef struct FaceBoardLedSet {
    uint16_t led;
    uint8_t reserved2[2];
    uint32_t mode; /**< 0 to 4, as the LED driver knows them. */
    uint32_t params[3];
} FaceBoardLedSet;

typedef struct FaceBoard FaceBoard;

/** The object. Slots that it does not offer are null. */
struct FaceBoard {
    void *priv;
    /** Adds a reference. */
    int (*addRef)(FaceBoard *thiz);
    /** Gives one up; the last closes the board's devices and frees the object. */
    int (*release)(FaceBoard *thiz);
    /** Copies the board's 128-byte configuration. */
    int (*getcaps)(FaceBoard *thiz, FaceboardCfg *caps);
    /** The alarm inputs, a bit for each. @return 4, or -1. */
    int (*readAlarm)(FaceBoard *thiz, uint32_t *state);
    /** The alarm outputs, a bit for each. @return 4, or -1. */
    int (*writeAlarm)(FaceBoard *thiz, uint32_t *state);
    void *reserved6;
    /** A key or the brightness. */
    int (*read)(FaceBoard *thiz, FaceBoardInput *input);
    /** Sets the LEDs. */
    int (*write)(FaceBoard *thiz, FaceBoardLedOut *output);
    /** Power adapters, battery, voltage and USB state. */
    int (*probe)(FaceBoard *thiz, FaceBoardState *state);
    void *reserved10;
    /** Reads temperature sensor @p index, below the configuration's count. */
    int (*getTemperatureState)(FaceBoard *thiz, int index, FaceBoardTemperature *state);
    /** Sets the fan over the FPGA. */
    int (*setFanSpeed)(FaceBoard *thiz, uint32_t first, uint32_t second);
    /** Waits until a card is held to the reader, and writes its number as lower-case hexadecimal text, two
     *  characters a byte and a terminating zero: room for 2 x 44 + 1 characters. Without a reader it fails after 5 s.
     */
    int (*readCard)(FaceBoard *thiz, char *text);
    /** Drives a door's lock; neither may be negative. */
    int (*openDoor)(FaceBoard *thiz, int door, int action);
    /** Switches the power line of a face-board device, 1 to 24. */
    int (*powerMiscDevice)(FaceBoard *thiz, uint32_t device, int value);
    /** Sets the parking-space light. */
    int (*writeParkingSpaceLight)(FaceBoard *thiz, uint32_t unused, uint32_t value);
    void *reserved17;
    /** Fills 32 bytes for each LED of the board. @return The LED driver's result. */
    int (*getLedCfg)(FaceBoard *thiz, void *leds);
    /** Sets one LED's mode. */
    int (*setLed)(FaceBoard *thiz, const FaceBoardLedSet *setting);
    void *reserved20;
    /** The coil inputs' mask. */
    int (*readIo)(FaceBoard *thiz, uint32_t *mask);
    /** Sets mixed-alarm output i to outputs[i], for up to 32 outputs. @return 4, or -1. */
    int (*writeMixAlarm)(FaceBoard *thiz, uint8_t *outputs, uint32_t count);
    void *reserved23[4];
    /** Type 0 heats the disk, type 1 switches the heater; other types do nothing. */
    int (*setHeatControlModeByType)(FaceBoard *thiz, uint32_t type, uint32_t mode);
    /** The humidity in hundredths. */
    int (*getHumidityState)(FaceBoard *thiz, int index, uint32_t *humidity);
    /** The two readings, in hundredths. */
    int (*getAirQualityState)(FaceBoard *thiz, int index, uint32_t readings[2]);
    /** The driver's key configuration. */
    int (*getKeyCfg)(FaceBoard *thiz, uint16_t *cfg);
    /** Bit 0 SD card, bit 1 alarms, bit 2 audio: set for each test that passed. */
    int (*getSelfCkResult)(FaceBoard *thiz, uint32_t *result);
    /** Passes the caller's record to the driver unchanged. */
    int (*setExtSync)(FaceBoard *thiz, void *cfg);
    /** @return 4, or -1. */
    int (*setPirDstDutyCycle)(FaceBoard *thiz, uint8_t distance, uint8_t dutyCycle);
    void *reserved34[94];
};

/** Makes a face board. @p desc must not be null and is not read otherwise. */
KEL_API int createFaceBoard(const void *desc, FaceBoard **faceBoard);

/** The first ADC channel that is a light sensor, as a new handle. @return 0, or -1 when there is none. */
KEL_API int FACEBOARD_findLDR(AdcHandle **handle);

/** The object's getLedCfg slot, for callers that hold no table. */
KEL_API int FACEBOARD_getLedCfg(FaceBoard *thiz, void *leds);
/** The object's setLed slot. */
KEL_API int FACEBOARD_setLed(FaceBoard *thiz, const FaceBoardLedSet *setting);
/** The object's setHeatControlModeByType slot. */
KEL_API int FACEBOARD_setHeatControlModeByType(FaceBoard *thiz, uint32_t type, uint32_t mode);

/** Where a speed dome's alarm terminals are. */
typedef enum AlarmIoType {
    ALARM_IO_ON_DOME_MCU = 0, /**< Declared in the peripheral description: on the dome's micro-controller. */
    ALARM_IO_DRIVER_CFG = 1,  /**< None declared; the driver's face-board configuration says what there is. */
    ALARM_IO_PRODUCT_CFG = 2, /**< A product whose configuration is adjusted. */
    ALARM_IO_NO_CFG = 3       /**< None declared and no configuration. */
} AlarmIoType;

/** Where this dome's alarm terminals are. Never fails. */
KEL_API int SDMCU_getAlarmIOType(void);
/** Reads the alarm record that the PTZ-control side publishes, waiting up to 10 s; its first word is the inputs. */
KEL_API int SDMCU_readAlarm(ViscaCommHandle *hViscaComm, uint32_t *record);
/** Posts the outputs to the dome's micro-controller, without waiting for an answer. */
KEL_API int SDMCU_writeAlarm(ViscaCommHandle *hViscaComm, uint32_t state);

KEL_END_DECLS

#endif
