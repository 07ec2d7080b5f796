/** @file
 *  One 32-bit register of the system-on-chip, by its physical address, through /dev/mem.
 *
 *  Every call opens the device, maps the page that holds the register and unmaps it again: nothing is kept between
 *  calls, so all of them are thread-safe. A call costs a few system calls; that is the price of polling a register. */
#ifndef KEL_REGISTERS_H
#define KEL_REGISTERS_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** Maps the pages that hold [@p address, @p address + @p size) for reading and writing.
 *  @param pageOffset Receives the address's offset in its page; may be null.
 *  @param length Receives the length of the mapping; may be null.
 *  @return The byte at @p address in this process, or null. Give it back with _memUnmap(). */
KEL_API void *_memMap(uint32_t address, uint32_t size, uint32_t *pageOffset, uint32_t *length);
/** Unmaps what _memMap() gave, with the page offset and the length it gave. @return 0 or -1. */
KEL_API int _memUnmap(void *mapped, uint32_t pageOffset, uint32_t length);

/** Reads the register at a 4-byte aligned physical address. @return 0 or -1. */
KEL_API int readReg(uint32_t address, uint32_t *value);
/** As readReg(), and @p value is 0 when the read fails. */
KEL_API int readReg32(uint32_t address, uint32_t *value);
/** Writes the register at a 4-byte aligned physical address. @return 0 or -1; after a failed unmap the register has
 *  been written all the same. */
KEL_API int writeReg(uint32_t address, uint32_t value);

KEL_END_DECLS

#endif
