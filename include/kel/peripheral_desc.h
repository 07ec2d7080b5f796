/** @file
 *  What the board carries beyond its hardware id, from the boot parameter "peripheral": numbers separated by colons.
 *
 *  Empty fields are not counted, and a missing field reads as 0. The description is valid when field 0 is above 0.
 *  Every call is thread-safe, blocks as getBootParameter() does, and gives -1 for a null pointer. */
#ifndef KEL_PERIPHERAL_DESC_H
#define KEL_PERIPHERAL_DESC_H

#include <kel/api.h>
#include <kel/video_config.h>

KEL_BEGIN_DECLS

/** The most lamps that a board has. */
enum { MIX_LAMP_MAX = 6 };

/** The board's lamps, in the form of the smart-IR driver. */
typedef struct SmartIrCfg {
    uint32_t ledCount;
    uint32_t led[MIX_LAMP_MAX]; /**< Each lamp's type code. */
    uint32_t valid;             /**< 1 when the micro-controller drives the lamps, as it does all described here. */
    uint8_t ledAbility;
    uint8_t secondChannelMask; /**< Bit i: lamp i is on command channel 1. */
    uint8_t reserved[10];
} SmartIrCfg;

/** One lamp. */
typedef struct MixLampEntry {
    uint8_t onMcu; /**< 1 when the micro-controller drives it. */
    uint8_t kind;
    uint8_t subKind;
    uint8_t commandChannel;
    uint8_t mcuChannel; /**< 255 for the lamp's index. */
    uint8_t reserved[11];
} MixLampEntry;

/** The board's lamps. */
typedef struct MixLampCfgs {
    uint32_t count;
    MixLampEntry lamps[MIX_LAMP_MAX];
} MixLampCfgs;

/** Reads any field as hexadecimal. @return 0, with @p value untouched when the description is not valid; -1 without
 *  the boot parameter. */
KEL_API int KEL_getPeripheralType(uint32_t field, uint32_t *value);
/** As KEL_getPeripheralType(), for the sell type. */
KEL_API int KEL_getPeripheralSellType(uint32_t *value);
/** As KEL_getPeripheralType(), for the type of the analog video output. */
KEL_API int KEL_getCvbsType(uint32_t *value);
/** Counts the alarm lines. @return 0, with both untouched when there is no valid description. */
KEL_API int KEL_getPeripheralAlarm(uint32_t *inputs, uint32_t *outputs);
/** Fills in the IR lamps: two without the boot parameter, and only `ledAbility` when it is not valid. @return 0. */
KEL_API int KEL_getPeripheralIrType(SmartIrCfg *cfg);
/** Clears all 64 bytes of @p caps, its two block pointers too, and fills it for channel 0 or 1.
 *  @return 0, or -1 unless the lamp id is 0x151. */
KEL_API int KEL_getPeripheralLampCaps(uint32_t channel, LightingControlCaps *caps);
/** Fills the count and each lamp's first four bytes. @return 0, or -1 unless the lamp id is 0x151 or 0x181. */
KEL_API int KEL_getPeripheralLampType(MixLampCfgs *cfgs);
/** Reads the PTZ flag, valid description or not. @return 0, with @p value untouched without the boot parameter. */
KEL_API int KEL_getPeripheralPtzflag(uint32_t *value);
/** As KEL_getPeripheralPtzflag(), for the customer flag. */
KEL_API int KEL_getPeripheralTamoflag(uint32_t *value);
/** As KEL_getPeripheralPtzflag(), for the USB flag, which is decimal. */
KEL_API int KEL_getPeripheralUsbflag(uint32_t *value);
/** @return A field of the first @p length - 1 characters of @p text, as strtol() reads it; 0 for a null text. */
KEL_API int KEL_peripheralParserByBase(const char *text, uint32_t length, uint32_t field, uint32_t base);

KEL_END_DECLS

#endif
