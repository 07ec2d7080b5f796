// The fields of the ISP's colour message, which the preview options fill too.
#pragma once

#include "video/input/ipc/isp.h"

#include <cstring>

namespace kel::video::ipc {

struct ColorFields {
    uint8_t brightness;
    uint8_t contrast;
    uint8_t hue;
    uint8_t saturation;
    uint8_t gammaLevel;
    uint8_t value13;
    uint8_t value14;
    uint8_t rest[121];
};
static_assert(sizeof(ColorFields) == sizeof(AewMsg::fields));

/// Every value 0xff, which the ISP leaves as it is.
inline ColorFields unchangedColor()
{
    ColorFields fields;
    memset(&fields, 0xFF, sizeof fields);
    return fields;
}

} // namespace kel::video::ipc
