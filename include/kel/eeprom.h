/** @file
 *  The EEPROM file system: up to eight small named files on a serial EEPROM, and objects that copy them to and from
 *  ordinary files.
 *
 *  A chip holds a 120-byte head and then, for every file, an inode followed by the file's data area. Files are never
 *  deleted or moved; formatting is the only way to reclaim space. Two inode layouts exist: the older one of 60 bytes
 *  and the newer one (functions ending in `_new`) of 56 bytes. Nothing on the chip says which one wrote it, so a chip
 *  must be read with the layout it was written with.
 *
 *  The `EEFS_Lib` functions work on the board's one chip ("/dev/kemEEPROM", state in gEEFS); the `EEFS_MultLib`
 *  functions on chip @p chip (0 to 9) of a board with several ("/dev/kemEEPROM", "/dev/kemEEPROM1", ...; state in
 *  gMEEFS). One file per file system is open at a time; a file is named by its index in the head (0 to 7).
 *
 *  None of these functions is thread-safe: calls on one file system must not overlap, and one process at a time may
 *  use a chip, since each keeps its own copy of the head. All of them block on the driver. Unless said otherwise they
 *  give 0, or -1 on failure. */
#ifndef KEL_EEPROM_H
#define KEL_EEPROM_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The most files a chip holds, and the longest file name with its terminator. */
enum { EEFS_MAX_FILES = 8, EEFS_NAME_SIZE = 40, EEFS_MAX_CHIPS = 10 };

/** What the driver says of a chip. */
typedef struct EepromChipAttr {
    uint32_t info0; /**< Carried as the driver gives it; getCaps reports it. */
    uint32_t pageSize;
    uint32_t info2;    /**< Carried as the driver gives it. */
    uint32_t capacity; /**< In bytes. */
    uint32_t info4[3]; /**< Carried as the driver gives them. */
} EepromChipAttr;

/** A file of the head copy. Addresses are absolute. */
typedef struct EefsFileSlot {
    uint32_t inodeAddress;
    uint32_t areaSize; /**< Bytes available for the file's data. */
} EefsFileSlot;

/** The library's copy of a chip's head. */
typedef struct EefsHeadCopy {
    uint32_t address;     /**< Where the head lies on the chip. */
    uint32_t freePointer; /**< The first free byte, absolute. */
    uint32_t freeSize;
    uint32_t fileCount;
    EefsFileSlot files[EEFS_MAX_FILES];
} EefsHeadCopy;

/** Mode bits of the open file. */
enum { EEFS_MODE_WRITTEN = 0x02, EEFS_MODE_CREATED = 0x40 };

/** The open file of a file system. */
typedef struct EefsOpenFile {
    uint32_t isOpen;
    uint32_t mode; /**< EEFS_MODE_ bits. */
    uint32_t inodeAddress;
    uint32_t address; /**< The chip address of the current offset. */
    uint32_t offset;
    uint32_t fileSize;
    uint32_t areaSize;
    EefsHeadCopy *head;
    int32_t index; /**< -1 when no file is open. */
    char name[EEFS_NAME_SIZE];
} EefsOpenFile;

/** The state of one mounted file system. All zero before the mount and after the exit. */
typedef struct InodeTable {
    uint32_t initialised; /**< 1 after a successful mount. */
    int32_t fd;
    EepromChipAttr chip;
    EefsOpenFile open;
    EefsHeadCopy head;
} InodeTable;

/** @{ */
/** The board's one chip, and the chips of a board with several. */
KEL_API extern InodeTable gEEFS;
KEL_API extern InodeTable gMEEFS[EEFS_MAX_CHIPS];
/** @} */

/** Opens "/dev/kemEEPROM" and reads the chip's attributes. @p fd is -1 on failure. */
KEL_API int Eeprom_openDev(EepromChipAttr *attr, int *fd);
/** The same for chip @p chip. */
KEL_API int Eeprom_MultopenDev(EepromChipAttr *attr, int *fd, uint32_t chip);

/** @{ */
/** Mounts the file system, and formats a chip whose two places for a head both hold none. A second mount only copies
 *  the attributes. A head that cannot be read fails the mount and formats nothing. */
KEL_API int EEFS_LibInit(EepromChipAttr *attr);
KEL_API int EEFS_MultLibInit(EepromChipAttr *attr, uint32_t chip);
/** @} */

/** @{ */
/** Loads the head at @p address, or at the first page boundary after its 120 bytes, into @p table. */
KEL_API int EEFS_LibReadFS(InodeTable *table, uint32_t address);
KEL_API int EEFS_LibReadFS_new(InodeTable *table, uint32_t address);
KEL_API int EEFS_MultLibReadFS(InodeTable *table, uint32_t address);
KEL_API int EEFS_MultLibReadFS_new(InodeTable *table, uint32_t address);
/** @} */

/** @{ */
/** Formats the chip: every file is lost. Close the open file first. */
KEL_API int EEFS_LibClearFiles(void);
KEL_API int EEFS_LibClearFiles_new(void);
KEL_API int EEFS_MultLibClearFiles(uint32_t chip);
KEL_API int EEFS_MultLibClearFiles_new(uint32_t chip);
/** @} */

/** @{ */
/** Writes zeros over the whole chip, page by page, printing the progress. The head copy stays as it was. */
KEL_API int EEFS_LibEarseChip(void);
KEL_API int EEFS_MultLibEarseChip(uint32_t chip);
/** @} */

/** @{ */
/** Prints the head copy and every inode on standard output. */
KEL_API void EEFS_LibDump(void);
KEL_API void EEFS_MultLibDump(uint32_t chip);
/** @} */

/** @{ */
/** Unmounts: closes the node and clears the state. */
KEL_API void EEFS_LibExit(void);
KEL_API void EEFS_MultLibExit(uint32_t chip);
/** @} */

/** Prints @p length bytes as a hex table, rows of 16 named from @p base. */
KEL_API void PrintHex(const uint8_t *bytes, uint32_t base, uint32_t length);

/** @{ */
/** Opens the file, or creates it with all the free space as its area. A created file is part of the file system
 *  from its close on. @return The file's index, or -1. */
KEL_API int EEFS_LibOpen(const char *name);
KEL_API int EEFS_LibOpen_new(const char *name);
KEL_API int EEFS_MultLibOpen(const char *name, uint32_t chip);
KEL_API int EEFS_MultLibOpen_new(const char *name, uint32_t chip);
/** @} */

/** @{ */
/** Closes the open file and writes its size; a created file gets an area that fits it, and the head is written
 *  last. After a failure the file stays open, and the close can be tried again. */
KEL_API int EEFS_LibClose(int fd);
KEL_API int EEFS_LibClose_new(int fd);
KEL_API int EEFS_MultLibClose(int fd, uint32_t chip);
KEL_API int EEFS_MultLibClose_new(int fd, uint32_t chip);
/** @} */

/** @{ */
/** Reads from the current offset; @p count receives the bytes read. -1 at the end of the file. */
KEL_API int EEFS_LibRead(int fd, void *buffer, uint32_t length, uint32_t *count);
KEL_API int EEFS_LibRead_new(int fd, void *buffer, uint32_t length, uint32_t *count);
KEL_API int EEFS_MultLibRead(int fd, void *buffer, uint32_t length, uint32_t *count, uint32_t chip);
KEL_API int EEFS_MultLibRead_new(int fd, void *buffer, uint32_t length, uint32_t *count, uint32_t chip);
/** @} */

/** @{ */
/** Writes at the current offset, as far as the file's area goes; @p count receives the bytes written. A file is
 *  never shortened. */
KEL_API int EEFS_LibWrite(int fd, const void *buffer, uint32_t length, uint32_t *count);
KEL_API int EEFS_LibWrite_new(int fd, const void *buffer, uint32_t length, uint32_t *count);
KEL_API int EEFS_MultLibWrite(int fd, const void *buffer, uint32_t length, uint32_t *count, uint32_t chip);
KEL_API int EEFS_MultLibWrite_new(int fd, const void *buffer, uint32_t length, uint32_t *count, uint32_t chip);
/** @} */

/** @{ */
/** Moves the offset of an older-layout file (@p whence 0 start, 1 current, 2 end), within the file's size.
 *  @return The new offset, or -1. */
KEL_API int EEFS_LibLSeek(int fd, int32_t offset, int whence);
KEL_API int EEFS_MultLibLSeek(int fd, int32_t offset, int whence, uint32_t chip);
/** @} */

/** @{ */
/** The file's size and modification date, in seconds since the epoch. */
KEL_API int EEFS_LibStat(const char *name, uint32_t *size, uint32_t *date);
KEL_API int EEFS_LibStat_new(const char *name, uint32_t *size, uint32_t *date);
KEL_API int EEFS_MultLibStat(const char *name, uint32_t *size, uint32_t *date, uint32_t chip);
KEL_API int EEFS_MultLibStat_new(const char *name, uint32_t *size, uint32_t *date, uint32_t chip);
/** @} */

/** @{ */
/** The file's area: how far it can grow. */
KEL_API int EEFS_LibFileSpace(const char *name, uint32_t *area);
KEL_API int EEFS_LibFileSpace_new(const char *name, uint32_t *area);
KEL_API int EEFS_MultLibFileSpace(const char *name, uint32_t *area, uint32_t chip);
KEL_API int EEFS_MultLibFileSpace_new(const char *name, uint32_t *area, uint32_t chip);
/** @} */

/** @{ */
/** The number of files in the head, unused ones included. */
KEL_API int EEFS_LibGetFileCount(uint32_t *count);
KEL_API int EEFS_LibGetFileCount_new(uint32_t *count);
KEL_API int EEFS_MultLibGetFileCount(uint32_t *count, uint32_t chip);
KEL_API int EEFS_MultLibGetFileCount_new(uint32_t *count, uint32_t chip);
/** @} */

/** @{ */
/** The name (into 40 bytes) and size of the @p n th file in use. The older layout copies the terminator, the newer
 *  one does not: pass it a zeroed buffer. @p size may be null. */
KEL_API int EEFS_LibGetFileInfo(uint32_t n, char *name, uint32_t *size);
KEL_API int EEFS_LibGetFileInfo_new(uint32_t n, char *name, uint32_t *size);
KEL_API int EEFS_MultLibGetFileInfo(uint32_t n, char *name, uint32_t *size, uint32_t chip);
KEL_API int EEFS_MultLibGetFileInfo_new(uint32_t n, char *name, uint32_t *size, uint32_t chip);
/** @} */

/** @{ */
/** @return The file's index; -3 when no file has that name; -1 when not mounted or an inode cannot be read. */
KEL_API int EEFS_LibFindFile(const char *name);
KEL_API int EEFS_LibFindFile_new(const char *name);
KEL_API int EEFS_MultLibFindFile(const char *name, uint32_t chip);
KEL_API int EEFS_MultLibFindFile_new(const char *name, uint32_t chip);
/** @} */

/** @{ */
/** @return The free bytes of the head copy; 0 when not mounted. */
KEL_API uint32_t EEFS_LibFreeChip(void);
KEL_API uint32_t EEFS_LibFreeChip_new(void);
KEL_API uint32_t EEFS_MultLibFreeChip(uint32_t chip);
KEL_API uint32_t EEFS_MultLibFreeChip_new(uint32_t chip);
/** @} */

/** What the board says of its EEPROM chips. */
typedef struct eeParam {
    uint32_t eeDevNum; /**< The number of chips; 0 without any. */
    uint32_t reserved1;
    uint32_t eeChipStride; /**< Chip number = index + eeChipStride × group. */
    uint32_t reserved2[2];
} eeParam;

/** Reads the EEPROM information from the misc driver. Thread-safe. */
KEL_API int getEepromInfo(eeParam *info);

/** The private data of a raw EEPROM object, one for each chip. */
typedef struct pEepromInfo {
    int32_t refCount; /**< The creates of the chip, less its releases. */
    uint32_t info0;
    uint32_t pageSize;
    uint32_t info2;
    uint32_t capacity;
} pEepromInfo;

/** getCaps of a raw EEPROM object. */
typedef struct RawEepromCaps {
    uint32_t info0;
    uint32_t capacity;
    uint32_t pageSize;
} RawEepromCaps;

/** The chip of a per-chip object: index + eeChipStride × group. */
typedef struct RawEepromDesc {
    uint32_t index;
    uint32_t group;
} RawEepromDesc;

typedef struct RawEeprom RawEeprom;

/** A chip's files as ordinary files, in the newer layout. An object is used by one thread at a time. */
struct RawEeprom {
    pEepromInfo *priv;
    /** Counts one more holder. */
    int (*addRef)(RawEeprom *thiz);
    /** Ends the object and unmounts the chip, whatever the count. */
    int (*release)(RawEeprom *thiz);
    /** Gives the chip's capacity and page size as the driver reported them at the create. */
    int (*getCaps)(RawEeprom *thiz, RawEepromCaps *caps);
    /** Copies every file into @p folder, under its stored name. A stored name that is not a plain file name, or a
     *  path longer than 39 characters, fails the copy. */
    int (*read)(RawEeprom *thiz, const char *folder);
    /** Stores @p length bytes under the last part of @p path. A file that has to grow beyond its area makes the
     *  chip be formatted and every other file be stored anew. */
    int (*write)(RawEeprom *thiz, const char *path, const void *buffer, uint32_t length);
    /** Writes zeros over the chip. The next write formats it first. */
    int (*eraseChip)(RawEeprom *thiz);
    /** Prints the chip's head and inodes to standard output. */
    int (*dump)(RawEeprom *thiz);
    uint32_t status; /**< 0 after a create. */
};

/** Mounts the board's one chip, formatting a blank one. @p desc must not be null and is not read. */
KEL_API int createRawEeprom(const void *desc, RawEeprom **object);
/** Mounts chip index + eeChipStride × group of a board with several. */
KEL_API int createRawMultEeprom(const RawEepromDesc *desc, RawEeprom **object);

/** @{ */
/** Copies the @p n th file of the chip, or of chip @p chip, into @p folder. */
KEL_API int KEL_RawEepromRdById(pEepromInfo *info, uint32_t n, const char *folder);
KEL_API int KEL_MultRawEepromRdById(pEepromInfo *info, uint32_t n, const char *folder, uint32_t chip);
/** @} */
/** The write operation of the single-chip object. */
KEL_API int Eeprom_Write(RawEeprom *thiz, const char *path, const void *buffer, uint32_t length);

KEL_END_DECLS

#endif
