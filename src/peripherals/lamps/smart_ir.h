// What the smart-IR lamps and the mixed lamps share: the smart-IR driver's requests and the lamp command that the
// micro-controller takes over the PTZ command channel.
#pragma once

#include "base/descriptor.h"

#include <kel/lamps.h>
#include <kel/ptz_channel.h>

#include <cstddef>

namespace kel::lamps {

inline constexpr char kSmartIrNode[] = "/dev/kemSmartIR";
inline constexpr Request<SmartIrCfg> KEM_SMARTIR_GET_CFG{0xc0045201};
inline constexpr Request<SmartIrSetRecord> KEM_SMARTIR_SET{0xc0045200};
inline constexpr Request<uint32_t> KEM_SMARTIR_SET_LAMBENCY{0xc0045202};

/// SmartIrCfg::valid where the micro-controller drives the lamps.
inline constexpr uint32_t kLampsOnMcu = 1;

/// Posts one command to the micro-controller without waiting for an answer: @p size bytes of @p params from byte 16.
/// @return The channel's result.
int sendToMcu(ViscaCommHandle* channel, uint32_t command, const void* params, size_t size);

/// Keeps the brightness that a set request carries after the driver took it, by the request's lamp index.
void keepLightValue(const SmartIrSetRecord& record);

} // namespace kel::lamps
