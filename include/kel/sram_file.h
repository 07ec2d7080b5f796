/** @file
 *  SRAM files: named byte records that the driver keeps, and saves on its own. Every call is thread-safe, and is one
 *  request to the driver. Each gives 0, or -1 when an argument is null, the node is not open or the driver refuses,
 *  and logs its failures. */
#ifndef KEL_SRAM_FILE_H
#define KEL_SRAM_FILE_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The driver's handle of an SRAM file. 0 is none. */
typedef uint32_t SramFileHandle;

/** Describes an SRAM file. */
typedef struct SramFileParam {
    const char *pSramFileName; /**< A path under /mnt/mtd. */
    uint32_t options[3];       /**< For the driver. */
    uint32_t size;
} SramFileParam;

/** A range of an SRAM file and the caller's bytes for it. */
typedef struct SramFileTransfer {
    void *buffer;
    uint32_t length;
    uint32_t offset;
    uint32_t reserved[5];
} SramFileTransfer;

/** Creates the file, or opens the one of that name with its content. */
KEL_API int KEL_sramfileCreate(const SramFileParam *pParam, SramFileHandle *phsramFile);
/** Releases a handle; the content stays. Handle 0 gives 0. */
KEL_API int KEL_sramfileDelete(SramFileHandle file);
/** Reads a range of the file. */
KEL_API int KEL_sramFileRead(SramFileHandle file, const SramFileTransfer *transfer);
/** Writes a range of the file. */
KEL_API int KEL_sramFileWrite(SramFileHandle file, const SramFileTransfer *transfer);

/** Start-up step: opens the node. A board without it gives 0, and has no SRAM files. */
KEL_API int KEL_sramfileInit(void);
/** Shut-down step. @return 0. */
KEL_API int KEL_sramfileDeInit(void);

KEL_END_DECLS

#endif
