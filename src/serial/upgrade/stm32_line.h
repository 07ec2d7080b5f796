// The STM32 boot loader's answers and framing, for the upgrade and the commands that start it.
#pragma once

#include "serial/upgrade/port_io.h"

#include <kel/serial_upgrade.h>

#include <cstdint>
#include <span>

namespace kel::stm32 {

inline constexpr uint8_t kAck = 0x79;
inline constexpr uint8_t kNack = 0x1F;
inline constexpr uint8_t kBusy = 0x76;
/// A command slot that the boot loader's GET did not fill.
inline constexpr uint8_t kNotOffered = 0xFF;
inline constexpr uint32_t kMaxTransfer = 256;

inline CommPort* port()
{
    return mcuObj.port;
}

inline int readByte()
{
    return upgrade::readByte(*mcuObj.port);
}

inline bool writeAll(std::span<const uint8_t> bytes)
{
    return upgrade::writeBytes(*mcuObj.port, bytes) == static_cast<int>(bytes.size());
}

enum class Wait { Ack, Nack, Other, TimedOut };

/// Reads until an answer other than busy comes or the wall clock passes the limit.
Wait waitAck(uint32_t limitMs, int& other);

/// Sends an address with its check byte.
bool sendAddress(uint32_t address);

} // namespace kel::stm32
