// The 132-byte block that several peripheral loaders take: a start byte, the block number and its complement, 128 data
// bytes and an 8-bit sum of them.
#pragma once

#include "base/log.h"

#include <array>
#include <cstdint>
#include <span>

namespace kel::upgrade {

inline constexpr uint8_t kBlockStart = 0x01;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kEot = 0x04;
inline constexpr size_t kBlockData = 128;

struct BlockPacket {
    uint8_t start;
    uint8_t number;
    uint8_t complement;
    std::array<uint8_t, kBlockData> data;
    uint8_t sum;
};
static_assert(sizeof(BlockPacket) == 132);

/// Whether a caller's block can be sent: data given, and a length from 0 to `most`. A refusal is logged.
inline bool takeBlock(const void* data, int length, size_t most, Caller caller = {})
{
    if (!data) {
        logError(caller, "write buf empty!\n");
        return false;
    }
    if (length < 0 || static_cast<size_t>(length) > most) {
        logError(caller, "buf length is too larger!\n");
        return false;
    }
    return true;
}

/// Fills the packet with up to 128 bytes of data and `fill` after them. `sumsFill` says whether the sum takes in the
/// fill, which the loaders differ on. The caller has bounded `data` to 128 bytes.
inline void fillBlock(BlockPacket& packet, uint8_t number, std::span<const uint8_t> data, uint8_t fill, bool sumsFill)
{
    packet.start = kBlockStart;
    packet.number = number;
    packet.complement = static_cast<uint8_t>(0xFF - number);
    packet.data.fill(fill);
    uint8_t sum = 0;
    for (size_t at = 0; at < data.size(); ++at) {
        packet.data[at] = data[at];
        sum = static_cast<uint8_t>(sum + data[at]);
    }
    if (sumsFill)
        sum = static_cast<uint8_t>(sum + fill * (kBlockData - data.size()));
    packet.sum = sum;
}

} // namespace kel::upgrade
