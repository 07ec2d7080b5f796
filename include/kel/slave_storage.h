/** @file
 *  Storage that belongs to another processor and is written by this chip during an upgrade: a coprocessor module's
 *  eMMC, and a slave chip's flash.
 *
 *  The writers compare first, and leave alone a block that already holds its content. When a last, partial block is
 *  written, its tail becomes zeros. Every call blocks for its transfers, and none is thread-safe. Unless a function
 *  says otherwise it gives 0 or -1 and logs its failures. */
#ifndef KEL_SLAVE_STORAGE_H
#define KEL_SLAVE_STORAGE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** One partition of the eMMC's GUID partition table. */
typedef struct GptPartitionInfo {
    uint32_t start; /**< In blocks. */
    uint32_t size;  /**< In blocks. */
    uint32_t blockSize;
    char name[32]; /**< Cut to 31 characters. */
    char type[32];
} GptPartitionInfo;

/** Switches the eMMC's bus over to this chip, and waits up to 5 s for the device to appear. */
KEL_API int KEL_slvEmmcOpen(void);
/** Closes the eMMC and the switch. */
KEL_API void KEL_slvEmmcClose(void);
/** @return The N of the eMMC's node /dev/mmcN, or -1. */
KEL_API int KEL_slvEmmcGetDevNum(void);
/** Reads from the first 2 GiB. @p length and @p offset are multiples of 512. @return @p length, or -1. */
KEL_API int KEL_slvEmmcRawRead(void *buffer, int length, uint32_t offset);
/** Writes within the first 4 GiB. @p offset is a multiple of 512. */
KEL_API int KEL_slvEmmcRawWrite(const void *buffer, int length, uint32_t offset);
/** Writes a sparse image of raw and don't-care chunks, the latter as zeros, within the first 4 GiB.
 *  @return 0, or -1; the chunks before a faulty one are written by then. */
KEL_API int KEL_slvEmmcSparseWrite(const void *image, int length, uint32_t offset);
/** Describes a partition of the open eMMC. The first has the number 1. */
KEL_API int get_partition_info_efi(int number, GptPartitionInfo *info);
/** Describes the first partition of that name. @return 0; -1 for a faulty table; -2 when there is no such name. */
KEL_API int get_partition_info_efi_by_name(const char *name, GptPartitionInfo *info);
/** Opens a partition of the open eMMC by name. The caller closes @p fd. What was not found or opened is -1. */
KEL_API int KEL_slvEmmcOpenPartion(const char *name, int *fd, int *number);

/** Opens the slave chip's flash, and starts its programming. */
KEL_API int KEL_slvFlashOpen(void);
/** Ends the programming. */
KEL_API void KEL_slvFlashClose(void);
/** Writes within the first 2 GiB. @p offset is a multiple of 64 KiB. @return A negative value on failure. */
KEL_API int KEL_slvFlashWrite(const void *buffer, int length, uint32_t offset);
/** Reads from the first 2 GiB. @p length and @p offset are multiples of 64 KiB. @return @p length, or -1. */
KEL_API int KEL_slvFlshRead(void *buffer, int length, uint32_t offset);

KEL_END_DECLS

#endif
