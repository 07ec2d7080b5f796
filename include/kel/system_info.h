/** @file
 *  The records of the system object's information slots: what the device is, its load and memory, the modules it
 *  carries beside its main processor, the algorithm and tuning files it loads, and its back-end coprocessor. The
 *  caller owns every record. The legacy functions that fill them without the object stand here too.
 *
 *  These functions read the hardware identity, boot parameters, driver nodes and files of /proc on each call and keep
 *  nothing but the previous CPU counters, which no lock guards: two threads asking for the CPU usage each see the
 *  change since the other's call. */
#ifndef KEL_SYSTEM_INFO_H
#define KEL_SYSTEM_INFO_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the device is. A text field is cut to its size less one; the bytes a call does not write keep the caller's
 *  values. */
typedef struct SystemInfo {
    char processorName[32];
    char serialNumber[32];
    char deviceType[32];
    char hardwareVersion[8];
    uint8_t appAutoStart;
    uint8_t noPtz;
    uint8_t noSdCard;
    uint8_t noRTC;
    char deviceClass[32];
    uint8_t hwidItem23;
    uint8_t mcuModuleNum; /**< The non-zero entries of mcuModuleVer. */
    uint8_t fingerPrintCnt;
    uint8_t frontFaceRecognition;
    uint32_t bandWidth;
    char authcode[32];
    uint8_t reserved180;
    uint8_t noCardReader;
    uint8_t reserved182[2];
    uint32_t mcuModuleVer[10]; /**< Of the modules behind the MCU, in its list's order, 0 where none answered. */
    uint8_t cpuInfo[32];
    const char *const *deviceChannel; /**< The category name of each video channel. */
    char productDate[11];
    char BSN[32];
    uint8_t reserved303;
} SystemInfo;

/** The load: CPU usage in percent since the previous call, and context switches since boot. */
typedef struct PerformanceInfo {
    uint32_t cpuUsage;
    uint32_t contextSwitches;
} PerformanceInfo;

/** Memory in kB. */
typedef struct MemoryInfo {
    uint32_t total;
    uint32_t free;
} MemoryInfo;

/** One module that the device carries beside its main processor. */
typedef struct SubModuleInfo {
    char name[32];
    char hardwareVersion[16];
    char softwareVersion[15];
    uint8_t moduleByte; /**< The MCU's own byte of the module. */
    uint32_t state;     /**< 0 normal, else abnormal. */
    char extraVersion[16];
    uint16_t moduleIdLow;
    uint16_t moduleIdHigh;
    char serialNumber[32];
    uint8_t reserved[136];
} SubModuleInfo;

/** The most modules getSubModules gives: room for this many. */
enum { SUB_MODULES_MAX = 255 };

/** The kinds of load file. */
typedef enum SystemLoadFileType {
    LOAD_FILE_ALGORITHM = 0, /**< An algorithm package of /mnt/dsp, kept in a boot parameter. */
    LOAD_FILE_AEW = 1,       /**< Exposure and white-balance tuning. */
    LOAD_FILE_AF = 2,        /**< Focus tuning. */
    LOAD_FILE_ALG_CONFIG = 3 /**< Algorithm configuration. */
} SystemLoadFileType;

/** The candidates of a kind: a count, then names of up to 63 characters. Clear it before the call. */
typedef struct SystemLoadFileList {
    uint8_t count;
    uint8_t reserved[63];
    char names[255][64];
} SystemLoadFileList;

/** Bits of SystemBackendCaps. */
enum { BACKEND_CHIP_MA2450 = 1, BACKEND_CHIP_TX1 = 2, BACKEND_CHIP_BLOB = 4 };

/** Which back-end chip the device has: BACKEND_CHIP_ bits. */
typedef struct SystemBackendCaps {
    uint32_t chips;
    uint8_t reserved[124];
} SystemBackendCaps;

/** The back-end's software version and chip name. */
typedef struct SystemBackendInfo {
    uint8_t versionMatches; /**< 1 when the software is the one the firmware expects. */
    uint8_t reserved1[3];
    char version[64];
    char chip[16];
    uint8_t reserved84[44];
} SystemBackendInfo;

/** The back-end's run state. */
typedef struct SystemBackendState {
    uint32_t run;
    uint8_t reserved[60];
} SystemBackendState;

/** The back-end's upgrade state and the low byte of its value. */
typedef struct SystemBackendUpgradeState {
    uint32_t state;
    uint8_t value;
    uint8_t reserved[59];
} SystemBackendUpgradeState;

/** What setBackendUpgradeState stores: a state of 0 to 6 and its value. */
typedef struct SystemBackendUpgrade {
    uint32_t state;
    uint32_t value;
} SystemBackendUpgrade;

/** The caller's side of the reset-sync record: defaultSync writes only `status`, the driver's. */
typedef struct SystemResetSync {
    uint32_t value;
    uint8_t byteValue;
    uint8_t status;
    uint8_t reserved[2];
} SystemResetSync;

/** What the safe-abnormal monitor reports; its layout is the monitor's. */
typedef struct SystemSafeAbnormalInfo {
    uint8_t bytes[17536];
} SystemSafeAbnormalInfo;

/** The processor's binder information; its layout is the driver's. */
typedef struct SystemBinderInfo {
    uint8_t bytes[256];
} SystemBinderInfo;

/** Reads MemTotal and MemFree of /proc/meminfo. @return 0, or -1 when one is missing (those before it are
 *  filled). */
KEL_API int KEL_getMemoryInfo(MemoryInfo *info);

/** @{ */
/** Legacy forms, without the object. getSystemInfo() does not fill productDate, BSN, the MCU modules or
 *  deviceChannel. @return 0; getMemoryInfo() -1 when /proc/meminfo lacks a value. */
KEL_API int getSystemInfo(SystemInfo *info);
KEL_API int getPerformanceInfo(PerformanceInfo *info);
KEL_API int getMemoryInfo(MemoryInfo *info);
/** @return The context switches since boot, 0 when /proc/stat cannot tell. */
KEL_API uint32_t __sys_get_contextswitch(void);
/** @return The CPU usage in percent since the previous call, 0 when /proc/stat cannot tell. */
KEL_API uint32_t __sys_get_cpuusage(void);
KEL_API int __sys_get_memoryinfo(MemoryInfo *info);
/** Up to 2 entries, 1 FPGA entry; the FPGA upgrade name, without a terminator. @return 0, or -1. */
KEL_API int getSubModules(SubModuleInfo *entries, uint32_t *count);
KEL_API int getFpgaSubModules(SubModuleInfo *entry);
KEL_API int getFpgaUpgradeName(char *name, int length);
/** @} */

KEL_END_DECLS

#endif
