// Messages to the camera-module process of domes whose camera does its own exposure, focus and zoom: their types, and
// the one way an operation sends them on its channel.
#pragma once

#include "video/input/ipc/peer_call.h"

#include <kel/video_transport.h>

namespace kel::video::ipc {

/// The types of the camera module's messages from the video input, in word 1.
enum ViscaMessage : uint32_t {
    kViscaWhiteBalance = 0,
    kViscaExposure = 1,
    kViscaDayNight = 2,
    kViscaFocus = 3,
    kViscaZoom = 4,
    kViscaSharpness = 5,
    kViscaColor = 6,
    kViscaRotate = 7,
    kViscaDenoise = 8,
    kViscaSpaceCover = 10,
    kViscaDefog = 11,
    kViscaSavePreview = 12,
    kViscaLightParam = 13,
    kViscaBacklight = 14,
    kViscaAutoIris = 15,
    kViscaVideoInAdapt = 16,
    kViscaScenicSpot = 17,
    kViscaStatus = 18, ///< reply, 136 bytes
    kViscaIrcutDirection = 19,
    kViscaLightingFlicker = 20,
};

/// The camera module: the channel's `viscaMsg`, through VISCA_sendMsg, which the video input always gives 10000 ms.
struct ViscaPeer {
    using Msg = ViscaMsg;
    static constexpr bool kTimed = false;
    static constexpr int kTimeoutMs = 10000;
    static constexpr Msg VideoInputCtl::*kBuffer = &VideoInputCtl::viscaMsg;
    static int route(Msg& msg, uint32_t& length, int wait) { return VISCA_sendMsg(&msg, &length, kTimeoutMs, wait); }
};
using ViscaCall = PeerCall<ViscaPeer>;

} // namespace kel::video::ipc
