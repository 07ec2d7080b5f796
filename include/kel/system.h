/** @file
 *  The system object: one for each process, through which programs reach the system services (information, beeper,
 *  reboot and shutdown, the clock and its SRAM, the watchdog, boot parameters and configuration, device identity,
 *  upgrades of the MCU and of the system, the back-end coprocessor), and the older free functions that offer the same
 *  services without the object.
 *
 *  Word 0 of the object points to its private data; every further word is an operation called with the object first. An
 *  operation the product does not offer is null: test a slot before calling it. The slots may be called from any
 *  thread; each says what it guards.
 *
 *  Unless a slot or function says otherwise it gives 0 or -1, and -1 for a null object. The clock, its SRAM, the
 *  start-up flag and the beeper are driver requests. The boot-parameter slots (boot parameters, market
 *  district, serial number, hardware ids) block as kel/boot_env.h says: for the chip's lock, and a write for the
 *  flash. getHwidList also waits for each slave chip's answer through the adapter. Reboot, shutdown and reset block
 *  as kel/reboot.h says. */
#ifndef KEL_SYSTEM_H
#define KEL_SYSTEM_H

#include <kel/api.h>
#include <kel/category.h>
#include <kel/system_info.h>
#include <kel/system_mcu.h>
#include <kel/utility.h>

KEL_BEGIN_DECLS

typedef struct SystemWrapper SystemWrapper;

/** The clock's time as the system object hands it out: the driver's seven words in another order. */
typedef struct SystemTime {
    uint32_t words[7];
} SystemTime;

/** What getCryptInfo() reads from the crypto chip. */
typedef struct SystemCryptInfo {
    char language[16];     /**< The chip's language text, not always terminated. */
    uint8_t userAttribute; /**< 1 when the chip's user attribute is set. Not filled by the legacy getCryptInfo(). */
} SystemCryptInfo;

/** The types of SystemBootConfig. */
enum { SYSTEM_BOOT_CONFIG_LINUX_MEM = 0 };

/** A setting the boot loader applies: the memory that Linux gets. */
typedef struct SystemBootConfig {
    uint32_t type;  /**< SYSTEM_BOOT_CONFIG_LINUX_MEM. */
    uint32_t value; /**< Megabytes; 0 lets the boot loader choose. */
} SystemBootConfig;

/** One chip of getHwidList(). */
typedef struct SystemHwidEntry {
    uint32_t chip; /**< 0 is this chip. */
    char hwid[256];
    uint8_t reserved[124];
} SystemHwidEntry;

/** The length of a tracing code's text: one "0" or "1" per bit, the most significant first. */
enum { SYSTEM_TRACING_CODE_LENGTH = 64 };

/** The states of setStartUpFlag(). 7 clears the network's reset marker instead of the flag. */
enum { SYSTEM_STARTUP_CLEAR_NET_RESET = 7 };

/** The system object. Slots marked "null" are offered by later releases and stay null. */
struct SystemWrapper {
    void *priv;
    /** Adds a reference. @return 0, or -1 for a null object. */
    int (*addRef)(SystemWrapper *thiz);
    /** Drops a reference; the last one destroys the object. @return 0, or -1 for a null object. */
    int (*release)(SystemWrapper *thiz);
    /** Tells what the device is. Blocks on the driver, the boot parameters and the MCU. */
    int (*getSystemInfo)(SystemWrapper *thiz, SystemInfo *info);
    /** Tells the CPU usage of all CPUs together since the previous call, and the context switches; file errors give
     *  zeros. @return 0, or -1 also for a negative @p cpuNo. */
    int (*getPerformanceInfo)(SystemWrapper *thiz, int cpuNo, PerformanceInfo *info);
    /** As KEL_getMemoryInfo(). */
    int (*getMemoryInfo)(SystemWrapper *thiz, MemoryInfo *info);
    /** Sounds the beeper at @p frequency Hz for @p duration ms. Blocks that long. Null on boards without one.
     *  @return 0, or -1 when the driver refused to switch it: a PWM beeper's tone on or off, a plain one's last
     *  switching off. */
    int (*beep)(SystemWrapper *thiz, unsigned frequency, unsigned duration);
    /** Reboots the device. Does not return. */
    int (*rebootSystem)(SystemWrapper *thiz);
    /** Prepares the device to be powered off. @return 0. */
    int (*shutdownSystem)(SystemWrapper *thiz);
    /** Restarts the application by rebooting. Does not return. */
    int (*restartApplication)(SystemWrapper *thiz);
    /** Ends the process at once with status 0, after flushing the file systems. Does not return. */
    int (*exitApplication)(SystemWrapper *thiz);
    /** Reads bytes of the clock's SRAM. */
    int (*readCMOS)(SystemWrapper *thiz, uint32_t offset, void *buffer, uint32_t length);
    /** Writes bytes of the clock's SRAM. */
    int (*writeCMOS)(SystemWrapper *thiz, uint32_t offset, const void *buffer, uint32_t length);
    /** Starts the watchdog with a period. */
    int (*startWatchDogTimer)(SystemWrapper *thiz, uint32_t period);
    /** Feeds the watchdog; after a good start it also clears the boot-failure count. */
    int (*resetWatchDogTimer)(SystemWrapper *thiz);
    /** Door stations only: upgrades the MCU with a raw image. */
    int (*upgradeMCU)(SystemWrapper *thiz, const uint8_t *image, uint32_t length, uint32_t *progress);
    /** Door stations only: upgrades the MCUs from a multi-MCU image. */
    int (*upgradeMCUV)(SystemWrapper *thiz, const McuImageBlock *blocks, uint32_t count, uint32_t *progress);
    /** As getBootParameter(). */
    int (*getBootParameter)(SystemWrapper *thiz, const char *name, char *value, int length);
    /** As setBootParameter(). */
    int (*setBootParameter)(SystemWrapper *thiz, const char *name, const char *value);
    /** Lists the modules beside the main processor into @p entries, which has room for SUB_MODULES_MAX; @p count gets
     *  how many. Blocks on the MCU, the FPGA, the video daemon and up to 1 s for the slave processor. */
    int (*getSubModules)(SystemWrapper *thiz, SubModuleInfo *entries, uint32_t *count);
    void *slot20;
    /** @return The start-up flag, as KEL_getStartUpFlag(). */
    int (*getStartUpFlag)(SystemWrapper *thiz);
    /** Sets the start-up flag to @p state, 0 to 6; 7 clears the network's reset marker instead. */
    int (*setStartUpFlag)(SystemWrapper *thiz, uint32_t state);
    /** Copies the FPGA image's name from the boot parameter "df", without a terminator. */
    int (*getFpgaUpgradeName)(SystemWrapper *thiz, char *name, int length);
    /** Reads the clock. A failure leaves @p time as it was. */
    int (*rtcReadTime)(SystemWrapper *thiz, SystemTime *time);
    /** Sets the clock. */
    int (*rtcWriteTime)(SystemWrapper *thiz, const SystemTime *time);
    void *slot26;
    /** Reads the crypto chip's language and user attribute. Zeroes @p info first, so a board without the chip gives
     *  zeros; a read that fails leaves its field zero and the other read is still made. @return 0 when both reads
     *  succeeded, else the failing read's result (the user attribute's when both failed), or -1 for a null
     *  argument. */
    int (*getCryptInfo)(SystemWrapper *thiz, SystemCryptInfo *info);
    /** As getCustomMemoryOperator(). */
    int (*getCustomMemoryOperator)(SystemWrapper *thiz, CustomMemoryOperator *table);
    /** As System_exMalloc(). */
    void *(*exMalloc)(SystemWrapper *thiz, uint32_t length);
    /** Resets the device to factory defaults, on every chip, and reboots. */
    int (*resetSystem)(SystemWrapper *thiz);
    /** As System_getMaxExtMem(). */
    uint32_t (*getMaxExtMem)(SystemWrapper *thiz);
    void *slot32[9];
    /** Waits, without limit, until the process that starts the system lets go of start-up lock 0. */
    int (*blockWaitForInit)(SystemWrapper *thiz);
    void *slot42[2];
    /** Reads the market district into 64 bytes; @p isSet gets 1, or 0 when none is set. @return 0, or -1 when none. */
    int (*getDeviceDistricts)(SystemWrapper *thiz, char *district, uint32_t *isSet);
    /** Sets the market district. It can be set once. */
    int (*setDeviceDistricts)(SystemWrapper *thiz, const char *district);
    /** As System_exFreeNRV(). */
    int (*exFreeNRV)(SystemWrapper *thiz, void *address);
    /** @return gNeedReboot: 1 once a setting waits for a reboot. */
    int (*needReboot)(SystemWrapper *thiz);
    void *slot48;
    /** As VIDEOIN_lowPowerNRV(), given the object. */
    int (*lowPowerNRV)(SystemWrapper *thiz);
    /** Gives @p record the driver's reset-sync status, and stores its value and byte value where they differ. */
    int (*defaultSync)(SystemWrapper *thiz, SystemResetSync *record);
    /** Reads how the device woke up. */
    int (*getWakeupMode)(SystemWrapper *thiz, uint32_t *mode);
    /** Tells which back-end chip the device has; none gives zeros. @return 0, also when it cannot tell. */
    int (*getBackendCaps)(SystemWrapper *thiz, SystemBackendCaps *caps);
    /** The back-end's version, types 0 to 2. @p count, above 0, gets 1, or 0 for another type (and the result 0). */
    int (*getBackendInfo)(SystemWrapper *thiz, int type, SystemBackendInfo *info, int *count);
    /** The back-end's run state, 0 when unknown; types and @p count as getBackendInfo. */
    int (*getBackendState)(SystemWrapper *thiz, int type, SystemBackendState *state, int *count);
    void *slot55;
    /** Prints the driver's list of threads to standard output. @return 0. */
    int (*dumpThreads)(SystemWrapper *thiz);
    void *slot57[3];
    /** Stores the back-end's upgrade state, type 1 only; @p count as getBackendInfo. */
    int (*setBackendUpgradeState)(SystemWrapper *thiz, int type, const SystemBackendUpgrade *state, int *count);
    /** The back-end's upgrade state, type 1 only, zeros when unknown; @p count as getBackendInfo. */
    int (*getBackendUpgradeState)(SystemWrapper *thiz, int type, SystemBackendUpgradeState *state, int *count);
    /** Reads the hardware-id text of every chip: the slave chips in order, this chip last.
     *  @param count In: the entries @p list holds; out: the number of chips. */
    int (*getHwidList)(SystemWrapper *thiz, SystemHwidEntry *list, uint32_t *count);
    /** Suspends the system to memory, and returns once it has resumed. @return 0, also when it failed. */
    int (*setStandby)(SystemWrapper *thiz);
    /** Reads the board's serial number into 32 bytes. */
    int (*getDeviceBSN)(SystemWrapper *thiz, char *serial);
    /** Lets (1) or keeps (0) the watchdog from clearing the boot-failure count. */
    int (*sysBackupCtrl)(SystemWrapper *thiz, const uint8_t *flag);
    /** Reads the processor's binder information; a refusal leaves zeros and gives 0. */
    int (*getDeviceBinderInfo)(SystemWrapper *thiz, SystemBinderInfo *info);
    /** Not offered. @return -1. */
    int (*getSYSMemoryOperator)(SystemWrapper *thiz, void *table);
    /** Names the load file of a SystemLoadFileType chosen for the next start, in up to @p length - 1 characters and
     *  a terminator. */
    int (*getLoadFile)(SystemWrapper *thiz, int type, char *name, int length);
    /** Chooses the load file of a SystemLoadFileType for the next start: a tuning folder named @p name, or else the
     *  first whose name holds it. Without one the choice stays. */
    int (*setLoadFile)(SystemWrapper *thiz, int type, const char *name);
    /** Writes the board's serial number. */
    int (*setDeviceBSN)(SystemWrapper *thiz, const char *serial);
    /** Burns the tracing code, SYSTEM_TRACING_CODE_LENGTH characters "0" and "1", into the processor's one-time
     *  memory. It can be burned once. Blocks while the controller works.
     *  @return 0; -1 when already burned; -2 when the controller fails or does not answer; -3 for a malformed code. */
    int (*setDeviceTracingCode)(SystemWrapper *thiz, const char *code);
    /** Reads the tracing code into @p code as SYSTEM_TRACING_CODE_LENGTH characters, without a terminator.
     *  @return 0; -1 when none is burned; -2 when the controller fails or does not answer; -3 when @p length is short.
     */
    int (*getDeviceTracingCode)(SystemWrapper *thiz, char *code, int length);
    void *slot73;
    /** Reads the safe-abnormal monitor's report. @return -1 also without /dev/alarm. */
    int (*getSafeAbnormalInfo)(SystemWrapper *thiz, SystemSafeAbnormalInfo *info);
    /** Tells the monitor the highest socket descriptor number. */
    int (*setMaxSocketFdNum)(SystemWrapper *thiz, KelUint64 maximum);
    /** Lists the candidates of a SystemLoadFileType. @return 0, or -1 also when there is none. */
    int (*getLoadFileList)(SystemWrapper *thiz, int type, SystemLoadFileList *list);
    /** Hands the monitor its parameters, whose layout is the monitor's. */
    int (*setSafeAbnormalMonitorParam)(SystemWrapper *thiz, void *parameters);
    /** Stores a setting for the boot loader, in effect from the next boot. */
    int (*setBootConfig)(SystemWrapper *thiz, const SystemBootConfig *config);
    /** Reads the value in effect of the setting whose type @p config holds. A missing setting reads 0. */
    int (*getBootConfig)(SystemWrapper *thiz, SystemBootConfig *config);
    /** Upgrades the MCU of a sub-module from a multi-MCU image, as System_upgradeMCUV2(). */
    int (*upgradeMCUV2)(SystemWrapper *thiz, const McuImageBlock *blocks, uint32_t count, uint32_t *progress,
                        const McuModuleId *module);
    /** @return 1 when the watchdog must run, 0 when not, -1 for a null object. */
    int (*aolNeedWatchDog)(SystemWrapper *thiz);
    /** Reads the driver's word on the upgrade system. */
    int (*getUpgradeSystemInfo)(SystemWrapper *thiz, uint32_t *info);
    void *slot83[2];
    /** IP cameras with one-time memory only: as KEL_otpCmd(). */
    int (*sendOtpCmd)(SystemWrapper *thiz, uint32_t command, const void *input, uint32_t inputLength, void *output,
                      uint32_t *outputLength);
    /** Resets the device to factory defaults without rebooting. @return 0, or -1 when the reset failed. */
    int (*factoryTestResetSystem)(SystemWrapper *thiz);
    void *slot87[41];
};

/** The process's system object, or null while none exists. */
KEL_API extern SystemWrapper *gpWrapper;
/** The safe-abnormal monitor's node, /dev/alarm, while the system object holds it open; else -1. */
KEL_API extern int safe_abnormal_fd;

/** Hands out the process's system object, creating it the first time and adding a reference after. @p desc must not be
 *  null and is not read. Thread-safe. */
KEL_API int createSystemWrapper(const void *desc, SystemWrapper **wrapper);

/** @{ */
/** The slots, also callable with the object. */
KEL_API int System_addRef(SystemWrapper *thiz);
KEL_API int System_release(SystemWrapper *thiz);
KEL_API int System_beep(SystemWrapper *thiz, unsigned frequency, unsigned duration);
KEL_API int System_beepPwm(SystemWrapper *thiz, unsigned frequency, unsigned duration);
KEL_API int System_rebootSystem(SystemWrapper *thiz);
KEL_API int System_shutdownSystem(SystemWrapper *thiz);
KEL_API int System_restartApplication(SystemWrapper *thiz);
KEL_API int System_exitApplication(SystemWrapper *thiz);
KEL_API int System_readCMOS(SystemWrapper *thiz, uint32_t offset, void *buffer, uint32_t length);
KEL_API int System_writeCMOS(SystemWrapper *thiz, uint32_t offset, const void *buffer, uint32_t length);
KEL_API int System_getBootParameter(SystemWrapper *thiz, const char *name, char *value, int length);
KEL_API int System_setBootParameter(SystemWrapper *thiz, const char *name, const char *value);
KEL_API int System_getStartUpFlag(SystemWrapper *thiz);
KEL_API int System_setStartUpFlag(SystemWrapper *thiz, uint32_t state);
KEL_API int System_rtcReadTime(SystemWrapper *thiz, SystemTime *time);
KEL_API int System_rtcWriteTime(SystemWrapper *thiz, const SystemTime *time);
KEL_API int System_getCryptInfo(SystemWrapper *thiz, SystemCryptInfo *info);
KEL_API int System_getCustomMemoryOperator(SystemWrapper *thiz, CustomMemoryOperator *table);
KEL_API int System_resetSystem(SystemWrapper *thiz);
KEL_API int System_getDeviceDistricts(SystemWrapper *thiz, char *district, uint32_t *isSet);
KEL_API int System_setDeviceDistricts(SystemWrapper *thiz, const char *district);
KEL_API int System_getHwidList(SystemWrapper *thiz, SystemHwidEntry *list, uint32_t *count);
KEL_API int System_getDeviceBSN(SystemWrapper *thiz, char *serial);
KEL_API int System_sysBackupCtrl(SystemWrapper *thiz, const uint8_t *flag);
KEL_API int System_setDeviceBSN(SystemWrapper *thiz, const char *serial);
KEL_API int System_setDeviceTracingCode(SystemWrapper *thiz, const char *code);
KEL_API int System_getDeviceTracingCode(SystemWrapper *thiz, char *code, int length);
KEL_API int System_setBootConfig(SystemWrapper *thiz, const SystemBootConfig *config);
KEL_API int System_getBootConfig(SystemWrapper *thiz, SystemBootConfig *config);
/** @} */
/** The information, load-file, back-end and monitor slots, also callable with the object. @{ */
KEL_API int System_getSystemInfo(SystemWrapper *thiz, SystemInfo *info);
KEL_API int System_getPerformanceInfo(SystemWrapper *thiz, int cpuNo, PerformanceInfo *info);
KEL_API int System_getMemoryInfo(SystemWrapper *thiz, MemoryInfo *info);
KEL_API int System_dumpThreads(SystemWrapper *thiz);
KEL_API int System_getSubModules(SystemWrapper *thiz, SubModuleInfo *entries, uint32_t *count);
KEL_API int System_getFpgaUpgradeName(SystemWrapper *thiz, char *name, int length);
KEL_API int System_blockWaitForInit(SystemWrapper *thiz);
KEL_API int System_needReboot(SystemWrapper *thiz);
KEL_API int System_lowPowerNRV(SystemWrapper *thiz);
KEL_API int System_defaultSync(SystemWrapper *thiz, SystemResetSync *record);
KEL_API int System_getWakeupMode(SystemWrapper *thiz, uint32_t *mode);
KEL_API int System_getBackendCaps(SystemWrapper *thiz, SystemBackendCaps *caps);
KEL_API int System_getBackendInfo(SystemWrapper *thiz, int type, SystemBackendInfo *info, int *count);
KEL_API int System_getBackendState(SystemWrapper *thiz, int type, SystemBackendState *state, int *count);
KEL_API int System_setBackendUpgradeState(SystemWrapper *thiz, int type, const SystemBackendUpgrade *state, int *count);
KEL_API int System_getBackendUpgradeState(SystemWrapper *thiz, int type, SystemBackendUpgradeState *state, int *count);
KEL_API int System_setStandby(SystemWrapper *thiz);
KEL_API int System_getDeviceBinderInfo(SystemWrapper *thiz, SystemBinderInfo *info);
KEL_API int System_getSYSMemoryOperator(SystemWrapper *thiz, void *table);
KEL_API int System_getLoadFile(SystemWrapper *thiz, int type, char *name, int length);
KEL_API int System_setLoadFile(SystemWrapper *thiz, int type, const char *name);
KEL_API int System_getSafeAbnormalInfo(SystemWrapper *thiz, SystemSafeAbnormalInfo *info);
KEL_API int System_setMaxSocketFdNum(SystemWrapper *thiz, KelUint64 maximum);
KEL_API int System_getLoadFileList(SystemWrapper *thiz, int type, SystemLoadFileList *list);
KEL_API int System_setSafeAbnormalMonitorParam(SystemWrapper *thiz, void *parameters);
KEL_API int System_getUpgradeSystemInfo(SystemWrapper *thiz, uint32_t *info);
/** @} */
/** One FPGA entry: its version. @return 0, or -1. */
KEL_API int System_getFpgaSubModules(SubModuleInfo *entry);
/** One entry for each peer board of a two-board camera, at most one. @return 0, or -1. */
KEL_API int System_getMasterSlaveSubModules(SubModuleInfo *entries, uint32_t *count);
/** KEL_otpCmd(), whatever the product; the object offers it only on IP cameras with one-time memory. */
KEL_API int System_sendOtpCmd(SystemWrapper *thiz, uint32_t command, const void *input, uint32_t inputLength,
                              void *output, uint32_t *outputLength);
/** Resets the device to factory defaults without rebooting. @return 0; -1 for a null object or when the reset
 *  failed. */
KEL_API int System_factoryTestResetSystem(SystemWrapper *thiz);

/** On speed domes, in the main application, starts the one thread of the process that watches the reset key and
 *  reports a short or a long press to the pan-tilt control. @return 0, or -1 when the thread cannot start. */
KEL_API int System_getResetStatusSd(void);
/** The body of that thread. Does not return. */
KEL_API void *System_getResetStatusThr(void *argument);

/** @name Memory for an upgrade
 *  Taken from the media memory, which stays reserved until the process ends. Call the size query first: on several
 *  chip families it stops the media pipeline and maps the memory, and exMalloc then hands out that mapping. */
/** @{ */
/** @return The bytes that can be had; 0 when none. */
KEL_API uint32_t System_getMaxExtMem(SystemWrapper *thiz);
/** @return A mapping of @p length bytes, or null. */
KEL_API void *System_exMalloc(SystemWrapper *thiz, uint32_t length);
/** Gives the memory back where the platform can. @return The back-end's result, or -1. */
KEL_API int System_exFreeNRV(SystemWrapper *thiz, void *address);
/** The older interface of the first chip family, without the object. @return A mapping, or null. */
KEL_API void *exMalloc(uint32_t length);
/** The largest free range of the process's address space, rounded down to whole pages, into @p size. */
KEL_API int System_getMarloFreeSpace(uint32_t *size);
/** Reads the range "START-END" at the head of a memory-map line, each in hexadecimal. */
KEL_API void System_getMemRange(const char *line, uint32_t *start, uint32_t *end);
/** @} */

/** Legacy functions, without the object. */
/** Reboots with @p flag as the reason kept in the clock's SRAM, after waiting up to ten minutes for a running upgrade.
 *  Does not return. */
KEL_API void KEL_sysReboot(uint8_t flag);
/** Prepares the device to be powered off: records why, and on products whose MCU controls the power asks it to cut it.
 *  @return 0, or -1. */
KEL_API int shutdownSystem(void);
/** As the beep slot: a square wave, switched by the library. */
KEL_API int beep(unsigned frequency, unsigned duration);
/** Switches the beeper on. */
KEL_API int beep_on(void);
/** Switches the beeper off. */
KEL_API int beep_off(void);
/** As the restartApplication slot. */
KEL_API int restartApplication(void);
/** As the exitApplication slot. */
KEL_API int exitApplication(void);
/** As the readCMOS slot. */
KEL_API int readCMOS(uint32_t offset, void *buffer, uint32_t length);
/** As the writeCMOS slot. */
KEL_API int writeCMOS(uint32_t offset, const void *buffer, uint32_t length);
/** As the rtcReadTime slot. */
KEL_API int rtcReadTime(SystemTime *time);
/** As the rtcWriteTime slot. */
KEL_API int rtcWriteTime(const SystemTime *time);
/** Starts the watchdog with @p period. @return 0, or -1 on products that run without it. */
KEL_API int startWatchDogTimer(uint32_t period);
/** Feeds the watchdog, clearing the boot-failure count on the first call of the process. @return 0, or -1 on products
 *  that run without it. */
KEL_API int resetWatchDogTimer(void);
/** Reads the crypto chip's language into the 16 bytes of @p info, which it zeroes first. */
KEL_API int getCryptInfo(SystemCryptInfo *info);
/** @return The product's class for the video pipeline, 0, 1 or 2, or -1. */
KEL_API int KEL_PdtypeCheck(void);
/** On products whose MCU keeps a clock, sets it to @p time, the MCU's record. @return 0, or -1. */
KEL_API int KEL_syncTimeToMcu(void *time);
/** Writes the device's serial number into @p buffer: the boot parameter "ID", or else eth0's MAC address. */
KEL_API int __sys_get_serialnumber(char *buffer, int length);
/** @return The kernel's id of the calling thread. */
KEL_API int __sys_get_pthread_id(void);

/** Runs @p command through /bin/sh and waits for it. SIGINT and SIGQUIT are ignored and SIGCHLD blocked in the process
 *  while any command runs. Thread-safe.
 *  @return The wait status (exit code 127 when the shell cannot start); 1 for a null command; -1 when the fork, the
 *  wait or the signal set-up fails. */
KEL_API int run_sys(const char *command);
/** The same as run_sys(). */
KEL_API int KEL_systemCmd(const char *command);

KEL_END_DECLS

#endif
