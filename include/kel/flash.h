/** @file
 *  The boot flash of this chip: its partition table, its geometry and its good blocks.
 *
 *  The table and the geometry are read at start-up and never change, so their queries are thread-safe. To read or write
 *  a firmware image, use kel/raw_flash.h. */
#ifndef KEL_FLASH_H
#define KEL_FLASH_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Values of FlashInfo::flashType. The two kinds of NAND are treated alike. */
typedef enum FlashType { FLASH_NOR = 3, FLASH_NAND = 4, FLASH_EMMC = 5, FLASH_MLC_NAND = 8 } FlashType;

/** The geometry. All zero when start-up has found no flash. */
typedef struct FlashInfo {
    uint32_t flashType; /**< A FlashType. */
    uint32_t patSize;   /**< The size of the first partition. */
    uint32_t rwSize;    /**< The unit of a write: a NAND page, a NOR erase block, an eMMC sector. */
    uint32_t ersSize;   /**< The erase block; 16 KiB on eMMC. */
} FlashInfo;

/** One partition. Offsets count from the start of the flash. */
typedef struct PartionEntry {
    char name[16];
    KelUint64 size;
    KelUint64 offset;
    KelUint64
        backupOffset; /**< Of its second copy. 0, or 0xFFFFFFFF in the low word, for none; or a backupV4 marker. */
} PartionEntry;

/** The library's own table, in the driver's order. Do not change it. */
typedef struct PartionObj64 {
    uint32_t partionNum;
    PartionEntry *entries;
} PartionObj64;

/** The low words of a PartionEntry. */
typedef struct PartionEntry32 {
    char name[16];
    uint32_t size;
    uint32_t offset;
    uint32_t backupOffset;
} PartionEntry32;

enum { PARTION_MAX_32 = 32 };

/** A copy of the first 32 entries of the table. */
typedef struct PartionObj {
    uint32_t partionNum;
    PartionEntry32 entries[PARTION_MAX_32];
} PartionObj;

/** Copies the table. The last byte of each name is left as it was. */
KEL_API int KEL_getPartionInfo(PartionObj *pPartionObj);
/** Gives the address of the table, which stays the library's. */
KEL_API int KEL_getPartionInfo64(PartionObj64 **pPartionObj64);
/** Copies the geometry. */
KEL_API int KEL_getFlashInfo(FlashInfo *pFlashInfo);
/** Gives the address from which on an image goes to the FPGA's own flash. */
KEL_API int KEL_getFpgaStartAddress(uint32_t *pFpgaUpgradeAddr);
/** Opens the first partition of that name for reading and writing. The caller closes @p fd. An output that could not be
 *  found is -1. */
KEL_API int KEL_flashOpenPartion(const char *name, int *fd, int *index);

/** Asks the driver, through @p fd, which blocks of a NAND partition are good. Does nothing on other flash, or for the
 *  partition "fpga". Thread-safe. @return 0. */
KEL_API int Flash_createPartionTab(uint32_t index, int fd);
/** Turns the offset of a partition's n-th block into that of its n-th good block. Thread-safe.
 *  @param index The partition, or -1 for that of the last raw-flash operation.
 *  @return 0, or -1; @p physical is then all ones if the good blocks have run out. */
KEL_API int Flash_LookupTab(uint64_t offset, uint64_t *physical, int index);
/** Erases the NOR or NAND block at a physical offset of the open partition. */
KEL_API int Flash_eraseBlock(int fd, uint64_t offset);
/** Has the kernel forget its cached files, and sleeps for a second. */
KEL_API void Flash_dropCaches(void);

/** Start-up step: reads the table and the geometry, opens the flash lock and finds out which copy has booted. */
KEL_API int KEL_flashIinit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_flashDeinit(void);

KEL_END_DECLS

#endif
