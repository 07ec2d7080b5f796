// The form in which a slave chip sends its video records to the master. Each field has a fixed place in the message,
// with gaps that stay 0, and the pointers of the records stay behind.
#pragma once

#include <kel/video_config.h>

#include <cstdint>

namespace kel::config {

inline constexpr size_t kWireCapsSize = 148;
inline constexpr size_t kWireFormatSize = 124;
/// The bytes of the lighting capabilities that travel: the rest holds pointers.
inline constexpr size_t kWireLightingSize = 44;
inline constexpr size_t kFormatTables = 2;

struct WireSplices {
    VideoInSplice entries[VIDEO_IN_REMOTE_SPLICES];
};

/// Command 0. The master fills only `channel`, the slave's own logical channel.
struct VideoInPayload {
    uint32_t channel;
    uint8_t reserved4[4];
    uint8_t caps[kWireCapsSize];
    uint8_t reserved156[4];
    uint8_t formats[kFormatTables][VIDEO_IN_FORMATS][kWireFormatSize];
    VideoInCapsEx capsEx;
    uint32_t functions[4];
    uint32_t bndFlag;
    FishEyeCaps fishEye;
    uint32_t driver10;
    ConflictCfg conflicts;
    DynamicCapsRule dynamicCaps[VIDEO_IN_DYNAMIC_RULES];
    uint8_t lighting[kWireLightingSize];
    uint32_t bnd;
    uint32_t bndLen;
    WireSplices splices[kFormatTables][VIDEO_IN_FORMATS];
    uint8_t spliceCounts[kFormatTables][VIDEO_IN_FORMATS];
    uint8_t reserved92364[4];
};

/// The size of VoutCfg::caps.
inline constexpr size_t kVoutCapsSize = 128;

/// Command 1. The master sends index 0.
struct VideoOutPayload {
    uint32_t index;
    uint32_t driver0;
    uint8_t caps[kVoutCapsSize];
    VoutModeTable modes;
    uint32_t functions;
    uint32_t driver4[3];
};

void capsToWire(const VideoInCaps& caps, uint8_t (&wire)[kWireCapsSize]);
void capsFromWire(const uint8_t (&wire)[kWireCapsSize], VideoInCaps& caps);
void formatToWire(const VideoInFormat& format, uint8_t (&wire)[kWireFormatSize]);
void formatFromWire(const uint8_t (&wire)[kWireFormatSize], VideoInFormat& format);

} // namespace kel::config
