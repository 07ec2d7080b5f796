// What the frame handlers share: the bytes of one frame, no more than its command reads.
#pragma once

#include "motion/ptz/motor_ptz.h"

#include <span>

namespace kel::motor_ptz {

/// The bytes of a frame that its command reads. The frame table gives each command the bytes that its handler reads
/// and hands it no frame shorter, so a handler never reads past what the controller sent.
class Frame {
public:
    explicit Frame(std::span<const uint8_t> bytes) : bytes_{bytes} {}

    uint8_t u8(size_t at) const { return bytes_[at]; }
    int8_t s8(size_t at) const { return static_cast<int8_t>(bytes_[at]); }
    /// High byte first.
    int16_t s16(size_t at) const { return static_cast<int16_t>(bytes_[at] << 8 | bytes_[at + 1]); }

private:
    std::span<const uint8_t> bytes_;
};

/// Points the head at a spot of the picture, and zooms by the frame's code: the 0x3A frame 0x10.
/// @return 0, or -1 after logging why.
int PTZ_fastLocate(PtzObj& ptz, Frame frame);

} // namespace kel::motor_ptz
