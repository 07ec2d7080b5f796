// The frame that the Wi-Fi collector module and the library exchange on both USB pipes. Every word of the header goes
// most significant byte first; the CRC covers the payload.
#pragma once

#include "base/bytes.h"

#include <cstdint>
#include <optional>

namespace kel::wifi {

inline constexpr uint32_t kToken = 0x55454978; // "UEIx"
inline constexpr size_t kHeaderSize = 16;
/// The most that the module sends or takes as one payload.
inline constexpr uint32_t kMostPayload = 0xC0000;

enum Command : uint32_t { kRecords = 1, kHeartBeat = 2, kControl = 3 };

/// A control payload's sub-commands.
inline constexpr uint32_t kCollectChain = 1;
inline constexpr uint32_t kUpgradeTopic = 2;

struct Header {
    uint32_t token;
    uint32_t command;
    uint32_t length; ///< Of the payload.
    uint32_t crc;    ///< Of the payload.
};
static_assert(sizeof(Header) == kHeaderSize);

/// Writes the header in front of the `length` payload bytes that follow it at `packet + kHeaderSize`.
void seal(uint8_t* packet, uint32_t command, uint32_t length);

/// The header in host order.
Header headerOf(const uint8_t* packet);

/// The CRC that the module puts in a header.
uint32_t crcOf(const uint8_t* payload, uint32_t length);

/// A big-endian word of the wire.
inline uint32_t wireWord(const uint8_t* at)
{
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

inline void putWireWord(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

} // namespace kel::wifi
