/** @file
 *  The FPGA's own flash chip, with its configuration image and its FPN data. The calls block for the flash, and are
 *  not thread-safe.
 *
 *  The writers erase only the blocks that differ, and what follows the data in such a block is left erased. A write
 *  from offset 0 that is longer than a block erases block 0 first and writes it last, so that an interrupted write
 *  leaves it blank. */
#ifndef KEL_FPGA_FLASH_H
#define KEL_FPGA_FLASH_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** What the driver tells about the flash. */
typedef struct FpgaFlashCaps {
    uint32_t driverWords[2];
    uint32_t eraseSize;
} FpgaFlashCaps;

/** Switches the FPGA's interrupt off and starts programming. */
KEL_API int KEL_fpgaFlashOpen(void);
/** Takes the next chunk of the configuration image. The first chunk is its header, and all but the last of the others
 *  are whole blocks. An image for another product, and a second one in this process, are taken and not written.
 *  @return @p length, or a negative value. */
KEL_API int KEL_fpgaFlashWrite(const void *buffer, int length);
/** Reads from a multiple of 4096. @return @p length, or -1. */
KEL_API int KEL_fpgaFlshRead(void *buffer, int length, uint32_t offset);
/** Switches the interrupt on, ends programming and closes the flash. @return 0. */
KEL_API int KEL_fpgaFlashClose(void);

/** Opens the flash for FPN data. */
KEL_API int KEL_fpgaFPNFlashOpen(void);
/** Sets the write-protect state: 1 before a write, 0 after it. @return 0, the driver's result, or -1 when not open. */
KEL_API int KEL_fpgaFPNFlashWRSet(uint32_t state);
/** Writes at the start of a page. Where that lies inside a block, the rest of that block is kept.
 *  @return The bytes that are in the flash, fewer than @p length after a failure; -1 for a bad argument. */
KEL_API int KEL_fpgaFPNFlashWrite(const void *buffer, int length, uint32_t offset);
/** Reads from the start of a page. @return @p length, or -1. */
KEL_API int KEL_fpgaFPNFlashRead(void *buffer, int length, uint32_t offset);
/** Ends the access. The flash stays open. @return 0, or -1 when it is not open. */
KEL_API int KEL_fpgaFPNFlashClose(void);

/** Describes the flash, which it opens when needed. */
KEL_API int KEL_fpgaGetCaps(FpgaFlashCaps *caps);
/** Switches the FPGA's PCIe interrupt off. */
KEL_API int KEL_fpgaPcieIntDisable(void);
/** Switches it on. */
KEL_API int KEL_fpgaPcieIntEnable(void);

KEL_END_DECLS

#endif
