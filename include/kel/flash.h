/** @file
 *  The boot flash of this chip: its partition table, its geometry and its good blocks.
 *
 *  The table and the geometry are read at start-up and never change, so their queries are thread-safe. To read or write
 *  a firmware image, use a RawFlash object. The other functions reach the flash or the state files of /tmp and block
 *  on them; those that take a RawFlash object follow its rules. */
#ifndef KEL_FLASH_H
#define KEL_FLASH_H

#include <kel/adapter.h>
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

/** Builds the span table: the good blocks met from @p start toward @p end, across partitions. Kept while the range
 *  stays the same, unless @p force. @return 0, or -1. */
KEL_API int Flash_newPtBlkTabInit(uint64_t start, uint64_t end, int force);

/** The raw-flash object. Every operation takes the object first and gives a negative value on failure. A slot that
 *  this kind of object lacks is null: test it before calling. Use one object from one thread at a time. The operations
 *  that reach the flash block on the driver, and those of a slave chip's object until the slave answers. */
typedef struct RawFlash RawFlash;

/** The capabilities of a flash. The slave chip's side copies all 128 bytes. */
typedef struct FlashCaps {
    uint32_t norFlash;  /**< 1 on NOR. */
    uint32_t totalSize; /**< Of the whole flash. */
    uint32_t blockSize; /**< The erase block. */
    uint8_t switchPart; /**< Set to 1 where the boot loader can start either copy; else left as it was. */
    uint8_t reserved[115];
} FlashCaps;

/** What every factory takes, shipped unchanged to a slave chip. */
typedef struct RawFlashDesc {
    uint32_t chip;            /**< The chip whose flash is wanted; 0 for this one. */
    uint32_t singleChip;      /**< 1 asks createRawFlash() for that chip's object alone. */
    uint32_t keepFileSystems; /**< 2 keeps the write path from unmounting the data file systems. */
    uint8_t reserved[116];
} RawFlashDesc;

/** One write of an image. A plain write has loadAddr and epAddr 0. */
typedef struct FlashPartWriteInfo {
    const void *buffer;
    KelUint64 address;
    KelUint64 length;
    KelUint64 loadAddr; /**< Where the whole image begins. */
    KelUint64 epAddr;   /**< Where it ends. */
} FlashPartWriteInfo;

struct RawFlash {
    void *priv;
    /** Counts one more holder. */
    int (*addRef)(RawFlash *thiz);
    /** The last release of the local flash ends the upgrade record, closes the flash and frees the lock. */
    int (*release)(RawFlash *thiz);
    /** Fills the flash's kind, its size and its erase block. */
    int (*getCaps)(RawFlash *thiz, FlashCaps *caps);
    /** @return the length read. */
    int (*read)(RawFlash *thiz, void *buffer, uint32_t address, int32_t length);
    /** @return the length written. */
    int (*write)(RawFlash *thiz, const void *buffer, uint32_t address, int32_t length);
    /** Erases a region of the partition at @p address, as Flash_newPtErase() does. A negative length fails. */
    int (*erase)(RawFlash *thiz, uint32_t address, int32_t length);
    /** Keeps the releases of this process from recording the upgrade as ended. */
    int (*abort)(RawFlash *thiz);
    /** Applies the partition list that a cramfs image of @p length bytes (0 when unknown) carries, where the boot
     *  loader can start either copy; elsewhere only checks that the list reads. */
    int (*setPartitionMap)(RawFlash *thiz, const void *cramfsImage, uint32_t length);
    /** Gives the address to which a write meant for a partition's address goes: that of the copy that is not running,
     *  where the partition has two, else @p address. -1 where neither a partition nor a copy begins. */
    int (*getPartitionMapedAddr)(RawFlash *thiz, KelUint64 address, KelUint64 *mappedAddress);
    /** @{ */
    /** read, write and erase with 64-bit addresses and lengths. */
    int (*read64)(RawFlash *thiz, void *buffer, KelUint64 address, KelUint64 length);
    int (*write64)(RawFlash *thiz, const void *buffer, KelUint64 address, KelUint64 length);
    int (*erase64)(RawFlash *thiz, KelUint64 address, KelUint64 length);
    /** @} */
    /** Writes one piece of an image, so that the pieces of one image from @p info->loadAddr to @p info->epAddr find
     *  the same good NAND blocks. @return The length written, or negative. */
    int (*writePartition)(RawFlash *thiz, FlashPartWriteInfo *info);
    void *reserved[4];
    /** Stores 0 in @p type when the last upgrade ended, was verified and came over TFTP, and otherwise leaves it;
     *  then forgets the TFTP mark. Only the object of createRawFlash() for every chip has it. */
    int (*getPrevUpgradedType)(RawFlash *thiz, uint32_t *type);
};

/** Creates the flash object of this chip. Blocks until no other process holds one.
 *  @return 0, or -1 with @p out null. */
KEL_API int createRawFlashLocal(const RawFlashDesc *desc, RawFlash **out);

/** Creates the object that stands for the flash of chip @p desc->chip, reached through the adapter; the slave creates
 *  its own. Blocks while the slave answers. @return 0, or -1 with @p out null. */
KEL_API int createRawFlashAdapter(const RawFlashDesc *desc, RawFlash **out);
/** The handler of the flash's requests on a slave chip. */
KEL_API int FLASH_adapterSlaveProc(AdapterMsgHeader *msg);
/** @{ */
/** Attach and detach that handler on a slave chip. */
KEL_API int FLASH_adapterInit(void);
KEL_API int FLASH_adapterDeInit(void);
/** @} */

/** A mount saved from /proc/mounts while a flash shared between chips is in use. */
typedef struct PartitionMountInfo {
    char device[32];
    char mountPoint[64];
    char type[32];
} PartitionMountInfo;

/** @{ */
/** The two file systems of a flash shared between chips, unmounted from creation to release. */
KEL_API extern const char *pMountDir[2];
KEL_API extern PartitionMountInfo gPartitionInfo[2];
/** @} */

/** The application's flash object: it runs every operation on the flash of each chip in turn, this chip's first,
 *  and stops at the first that fails. With @p desc->singleChip 1, hands out that chip's object alone. Blocks while
 *  another process holds this chip's flash. @return 0, or -1 with @p out null. */
KEL_API int createRawFlash(const RawFlashDesc *desc, RawFlash **out);

/** Maps an address to its partition and the partition's node for the next operation; with an image range on NAND,
 *  through the span table. @return 0, or -1. */
KEL_API int Flash_newPtMap(RawFlash *object, uint64_t address, uint64_t loadAddr, uint64_t epAddr);
/** Erases a region of one partition. On NAND the erase begins at the partition's first good block; on NOR it is the
 *  one block at the address; on eMMC nothing. @return 0, or -1. */
KEL_API int Flash_newPtErase(RawFlash *object, uint64_t address, uint64_t length, uint64_t loadAddr, uint64_t epAddr);
/** Reads good blocks on NAND, bytes elsewhere; the FPGA region from the FPGA's flash. @return the length, or -1. */
KEL_API int Flash_read64(RawFlash *object, void *buffer, uint64_t address, uint64_t length);
/** Writes one aligned chunk at a flash address, without bad-block handling. @return the count written, or negative. */
KEL_API int Flash_doFlashWrite(RawFlash *object, const void *buffer, uint64_t address, uint32_t length);
/** The write path of the local flash: upgrade flags, erases, bad blocks. @return the length, or -1. */
KEL_API int Flash_newPtWrite(RawFlash *object, const void *buffer, uint64_t address, uint64_t length, uint64_t loadAddr,
                             uint64_t epAddr);

/** The codes of block 0 of the "updateflag" partition. */
typedef enum UpdateState {
    UPDATE_STATE_START = 0x55,
    UPDATE_STATE_END = 0xAA,
    UPDATE_STATE_VERIFIED = 0x5A,
    UPDATE_STATE_WAIT_BACKUP = 0x6A,
    UPDATE_STATE_V4_SET = 0x75,
    UPDATE_STATE_V4_KERNEL = 0x77,
    UPDATE_STATE_V4_FINAL = 0x7A,
    UPDATE_STATE_NONE = 0xFF
} UpdateState;

/** The last update code that the flash object has seen or written. */
KEL_API extern uint8_t gBackupState;

/* The flags of the "updateflag" partition, addressed by good block, page and byte. Without that partition each gives 0
 * and touches nothing. They take no lock: use them while holding the flash object. They block on the flash driver.
 * @return 0, or -1. */

/** Writes a byte. A NOR or NAND page takes one write between erasures. */
KEL_API int KEL_flashWriteBackUpFlag(int block, int page, int byte, char flag);
/** Reads a byte into @p flag, which is left as it was without the partition. */
KEL_API int KEL_flashReadBackUpFlag(int block, int page, int byte, uint8_t *flag);
/** Erases a block: its flags all read 0xFF. On eMMC the block is written full of 0xFF. */
KEL_API int KEL_flashClearBackUpFlag(int block);
/** Writes a record at the start of a flag page. */
KEL_API int Flash_flashWriteFlagPage(int block, int page, const void *data, uint32_t length);
/** KEL_flashWriteBackUpFlag() on the slave chip's eMMC. */
KEL_API int KEL_slvEmmcWriteBackUpFlag(int block, int page, int byte, char flag);
/** The upgrade's progress: the code of the last page of block 0 that holds its own; 255 for none. */
KEL_API int KEL_getUpdateState(void);
/** Writes 0x6A to page 3 of block 0: the write path refuses to upgrade until the backup copy is refreshed. */
KEL_API int KEL_gotoStateWaitbackup(void);
/** Erases block 0: no upgrade is under way. */
KEL_API int KEL_gotoStateInit(void);
/** The failed-boot count: -1 for an erased one. */
KEL_API int KEL_readErrCount(int *count);
/** 0 when the failed-boot count is 0, else -1. */
KEL_API int KEL_readSysState(void);
/** The boot backup version, from page 1 of block 1. */
KEL_API int KEL_readBootBackupVerFromFlash(uint8_t *version);
/** @{ */
/** The boot backup version and the copy that booted (1: the backup copies), as found at start-up. -1 for a null
 *  pointer. */
KEL_API int KEL_readBootBackupVer(uint8_t *version);
KEL_API int KEL_bootFromBackupPart(uint8_t *flag);
/** @} */
/** Stores @p count records of 8 bytes in block 2. */
KEL_API int KEL_flashWriteCrc(const void *records, uint32_t count);
/** Erases block 2 with its records. */
KEL_API int KEL_flashClearCrc(void);
/** Writes @p length bytes, at most a write unit, followed by zeros, to the start of block 3. On NOR and NAND the unit
 *  must be erased (KEL_flashClearBackUpFlag(3)) or already hold the same bytes; eMMC takes it again.
 *  @return 0, or -1 for a null pointer, a record that is too long, a unit that holds another record, or a failed
 *  read or write. */
KEL_API int KEL_flashWriteCryptoUpFlag(const void *data, uint32_t length);
/** Reads @p length bytes, at most a write unit, from the start of block 3. */
KEL_API int KEL_flashReadCryptoUpFlag(void *data, uint32_t length);

/** The flag that other processes see while the flash is being changed: 0 idle, 1 the library writes, 2 another program
 *  upgrades. */
KEL_API int Flash_writeUpgradeFlag(uint32_t value);
/** @return 0, 1 or 2, or -1. An absent or empty file, or an unknown value, gives 0. */
KEL_API int KEL_checkUpgradeMap(void);
/** The backup scheme in force, 2 or 4, for the processes of this boot. */
KEL_API int KEL_writeBackupVer(uint32_t version);
/** @return 0 with the scheme's first byte in @p version, or -1 when none was written. */
KEL_API int KEL_readBackupVer(uint8_t *version);

/** The driver's program and erase counts of a "syslog", "backup" or "config" partition. Blocks briefly. */
KEL_API int KEL_getFlashPEStatus(const char *partitionName, uint32_t counters[2]);

/** Start-up step: reads the table and the geometry, opens the flash lock and finds out which copy has booted. */
KEL_API int KEL_flashIinit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_flashDeinit(void);

KEL_END_DECLS

#endif
