/** @file
 *  Checksums. The tables are constant; nothing here locks or blocks. */
#ifndef KEL_CRC_H
#define KEL_CRC_H

#include <kel/api.h>

KEL_BEGIN_DECLS

/** The reflected table of the CRC-32 polynomial 0xEDB88320. */
KEL_API extern const uint32_t crc32_table[256];
/** The table of the CRC-16 polynomial 0x1021, most significant bit first. */
KEL_API extern const uint16_t wCRC16Table[256];
/** The table of the CRC-8 polynomial 0x07, most significant bit first. */
KEL_API extern const uint8_t crc8Table[256];

/** Continues the standard CRC-32 in @p pCrcValue, which starts at 0, over @p len bytes. Thread-safe.
 *  @return 0, or -1 for a null pointer. A length below 1 leaves the value as it is. */
KEL_API int KEL_calCrc32(uint32_t *pCrcValue, const void *pBuf, int len);

KEL_END_DECLS

#endif
