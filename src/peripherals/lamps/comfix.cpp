#include "peripherals/lamps/comfix.h"

#include <kel/crc.h>

#include <algorithm>
#include <string_view>

namespace kel::lamps::comfix {
namespace {

constexpr std::string_view kTag = "COMFIX";
/// The two bytes that cannot stand in a payload: each goes as the escape byte and itself XOR 0xE0.
constexpr uint8_t kEscape = 0xD0;
constexpr uint8_t kFlip = 0xE0;

} // namespace

uint8_t crc(std::span<const uint8_t> bytes)
{
    uint8_t value = 0;
    for (const uint8_t byte : bytes)
        value = crc8Table[value ^ byte];
    return value;
}

size_t build(Frame& frame, bool wantsAnswer, std::span<const uint8_t> payload)
{
    if (payload.size() > kMaxPayload)
        return 0;
    size_t at = 0;
    frame[at++] = kStart;
    at += kTag.copy(reinterpret_cast<char*>(frame.data() + at), kTag.size());
    frame[at++] = wantsAnswer ? 'R' : 'W';
    const size_t lengthAt = at++;
    const auto put = [&](uint8_t byte) {
        const bool escaped = byte == kStart || byte == kEscape;
        if (at + (escaped ? 2 : 1) > frame.size())
            return false;
        if (escaped) {
            frame[at++] = kEscape;
            frame[at++] = byte ^ kFlip;
        } else {
            frame[at++] = byte;
        }
        return true;
    };
    for (const uint8_t byte : payload)
        if (!put(byte))
            return 0;
    if (!put(crc(payload)))
        return 0;
    frame[lengthAt] = static_cast<uint8_t>(at - lengthAt - 1);
    return at;
}

std::optional<size_t> unpack(std::span<const uint8_t> escaped, std::array<uint8_t, kMaxContent>& payload)
{
    size_t size = 0;
    for (size_t i = 0; i < escaped.size() && size < payload.size(); ++i) {
        if (escaped[i] == kEscape) {
            // An escape byte at the end escapes nothing.
            if (++i == escaped.size())
                break;
            payload[size++] = escaped[i] ^ kFlip;
        } else {
            payload[size++] = escaped[i];
        }
    }
    if (size == 0)
        return std::nullopt;
    const size_t content = size - 1;
    if (crc({payload.data(), content}) != payload[content])
        return std::nullopt;
    return content;
}

} // namespace kel::lamps::comfix
