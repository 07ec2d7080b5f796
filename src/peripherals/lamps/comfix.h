// The lamp board's frames: a start byte, "COMFIX", 'R' or 'W', a length, and the escaped payload with its CRC-8.
#pragma once

#include "base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kel::lamps::comfix {

inline constexpr uint8_t kStart = 0xFC;
inline constexpr size_t kMaxFrame = 128;
inline constexpr size_t kMaxPayload = 119;
/// What follows the start byte of an answer: "COMFIX", the kind and the length.
inline constexpr size_t kAnswerHeader = 8;
/// An answer's unescaped content, payload and CRC.
inline constexpr size_t kMaxContent = 64;

using Frame = std::array<uint8_t, kMaxFrame>;

/// CRC-8 with polynomial 0x07, from 0, as the board checks it.
uint8_t crc(std::span<const uint8_t> bytes);

/// Builds a request; its size, or 0 when the payload or the frame would not fit.
size_t build(Frame& frame, bool wantsAnswer, std::span<const uint8_t> payload);

/// An answer's payload, checked against its CRC; the content's size, or nothing when the CRC does not match or there
/// is none. @p escaped is the bytes that the length counts.
std::optional<size_t> unpack(std::span<const uint8_t> escaped, std::array<uint8_t, kMaxContent>& payload);

} // namespace kel::lamps::comfix
