// Messages to the ISP process: their types, and the one way an operation sends them on its channel.
#pragma once

#include "base/bytes.h"
#include "video/input/ipc/context.h"

#include <cstring>
#include <type_traits>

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

/// Whether the channel's sensor keeps a second or a third parameter set.
inline bool hasSecondSet(const VideoInputCtl& context)
{
    return (capsOf(context).doubleExposure & 0x03) != 0;
}
inline bool hasThirdSet(const VideoInputCtl& context)
{
    return (capsOf(context).doubleExposure & 0x04) != 0;
}

/// The logged failure of a send, unless the operation has its own text.
inline constexpr char kSendFailed[] = "Fail to send message!\n";

/// One operation on a channel's ISP message buffer, under the channel's lock from construction to destruction.
class IspCall {
public:
    explicit IspCall(VideoInputCtl& context) : context_{context}, lock_{context.mutex} {}

    VideoInputCtl& context() const { return context_; }

    /// Clears the buffer, fills it with the channel, the type and the payload, and sends it without waiting.
    /// @return 0, or the router's status, after logging `failure` under the caller's name.
    template <class Payload>
    int send(uint32_t msgType, const Payload& payload, const char* failure = kSendFailed, Caller caller = {})
    {
        fill(msgType, payload);
        return transmit(false, failure, caller);
    }

    /// Sends the payload as send() does and waits for the reply, which must be a whole message of the same type. Its
    /// first `sizeof(Reply)` field bytes go into `reply`. @return 0, or -1 after logging why.
    template <class Payload, class Reply>
    int ask(uint32_t msgType, const Payload& payload, Reply& reply, Caller caller = {})
    {
        static_assert(sizeof(Reply) <= sizeof(AewMsg::fields));
        fill(msgType, payload);
        return receive(msgType, bytesOf(reply), caller);
    }
    /// The same with no fields.
    template <class Reply>
    int ask(uint32_t msgType, Reply& reply, Caller caller = {})
    {
        static_assert(sizeof(Reply) <= sizeof(AewMsg::fields));
        fill(msgType);
        return receive(msgType, bytesOf(reply), caller);
    }

    /// Sends the type with no fields and waits for the reply, which lands in message() whatever its length or type.
    /// @return 0, or the router's status after logging the failure under the caller's name.
    int exchange(uint32_t msgType, Caller caller = {})
    {
        fill(msgType);
        return transmit(true, kSendFailed, caller, false);
    }
    /// The channel's buffer, with the reply after exchange().
    const AewMsg& message() const { return context_.aewMsg; }

private:
    void fill(uint32_t msgType) { context_.aewMsg = AewMsg{.channel = context_.chn, .msgType = msgType, .fields = {}}; }
    template <class Payload>
    void fill(uint32_t msgType, const Payload& payload)
    {
        static_assert(sizeof(Payload) <= sizeof(AewMsg::fields));
        fill(msgType);
        memcpy(context_.aewMsg.fields.data(), &payload, sizeof payload);
    }

    /// `wholeReply`: a reply shorter than a message fails.
    int transmit(bool wantsReply, const char* failure, Caller caller, bool wholeReply = true);
    int receive(uint32_t msgType, Bytes reply, Caller caller);

    VideoInputCtl& context_;
    Lock<Mutex> lock_;
};

} // namespace kel::video::ipc
