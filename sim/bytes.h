// Literal bytes. Models and tests spell records out by offset, since sharing the library's structs would hide a wrong
// one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

/// hex("a5 01 ff")
Bytes hex(std::string_view digits);
/// Little-endian 32-bit words.
Bytes words(std::initializer_list<uint32_t> values);
Bytes text(std::string_view characters);
Bytes bytesAt(const void* data, size_t size);
/// The same irregular bytes for the same seed.
Bytes noise(size_t size, uint32_t seed = 1);
Bytes slice(ByteView bytes, size_t offset, size_t size);
Bytes join(std::initializer_list<Bytes> pieces);

uint16_t u16At(ByteView bytes, size_t offset);
uint32_t u32At(ByteView bytes, size_t offset);
std::string textAt(ByteView bytes, size_t offset);

/// Zeroed bytes with fields set by offset: `Record{16}.u32(0, 7).text(4, "eth0")`
struct Record : Bytes {
    explicit Record(size_t size) : Bytes(size) {}

    Record& put(size_t offset, ByteView bytes);
    Record& u8(size_t offset, uint8_t value) { return put(offset, bytesAt(&value, sizeof value)); }
    Record& u16(size_t offset, uint16_t value) { return put(offset, bytesAt(&value, sizeof value)); }
    Record& u32(size_t offset, uint32_t value) { return put(offset, bytesAt(&value, sizeof value)); }
    Record& u64(size_t offset, uint64_t value) { return put(offset, bytesAt(&value, sizeof value)); }
    Record& text(size_t offset, std::string_view characters) { return put(offset, sim::text(characters)); }
};

} // namespace sim
