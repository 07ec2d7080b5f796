#include "base/log.h"

#include <kel/crc.h>

#include <limits>
#include <zlib.h>

namespace {

constexpr uint32_t reflectedEntry(uint32_t polynomial, uint32_t index)
{
    for (int bit = 0; bit < 8; ++bit)
        index = index & 1 ? index >> 1 ^ polynomial : index >> 1;
    return index;
}

template <class Word>
constexpr Word msbFirstEntry(Word polynomial, uint32_t index)
{
    constexpr int kBits = std::numeric_limits<Word>::digits;
    uint32_t value = index << (kBits - 8);
    for (int bit = 0; bit < 8; ++bit)
        value = value >> (kBits - 1) & 1 ? value << 1 ^ polynomial : value << 1;
    return static_cast<Word>(value);
}

constexpr uint32_t crc32Entry(uint32_t index)
{
    return reflectedEntry(0xEDB88320, index);
}

constexpr uint16_t crc16Entry(uint32_t index)
{
    return msbFirstEntry<uint16_t>(0x1021, index);
}

constexpr uint8_t crc8Entry(uint32_t index)
{
    return msbFirstEntry<uint8_t>(0x07, index);
}

} // namespace

// The tables are C arrays, which no function can return, so their entries are spelt out by repetition.
#define ENTRIES_4(entry, at) entry(at), entry((at) + 1), entry((at) + 2), entry((at) + 3)
#define ENTRIES_16(f, at) ENTRIES_4(f, at), ENTRIES_4(f, (at) + 4), ENTRIES_4(f, (at) + 8), ENTRIES_4(f, (at) + 12)
#define ENTRIES_64(f, at)                                                                                              \
    ENTRIES_16(f, at), ENTRIES_16(f, (at) + 16), ENTRIES_16(f, (at) + 32), ENTRIES_16(f, (at) + 48)
#define ENTRIES_256(f) ENTRIES_64(f, 0), ENTRIES_64(f, 64), ENTRIES_64(f, 128), ENTRIES_64(f, 192)

constinit const uint32_t crc32_table[256] = {ENTRIES_256(crc32Entry)};
constinit const uint16_t wCRC16Table[256] = {ENTRIES_256(crc16Entry)};
constinit const uint8_t crc8Table[256] = {ENTRIES_256(crc8Entry)};

int KEL_calCrc32(uint32_t* pCrcValue, const void* pBuf, int len)
{
    if (!pCrcValue)
        return KEL_FAIL("Para: pCrcValue is NULL!\n");
    if (!pBuf)
        return KEL_FAIL("Para: pBuf is NULL!\n");
    // zlib takes several bytes at a step, which is many times as fast as the table.
    if (len > 0)
        *pCrcValue = crc32(*pCrcValue, static_cast<const Bytef*>(pBuf), len);
    return 0;
}
