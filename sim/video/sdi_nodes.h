// The SDI transmitter's node and the serializer's node of a camera whose sensor is powered over the coax.
#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kSdiNode[] = "/dev/kemSdi";
inline constexpr uint32_t kSdiConfigure = 0xc0045202;
inline constexpr uint32_t kSdiEnable = 0xc0045204;
inline constexpr size_t kSdiEnableSize = 28;

inline constexpr char kSerializerNode[] = "/dev/kemTHCV242";
inline constexpr uint32_t kSensorPower = 0x5400;
inline constexpr uint32_t kSensorReset = 0x5401;
inline constexpr uint32_t kSensorSetPll = 0x5402;
inline constexpr uint32_t kSensorPocStatus = 0x80045403;
inline constexpr uint32_t kSensorReadSwitch = 0x5404;

/// The SDI node takes both requests and records the enable request's record.
Node& fitSdi(const Board& board);
/// The serializer's node takes the four requests whose argument is a value, recording it, and answers the PoC status
/// with `pocStatus`.
Node& fitSerializer(const Board& board, uint32_t pocStatus);

} // namespace sim
