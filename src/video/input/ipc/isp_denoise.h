// The fields of the ISP's denoise-parameter message, which the scene, the preview options and the general options
// fill.
#pragma once

#include "video/input/ipc/isp.h"

namespace kel::video::ipc {

/// One parameter set's, in the order that the channel's denoise-parameter cache keeps them too.
struct IspDenoiseFields {
    uint8_t dpcMode;
    uint8_t nfMode;
    uint8_t gammaMode;
    uint8_t eeMode;
    uint8_t cfaMode;
    uint8_t ccmMode;
    uint8_t cgsMode;
    uint8_t wdrLevel;
    uint8_t rawLevel;
    uint8_t gammaLevel;
};
static_assert(ISP_FIELD_AT(IspDenoiseFields, rawLevel) == 16 && ISP_FIELD_AT(IspDenoiseFields, gammaLevel) == 17);

} // namespace kel::video::ipc
