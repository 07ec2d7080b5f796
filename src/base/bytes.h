// Records as bytes, and numbers as the device computes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

namespace kel {

using Bytes = std::span<uint8_t>;
using ConstBytes = std::span<const uint8_t>;

template <class Record>
Bytes bytesOf(Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>);
    return {reinterpret_cast<uint8_t*>(&record), sizeof record};
}

template <class Record>
ConstBytes bytesOf(const Record& record)
{
    return bytesOf(const_cast<Record&>(record));
}

/// A caller's buffer as bytes.
inline Bytes bytesAt(void* data, size_t size)
{
    return {static_cast<uint8_t*>(data), size};
}

inline ConstBytes bytesAt(const void* data, size_t size)
{
    return {static_cast<const uint8_t*>(data), size};
}

/// Reads a record from an address of any alignment.
template <class Record>
Record load(const void* from)
{
    Record record;
    memcpy(&record, from, sizeof record);
    return record;
}

/// A byte that the device stores as a signed number: 0xFF, as erased flash reads, is -1.
constexpr int signedByte(uint8_t byte)
{
    return static_cast<int>(static_cast<int8_t>(byte));
}

/// Converts as ARM does: beyond the range it gives the nearest end, and for NaN 0. On x86 a plain cast does neither.
template <class Integer>
constexpr Integer saturate(double value)
{
    using Limits = std::numeric_limits<Integer>;
    if (__builtin_isnan(value))
        return 0;
    if (value <= static_cast<double>(Limits::min()))
        return Limits::min();
    return value >= static_cast<double>(Limits::max()) ? Limits::max() : static_cast<Integer>(value);
}

} // namespace kel
