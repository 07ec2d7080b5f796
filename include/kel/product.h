/** @file
 *  The identity of the product and its chips.
 *
 *  The queries are thread-safe and do not block. They give -1 for a null pointer, and when the board's identity could
 *  not be read at start-up; unless a function says otherwise they give 0 or -1 and log their failures. The start-up
 *  steps read the driver and the boot environment, and wait for the slave chips where they say so. */
#ifndef KEL_PRODUCT_H
#define KEL_PRODUCT_H

#include <kel/adapter.h>
#include <kel/api.h>
#include <kel/channel_map.h>

KEL_BEGIN_DECLS

/** The items of a chip's identity. Those named by number mean something only to the driver and the applications. */
typedef enum HwidInfoId {
    HWID_VIDEO_CHANNELS = 1,
    HWID_ITEM_3 = 3,
    HWID_SENSOR_INTERFACE = 4,
    HWID_SOC_TYPE = 5,
    HWID_ITEM_6 = 6,
    HWID_ITEM_8 = 8,
    HWID_DISK_INTERFACE = 9,
    HWID_ITEM_11 = 11,
    HWID_ITEM_12 = 12,
    HWID_HARDWARE_VERSION = 13,
    HWID_VIDEO_OUTPUTS = 14,
    HWID_ITEM_15 = 15,
    HWID_ITEM_16 = 16,
    HWID_ITEM_18 = 18,
    HWID_CATEGORY = 19, /**< A ProductCategory. */
    HWID_SUB_CATEGORY = 20,
    HWID_ITEM_21 = 21,
    HWID_ITEM_22 = 22,
    HWID_ITEM_23 = 23,
    HWID_VIDEO_STANDARDS = 24, /**< A mask. */
    HWID_ITEM_25 = 25,
    HWID_AUTO_START = 26, /**< The auto-start and watchdog flag. */
    HWID_ITEM_27 = 27,
    HWID_ITEM_28 = 28,
    HWID_FPGA_VIDEO_STANDARD = 29 /**< 255 for none. */
} HwidInfoId;

/** Values of HWID_CATEGORY. */
typedef enum ProductCategory {
    PRODUCT_TRAFFIC_CAMERA = 1,
    PRODUCT_IP_CAMERA = 2,
    PRODUCT_SPEED_DOME = 3,
    PRODUCT_DOOR_STATION = 4,
    PRODUCT_MULTI_SENSOR = 11 /**< HWID_SUB_CATEGORY tells the kind. */
} ProductCategory;

/** How many chips the product has, and which one this is. */
typedef struct ChipInfo {
    uint8_t count;
    uint8_t index; /**< 0 is the master. */
} ChipInfo;

/** The flash chips outside the board's own. */
typedef struct ExtFlashInfo {
    uint8_t count;
    uint8_t channels[7];
} ExtFlashInfo;

/** The driver's product information block. */
typedef struct ProductInfo {
    uint16_t words[22];
} ProductInfo;

/** The driver's base configuration block. */
typedef struct ProductBaseCfg {
    uint8_t bytes[32];
} ProductBaseCfg;

/** One chip's identity, as its driver gives it. */
typedef struct HwidInfo {
    uint16_t autoStart;
    uint16_t item27;
    uint8_t reserved0[32];
    uint8_t masterSlaveMark;
    ChipInfo chip;
    ExtFlashInfo extFlash;
    uint8_t reserved1[21];
    ProductInfo productInfo;
    char name[32];
    uint16_t item18;
    uint16_t category;
    uint16_t subCategory;
    uint16_t sensorInterface;
    uint16_t socType;
    uint16_t item8;
    uint16_t videoChannels;
    uint16_t item6;
    uint16_t item21;
    uint16_t item22;
    uint16_t diskInterface;
    uint16_t item23;
    uint16_t item25;
    uint16_t reserved2[7];
    uint16_t item3;
    uint16_t item11;
    uint16_t item12;
    uint16_t videoOutputs;
    uint16_t item15;
    uint16_t item16;
    uint16_t hardwareVersion;
    uint16_t videoStandards;
    uint16_t item28;
    uint16_t fpgaVideoStandard;
    uint8_t reserved3[124];
    ProductBaseCfg baseCfg;
    uint8_t reserved4[96];
} HwidInfo;

/** One sensor driver, in the driver's own format. */
typedef struct SensorDriver {
    uint8_t bytes[64];
} SensorDriver;

/** The board's sensor drivers. */
typedef struct SensorExtCfg {
    uint32_t count;
    uint32_t driverWord;
    SensorDriver *sensors;
} SensorExtCfg;

/** @return A HwidInfoId item of this chip, or -1 for an unknown item. */
KEL_API int KEL_productGetHwidInfo(int item);
/** @return An item of a chip below KEL_productGetCfgNum(), or -1. */
KEL_API int KEL_productGetHwidInfoByChip(unsigned chip, int item);
/** @return An item of the chip that serves a logical channel, or -1. */
KEL_API int KEL_productGetHwidInfoByChn(unsigned channel, int item);
/** @return The number of chips whose identity is known: all in the master's main application, otherwise 1. */
KEL_API int KEL_productGetCfgNum(void);
/** Gives the product's chip count, in every process, and this chip's index. */
KEL_API int KEL_getChipInfo(ChipInfo *info);
/** Gives the board's master/slave mark. */
KEL_API int KEL_getMasterSlaveMark(uint8_t *mark);
/** Gives the address of the product's name, which stays the library's. */
KEL_API int KEL_productGetName(const char **pProductName);
/** @return 1 when the product's name begins with @p prefix, 0 when not, or -1. */
KEL_API int KEL_isModel(const char *prefix);
/** @return 0 when the product has exactly this name, otherwise -1. */
KEL_API int KEL_checkProductType(const char *name);
/** Copies the product's name into bytes 64 to 95 of a system-information record. */
KEL_API int KEL_productTypeGet(void *systemInfo);
/** Copies the product information block. */
KEL_API int KEL_productGetInfo(ProductInfo *info);
/** Copies the base configuration block. */
KEL_API int KEL_productGetBaseCfg(ProductBaseCfg *pBaseCfg);
/** Gives the external flash channels. @return 0, or -1, with only the count filled, when that is above 7. */
KEL_API int KEL_getExtFlashInfo(ExtFlashInfo *info);
/** @return HWID_AUTO_START, or -1. */
KEL_API int app_auto(void);
/** @return HWID_ITEM_27, or -1. */
KEL_API int KEL_printkeyGet(void);
/** @return HWID_ITEM_27, or -1. */
KEL_API int KEL_phwinfoGet(void);
/** Gives byte 0 to 15 of the boot parameter "hwidEx". @return 0, or -1, also when the board has none. */
KEL_API int KEL_getHwidExInfo(unsigned infoId, uint8_t *pCmdVal);
/** Gives the function status, byte 7 of "hwidEx". */
KEL_API int KEL_getFuncStatus(uint32_t *pFuncParam);
/** As KEL_chnMapGetInfo(), but logs a failure. */
KEL_API int KEL_getMapInfoByLogChn(unsigned logChn, ChnMapInfo *pFuncParam);
/** Gives the address of the list of sensor drivers, which stays the library's. */
KEL_API int KEL_getSensorInfo(SensorExtCfg **list);
/** Reads the boot environment, and blocks as getBootParameter() does.
 *  @return 0 when the boot parameter "HWID" exists, else getBootParameter()'s failure. */
KEL_API int KEL_hwidProbe(void);
/** Logs its name. A program calls it to make sure that the library is linked. */
KEL_API void KEL_staticInit(void);
/** Calls KEL_staticInit(). @return 0. */
KEL_API int sysStaticInit(void);

/** Start-up step: reads this chip's identity. */
KEL_API int KEL_productInit(void);
/** Start-up step: reads the list of sensor drivers. */
KEL_API int KEL_getSensorDrvInfo(void);
/** Start-up step: fetches the identity of the slave chips, and waits for them without limit. */
KEL_API int KEL_hwidGet(void);
/** Start-up step: reads the boot parameter "hwidEx". @return 0. */
KEL_API int KEL_hwidExInit(void);
/** Shut-down step: forgets every identity. */
KEL_API int KEL_productDeinit(void);
/** Start-up step: on a slave chip, attaches KEL_productSlaveProc(). @return 0, or -1. */
KEL_API int PRODUCT_adapterInit(void);
/** Shut-down step: detaches it. @return 0, or -1. */
KEL_API int PRODUCT_adapterDeInit(void);
/** Answers the master's request for this chip's identity.
 *  @return 0, or -1 for another module or command, a short payload or a refused read. */
KEL_API int KEL_productSlaveProc(AdapterMsgHeader *message);

KEL_END_DECLS

#endif
