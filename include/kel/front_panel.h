/** @file
 *  The front panel: the five-direction key, the LCD text panel with its own key, and the LEDs.
 *
 *  Each call is one driver request and does not wait. None takes a lock: a caller serialises its own use of the LCD
 *  text panel and of a key handle. */
#ifndef KEL_FRONT_PANEL_H
#define KEL_FRONT_PANEL_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the five-direction key reads. */
typedef enum FiveDirectKeyState {
    FIVE_KEY_UP = 0,
    FIVE_KEY_DOWN = 1,
    FIVE_KEY_LEFT = 2,
    FIVE_KEY_RIGHT = 3,
    FIVE_KEY_CENTRE = 4,
    FIVE_KEY_NONE = 5
} FiveDirectKeyState;

/** An open five-direction key: on the misc driver's GPIO lines, or on an ADC channel's resistor ladder. */
typedef struct FiveDirectKey FiveDirectKey;

/** Opens the key of the kind that the misc driver reports. @p desc is not read.
 *  @return 0 and the handle in @p key, or -1 for a null @p key or when the ADC channel cannot be opened. */
KEL_API int KEL_keyCreate(const void *desc, FiveDirectKey **key);
/** Closes the handle. @return 0, also for a null one. */
KEL_API int KEL_keyDelete(FiveDirectKey *key);
/** Reads the key into @p state, a FiveDirectKeyState. A GPIO key whose read fails gives the state it last read, and 0.
 *  @return 0, or -1 for a null argument or a failed ADC read. */
KEL_API int KEL_getFiveDiectKeyState(FiveDirectKey *key, uint32_t *state);

/** Start-up step: opens /dev/kemLcd when the product has it. @return 0, also without it. */
KEL_API int KEL_lcdInit(void);
/** Shut-down step: marks the panel absent, after which every panel call gives 0 without effect. The node stays open
 *  for a call already under way, and a later KEL_lcdInit() takes it up again. @return 0. */
KEL_API int KEL_lcdDeinit(void);
/** @return 0 while the LCD text panel is open, -1 when the product has none. */
KEL_API int KEL_LcdIsDevExist(void);

/** @{ */
/** The LCD text panel. Each gives 0 without effect on a product that has none. */
/** Sets the backlight of @p port. */
KEL_API int KEL_LcdLightBL(uint32_t port, uint32_t level);
/** Switches the display of @p port on (1) or off (0). */
KEL_API int KEL_LcdDispSwitch(uint32_t port, uint32_t on);
/** Sends one data or character byte. */
KEL_API int KEL_LcdSendData(uint32_t port, uint32_t data);
/** Moves the cursor. */
KEL_API int KEL_LcdSetPos(uint32_t port, uint32_t x, uint32_t y);
/** Clears the display. */
KEL_API int KEL_LcdClear(uint32_t port);
/** Reads the panel's key into @p key: the low 16 bits of what the driver reports. */
KEL_API int KEL_LcdGetKeyVal(uint32_t port, uint16_t *key);
/** @} */

/** @{ */
/** The LEDs. The records belong to the misc driver and its callers, and pass unchanged. */
/** Sets the LEDs from a 32-byte record; a first word of all ones switches every LED off. */
KEL_API int KEL_ledSet(const void *record);
/** Fills 32 bytes for each LED of the LED configuration. */
KEL_API int KEL_ledGetCfg(void *record);
/** Sets one LED from the 36-byte extended record: LED number, mode and three parameters. -1 for a null record. */
KEL_API int KEL_ledSetEx(const void *record);
/** Resets the LEDs to the driver's own pattern. */
KEL_API int KEL_ledResetEx(void);
/** @} */

KEL_END_DECLS

#endif
