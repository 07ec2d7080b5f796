/** @file
 *  Calibration files of the lens module, kept in the flash partition "lens" on boards without an EEPROM for them.
 *
 *  Up to eight small named files share the partition, packed one after another behind a header. The whole partition is
 *  held in memory, and every change erases and rewrites the whole partition from that image.
 *
 *  Programs use the object of createRawLenFlash(), whose operations are thread-safe. The LenFS_ functions below it
 *  work on a caller's image of the partition and on one module-wide state; they take no lock, and the caller
 *  serialises them. */
#ifndef KEL_LENS_FLASH_H
#define KEL_LENS_FLASH_H

#include <kel/api.h>

KEL_BEGIN_DECLS

enum { LENFS_MAX_FILES = 8, LENFS_NAME_SIZE = 40 };

/** The flash under the file system, as LenFS_Init() finds it. On NAND, rwSize is the erase size. */
typedef struct LenFsDesc {
    uint32_t flashType; /**< A FlashType of kel/flash.h. */
    uint32_t partSize;  /**< Of the partition, and so of the image. */
    uint32_t rwSize;
    uint32_t ersSize;
} LenFsDesc;

/** A file to store, or one found in an image; its pointers then point into the image. */
typedef struct LenFsFile {
    const char *name;
    const void *data;
    uint32_t length;
    uint32_t sum; /**< check_dataSum() of the data. */
} LenFsFile;

/** Opens the partition and formats it when it holds no file system. Already open, it only fills @p desc. */
KEL_API int LenFS_Init(LenFsDesc *desc);
/** Closes the partition. */
KEL_API void LenFS_Deinit(void);
/** Reads the partition into @p image unless the image holds a file system already. On failure the image holds
 *  none, so that the next call reads again. */
KEL_API int LenFS_checkState(void *image);
/** @return The number of files, or 0 on any error. */
KEL_API int LenFS_getFilesCount(const void *image);
/** @return The index of the file of that name, or -1. */
KEL_API int LenFS_getFilesIndex(const char *name, const void *image);
/** Describes file @p index of the image. */
KEL_API int LenFS_getSingleFileInfo(const void *image, int index, LenFsFile *file);
/** Leaves the file system empty, and writes the partition. */
KEL_API int LenFS_clearAllFiles(void *image);
/** Prints the state, the header and every file to standard output. */
KEL_API int LenFS_dumpFsInfo(const void *image);
/** Adds a file behind the last one, and writes the partition. */
KEL_API int LenFS_addFile2Tail(const LenFsFile *file, void *image);
/** Replaces the content of file @p index, and writes the partition. A file that outgrows its room and is not the last
 *  moves behind the others: its index becomes the last, and those behind it move down by one. When the write fails,
 *  the image keeps the change. */
KEL_API int LenFS_updateFiles(int index, const LenFsFile *file, void *image);
/** @return The sum of the bytes, in 32 bits; 0 for a length of 0 or less. */
KEL_API uint32_t check_dataSum(const uint8_t *bytes, int length);

/** What LenFlash_t::getCaps gives. */
typedef struct LenFlashCaps {
    uint32_t flashType;
    uint32_t partSize;
    uint32_t ersSize;
    uint32_t rwSize;
} LenFlashCaps;

/** The private data of the one lens object of the process. */
typedef struct LenFlashPriv LenFlashPriv;

typedef struct LenFlash_t LenFlash_t;

/** The lens object. Each operation waits up to 1000 ms for the one before, and gives 0 or -1. */
struct LenFlash_t {
    LenFlashPriv *priv;
    /** Counts one more holder; release() does not look at the count. */
    int (*addRef)(LenFlash_t *thiz);
    /** Ends the object, whatever its count. */
    int (*release)(LenFlash_t *thiz);
    /** Gives the partition's flash type and its sizes: the whole, an erase block and a write. */
    int (*getCaps)(LenFlash_t *thiz, LenFlashCaps *caps);
    /** Copies the file of that name, or every file when @p name is null, into the folder @p dir. The path must fit
     *  in 40 bytes. A file whose sum is wrong is not written. */
    int (*read)(LenFlash_t *thiz, const char *name, const char *dir);
    /** Stores the data under the name, adding or replacing the file. */
    int (*write)(LenFlash_t *thiz, const char *name, const void *data, int length);
    /** Leaves the file system empty. */
    int (*erase)(LenFlash_t *thiz);
    /** Prints the file system to standard output. */
    int (*dump)(LenFlash_t *thiz);
};

/** Makes the one lens object of the process. @p desc must not be null, and is not read.
 *  @return 0, or -1; also when the object exists already, and then @p obj is set to null. */
KEL_API int createRawLenFlash(const void *desc, LenFlash_t **obj);
/** Copies file @p index of the object's image into the folder @p dir. Takes no lock. */
KEL_API int LenFlash_exportFileByIndex(LenFlashPriv *priv, const char *dir, int index);

KEL_END_DECLS

#endif
