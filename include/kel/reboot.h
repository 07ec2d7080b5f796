/** @file
 *  Rebooting, powering off and resetting the device to factory defaults, on this chip and on the slave chips.
 *
 *  These functions keep no state and take no lock; two threads that call them at once both run the whole sequence.
 *  A reboot first waits, up to 600 s, for a running upgrade to end. A reset blocks while it runs the reset script,
 *  removes files and tells the slave chips through the adapter; the reset-sync calls are one driver request each. */
#ifndef KEL_REBOOT_H
#define KEL_REBOOT_H

#include <kel/adapter.h>

KEL_BEGIN_DECLS

/** The record that the misc driver keeps across a reset; the caller owns it. */
typedef struct ResetSync {
    uint32_t changed; /**< The writer sets 1. */
    uint32_t value;
    uint8_t byteValue;
    uint8_t status;
    uint8_t reserved[122];
} ResetSync;

/** Reads the reset-sync record. @return 0, or -1 for a null record or a refused request. */
KEL_API int KEL_getResetSync(ResetSync *record);
/** Writes the reset-sync record. @return 0, or -1. */
KEL_API int KEL_setResetSync(ResetSync *record);

/** Flushes the file systems and reboots every chip. Never returns. */
KEL_API void rebootSystem(void);
/** Reboots the slave chips, then this one. Never returns. */
KEL_API void KEL_reboot(void);
/** Reboots this chip: records the reboot in the RTC SRAM and clears the boot-failure count. Never returns. */
KEL_API void KEL_rebootLocal(void);
/** Clears the boot-failure count of the backup-boot flags, keeping the backup version. Call it once a start has
 *  proved good. */
KEL_API void KEL_clearResetCount(void);
/** Resets every chip to factory defaults, then reboots. Never returns after a successful reset.
 *  @return -1 when the reset of this chip failed; nothing was rebooted then. */
KEL_API int resetSystem(void);
/** The same reset without the reboot. @return 0, or -1 when the reset of this chip failed. */
KEL_API int resetSystemNoReboot(void);
/** The short reset of this chip alone, without a reboot. @return 0, or -1. */
KEL_API int resetSystemEx(void);
/** Powers the device off; returns once the driver has been asked. */
KEL_API void KEL_shutDownSystem(void);
/** Stores the traffic camera's device parameter, then reboots every chip. Never returns. */
KEL_API void KEL_resetSysConfig(void);

/** A parsed keep-list or reset-dir list: the entries back to back, each ended by a zero byte. */
typedef struct WhiteFileDes {
    char *buffer;
    int32_t count; /**< The file's lines that are not a lone line feed. */
    int32_t size;  /**< The file's size in bytes. */
} WhiteFileDes;

/** Resets this chip; @p reboot 1 reboots at the end. @return 0, or -1 when the reset by keep-lists failed. */
KEL_API int resetSystemLocal(int reboot);
/** The short reset of this chip: no upgrade wait, no script, no RTC SRAM step. @return 0, or -1. */
KEL_API int resetSystemLocalEx(int reboot);
/** Cleans the reset-dir list's folders, keeping what the keep-list names. @return 0, or -1 when a list is missing or
 *  unusable; nothing is removed then. */
KEL_API int resetSystemByWhiteFile(void);
/** The fixed clean-up of a product without lists. */
KEL_API void resetSystemDefault(void);
/** The short fixed clean-up. */
KEL_API void resetSystemLocalExDefault(void);
/** @return 1 when /mnt/mtd/Config/resetFlag is present and its check holds, else 0. */
KEL_API int checkResetFileFlag(void);
/** Finds the pair of lists to use; each buffer takes 128 bytes. @return 0, or -1 when there is none. */
KEL_API int searchWhiteFile(char *keepList, char *resetDirs);
/** Parses a list file into @p des. @return 0, or -1 for an empty or unreadable file. */
KEL_API int creatWhiteFileDes(const char *path, WhiteFileDes *des);
/** Appends the trimmed entries of the file to the descriptor's buffer. @return 0, or -1. */
KEL_API int paresWhiteFile(WhiteFileDes *des, const char *path);
/** Walks each reset-dir entry with traverseMatchWhiteFile(). */
KEL_API void dealWhiteFileDes(const WhiteFileDes *resetDirs, const WhiteFileDes *keepList);
/** Removes @p path and what lies below it, except what a keep-list pattern matches. Links are removed, never
 *  followed. */
KEL_API void traverseMatchWhiteFile(const char *path, const WhiteFileDes *keepList);
/** Frees the descriptor's buffer. */
KEL_API void destroyWhiteFileDes(WhiteFileDes *des);
/** Removes a file, a link or a folder with everything in it. @return 0, or -1 when something stayed or the path is
 *  absent. */
KEL_API int KEL_deleteFile(const char *path);
/** Empties a configuration folder but for the account and network files. */
KEL_API void KEL_deleteConfig(const char *folder);

/** SYSTEM commands for the slave chips. */
enum {
    SYSTEM_SLAVE_REBOOT = 252,
    SYSTEM_SLAVE_RESET = 253,
    SYSTEM_SLAVE_GET_HWID = 254 /**< Answers the slave's "HWID" boot parameter in a 256-byte payload. */
};

/** Sends a SYSTEM command to a slave chip. @p data and @p length carry the payload in and the reply out; both may be
 *  null. Blocks as the adapter does, up to @p timeOut (-1 waits). @return 0, or a failure code. */
KEL_API int KEL_system2SlaveChip(uint32_t chip, uint32_t command, void *data, uint32_t *length, uint32_t needReply,
                                 uint32_t timeOut);
/** The slave's handler of SYSTEM commands: a reboot or a reset does not return, as on this chip.
 *  @return 0, or -1 for another module, an unknown command or a failed read of the hardware id. */
KEL_API int SYSTEM_adapterSlaveProc(AdapterMsgHeader *message);
/** @{ */
/** Attach and detach that handler, on a slave chip. @return 0, or -1. */
KEL_API int SYSTEM_adapterInit(void);
KEL_API int SYSTEM_adapterDeInit(void);
/** @} */

KEL_END_DECLS

#endif
