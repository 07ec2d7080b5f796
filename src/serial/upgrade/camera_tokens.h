// What the files of the camera module's serial protocol share: its 8-character tokens that begin with '~', the bytes
// to and from the module's port, and the waits for an answer.
#pragma once

#include "base/log.h"
#include "serial/upgrade/camera_module.h"
#include "serial/upgrade/port_io.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace kel::camera {

using Token = std::array<char, AUF_TOKEN_SIZE>;

constexpr Token token(std::string_view text)
{
    Token bytes{};
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
    return bytes;
}

/// A token as text for the log: the module's bytes need not end in a zero.
struct Printable {
    explicit Printable(std::span<const char> bytes) { std::copy_n(bytes.begin(), std::min(bytes.size(), kSize), text); }
    static constexpr size_t kSize = AUF_TOKEN_SIZE;
    char text[kSize + 1]{};
};

inline bool is(std::span<const char> bytes, std::string_view expected)
{
    return bytes.size() >= expected.size() && memcmp(bytes.data(), expected.data(), expected.size()) == 0;
}

inline constexpr uint32_t kTokenMissMs = 200;
inline constexpr uint32_t kSettleMs = 200;
inline constexpr uint32_t kPauseMs = 100;

/// The module's port, or null (logged) before the upgrade is prepared.
CommPort* modulePort(Caller caller = {});

inline void write(CommPort& port, std::span<const uint8_t> bytes)
{
    upgrade::writeBytes(port, bytes);
}

inline void write(CommPort& port, const Token& command)
{
    write(port, {reinterpret_cast<const uint8_t*>(command.data()), command.size()});
}

/// The module's next token, complete or as far as it came before the line fell silent.
Token readToken(CommPort& port);

inline uint8_t sum8(std::span<const uint8_t> bytes)
{
    uint8_t sum = 0;
    for (const uint8_t byte : bytes)
        sum = static_cast<uint8_t>(sum + byte);
    return sum;
}

} // namespace kel::camera
