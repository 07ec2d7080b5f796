// The lens object's operations. Most are one request of a fixed shape, written here once as templates over the peer,
// the message id and the names that the log shows; the slot table (object.cpp) instantiates them. The operations that
// do more are declared below and defined by topic.
#pragma once

#include "motion/lens/request.h"

#include <cstddef>

namespace kel::lens {

/// A name as a template argument: the operation's function name, as the device's log shows it.
template <size_t size>
struct Name {
    constexpr Name(const char (&from)[size])
    {
        for (size_t at = 0; at < size; ++at)
            text[at] = from[at];
    }
    char text[size];
};

/// The block of one channel's object: the channel in front of the slots that callers hold.
struct LensPriv {
    uint32_t channel;
    LensObject object;
};
static_assert(sizeof(LensPriv) == 516 && offsetof(LensPriv, object) == 4);

/// What the lens process's operations log before each request; the operation's slot name comes first.
void logProcessRequest(const char* operation, uint32_t channel, uint32_t id);
void logProcessValue(const char* operation, uint32_t channel, uint32_t id, int value);

/// Sends an operation's message; the lens process's are logged first under the slot's name. A failure logs
/// "send NAME failed!" for a message without reply and "NAME failed!" for a question, under the caller's name.
int perform(Peer peer, Message& message, Wait wait, const char* operation, Caller caller);

/// A request without payload: a command, or a question whose answer is not read.
template <Peer peer, uint32_t id, Wait wait, Name name, Name operation = "">
int command(LensObject* lens)
{
    if (lens == nullptr)
        return -1;
    Message message{channelOf(lens), id};
    return perform(peer, message, wait, operation.text, Caller{name.text});
}

/// A value at the payload's start.
template <Peer peer, uint32_t id, Wait wait, Name name, Name operation = "", class Value = int>
int setValue(LensObject* lens, Value value)
{
    if (lens == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    if constexpr (peer == Peer::lensProcess)
        logProcessValue(operation.text, channel, id, static_cast<int>(value));
    return sendValue(peer, channel, id, value, wait, Caller{name.text});
}

/// Two values, at the payload's first and second word.
template <Peer peer, uint32_t id, Name name, Name operation = "">
int setPair(LensObject* lens, int first, int second)
{
    if (lens == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    if constexpr (peer == Peer::lensProcess)
        logProcessValue(operation.text, channel, id, first);
    Message message{channel, id};
    message.put(payloadAt, first).put(payloadAt + 4, second);
    if (send(peer, message, Wait::no) != 0)
        return fail(Caller{name.text}, "send %s failed!\n", name.text);
    return 0;
}

/// A value that the reply's payload begins with.
template <Peer peer, uint32_t id, Name name, Name operation = "", class Value = uint32_t>
int getValue(LensObject* lens, Value* out)
{
    if (lens == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    if constexpr (peer == Peer::lensProcess)
        logProcessRequest(operation.text, channel, id);
    return fetchValue(peer, channel, id, out, Caller{name.text});
}

/// @p size bytes of the caller's record, at the payload's start.
template <Peer peer, uint32_t id, Wait wait, Name name, class Record, size_t size = sizeof(Record), Name operation = "">
int putRecord(LensObject* lens, const Record* record)
{
    if (lens == nullptr || record == nullptr)
        return -1;
    Message message{channelOf(lens), id};
    message.putBytes(payloadAt, record, size);
    return perform(peer, message, wait, operation.text, Caller{name.text});
}

/// @p size bytes of the reply's payload, to the caller's record; with @p exchange the record goes out first.
template <Peer peer, uint32_t id, Name name, class Record, size_t size = sizeof(Record), Name operation = "",
          bool exchange = false>
int getRecord(LensObject* lens, Record* record)
{
    if (lens == nullptr || record == nullptr)
        return -1;
    Message message{channelOf(lens), id};
    if constexpr (exchange)
        message.putBytes(payloadAt, record, size);
    if (perform(peer, message, Wait::reply, operation.text, Caller{name.text}) != 0)
        return -1;
    message.copyOut(payloadAt, record, size);
    return 0;
}

/// The focal length or field of view for a query parameter: the parameter at 40, the record's words from 8.
template <Peer peer, uint32_t id, Name name, class Record, Name operation = "">
int query(LensObject* lens, int parameter, Record* record)
{
    if (lens == nullptr || record == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    if constexpr (peer == Peer::lensProcess)
        logProcessValue(operation.text, channel, id, parameter);
    Message message{channel, id};
    message.put(40, parameter);
    if (send(peer, message, Wait::reply) != 0)
        return fail(Caller{name.text}, "%s failed!\n", name.text);
    message.copyOut(payloadAt, record, sizeof *record);
    return 0;
}

/// A maximum that the peer may not know: the default stands in, logged with @p text, and the caller goes on.
template <Peer peer, uint32_t id, uint32_t fallback, Name name, Name text, Name operation = "">
int getWithDefault(LensObject* lens, uint32_t* out)
{
    if (lens == nullptr || out == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    if constexpr (peer == Peer::lensProcess)
        logProcessRequest(operation.text, channel, id);
    Message message{channel, id};
    if (send(peer, message, Wait::reply) != 0) {
        logError(Caller{name.text}, text.text, fallback);
        *out = fallback;
        return 0;
    }
    *out = message.get<uint32_t>(payloadAt);
    return 0;
}

/// A zoom value that the lens process converts between its two scales: the value goes at @p inAt, the answer comes
/// from @p outAt.
template <uint32_t id, size_t inAt, size_t outAt, Name name, Name operation>
int convert(LensObject* lens, int value, int32_t* out)
{
    if (lens == nullptr || out == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    logProcessValue(operation.text, channel, id, value);
    Message message{channel, id};
    message.put(inAt, value);
    if (send(Peer::lensProcess, message, Wait::reply) != 0)
        return fail(Caller{name.text}, "%s failed!\n", name.text);
    *out = message.get<int32_t>(outAt);
    return 0;
}

/// Slots 62 and 63 of the motor variant: its lens has neither, and callers need not know.
int acceptState(LensObject* lens, int state);
int acceptTrackFocus(LensObject* lens, const LensTrackFocus* record);

// The camera module's and the lens process's operations that do more than one plain request (camera.cpp).
int LensAdjustIrisContinuouslyV2(LensObject* lens, int speed);
int LensZoomAbsolutely(LensObject* lens, int unused, int value);
int LensZoomRelatively(LensObject* lens, int unused, int value);
int focusRegionOfCamera(LensObject* lens, LensFocusRegion* region);
int LensFocusRegionV2(LensObject* lens, LensFocusRegion* region);
int LensGetZoomValueV2(LensObject* lens, uint32_t* value);
int LensGetCameraType(LensObject* lens, char* text, int length);
int LensGetCameraTypeV2(LensObject* lens, char* text, int length);
int LensNoticeAbsPosV2(LensObject* lens, const LensPosition* position);
int LensSetIrisValueV2(LensObject* lens, int value);
int LensGetIrisValueV2(LensObject* lens, uint32_t* value);
int LensGetIrisRealValue(LensObject* lens, uint32_t* value);
int LensGetOsdPrintInfo(LensObject* lens, LensOsdPrintInfo* info);
int LensSetCheckLimitValV2(LensObject* lens, const LensCheckLimitVal* value);
int LensGetDebugRegValue(LensObject* lens, LensDebugRegState* state);
int LensGetBackFocusStatusV2(LensObject* lens, LensBackFocusStatus* status);
int LensGetLensAdcValueV2(LensObject* lens, LensAdcValue* value);
int LensGetLightValue(LensObject* lens, LensLightValue* value);
int LensGetLifeCntDataV2(LensObject* lens, LensMotorLifeCntData* data);
int LensGetZoomValueExTemp(LensObject* lens, LensZoomValueEx* value);
int LensGetMaxZoomValueExTemp(LensObject* lens, LensZoomValueEx* value);
int LensGetLenOperationData(LensObject* lens, int32_t* result, LensOperationPos* pos);
int LensGetLenOperationDataV2(LensObject* lens, int32_t* result, LensOperationPos* pos);

// The motor variant (motor.cpp) and the lens information of every variant (info.cpp).
int LensGetZoomIPC(LensObject* lens, uint32_t* value);
int LensGetMaxZoomValueIPC(LensObject* lens, uint32_t* value);
int LensGetFovValIPC(LensObject* lens, int query, LensFovVal* value);
int LensCurveAdjust(LensObject* lens);
int LensAdjustFocusRel(LensObject* lens, const LensFocusRel* words);
int LensGetLensCaps(LensObject* lens, LensCapsIpc* caps);
int LensAdjustDepthField(LensObject* lens, int value);
int LensAdjustDepthFieldContinuously(LensObject* lens, int value);
int LensAutoDepthField(LensObject* lens);
int LensGetDepthFieldStatus(LensObject* lens, LensDepthFieldStatus* status);
int LensStopAngle(LensObject* lens);
int LensResetAngle(LensObject* lens);
int LensAdjustAngleContinuously(LensObject* lens, const LensAngleMove* move);
int LensGetCurrentAngle(LensObject* lens, int32_t* horizontal, int32_t* vertical);
int LensGetAngleStatus(LensObject* lens, uint32_t* status);
int LensAdjustAngleAbs(LensObject* lens, int horizontal, int vertical, int speed);
int LensSetABFCalibrationState(LensObject* lens, int state);
int LensGetCurveFileState(LensObject* lens, uint32_t* present);
int LensGetLensInfo(LensObject* lens, LensInfo* info);

// Answered through the adapter when a slave chip carries the channel (optical_axis.cpp).
int LensGetOptAxisDeviationV2(LensObject* lens, LensOptAxisPos* pos);
int LensGetDebugRegValueV2(LensObject* lens, LensDebugRegState* state);

/// The misc node's request for the driver's lens description.
inline constexpr unsigned kLensInfoRequest = 0xC0044D3C;

} // namespace kel::lens
