// The frames that the MCU's loader speaks over the peripheral-upgrade transport, and the one exchange of a request
// and its answer that the single-image and the multi-MCU upgrades share.
#pragma once

#include "base/log.h"

#include <kel/system_mcu.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::system::mcu {

constexpr uint8_t kStartByte = 0x5A;

/// The loader's commands.
constexpr uint8_t kCmdUpgrade = 8;
constexpr uint8_t kCmdUpgradeData = 9;
constexpr uint8_t kCmdUpgradeState = 10;
constexpr uint8_t kCmdGetMcuId = 0x21;

/// The device type of the MCU in the transport's calls.
constexpr uint32_t kMcuDevice = UPGRADE_DEVICE_MCU;
/// The MCU types that take the long frames without an answer.
constexpr bool takesLongFrames(uint32_t type)
{
    return type == 4 || type == 5;
}

/// Attempts of a command, and of the identification query, each of 10 polls of 50 ms.
constexpr int kCommandAttempts = 10;
constexpr int kQueryAttempts = 5;

/// The answer as far as it was kept: 0x5A, the command, the length m, then m + 1 bytes, cut at 128.
struct Reply {
    static constexpr size_t kRoom = 128;
    static constexpr size_t kHeader = 3;

    std::array<uint8_t, kRoom> bytes{};
    size_t held = 0;

    uint8_t length() const { return bytes[2]; }
    /// The m bytes after the header, as far as the buffer holds them.
    std::span<const uint8_t> body() const;
};

/// Writes one frame of @p command with @p payload (at most 255 bytes) to the MCU that gSystemUpgradeMcu names, and
/// waits for its answer, up to @p attempts writes of the frame. Only the start byte and the echoed command tell
/// whether the MCU took the request; the rest is read and kept, its check byte unjudged.
/// @return 0 with the answer in @p reply, or -1.
int exchange(uint8_t command, std::span<const uint8_t> payload, int attempts, Reply& reply, Caller caller);

/// Makes the transport into gSystemUpgradeMcu, with the record's device type set. @return 0, or the factory's
/// failure, logged.
int createTransport(const PeripheralUpgradeDesc& desc, Caller caller);
/// Begins or ends the transport for the MCU that gSystemUpgradeMcu's record names.
int beginTransport();
int endTransport();

/// What ending and releasing the transport gave.
struct Closed {
    int end = 0;
    int release = 0;
};
/// Ends and releases the transport of gSystemUpgradeMcu, if there is one, and clears it there: every path of an
/// upgrade comes through here once, so that no reference to the transport stays.
Closed closeTransport();

} // namespace kel::system::mcu
