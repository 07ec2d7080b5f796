// Messages to the focus and zoom motor process: their types, and the one way an operation fills and sends them.
#pragma once

#include "video/input/ipc/peer_call.h"

#include <kel/video_transport.h>

namespace kel::video::ipc {

/// The types of the motor process's messages, in word 1.
enum MotorIoMsgType : uint32_t {
    kMotorAdjustFocus = 255,
    kMotorAutoFocus = 256,
    kMotorAdjustFocusByMsg = 257,
    kMotorStatus = 258, ///< reply: the focus and zoom status.
    kMotorRegionFocus = 259,
    kMotorStopFocus = 260,
    kMotorFocusMode = 261,
};

/// The focus and zoom motor process: the channel's `motorMsg`, through MotorIo_sendMsg, which waits as the motor
/// process's router does.
struct MotorPeer {
    using Msg = MotorIoMsg;
    static constexpr bool kTimed = false;
    static constexpr Msg VideoInputCtl::*kBuffer = &VideoInputCtl::motorMsg;
    static int route(Msg& msg, uint32_t& length, int wait) { return MotorIo_sendMsg(&msg, &length, wait); }
};

/// One operation on a channel's motor message, under the channel's lock unless it says otherwise.
using MotorCall = PeerCall<MotorPeer>;

/// The 76 status bytes of the motor's reply, by their offsets in the message.
struct MotorStatus {
    std::array<uint8_t, MotorIoMsg::kSize - MotorIoMsg::kFieldsAt> fields;

    /// The zoom ratio, whose product with the step range is the zoom position.
    float zoomRatio() const { return load<float>(12); }
    uint16_t zoomStepRange() const { return load<uint16_t>(48); }
    /// In millimetres.
    float focalLength() const { return load<float>(56); }

private:
    template <class Field>
    Field load(size_t messageOffset) const
    {
        Field field;
        memcpy(&field, fields.data() + messageOffset - MotorIoMsg::kFieldsAt, sizeof field);
        return field;
    }
};

/// Asks the motor process of the channel of an object's private record for its focus and zoom status, with the field
/// bytes that the channel's last motor message left, under the channel's lock. @return 0, or -1 after logging why
/// under the query's own name, VIDEOINPUT_getFocusByMsg, before its callers add their own line: no record or context,
/// a failed send, or a reply of another length or type.
int getFocusByMsg(const VideoIn_Priv* priv, MotorStatus& status);

} // namespace kel::video::ipc
