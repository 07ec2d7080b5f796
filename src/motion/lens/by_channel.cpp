// What the video input, the PTZ control, the iris control, the notify service and the camera-protocol control tell
// the lens process for a channel given by number.
#include "motion/lens/channel_request.h"

#include <kel/lens_requests.h>

#include <algorithm>

namespace kel::lens {

int requestByChannel(const ChannelRequest& row, uint32_t channel, std::span<const uint8_t> sent,
                     std::span<uint8_t> back, Caller caller)
{
    Message message{channel, row.id};
    // A request without a payload has no bytes to copy, and no address to copy them from.
    if (!sent.empty())
        message.putBytes(payloadAt, sent.data(), sent.size());
    const auto sentWord = message.get<int32_t>(row.doneWordAt);
    if (send(Peer::lensProcess, message, row.wait, row.timeout) != 0)
        return fail(caller, "send %s failed!\n", caller.function);
    if (row.done)
        logUntagged(Level::Info, row.done, row.doneFromAnswer ? message.get<int32_t>(row.doneWordAt) : sentWord);
    switch (row.gives) {
    case Gives::status:
        return 0;
    case Gives::answer:
        return message.get<int32_t>(payloadAt);
    case Gives::recordBack:
    case Gives::fetched:
        message.copyOut(payloadAt, back.data(), back.size());
        return 0;
    }
    return 0;
}

namespace {

/// The video input's focus and zoom records, and the camera protocol's focus record, as the lens process takes them.
constexpr size_t kVideoInRecord = 128;
constexpr size_t kProtocolFocusRecord = 64;
/// What a notify item may bring: the rest of the message.
constexpr size_t kMostNotifyItem = Message::capacity - payloadAt;
/// The lens process takes pan-tilt positions in hundredths.
constexpr int32_t kPositionScale = 100;

constexpr ChannelRequest kSetVideoInFocus{3, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetVideoInZoom{4, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetZoomValue{109, Wait::no, defaultTimeout, Gives::status, "send KEL_setZoomValue\n"};
constexpr ChannelRequest kSetZoomMapValue{115, Wait::reply, defaultTimeout, Gives::status,
                                          "send KEL_setZoomMapValue %d\n"};
constexpr ChannelRequest kSetHallIrisValue{144, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetZoomRealValueWithPt{156, Wait::no, defaultTimeout, Gives::status,
                                                 "send KEL_setZoomRealValueWithPt\n"};
constexpr ChannelRequest kSetOisState{158, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetProCtlFocus{159, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetLenStop{172, Wait::reply, defaultTimeout, Gives::answer, "[libkel] LensSetLenStop!!\n"};
constexpr ChannelRequest kSetLenLimitVal{173, Wait::reply, 100000, Gives::answer, "[libkel] LensSetLenLimitVal!!\n"};
constexpr ChannelRequest kSetLenSpeed{174, Wait::no, defaultTimeout, Gives::status};
constexpr ChannelRequest kSetToMcu{202, Wait::no, 20000, Gives::status};

/// A record of the caller's that the lens process takes as it is: @p size bytes of it.
int sendRecord(const ChannelRequest& row, uint32_t channel, const void* record, size_t size, Caller caller = {})
{
    if (record == nullptr)
        return fail(caller, "%s param is NULL!\n", caller.function);
    return requestByChannel(row, channel, {static_cast<const uint8_t*>(record), size}, {}, caller);
}

} // namespace
} // namespace kel::lens

using namespace kel;
using namespace kel::lens;

int LensSetVideoInFocus(uint32_t channel, const void* record)
{
    return sendRecord(kSetVideoInFocus, channel, record, kVideoInRecord);
}

int LensSetVideoInZoom(uint32_t channel, const void* record)
{
    return sendRecord(kSetVideoInZoom, channel, record, kVideoInRecord);
}

int KEL_setZoomValue(uint32_t channel, int32_t value)
{
    return requestValue(kSetZoomValue, channel, value);
}

int KEL_setZoomMapValue(uint32_t channel, int32_t value)
{
    return requestValue(kSetZoomMapValue, channel, value);
}

int LensSetHallIrisValue(uint32_t channel, int32_t value)
{
    return requestValue(kSetHallIrisValue, channel, value);
}

int KEL_setZoomRealValueWithPt(uint32_t channel, int32_t zoom, int32_t pan, int32_t tilt)
{
    // Scaled as the lens process's 32-bit words wrap, so that no position is undefined.
    const auto scaled = [](int32_t position) { return int32_t(uint32_t(position) * uint32_t(kPositionScale)); };
    const int32_t words[] = {zoom, scaled(pan), scaled(tilt)};
    return requestValue(kSetZoomRealValueWithPt, channel, words);
}

int LensSetOisState(uint32_t channel, int32_t state)
{
    return requestValue(kSetOisState, channel, state);
}

int LensSetProCtlFocus(uint32_t channel, const void* record)
{
    return sendRecord(kSetProCtlFocus, channel, record, kProtocolFocusRecord);
}

int LensSetLenStop(uint32_t channel)
{
    return requestBare(kSetLenStop, channel);
}

int LensSetLenLimitVal(uint32_t channel, int32_t value)
{
    return requestValue(kSetLenLimitVal, channel, value);
}

int LensSetLenSpeed(uint32_t channel, int32_t speed)
{
    return requestValue(kSetLenSpeed, channel, speed);
}

int LensSetToMcu(uint32_t channel, int32_t value)
{
    return requestValue(kSetToMcu, channel, value);
}

int LensSendNotifyMsg(uint32_t channel, const void* data, uint32_t msgType, uint32_t length)
{
    if (data == nullptr)
        return KEL_FAIL("msgValue is NULL!\n");
    Message message{channel, msgType};
    message.putBytes(payloadAt, data, std::min<size_t>(length, kMostNotifyItem));
    // The notify service goes on with its other receivers whatever the lens process does with this one.
    if (send(Peer::lensProcess, message, Wait::no, defaultTimeout) != 0)
        KEL_ERROR("LensSendNotifyMsg failed, channelId: %d msgType %d\n", channel, msgType);
    return 0;
}
