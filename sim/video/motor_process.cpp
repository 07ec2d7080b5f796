/*
 * Answers the motor channel's status query with the request's own bytes, overlaid with the lens's
 * zoom ratio, step range and focal length; byId() echoes requests with other ids.
 */
#include "sim/video/motor_process.h"

#include "sim/video/binder_peer.h"

#include <bit>

namespace sim {
namespace {

// The status query and the fields of its reply, by their offsets in the 84-byte message.
constexpr uint32_t kStatusQuery = 258;
constexpr size_t kMessageSize = 84;
constexpr size_t kZoomRatioAt = 12;
constexpr size_t kStepRangeAt = 48;
constexpr size_t kFocalLengthAt = 56;

} // namespace

void runMotorProcess(const Board& board, const MotorProcessLens& lens)
{
    const BinderPeer motor{board, kMotorBinder};
    motor.answer(BinderPeer::byId({{kStatusQuery, [lens](ByteView request) {
                                        Record reply{kMessageSize};
                                        // first() needs a count within the request, hence the
                                        // minimum. The copy precedes the fields, which it would
                                        // otherwise overwrite.
                                        reply.put(0, request.first(std::min(request.size(), kMessageSize)));
                                        // The bit pattern is sent, not a rounded number: a float
                                        // of 1.0 travels as 0x3f800000.
                                        reply.u32(kZoomRatioAt, std::bit_cast<uint32_t>(lens.zoomRatio));
                                        reply.u16(kStepRangeAt, lens.stepRange);
                                        reply.u32(kFocalLengthAt, std::bit_cast<uint32_t>(lens.focalLength));
                                        return std::vector<BinderPeer::Answer>{{reply}};
                                    }}}));
}

} // namespace sim
