/** @file
 *  A network speed dome's peripherals: heaters, wiper, fans, rain sensor, laser, power and battery, switches, light
 *  sensors, loudspeaker and microphone, LED screen, USB power, the micro-controller's wake-up and clock data, and the
 *  temperature. One object per video channel 0 to 5, shared and counted by createPeripheral().
 *
 *  On a dome with a micro-controller each operation is a command to it over the PTZ command channel; the records that
 *  pass through unchanged are laid out by the micro-controller's program. A dome without one (a pan-tilt driver node,
 *  or PTZ flag 8) gets an object that serves only the heaters, the temperature, the ADC and the light value from the
 *  main chip's own devices; its other slots, addRef and release among them, are null, and it lives as long as the
 *  process.
 *
 *  Every operation takes the object first, and gives 0 or a negative code: -1 for a null object or record, or when
 *  the micro-controller gave no answer in time or reported a failure. Creation and release of one channel must not
 *  overlap. */
#ifndef KEL_PERIPHERAL_H
#define KEL_PERIPHERAL_H

#include <kel/api.h>
#include <kel/ptz_state.h>

KEL_BEGIN_DECLS

/** Which channel a create takes: its first word; the rest is not read. */
typedef struct PeripheralDesc {
    uint32_t channel;
    uint8_t reserved[124];
} PeripheralDesc;

/** A record that the micro-controller defines, passed on whole: 16 bytes. */
typedef struct PeriphRecord16 {
    uint8_t bytes[16];
} PeriphRecord16;
/** Such a record of 32 bytes. */
typedef struct PeriphRecord32 {
    uint8_t bytes[32];
} PeriphRecord32;
/** Such a record of 72 bytes. */
typedef struct PeriphRecord72 {
    uint8_t bytes[72];
} PeriphRecord72;
/** Such a record of 128 bytes. */
typedef struct PeriphRecord128 {
    uint8_t bytes[128];
} PeriphRecord128;

/** The heater record. Without a micro-controller only `on` is read. */
typedef struct PeriphHeaterParam {
    uint8_t reserved0[4];
    uint8_t on; /**< 1 switches the heater on; any other value off. */
    uint8_t reserved1[123];
} PeriphHeaterParam;

/** The window heater. Without a micro-controller only `percent` is read: the share of each 10.1 s period that the
 *  heater is on, 0 for off. */
typedef struct PeriphWindowHeater {
    uint8_t percent;
    uint8_t reserved[31];
} PeriphWindowHeater;

/** The ADC reading. Without a micro-controller only `value` is written. */
typedef struct PeriphAdcValue {
    uint32_t value;
    uint8_t reserved[28];
} PeriphAdcValue;

/** A temperature of several sensors: the selector goes out, and comes back with the sensors' values. */
typedef struct PeriphMultiTemperature {
    uint16_t selector; /**< Out: which sensor. Back: the temperature that the micro-controller gives. */
    uint8_t reserved[2];
    uint8_t values[32];
} PeriphMultiTemperature;

/** The power state: two bytes that the micro-controller gives. */
typedef struct PeriphPowerStatus {
    uint8_t status;
    uint8_t reserved0[63];
    uint8_t extended;
    uint8_t reserved1[63];
} PeriphPowerStatus;

/** The light values, as the lens client reports them too. */
typedef struct PeriphLightValue {
    uint16_t nearLight;
    uint8_t reserved0[4];
    uint16_t nextLight;
    uint8_t reserved1[4];
    uint16_t thirdLight;
    uint8_t reserved2[114];
} PeriphLightValue;

typedef struct Peripheral Peripheral;

/** The object: word 0 is its private data, the slots follow; null slots have no operation. */
struct Peripheral {
    void *priv;
    int (*addRef)(Peripheral *thiz); /**< Counts nothing: only createPeripheral() does. */
    /** The last release closes the command channel and frees the object. */
    int (*release)(Peripheral *thiz);
    int (*attachInfo)(Peripheral *thiz, void *info); /**< Only checks its arguments. */
    int (*detachInfo)(Peripheral *thiz, void *info); /**< Only checks its arguments. */
    /** Switches the heater; without a micro-controller through the heater line of the main chip. */
    int (*setPtzHeaterParam)(Peripheral *thiz, const PeriphHeaterParam *param);
    /** In tenths of a degree. Without a sensor it is left as it was; a sensor that cannot sample gives -1000. */
    int (*getTemperatureValue)(Peripheral *thiz, int32_t *temperature);
    void *reserved7;
    void *reserved8;
    /** Sends the wiper's mode word @p mode. */
    int (*setWsWiper)(Peripheral *thiz, const uint32_t *mode);
    void *reserved10;
    int (*getDistance)(Peripheral *thiz, uint32_t type, uint32_t *distance); /**< @p type is not sent. */
    /** The switch states that the PTZ control publishes beside the command channel. */
    int (*getSwitch)(Peripheral *thiz, PtzSwitchStatus *status);
    /** @{ */
    /** Pass the switch record, or the switch's resolution record, on to the micro-controller. */
    int (*setSwitch)(Peripheral *thiz, const PeriphRecord128 *param);
    int (*setSwitchResolution)(Peripheral *thiz, const PeriphRecord128 *param);
    /** @} */
    /** The ADC reading: the micro-controller's, waited for up to 5 s, or else the main chip's. */
    int (*getAdcValue)(Peripheral *thiz, PeriphAdcValue *value);
    /** The north position that the PTZ control publishes beside the command channel. */
    int (*getNorthPosition)(Peripheral *thiz, PtzNorthPosition *position);
    /** Sends @p enable, which starts or stops the GPS reports. */
    int (*subscribeGPSInfo)(Peripheral *thiz, int32_t enable);
    /** The voltage state byte that the micro-controller gives. */
    int (*getVoltageStatus)(Peripheral *thiz, uint8_t *status);
    /** @{ */
    /** Pass the record on to the micro-controller without waiting for an answer: the laser's move, the fine state,
     *  the head's power level and the fans' state. */
    int (*setLaserMove)(Peripheral *thiz, const PeriphRecord32 *param);
    int (*setFineStatus)(Peripheral *thiz, const PeriphRecord32 *param);
    int (*setPtzPowerLevel)(Peripheral *thiz, const PeriphRecord32 *param);
    int (*setPtzFanStatus)(Peripheral *thiz, const PeriphRecord32 *param);
    /** @} */
    /** The set-up state that the PTZ control publishes beside the command channel. */
    int (*getPtzSetStatus)(Peripheral *thiz, PtzSetStatus *status);
    /** The temperature of the sensors that the selector names. */
    int (*getMultiTemperatureValue)(Peripheral *thiz, PeriphMultiTemperature *temperature);
    /** The upgrade parameters that the PTZ control publishes beside the command channel. */
    int (*getUpdataParam)(Peripheral *thiz, PtzUpdateParam *param);
    /** Passes the communication parameters' record on to the micro-controller. */
    int (*setcomParam)(Peripheral *thiz, const PeriphRecord32 *param);
    /** Sends the video output's state @p state. */
    int (*setVideoOutState)(Peripheral *thiz, uint32_t state);
    /** Fills `status` and `extended` from the micro-controller's answer. */
    int (*getPowerStatus)(Peripheral *thiz, PeriphPowerStatus *status);
    /** The shake state byte that the micro-controller gives. */
    int (*getShakeStatus)(Peripheral *thiz, uint8_t *status);
    /** Passes the shake attributes' record on to the micro-controller. */
    int (*setShakeAttribute)(Peripheral *thiz, const PeriphRecord32 *param);
    /** The rain sensor's state word that the micro-controller gives. */
    int (*getRainSensorState)(Peripheral *thiz, uint32_t *state);
    /** The rain brush's period word that the micro-controller gives. */
    int (*getRainbrushPeriod)(Peripheral *thiz, uint32_t *period);
    /** Passes the RS-485 protocol record on to the micro-controller. */
    int (*setPtz485Protocol)(Peripheral *thiz, const PeriphRecord16 *param);
    /** Sends @p type, and gives back three bytes. */
    int (*getStatus)(Peripheral *thiz, uint32_t type, uint8_t status[3]);
    int (*setSpkMode)(Peripheral *thiz, const PeriphRecord32 *param); /**< Waits up to 500 ms for the answer. */
    /** The light values: the micro-controller's, or else the smart-IR light values of the main chip. */
    int (*getLightValue)(Peripheral *thiz, PeriphLightValue *value);
    /** Passes the LED screen's record on to the micro-controller. */
    int (*setLEDScreenParam)(Peripheral *thiz, const PeriphRecord72 *param);
    /** The record is filled even when the micro-controller does not answer: with zeros then. */
    int (*getBatteryStatus)(Peripheral *thiz, PeriphRecord128 *status);
    /** @{ */
    /** Pass the record on to the micro-controller without waiting for an answer: the USB power, the microphone's
     *  mode and the power light's state. */
    int (*usbPowerManager)(Peripheral *thiz, const PeriphRecord32 *param);
    int (*setMicMode)(Peripheral *thiz, const PeriphRecord32 *param);
    int (*setPowerLightStatus)(Peripheral *thiz, const PeriphRecord32 *param);
    /** @} */
    /** Sets the window heater; without a micro-controller as a duty of `percent`. */
    int (*setWindowHeaterParam)(Peripheral *thiz, const PeriphWindowHeater *param);
    /** The micro-controller's wake-up data. */
    int (*getWakeUpInfo)(Peripheral *thiz, PeriphRecord32 *info);
    void *reserved44;
    /** The laser's state byte that the micro-controller gives. */
    int (*getLasterState)(Peripheral *thiz, uint8_t *state);
    /** The micro-controller's clock, as it gives it. */
    int (*getMcuTime)(Peripheral *thiz, PeriphRecord16 *time);
    /** The network switch's two status words. Both are filled even when the micro-controller does not answer: with
     *  zeros then. */
    int (*getNetSwitchStatus)(Peripheral *thiz, uint32_t *first, uint32_t *second);
    void *reserved[80];
};

/** Hands out the channel's object, with one more reference when it exists already. Only a network speed dome, and no
 *  dome sold as a plain camera (sell type 0), has one. @return 0, or -1. */
KEL_API int createPeripheral(const PeripheralDesc *desc, Peripheral **out);

/** Switches a mobile-network module's power through channel 0's object: a record whose first two bytes are the
 *  arguments. Each call keeps the reference that it takes. @return The operation's result, or -1. */
KEL_API int Priph_PowerManager_4G(uint8_t first, uint8_t second);

/** The network link as the dome's switch sees it, through channel 0's getNetSwitchStatus(); mii_diag() asks here
 *  when the switch sits behind the micro-controller. Each call keeps the reference that it takes.
 *  @return 1 when bit 0 of the second status word is clear, 0 when it is set, and -1 when there is no object, no such
 *  operation (a dome without micro-controller) or no answer. */
KEL_API int Priph_getSwitchStatus(void);

KEL_END_DECLS

#endif
