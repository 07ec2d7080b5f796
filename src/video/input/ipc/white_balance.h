// The fields of the ISP's white-balance message, which the general options fill too.
#pragma once

#include "video/input/ipc/isp.h"

namespace kel::video::ipc {

struct WhiteBalanceFields {
    uint8_t mode;
    uint8_t reserved9[3];
    uint32_t redGain;
    uint32_t blueGain;
    VideoInRect region;
    uint16_t group; ///< Of a part.
    uint16_t part;
    uint8_t reserved40[28];
    uint32_t matchMode; ///< 68
};
static_assert(ISP_FIELD_AT(WhiteBalanceFields, region) == 20 && ISP_FIELD_AT(WhiteBalanceFields, group) == 36 &&
              ISP_FIELD_AT(WhiteBalanceFields, part) == 38 && ISP_FIELD_AT(WhiteBalanceFields, matchMode) == 68);

} // namespace kel::video::ipc
