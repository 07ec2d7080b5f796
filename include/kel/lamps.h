/** @file
 *  The camera's illuminators: infrared, white, mixed and laser lamps, set through the smart-IR driver or, where they
 *  hang on the camera's micro-controller, as commands on the PTZ command channel; and the lamp board that calibrates
 *  an illuminator (auto-fix) over a serial port.
 *
 *  Unless a function says otherwise it gives 0, or -1 on failure, and logs its failures. */
#ifndef KEL_LAMPS_H
#define KEL_LAMPS_H

#include <kel/api.h>
#include <kel/peripheral_desc.h>

KEL_BEGIN_DECLS

/** Lamp type codes of SmartIrCfg::led; a laser is LAMP_TYPE_LASER. */
enum { LAMP_TYPE_LASER = 6 };

/** KEL_smartIrSetParamsEx()'s settings of one IR channel. All 24 bytes go to a micro-controller. */
typedef struct SmartIrParams {
    uint32_t param0;
    uint32_t brightness;
    uint8_t channel;
    uint8_t reserved[15];
} SmartIrParams;

/** KEL_lampSetParams()'s settings of one lamp. All 32 bytes go to a micro-controller. */
typedef struct LampParams {
    uint32_t param0;
    uint32_t brightness;
    uint8_t channel;
    uint8_t type; /**< A lamp type code; the driver takes only 3, 4 and 5. */
    uint8_t reserved[22];
} LampParams;

/** A laser's settings, for the micro-controller as they stand. */
typedef struct LaserParams {
    uint8_t bytes[32];
} LaserParams;

/** What the smart-IR driver takes to set a lamp. */
typedef struct SmartIrSetRecord {
    uint32_t param0;
    uint32_t brightness;
    uint8_t channel; /**< The lamp's index. */
    uint8_t type;    /**< Its type code. */
    uint16_t param2;
    uint8_t reserved[12];
} SmartIrSetRecord;

/** A brightness to keep for one of the three IR channels. */
typedef struct SmartIrLightValue {
    uint8_t reserved[6];
    uint16_t channel; /**< 0 to 2. */
    uint32_t value;   /**< Its low 16 bits are kept. */
} SmartIrLightValue;

/** The last brightness set on IR channels 0, 2 and 1, in that order. */
KEL_API extern uint16_t gSmrtIrLightValue[3];

/** The smart-IR driver and the board's lamps, as KEL_smartIrCreate() found them. */
typedef struct SmartIrHandle SmartIrHandle;

/** Opens the smart-IR driver and reads the board's lamps; where the micro-controller drives them, takes them from the
 *  peripheral description and opens PTZ command channel 0. @p reserved is not read. */
KEL_API int KEL_smartIrCreate(void *reserved, SmartIrHandle **out);
/** Closes the driver and the command channel, and frees @p handle. */
KEL_API int KEL_smartIrDelete(SmartIrHandle *handle);
/** Reads the board's lamps, from the peripheral description where the micro-controller drives them. */
KEL_API int KEL_smartIrGetCfg(SmartIrHandle *handle, SmartIrCfg *cfg);
/** Sets an IR channel: command 0 to the micro-controller (its result), or the driver's request, whose brightness is
 *  then kept as KEL_smartIrSetLightValue() keeps it. */
KEL_API int KEL_smartIrSetParamsEx(SmartIrHandle *handle, SmartIrParams *params);
/** KEL_smartIrSetParamsEx() on channel 0: sets @p params' channel to 0. */
KEL_API int KEL_smartIrSetParams(SmartIrHandle *handle, SmartIrParams *params);
/** Keeps a channel's brightness; another channel is logged and changes nothing. Thread-safe. @return 0. */
KEL_API int KEL_smartIrSetLightValue(const SmartIrLightValue *value);
/** Copies gSmrtIrLightValue. @return 0. */
KEL_API int KEL_smartIrGetLightValue(uint16_t values[3]);
/** Sets a laser on the micro-controller (command 2); refused where the board has none. */
KEL_API int KEL_laserSetParam(SmartIrHandle *handle, LaserParams *params);
/** Sets a lamp: command 3 to the micro-controller (its result), or the driver's request for types 3 to 5. */
KEL_API int KEL_lampSetParams(SmartIrHandle *handle, LampParams *params);

/** One lamp's handle, kept by the library. */
typedef struct MixLampHandle {
    uint32_t refCount;
    uint32_t lampIndex;
} MixLampHandle;

/** The board's lamps, read once on first use: from the smart-IR driver; or, where the micro-controller drives them,
 *  from lampcfg.txt in /var/tmp or /mnt/mtd/3A, or else from the peripheral description. The record stays the
 *  library's. */
KEL_API int KEL_mixLampGetCfgs(MixLampCfgs **cfgs);
/** Hands out lamp @p lampIndex's handle, with one more reference. */
KEL_API int KEL_mixLampCreate(uint32_t *lampIndex, MixLampHandle **out);
/** Drops a reference. The last one of the last lamp closes the driver; the lamps are read again on next use. */
KEL_API int KEL_mixLampDelete(MixLampHandle *handle);
/** Copies the lamp's 16-byte entry. */
KEL_API int KEL_mixLampGetAttr(MixLampHandle *handle, uint8_t entry[16]);
/** Sets a lamp with eight words: command 4 to the micro-controller, or the driver's request (kind 4 lamps refuse).
 *  @return The micro-controller's or the driver's result. */
KEL_API int KEL_mixLampSetParam(MixLampHandle *handle, uint32_t params[8]);
/** Sets the lambency through the driver. */
KEL_API int KEL_mixLampSetLambency(MixLampHandle *handle, uint32_t value);

/** The lamp board of the auto-fix; one for the process. */
typedef struct FixLampObj FixLampObj;

/** A request to the lamp board, and room for its answer. */
typedef struct FixLampMsg {
    const uint8_t *payload;
    uint32_t payloadLength; /**< At most 119. */
    uint8_t *answer;
    uint16_t answerSize;
    uint8_t readFlag; /**< 1 marks a request that the board answers; the answer is read either way. */
    uint8_t reserved;
} FixLampMsg;

/** Takes a reference to the lamp board on serial port 0; the first also starts the thread that tells the ISP of a
 *  press of the reset key. @p reserved is not read. */
KEL_API int FIXLAMP_create(void *reserved, FixLampObj **out);
/** Drops a reference; the last stops the thread and gives the port back. */
KEL_API int FIXLAMP_delete(FixLampObj *handle);
/** Opens the port at 115200 baud and waits for the board's handshake. */
KEL_API int FIXLAMP_start(FixLampObj *handle);
/** Closes the port. */
KEL_API int FIXLAMP_end(FixLampObj *handle);
/** Asks the board for its lamp's type. */
KEL_API int FIXLAMP_GettLampType(FixLampObj *handle, uint8_t *type);
/** Tells the board the progress, 0 to 127. */
KEL_API int FIXLAMP_setFixProgress(FixLampObj *handle, uint32_t progress);
/** Sets the lamp's luminance, 0 to 127. */
KEL_API int FIXLAMP_setLampLum(FixLampObj *handle, uint32_t lum);
/** Sets the board's LEDs: two bytes and a 16-bit word. */
KEL_API int FIXLAMP_ctrlLed(FixLampObj *handle, uint32_t led[3]);
/** Makes the auto-fix files in /mnt/afix immutable (non-zero) or not, where /bin/chattr can run. @return 0. */
KEL_API int FIXLAMP_Lock(uint32_t lock);
/** Sends a command of four bytes that wants no answer. */
KEL_API int FIXLAMP_sendCmd(FixLampObj *handle, uint8_t cmd[4]);
/** Sends a request and, where it wants one, reads the answer into @p msg's buffer. */
KEL_API int FIXLAMP_GetMsgBack(FixLampObj *handle, FixLampMsg *msg);
/** The key thread's body: runs until the last FIXLAMP_delete(). */
KEL_API int FIXLAMP_keyHandle(FixLampObj *handle);

KEL_END_DECLS

#endif
