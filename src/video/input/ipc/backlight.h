// The fields of the ISP's backlight message, which the metering and the general options fill too.
#pragma once

#include "video/input/ipc/isp.h"

namespace kel::video::ipc {

struct BacklightFields {
    uint32_t mode;  ///< An ISP backlight mode.
    uint32_t level; ///< The region flag, the WDR or glare level, or the metering mode, by `mode`.
    VideoInRect region;
    uint16_t regionIndex; ///< Region metering.
    uint16_t regionCount;
    uint8_t reserved36[44];
    uint8_t glareMode; ///< 80
    uint8_t reserved81[3];
    uint32_t glare84;
    uint32_t glare88;
    uint8_t glare92;
    uint8_t glare93;
    uint8_t reserved94[2];
    uint32_t glare96;
};
static_assert(ISP_FIELD_AT(BacklightFields, region) == 16 && ISP_FIELD_AT(BacklightFields, regionCount) == 34 &&
              ISP_FIELD_AT(BacklightFields, glareMode) == 80 && ISP_FIELD_AT(BacklightFields, glare92) == 92 &&
              ISP_FIELD_AT(BacklightFields, glare96) == 96);

/// The backlight modes of the ISP that the general options choose; the traffic camera's ISP takes the same as its
/// situation flags.
enum IspBacklightMode : uint32_t {
    kIspOff = 0,
    kIspCompensation = 1,
    kIspWdr = 2,
    kIspGlare = 3,
    kIspWdrKind2 = 4,
    kIspTrafficWdrKind2 = 5,
    kIspTrafficWdr = 6,
};

/// The ISP's backlight mode that meters the exposure in regions.
inline constexpr uint32_t kIspRegionMetering = 7;

inline constexpr char kAdvanceAeFailed[] = "Fail to send advanceAe message!\n";

} // namespace kel::video::ipc
