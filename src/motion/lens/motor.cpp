// The lens of IP and traffic cameras: the focus and zoom motor process moves it, and the driver describes it.
#include "motion/lens/operations.h"

#include <kel/misc.h>

namespace kel::lens {
namespace {

// The length of a whole motor message. ask() holds each reply against it before a field is read.
constexpr uint32_t kMotorLength = 84;

/// A request that wants no reply. The motor router applies its own time-out.
int tell(Message& message, Caller caller)
{
    // With no reply wanted, a 0 from here says that the command was sent, not that the motor
    // carried it out.
    if (send(Peer::motor, message, Wait::no) != 0)
        return fail(caller, "Fail to send message!\n");
    return 0;
}

/// A question: the reply must be a whole motor message that answers this id.
int ask(Message& message, Caller caller)
{
    // The id is kept before sending because the reply overwrites the same message; afterwards
    // message.id() is the answer's id.
    const uint32_t id = message.id();
    if (send(Peer::motor, message, Wait::reply) != 0)
        return fail(caller, "Fail to send message!\n");
    // The length is checked before the id, so neither the id nor a field is taken from a reply of
    // another size.
    if (message.length != kMotorLength)
        return fail(caller, "Fail to get data!\n");
    if (message.id() != id)
        return fail(caller, "The data type %d isn't correct!\n", int(message.id()));
    return 0;
}

/// A command that names nothing but the channel.
int commandOnChannel(LensObject* lens, uint32_t id, Caller caller)
{
    // The lens is checked before its channel is asked for. The message then carries no payload, so
    // the id alone says what to do.
    if (lens == nullptr)
        return fail(caller, "thiz is null!\n");
    const uint32_t channel = channelOf(lens);
    KEL_INFO("channelId=[%d]\n", int(channel));
    Message message{channel, id};
    return tell(message, caller);
}

// As commandOnChannel, with one integer at the start of the payload. The value is not checked
// against a range here.
int valueOnChannel(LensObject* lens, uint32_t id, int value, Caller caller)
{
    if (lens == nullptr)
        return fail(caller, "thiz is null!\n");
    const uint32_t channel = channelOf(lens);
    KEL_INFO("channelId=[%d]\n", int(channel));
    Message message{channel, id};
    message.put(payloadAt, value);
    return tell(message, caller);
}

// The driver is asked without a channel, so lens objects of different channels get the same
// description.
bool readLocalDescription(LensDrvInfo& info)
{
    return KEL_miscIoctl(kLensInfoRequest, &info) == 0;
}

/// A line with the tag alone, as information lines are.
void logNoDescription()
{
    // Shared by the getters that read the driver's description. In LensGetZoomIPC it does not mean
    // failure yet, since the motor process is asked next.
    KEL_INFO("miscIoctl: KEM_MISC_IOCGET_LENSINFO is fail!\n");
}

} // namespace

// Stands in the motor column so that setting this state succeeds without effect, where an empty
// slot would be a null function to call.
int acceptState(LensObject*, int)
{
    return 0;
}

// The same for focus tracking: the record is not looked at, so even a null pointer is accepted.
int acceptTrackFocus(LensObject*, const LensTrackFocus*)
{
    return 0;
}

// The driver's description comes first and the motor process is asked only when that cannot be
// read. The motor column uses this for both the plain and the real zoom value.
int LensGetZoomIPC(LensObject* lens, uint32_t* value)
{
    if (lens == nullptr || value == nullptr)
        return KEL_FAIL("thiz or pValue is null!\n");
    if (LensDrvInfo info{}; readLocalDescription(info)) {
        *value = uint32_t(info.zoomValue);
        return 0;
    }
    logNoDescription();
    Message message{channelOf(lens), 263};
    if (ask(message, Caller{}) != 0)
        return -1;
    *value = message.get<uint32_t>(payloadAt);
    KEL_INFO("LensGetZoomIPC value = %d\n", int(*value));
    return 0;
}

// This reads the same field of the description as LensGetZoomIPC, but has no motor request to fall
// back on, so it fails when the driver does not answer.
int LensGetMaxZoomValueIPC(LensObject* lens, uint32_t* value)
{
    if (lens == nullptr || value == nullptr)
        return KEL_FAIL("thiz or pValue is null!\n");
    LensDrvInfo info{};
    if (!readLocalDescription(info)) {
        logNoDescription();
        return -1;
    }
    *value = uint32_t(info.zoomValue);
    return 0;
}

int LensGetFovValIPC(LensObject* lens, int, LensFovVal* value)
{
    if (lens == nullptr || value == nullptr)
        return KEL_FAIL("thiz or pFovVal is null!\n");
    LensDrvInfo info{};
    if (!readLocalDescription(info)) {
        logNoDescription();
        return -1;
    }
    // The driver gives one angle for each direction, so the current, smallest and largest values
    // are the same: a horizontal angle of 90 fills all three with 90.
    value->fovVal = value->minFovVal = value->maxFovVal = info.horizontalFov;
    value->fovValV = value->minFovValV = value->maxFovValV = info.verticalFov;
    return 0;
}

int LensCurveAdjust(LensObject* lens)
{
    return commandOnChannel(lens, 262, Caller{});
}

// Request 264 carries three words of the caller's record, near the end of the message and not at
// the payload's start.
int LensAdjustFocusRel(LensObject* lens, const LensFocusRel* words)
{
    if (lens == nullptr || words == nullptr)
        return KEL_FAIL("thiz or pFocusRel is null!\n");
    const uint32_t channel = channelOf(lens);
    KEL_INFO("channelId=[%d]\n", int(channel));
    Message message{channel, 264};
    // The first two words change places: word 1 goes to offset 64 and word 0 to 68. Copying the
    // record as a block would swap them for the motor process.
    message.put(64, words->words[1]).put(68, words->words[0]).put(72, words->words[2]);
    return tell(message, Caller{});
}

int LensGetLensCaps(LensObject* lens, LensCapsIpc* caps)
{
    if (lens == nullptr || caps == nullptr)
        return KEL_FAIL("thiz or pLensCaps is null!\n");
    Message message{channelOf(lens), 265};
    if (ask(message, Caller{}) != 0)
        return -1;
    // Four single bytes at 8 to 11 come before the two integers at 12 and 16. The caller's record
    // is filled only after ask() has accepted the reply.
    caps->lensDepthAdjust = message.get<uint8_t>(8);
    caps->lensAngleAdjust = message.get<uint8_t>(9);
    caps->lensAngleAdjMaxSpeed = message.get<uint8_t>(10);
    caps->abfCalibrate = message.get<uint8_t>(11);
    caps->value4 = message.get<int32_t>(12);
    caps->value8 = message.get<int32_t>(16);
    KEL_INFO("lensAngleAdjust=[%d],lensAngleAdjMaxSpeed=[%d]\n", caps->lensAngleAdjust, caps->lensAngleAdjMaxSpeed);
    KEL_INFO("lensDepthAdjust[%d]\n", caps->lensDepthAdjust);
    KEL_INFO("abfCalibrate=[%d]\n", caps->abfCalibrate);
    return 0;
}

int LensAdjustDepthField(LensObject* lens, int value)
{
    return valueOnChannel(lens, 266, value, Caller{});
}

// Differs from LensAdjustDepthField in the id alone: 267 in place of 266.
int LensAdjustDepthFieldContinuously(LensObject* lens, int value)
{
    return valueOnChannel(lens, 267, value, Caller{});
}

int LensAutoDepthField(LensObject* lens)
{
    return commandOnChannel(lens, 268, Caller{});
}

int LensGetDepthFieldStatus(LensObject* lens, LensDepthFieldStatus* status)
{
    if (lens == nullptr || status == nullptr)
        return KEL_FAIL("thiz or pDepthFieldStatus is null!\n");
    Message message{channelOf(lens), 269};
    if (ask(message, Caller{}) != 0)
        return -1;
    // The reply's order is not the record's: value8 is a single byte at 12, ahead of value4 at 16.
    status->value0 = message.get<int32_t>(8);
    status->value4 = message.get<int32_t>(16);
    status->value8 = message.get<uint8_t>(12);
    status->value12 = message.get<int32_t>(20);
    return 0;
}

int LensAdjustAngleContinuously(LensObject* lens, const LensAngleMove* move)
{
    if (lens == nullptr || move == nullptr)
        return KEL_FAIL("thiz or pAngleMove is null!\n");
    KEL_INFO("direction=[%d],speed=[%d]\n", move->direction, move->speed);
    Message message{channelOf(lens), 270};
    // Direction and speed are neighbouring bytes, so the direction must stay one byte wide or it
    // would spill into the speed's place.
    message.put(8, move->direction).put(9, move->speed);
    return tell(message, Caller{});
}

int LensStopAngle(LensObject* lens)
{
    return commandOnChannel(lens, 271, Caller{});
}

// Sends the same kind of bare command as commandOnChannel, but with a log line that tells a reset
// apart from the others.
int LensResetAngle(LensObject* lens)
{
    if (lens == nullptr)
        return KEL_FAIL("thiz is null!\n");
    const uint32_t channel = channelOf(lens);
    KEL_INFO("Reset channelId[%d] lens angle\n", int(channel));
    Message message{channel, 272};
    return tell(message, Caller{});
}

int LensGetAngleStatus(LensObject* lens, uint32_t* status)
{
    if (lens == nullptr || status == nullptr)
        return KEL_FAIL("thiz or pStatus is null!\n");
    Message message{channelOf(lens), 273};
    if (ask(message, Caller{}) != 0)
        return -1;
    *status = message.get<uint32_t>(12);
    return 0;
}

// The two positions come from offsets 16 and 20, where LensAdjustAngleAbs puts its targets, so
// both requests use one layout.
int LensGetCurrentAngle(LensObject* lens, int32_t* horizontal, int32_t* vertical)
{
    if (lens == nullptr || horizontal == nullptr || vertical == nullptr)
        return KEL_FAIL("thiz or pHorizontalPos or pVerticalPos is null!\n");
    Message message{channelOf(lens), 274};
    if (ask(message, Caller{}) != 0)
        return -1;
    *horizontal = message.get<int32_t>(16);
    *vertical = message.get<int32_t>(20);
    KEL_INFO("current angle pos=[%d,%d]\n", int(*horizontal), int(*vertical));
    return 0;
}

int LensAdjustAngleAbs(LensObject* lens, int horizontal, int vertical, int speed)
{
    if (lens == nullptr)
        return KEL_FAIL("thiz is null!\n");
    KEL_INFO("horizontal=[%d],vertical=[%d],speed=[%d]\n", horizontal, vertical, speed);
    Message message{channelOf(lens), 275};
    // The speed is cut to one byte, so 300 would be sent as 44. It lies at offset 9, as in
    // LensAdjustAngleContinuously; the direction byte at 8 is not set here.
    message.put(9, uint8_t(speed)).put(16, horizontal).put(20, vertical);
    return tell(message, Caller{});
}

int LensSetABFCalibrationState(LensObject* lens, int state)
{
    if (lens == nullptr)
        return KEL_FAIL("thiz is null!\n");
    KEL_INFO("cali abf state[%d]\n", state);
    Message message{channelOf(lens), 276};
    // The state takes one byte at offset 16, so just its low eight bits are sent.
    message.put(16, uint8_t(state));
    return tell(message, Caller{});
}

// The reply's single byte is widened to the caller's 32-bit word, so the whole word is set and the
// caller need not clear it first.
int LensGetCurveFileState(LensObject* lens, uint32_t* present)
{
    if (lens == nullptr || present == nullptr)
        return KEL_FAIL("thiz or pIsCurveFileExist is null!\n");
    Message message{channelOf(lens), 277};
    if (ask(message, Caller{}) != 0)
        return -1;
    *present = message.get<uint8_t>(62);
    KEL_INFO("isCurveFileExist is [%d]\n", int(*present));
    return 0;
}

} // namespace kel::lens
