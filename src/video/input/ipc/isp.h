// Messages to the ISP process: their types, and the one way an operation sends them on its channel.
#pragma once

#include "video/input/ipc/peer_call.h"

#include <kel/video_transport.h>

/// Where a field of the record that an ISP message's fields hold stands from the start of the message.
#define ISP_FIELD_AT(Fields, field) (offsetof(Fields, field) + ::kel::video::ipc::AewMsg::kFieldsAt)

namespace kel::video::ipc {

/// The types of the ISP's messages, in the low bits of `msgType`. Those marked "reply" are answered in the same buffer.
enum IspMessage : uint32_t {
    kIspColor = 0,
    kIspIris = 1,
    kIspStandard = 2,
    kIspFocusMode = 3,
    kIspDenoise = 4,
    kIspBacklight = 5,
    kIspDayNight = 6,
    kIspExposure = 7,
    kIspRotation = 8,
    kIspStatus = 9, ///< reply
    kIspWhiteBalance = 10,
    kIspDefog = 11,
    kIspStabilization = 12,
    kIspSmartIrExposure = 13,
    kIspFaceExposure = 14,
    kIspGrayScaleCaps = 16, ///< reply
    kIspGrayScaleMode = 17,
    kIspAutoContrast = 18,
    kIspInfrared = 20,
    kIspLightParam = 21,
    kIspSaveLifeCount = 22,
    kIspSharpness = 23,
    kIspImageCaps = 26, ///< reply
    kIspFlicker = 28,
    kIspExpertOptions = 29,
    kIspScene = 30,
    kIspVideoInAdapt = 31,
    kIspDoubleExposure = 32,
    kIspPlateExposure = 33,
    kIspSceneMode = 34,
    kIspBlackLevel = 36,
    kIspDenoiseParams = 37,
    kIspPeripheralState = 38,
    kIspIrisInfo = 39, ///< reply
    kIspRedLightPaint = 40,
    kIspStatisticsRegion = 43,
    kIspPlateMetering = 45,
    kIspFrock = 46,
    kIspFpn = 47,
    kIspIrcutDirection = 48,
    kIspLightingFlicker = 49,
    kIspHighBeam = 50,
    kIspIrisContinuous = 51,
    kIspFusionMode = 52,
    kIspMeteringRegions = 53,
    kIspMatchMode = 54,
    kIspRedLightRects = 55,
    kIspIrisPosition = 59,
    kIspLifeCounters = 60, ///< reply
    kIspIrisRealValue = 61,
    kIspIcrLock = 62,
    kIspDynamicRange = 63,
    kIspLightInCover = 64,
};

/// Flag bits of `msgType`.
enum IspFlag : uint32_t {
    kIspSecondSet = 0x20000000, ///< The fields are those of the channel's second parameter set.
    kIspThirdSet = 0x40000000,
    kIspMarked = 0x80000000, ///< Only on exposure messages, where the caller's record asks for it.
};

/// The flags of the first, second and third parameter set, by set.
inline constexpr uint32_t kSetFlags[] = {0, kIspSecondSet, kIspThirdSet};

/// The fields of a rotation message.
struct RotateFields {
    uint32_t width;
    uint32_t height;
    uint32_t value16;
    uint32_t value20;
    uint32_t rotate; ///< 24: the rotation value OR'ed with the flags below.
    uint32_t stable;
};
static_assert(sizeof(RotateFields) == 24);
/// The rotation flags of a flipped and a mirrored picture.
inline constexpr uint32_t kRotateFlipped = 0x04;
inline constexpr uint32_t kRotateMirrored = 0x08;

/// A rotation by `rotation` with those flags: a non-zero rotation turns the picture by 90 degrees, which swaps the
/// sizes that the ISP gets.
constexpr RotateFields rotateFields(uint32_t rotation, uint32_t flags, uint32_t stable = 0)
{
    constexpr uint32_t kLongSide = 1600;
    constexpr uint32_t kShortSide = 1200;
    const bool turned = rotation != 0;
    return {turned ? kShortSide : kLongSide, turned ? kLongSide : kShortSide, 320, 10, rotation | flags, stable};
}

/// The ISP process: the channel's `aewMsg`, through VIDEOINPUT_sendMsg, which always waits its own time.
struct IspPeer {
    using Msg = AewMsg;
    static constexpr bool kTimed = false;
    static constexpr Msg VideoInputCtl::*kBuffer = &VideoInputCtl::aewMsg;
    static int route(Msg& msg, uint32_t& length, int wait) { return VIDEOINPUT_sendMsg(&msg, &length, wait); }
};

/// One operation on a channel's ISP message, under the channel's lock from construction to destruction.
using IspCall = PeerCall<IspPeer>;

} // namespace kel::video::ipc
