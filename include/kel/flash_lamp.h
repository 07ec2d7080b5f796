/** @file
 *  Flash, strobe and constant lamps of a traffic camera, timed by its FPGA.
 *
 *  One object per lamp kind. Objects are meant to be made and configured from one thread: the flash-port mask and the
 *  frequency lists are shared by all of them. */
#ifndef KEL_FLASH_LAMP_H
#define KEL_FLASH_LAMP_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Lamp kinds; the same numbers name the kind of a flash port. */
typedef enum FlashLampType {
    FLASH_LAMP_SYNC = 0,     /**< Fires in step with the sensor's exposure. */
    FLASH_LAMP_PULSE = 1,    /**< Strobe lamp. */
    FLASH_LAMP_CONSTANT = 2, /**< Runs at a chosen brightness. */
    FLASH_LAMP_MULTI = 3,    /**< Sync flash driven through the multi-flash commands. */
    FLASH_LAMP_KIND_COUNT
} FlashLampType;

/** What createFlashLamp() makes. */
typedef struct FlashLampDesc {
    uint32_t reserved;
    uint32_t type; /**< A FlashLampType. */
} FlashLampDesc;

/** What a lamp can do, as getCaps copies it out. */
typedef struct FlashLampCaps {
    uint8_t reserved0[2];
    uint8_t individualLamp; /**< 1 when each lamp takes its own settings, by its index. */
    uint8_t reserved3;
    int32_t maxDelayTime;        /**< In the unit of FlashLampOptions.delayTime. */
    uint32_t maxFlashValue;      /**< 6000 for sync and multi flash, 960 for strobes, 0 for constant lamps. */
    uint32_t frequencyCount;     /**< Entries of @ref frequencies. */
    const uint32_t *frequencies; /**< The flash frequencies that setOption takes. Shared: a later create rewrites it. */
    int32_t minDelayTime;
    uint8_t reserved24[104];
} FlashLampCaps;

/** A lamp's settings. Each kind reads some of the fields. */
typedef struct FlashLampOptions {
    int32_t delayTime;  /**< Sync and multi: delay against the exposure. Strobe: the pulse's begin. */
    uint32_t frequency; /**< Sync and multi: one of the capability's frequencies. */
    /** Sync and multi: duration, at most the capability's maximum. Strobe: an index 0-15 of the pulse times on an old
     *  FPGA, the value itself on a new one, or FLASH_USE_NEW_VALUE. */
    uint32_t flashValue;
    uint8_t reserved12[2];
    uint8_t dutyCycle; /**< Constant lamp: its brightness. */
    uint8_t reserved15;
    uint32_t newFlashValue; /**< Strobe, on a new FPGA: the value when flashValue is FLASH_USE_NEW_VALUE. */
    uint32_t lampPolarity;  /**< Sync and multi: 0 or 1. */
    uint8_t reserved24[28];
    uint32_t lampIndex; /**< The lamp that the individual-lamp commands set. */
} FlashLampOptions;

/** flashValue of a strobe that asks for newFlashValue. */
#define FLASH_USE_NEW_VALUE 10000000U

/** A strobe's state, handed to the lamp driver unchanged. */
typedef struct FlashLampState {
    uint8_t bytes[128];
} FlashLampState;

typedef struct FlashLamp FlashLamp;

/** The lamp object. Operations give 0, or -1 on failure; an empty slot is null. */
struct FlashLamp {
    void *priv;
    /** Counts one more holder. @return 0, or -1 for a count that reads negative. */
    int (*addRef)(FlashLamp *thiz);
    /** Drops a holder; the last frees the lamp, and the next create makes a new one. @return 0, or -1 when none held
     * it. */
    int (*release)(FlashLamp *thiz);
    /** Copies what the lamp can do. */
    int (*getCaps)(FlashLamp *thiz, FlashLampCaps *caps);
    void *reserved4[4];
    /** Mode 0 switches the lamp off; other modes send nothing. */
    int (*workMode)(FlashLamp *thiz, uint32_t mode);
    /** Checks the options against the capability and sends them to the FPGA. */
    int (*setOption)(FlashLamp *thiz, FlashLampOptions *options);
    /** Strobes only. */
    int (*setState)(FlashLamp *thiz, FlashLampState *state);
    /** As KEL_setFlashPort(). */
    int (*setFlashPort)(FlashLamp *thiz, uint32_t kind, uint8_t *ports, uint32_t count);
    /** workMode for one lamp; only where the capability's individualLamp is set. */
    int (*workModeEx)(FlashLamp *thiz, uint32_t lampIndex, uint32_t mode);
    void *reserved13[115];
};

/** Makes the lamp of @p desc's kind, or hands out the one that exists without another reference.
 *  @return 0 and the object; 0 and null on a product other than a traffic camera; -1 and null. */
KEL_API int createFlashLamp(FlashLampDesc *desc, FlashLamp **out);

/** Sets the kind of some flash ports (sync, strobe or multi; not constant) in the one mask of the process, and sends
 *  the mask to the FPGA. Ports of 32 and above do not exist. @return 0 or -1. */
KEL_API int KEL_setFlashPort(FlashLamp *thiz, uint32_t kind, uint8_t *ports, uint32_t count);

/** How many flash lamps the lamp driver says the board has. @return The count, or -1. */
KEL_API int getFlashLampCount(void);
/** How many kinds of flash lamp the board has. @return The count, or -1. */
KEL_API int getFlashLampTypeCount(void);
/** How many kinds of strobe the board has. @return The count, or -1. */
KEL_API int getStroboscopicLampTypeCount(void);
/** How many kinds of constant lamp the board has. @return The count, 0 too where the driver supports no constant
 *  lamp, or -1. */
KEL_API int getConstantLampTypeCount(void);

KEL_END_DECLS

#endif
