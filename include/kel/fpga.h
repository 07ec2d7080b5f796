/** @file
 *  The FPGA beside the SoC: lamp timing, sync signals, flicker compensation, motors and regions.
 *
 *  Every call is thread-safe, and blocks only for the driver. */
#ifndef KEL_FPGA_H
#define KEL_FPGA_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The process's one handle to the FPGA. */
typedef struct FpgaObj *FpgaHandle;

/** The commands. Those marked "Get" are for KEL_fpgaGetConfig(), the others for KEL_fpgaSetConfig(). */
typedef enum FpgaCmd {
    CMD_SYNC_CTRL = 0,
    CMD_SYNC_DELAY = 1,
    CMD_PLUSE_FLASH_TIME = 2,
    CMD_SYNC_FLASH_TIME = 3,
    CMD_SYNC_FLASH_BEGIN = 4,
    CMD_SYNC_FLASH_MODE = 5,
    IOCTL_REGION_INFO = 6,
    IOCTL_REGION_CTRL = 7,
    IOCTL_GET_REGION_INFO = 8, /**< Get. */
    IOCTL_SET_KILL_LINE = 9,
    IOCTL_MOTOR_MODE_CTRL = 10,
    IOCTL_MOTOR_CTRL = 11,
    CMD_PULSE_FLASH_BEGIN = 12,
    IOCTL_GET_FPAG_VERSION = 13, /**< Get. */
    CMD_SYNC_FLASH_POLARITY = 14,
    CMD_FLICKER_ENABLE = 15,
    CMD_FLICKER_CYCLE = 16, /**< Get. */
    CMD_FLICKER_OFFSET = 17,
    CMD_FLICKER_SIN_WR = 18,
    CMD_FLICKER_AMPLITUDE = 19,
    CMD_FLICKER_BIASING = 20,
    CMD_FPGA_SET_SHORT_SHUT = 21,
    IOCTL_GET_MOTOR_STATUS = 22, /**< Get. */
    IOCTL_SET_LAMP_LUM = 23,
    CMD_MIX_FLASH_TYPE = 24,
    IOCTL_GET_WORKSTATE = 25,  /**< Get. */
    CMD_FPGA_GET_STAND = 26,   /**< Get. */
    CMD_FPGA_EX_SYNC = 27,     /**< Get. */
    CMD_FPGA_GET_DEFOG = 28,   /**< Get. */
    CMD_FPGA_PIXEL_ACT = 29,   /**< Get. */
    CMD_FPGA_PIXEL_CLOCK = 30, /**< Get. */
    CMD_FPGA_VIDEO_CAP = 31,   /**< Get. */
    CMD_FPGA_SET_FAN_SPEED = 32,
    IOCTL_GET_ALG_VER = 33, /**< Get. */
    CMD_MULTI_FLASH_TIME = 34,
    CMD_MULTI_FLASH_BEGIN = 35,
    CMD_MULTI_FLASH_MODE = 36,
    CMD_MULTI_FLASH_POLARITY = 37,
    CMD_FPGA_GET_SYNC_FLASH_INDVDL_CAP = 38,  /**< Get. */
    CMD_SYNC_FLASH_MODE_INDVDL_CFG = 39,      /**< Takes an FpgaPortValue. */
    CMD_SYNC_FLASH_BEGIN_INDVDL_CFG = 40,     /**< Takes an FpgaPortValue. */
    CMD_SYNC_FLASH_TIME_INDVDL_CFG = 41,      /**< Takes an FpgaPortValue. */
    CMD_SYNC_FLASH_POLARITY_INDVDL_CFG = 42,  /**< Takes an FpgaPortValue. */
    CMD_FPGA_GET_PULSE_FLASH_INDVDL_CAP = 43, /**< Get. */
    CMD_PULSE_FLASH_BEGIN_INDVDL_CFG = 44,    /**< Takes an FpgaPortValue. */
    CMD_PLUSE_FLASH_TIME_INDVDL_CFG = 45,     /**< Takes an FpgaPortValue. */
    CMD_FPGA_GET_SENSORID = 46,               /**< Get. */
    CMD_FPGA_GET_DDR_STATE = 47,              /**< Get. */
    FPGA_CMD_COUNT
} FpgaCmd;

/** A value for some of the lamp ports. */
typedef struct FpgaPortValue {
    uint32_t portMask;
    uint32_t value;
} FpgaPortValue;

/** Hands out the handle with one more reference; the first opens the node. @p pParam is not read.
 *  @return 0, or -1 on a board without an FPGA. */
KEL_API int KEL_fpgaCreate(const void *pParam, FpgaHandle *phFpga);
/** Gives a reference back; the last closes the node. @return 0, or -1 when none is held. */
KEL_API int KEL_fpgaDelete(FpgaHandle handle);
/** Hands @p record, most often one 32-bit value, to the driver. CMD_SYNC_DELAY is first limited to 4000, in the record.
 *  @return 0 or -1. Commands 6 to 11 and 18 to 24 give 0 even when the driver refuses. */
KEL_API int KEL_fpgaSetConfig(FpgaHandle handle, uint32_t cmd, void *record);
/** Lets the driver fill @p record. @return 0 or -1. Commands 8, 13, 22 and 25 give 0 even when the driver refuses. */
KEL_API int KEL_fpgaGetConfig(FpgaHandle handle, uint32_t cmd, void *record);
/** Writes a register. @return The driver's result; -1 on a traffic camera. */
KEL_API int KEL_fpgaSetRegValue(FpgaHandle handle, uint32_t address, const uint32_t *value);
/** Reads a register. A failure leaves @p value as it was. */
KEL_API int KEL_fpgaGetRegValue(FpgaHandle handle, uint32_t address, uint32_t *value);

/** Start-up step, which any module may repeat. @return 0. */
KEL_API int KEL_fpgaInit(void);
/** Shut-down step. The module stays usable. @return 0, or -1 while a reference is held. */
KEL_API int KEL_fpgaDeinit(void);

KEL_END_DECLS

#endif
