/** @file
 *  The simple motor PTZ: a pan-tilt head whose step motors the kernel node `/dev/misc/motor` drives. It takes Pelco-D,
 *  Pelco-P and the maker's 0xA5 control frames, keeps presets and scan limits in files under `/mnt/mtd/Config`, and
 *  sends a few VISCA lens commands to the camera module on `ptz_fd`. Nothing else in the library calls it.
 *
 *  Its state is one per process, and exported. ptz_write() parses each frame under `mutex_ptz`, as the position-memory
 *  thread checks under it; the direction, preset, scan and VISCA functions take no lock, so a caller that calls them
 *  while another thread writes frames serialises the calls itself.
 *
 *  Its files are tables of native little-endian u32 words, read and written whole (docs/motor-ptz.md):
 *  - `/mnt/mtd/Config/Tour`: 648 words, kept for other programs;
 *  - `/mnt/mtd/Config/PresetPos`: 255 presets of {x, y, reserved, valid};
 *  - `/mnt/mtd/Config/Scan`: 10 limits of {x, y, valid}; scan k (0 to 4) is limits 2k and 2k + 1, and is set when the
 *    first one's valid word is.
 *
 *  Error texts go to the standard error stream, after a line "err: FILE -> simple_ptz, LINE -> N: ". */
#ifndef KEL_SIMPLE_PTZ_H
#define KEL_SIMPLE_PTZ_H

#include <kel/api.h>

#include <pthread.h>

KEL_BEGIN_DECLS

/** The record that moves the motors (24 bytes). */
typedef struct MotorCtrlRecord {
    uint32_t command; /**< MOTOR_CMD_... */
    uint32_t p1;      /**< Pan speed 0 to 8; the scan's speed; the target's x. */
    uint32_t p2;      /**< Tilt speed 0 to 8; the scan's first x; the target's y. */
    uint32_t p3;      /**< The scan's first y. */
    uint32_t p4;      /**< The scan's second x. */
    uint32_t p5;      /**< The scan's second y. */
} MotorCtrlRecord;

/** Motor commands. */
enum {
    MOTOR_CMD_NONE = 0, /**< No direction, with the speeds. */
    MOTOR_CMD_LEFT = 1,
    MOTOR_CMD_RIGHT = 2,
    MOTOR_CMD_UP = 4,
    MOTOR_CMD_LEFT_UP = 5,
    MOTOR_CMD_RIGHT_UP = 6,
    MOTOR_CMD_DOWN = 8,
    MOTOR_CMD_LEFT_DOWN = 9,
    MOTOR_CMD_RIGHT_DOWN = 10,
    MOTOR_CMD_SCAN = 16, /**< Between two limits at speed 7. */
    MOTOR_CMD_GOTO = 17, /**< To the position p1, p2. */
    MOTOR_CMD_STOP = 18,
};

/** The driver's requests, each on a 24-byte record of u32 words. */
#define MOTOR_IOC_CTRL 0x40184D01U      /**< Writes a @ref MotorCtrlRecord. */
#define MOTOR_IOC_GET_STATE 0x80184D02U /**< Word 0 the state (MOTOR_STATE_SELF_TEST), words 1 and 2 x and y. */
#define MOTOR_IOC_GET_RANGE 0x80184D03U /**< Word 1 the x end position of a full turn. */
/** The driver's state while the motors test themselves after power-on. */
#define MOTOR_STATE_SELF_TEST 19

/** @{ */
/** Presets 0 to 254, scans 0 to 4, set with numbers 81 to 90 and started with numbers 91 to 95; 101 scans a full
 *  turn. */
#define PTZ_SIMPLE_PRESETS 255
#define PTZ_SIMPLE_FIRST_SCAN_LIMIT 81
#define PTZ_SIMPLE_FIRST_SCAN 91
#define PTZ_SIMPLE_FULL_TURN_SCAN 101
/** @} */

/** The descriptor of `/dev/misc/motor`, -1 until opened. 0 counts as closed. */
KEL_API extern int motor_fd;
/** The descriptor of the camera module's serial link, -1 until the host sets it. */
KEL_API extern int ptz_fd;
/** The record last built. */
KEL_API extern MotorCtrlRecord motorctrl;
/** Serialises frame parsing and the position-memory thread. */
KEL_API extern pthread_mutex_t mutex_ptz;
/** Bit 0 once ptz_create() has started the position-memory thread. */
KEL_API extern uint32_t ptz_obj_created;

/** Opens the node (a failure is reported, and creation goes on), loads the files (see ptz_initpreset()), and the first
 *  time starts the position-memory thread. The arguments are not used.
 *  @return 0, or -1 when the thread cannot start. */
KEL_API int ptz_create(int unused1, int unused2, int unused3);
/** Opens the node when it is not open. @return 0. */
KEL_API int ptz_open(void);
/** @{ */
/** Both close the node when it is open. @return The result of close(), or 0. */
KEL_API int ptz_close(void);
KEL_API int ptz_destroy(void);
/** @} */
/** Reads the node. @return The bytes read, or -1 when it is not open. */
KEL_API int ptz_read(void *buffer, int length);
/** @return -1: there are no attributes. */
KEL_API int ptz_setattribute(void *attribute);
/** Parses a frame: 0xA5 (at least 5 bytes), Pelco-P 0xA0 or Pelco-D 0xFF (at least 6 bytes). Checksums and addresses
 *  are not checked. A frame that begins with 0x3A is ignored.
 *  @return 0, the driver's result, or -1 for an unknown, short or refused frame. */
KEL_API int ptz_write(const uint8_t *frame, int length);

/** @{ */
/** Fill `motorctrl` with a direction and the speeds (0 to 8); they send nothing. @return 0. */
KEL_API int ptz_up(int panSpeed, int tiltSpeed);
KEL_API int ptz_down(int panSpeed, int tiltSpeed);
KEL_API int ptz_left(int panSpeed, int tiltSpeed);
KEL_API int ptz_right(int panSpeed, int tiltSpeed);
KEL_API int ptz_leftup(int panSpeed, int tiltSpeed);
KEL_API int ptz_rightup(int panSpeed, int tiltSpeed);
KEL_API int ptz_leftdown(int panSpeed, int tiltSpeed);
KEL_API int ptz_rightdown(int panSpeed, int tiltSpeed);
/** @} */
/** Stops the motors. @return 0, or -1 when the driver refuses. */
KEL_API int ptz_stop(void);

/** Stores where the head stands as preset n (0 to 254) and rewrites the preset file. */
KEL_API int ptz_setpreset(int n);
/** Moves to preset n, which must be set. */
KEL_API int ptz_gotopreset(int n);
/** Clears every preset and rewrites the preset file. */
KEL_API int ptz_clearpreset(void);
/** Loads the three files, each on its own, and makes those that are missing with empty tables.
 *  @return 0, or -1 when a file is short or cannot be made (the others are loaded). */
KEL_API int ptz_initpreset(void);
/** Stores where the head stands as scan limit n − 81 (n 81 to 90): an odd n the first limit of scan (n − 81) / 2,
 *  the following even n its second, which also marks the scan as set. Rewrites the scan file. */
KEL_API int ptz_setscan(int n);
/** Starts scan n − 91 (n 91 to 95), which must be set, or a full turn at the head's tilt (n 101).
 *  @return The driver's result, or -1. */
KEL_API int ptz_scan(int n);

/** @{ */
/** VISCA commands to the camera module. camstop stops the zoom, and 20 ms later the focus.
 *  @return The result of the last write(). */
KEL_API int ptz_camstop(void);
KEL_API int ptz_irisup(void);
KEL_API int ptz_irisdown(void);
KEL_API int ptz_focusfar(void);
KEL_API int ptz_focusnear(void);
/** @} */

KEL_END_DECLS

#endif
