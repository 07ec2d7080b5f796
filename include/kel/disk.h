/** @file
 *  Recording media: hard disks, SD cards and the eMMC's data partition, numbered 0 to 7 by ide_init() in the order
 *  they are found. Which media are looked for depends on the board's disk interface (HWID_DISK_INTERFACE).
 *
 *  Transfers on SD cards and on cards in a USB reader are serialised per disk; nothing else takes a lock, and the scan
 *  and ide_unload() must not run beside any other call. Every call blocks for its requests. */
#ifndef KEL_DISK_H
#define KEL_DISK_H

#include <kel/api.h>

KEL_BEGIN_DECLS

enum { IDE_MAX_DISKS = 8, IDE_SECTOR_SIZE = 512, IDE_SMART_SIZE = 512 };

/** What the scan has found. */
typedef struct IdeInfo {
    uint32_t ide_num;      /**< Disks found. */
    uint32_t ide_port;     /**< Bit n for disk n. */
    uint32_t ide_msk;      /**< The same bits. */
    uint32_t ide_bad;      /**< Bit n when a transfer on disk n failed twice. */
    KelUint64 ide_cap[32]; /**< In sectors of 512 bytes, by disk number; 8 to 31 stay 0. */
} IdeInfo;

/** What a disk says of itself through SCSI commands. Texts are NUL-terminated. */
typedef struct DiskIdentity {
    char product[64];  /**< At most 16 characters. */
    char serial[32];   /**< At most 31 characters; "UNKOWN" when the disk gives none. */
    char revision[24]; /**< At most 4 characters. */
    KelUint64 sectors; /**< The capacity in sectors of 512 bytes. */
} DiskIdentity;

/** Closes what an earlier scan opened, and finds the media of the board's disk interface.
 *  @return 0, or -1 for a board without disks or when a medium is broken. */
KEL_API int ide_init(void);
/** Closes every disk. The names stay. @return 0. */
KEL_API int ide_unload(void);
/** Copies the whole record. @return The number of disks, or -1 for a null @p info. */
KEL_API int ide_getinfo(IdeInfo *info);
/** Copies the first 16 bytes and the capacities of the disks found only. @return As ide_getinfo(). */
KEL_API int ide_getinfo64(IdeInfo *info);
/** @return The number of the first disk whose node name begins with @p name, or -1. */
KEL_API int ide_get_no(const char *name);

/** Reads whole sectors. A hard disk is tried twice, and marked bad in IdeInfo::ide_bad after the second failure. */
KEL_API int ide_read(int disk, uint32_t sectors, uint64_t first, void *buffer);
/** Writes whole sectors, as ide_read() reads them. */
KEL_API int ide_write(int disk, uint32_t sectors, uint64_t first, const void *buffer);
/** The same as ide_read(). */
KEL_API int ide_read64(int disk, uint32_t sectors, uint64_t first, void *buffer);
/** The same as ide_write(). */
KEL_API int ide_write64(int disk, uint32_t sectors, uint64_t first, const void *buffer);

/** With @p t above 0, puts the disk into standby at once; otherwise sends it to idle, without a timer. */
KEL_API int ide_setstandby(int disk, int t);
/** ide_setstandby() for each disk of the mask, in order; -1 at the first failure or for a disk that is not there. */
KEL_API int ide_setstandby_multi(uint32_t mask, int t);
/** Wakes the disk up. */
KEL_API int ide_wakeup(int disk);
/** Does nothing. @return 0. */
KEL_API int ide_wakeupimmediate(void);
/** Does nothing. @return 0. */
KEL_API int ide_diskstate(void);
/** @return @p speed. */
KEL_API int ide_s_diskspeed(int speed);
/** @return @p speed. */
KEL_API int ide_d_diskspeed(int speed);

/** Enables SMART on the disk and reads its 512 bytes of attributes. */
KEL_API int ide_get_smart_attr(int disk, void *data);
/** Enables SMART on the disk and reads its 512 bytes of thresholds. */
KEL_API int ide_get_threshold_attr(int disk, void *thresholds);
/** Both of the above. */
KEL_API int ide_get_smart_threshold_attr(int disk, void *data, void *thresholds);
/** Zero-fills 512 bytes, and gives the first 112 bytes of the disk's DiskIdentity. */
KEL_API int ide_get_detail(int disk, void *detail);

/** @return The number of disks found. */
KEL_API int StorageGetDevices(void);
/** Zero-fills 192 bytes, then gives the disk's node name in bytes 0 to 63 and its sectors in bytes 64 to 71. */
KEL_API int StorageGetInfo(int disk, void *info);

/** Whether the drive of a descriptor supports SMART; if so, enables it. @return 0 when it is enabled. */
KEL_API int _ata_check_smart(int fd);
/** Reads the drive's 512 bytes of SMART attributes. */
KEL_API int _ata_read_smart_data(int fd, void *data);
/** Reads the drive's 512 bytes of SMART thresholds. */
KEL_API int _ata_read_smart_threshold(int fd, void *thresholds);
/** Asks a disk for its product, serial number, revision and size, by SCSI commands. */
KEL_API int ATA_getDeviceInfo(int fd, DiskIdentity *identity);

KEL_END_DECLS

#endif
