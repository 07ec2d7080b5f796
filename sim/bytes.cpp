/*
 * Builds byte vectors from digits, words, text and raw memory, and reads or overwrites parts of
 * them by offset. Access by offset passes through requireWithin() first, so a range that does not
 * fit ends in fatal(). Numbers are copied in the machine's own byte order.
 */
#include "sim/bytes.h"

#include "sim/sandbox.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

void requireWithin(ByteView bytes, size_t offset, size_t size)
{
    // Subtracting avoids the overflow that offset + size could have. Of 8 bytes, 4 at offset 6
    // fail because only 2 remain.
    if (offset > bytes.size() || size > bytes.size() - offset)
        fatal("no " + std::to_string(size) + " bytes at " + std::to_string(offset) + " of " +
              std::to_string(bytes.size()));
}

template <class Number>
Number numberAt(ByteView bytes, size_t offset)
{
    requireWithin(bytes, offset, sizeof(Number));
    Number value;
    // Copied, since a field may lie at an address that is not aligned for its type.
    memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

} // namespace

Bytes hex(std::string_view digits)
{
    Bytes bytes;
    // Spaces are skipped only between pairs: "a5 01" reads a5 at 0, then 01 at 3.
    for (size_t at = 0; (at = digits.find_first_not_of(' ', at)) != std::string_view::npos; at += 2)
        bytes.push_back(std::stoul(std::string{digits.substr(at, 2)}, nullptr, 16));
    return bytes;
}

Bytes words(std::initializer_list<uint32_t> values)
{
    return bytesAt(values.begin(), values.size() * sizeof(uint32_t));
}

Bytes text(std::string_view characters)
{
    return {characters.begin(), characters.end()};
}

Bytes bytesAt(const void* data, size_t size)
{
    const auto* first = static_cast<const uint8_t*>(data);
    return {first, first + size};
}

Bytes noise(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525 + 1013904223;
        // Takes the top byte, as the low bits of such a generator repeat quickly. Seed 1 becomes
        // 1015568748, which gives 60.
        byte = seed >> 24;
    }
    return bytes;
}

Bytes slice(ByteView bytes, size_t offset, size_t size)
{
    requireWithin(bytes, offset, size);
    return bytesAt(bytes.data() + offset, size);
}

Bytes join(std::initializer_list<Bytes> pieces)
{
    Bytes bytes;
    for (const Bytes& piece : pieces)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

uint16_t u16At(ByteView bytes, size_t offset)
{
    return numberAt<uint16_t>(bytes, offset);
}

uint32_t u32At(ByteView bytes, size_t offset)
{
    return numberAt<uint32_t>(bytes, offset);
}

std::string textAt(ByteView bytes, size_t offset)
{
    // An offset right at the end is allowed and gives an empty string.
    requireWithin(bytes, offset, 0);
    return {bytes.begin() + offset, std::find(bytes.begin() + offset, bytes.end(), 0)};
}

Record& Record::put(size_t offset, ByteView bytes)
{
    // A record never grows.
    requireWithin(*this, offset, bytes.size());
    std::ranges::copy(bytes, begin() + offset);
    return *this;
}

} // namespace sim
