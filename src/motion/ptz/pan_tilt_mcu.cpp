// The pan-tilt head that the dome's micro-controller drives: each operation is one command over the PTZ command
// channel, and most are a line of the table below.
#include "motion/ptz/mcu_command.h"
#include "motion/ptz/pan_tilt.h"

#include <kel/ptz_state.h>

#include <cstring>

namespace kel::pan_tilt {
namespace {

using dome::answer;
using dome::kAnswerTimeoutMs;
using dome::kQueuedTimeoutMs;
using dome::McuCommand;
using dome::params;

// Names for the answer column of the table: a row with kAnswer waits for the controller's reply,
// one with kQueued does not ask for it.
constexpr bool kAnswer = true;
constexpr bool kQueued = false;
// Restart has a time-out of its own: 5 seconds.
constexpr int32_t kRestartTimeoutMs = 5000;
constexpr int32_t kOcTestTimeoutMs = 50000;
// Used by MCU_PanTiltGetAbsPos, which has no row in the table because it asks through
// KEL_getAbsPositon.
constexpr int kPositionTimeoutMs = 10000;

// Slot, name, command, answer wanted, time-out, the caller's parameter bytes, the answer bytes for the caller.
// clang-format off
constexpr McuCommand kMoveAbs                  {1,  "MCU_PanTiltMoveAbs",                      100, kAnswer, kAnswerTimeoutMs,  params(32), {}};
// The byte counts in these rows are tied to the callers' types by the static_asserts in the
// templates below, so changing a size here without its type stops the build.
constexpr McuCommand kMoveContinue             {3,  "MCU_PanTiltMoveContinue",                 101, kQueued, kQueuedTimeoutMs,  params(32), {}};
// Empty parameters mean that the record handed to ask is output only: what the caller left in it
// is not sent.
constexpr McuCommand kGetMaxSpeed              {4,  "MCU_PanTiltGetMaxSpeed",                  102, kAnswer, kAnswerTimeoutMs,  {},         answer(32)};
constexpr McuCommand kRestartPtz               {5,  "MCU_PanTiltRestartPtz",                   103, kAnswer, kRestartTimeoutMs, {},         answer(4)};
// One parameter byte, the type. An answer is awaited but has no size here, because
// MCU_PanTiltGetPtzHardVersion reads the variable-length text out of the command record itself.
constexpr McuCommand kGetVersion               {12, "MCU_PanTiltGetPtzHardVersion",            105, kAnswer, kAnswerTimeoutMs,  params(1),  {}};
// 14 bytes, not sizeof(AroundParams), which is 16: the two bytes of padding at its end stay
// behind.
constexpr McuCommand kMoveAround               {7,  "MCU_PanTiltMoveAround",                   106, kQueued, kQueuedTimeoutMs,  params(14), {}};
constexpr McuCommand kGetState                 {8,  "MCU_PanTiltGetState",                     108, kAnswer, kAnswerTimeoutMs,  {},         answer(4)};
constexpr McuCommand kSetAngleLimit            {9,  "MCU_PanTiltSetAngleLimit",                114, kQueued, kQueuedTimeoutMs,  params(32), {}};
constexpr McuCommand kSendApplyNormal          {10, "MCU_PanTiltSendApplyNormal",              118, kQueued, kQueuedTimeoutMs,  {},         {}};
// The same 32-byte record goes out as parameters and comes back as the answer, so the caller must
// fill it before the call.
constexpr McuCommand kGetOCStatus              {11, "MCU_PanTiltGetOCStatus",                  119, kAnswer, kOcTestTimeoutMs,  params(32), answer(32)};
constexpr McuCommand kFollowContinueMove       {13, "MCU_PanTiltFollowContiuneMove",           124, kQueued, kQueuedTimeoutMs,  params(32), {}};
constexpr McuCommand kRestartPtzIpc            {14, "MCU_PanTiltRestartPtz_ipc",               127, kQueued, kQueuedTimeoutMs,  params(32), {}};
// Two bytes, which is why its slot is instantiated with uint16_t while the other single-value
// commands take uint32_t.
constexpr McuCommand kStartExtendPeripheralFunc{15, "MCU_PanTiltStartPtzExtendPeripheralFunc", 132, kQueued, kQueuedTimeoutMs,  params(2),  {}};
constexpr McuCommand kGetExtendPeripheralState {16, "MCU_PanTiltGetPtzExtendPeripheralState",  133, kAnswer, kAnswerTimeoutMs,  {},         answer(32)};
constexpr McuCommand kGetCapability            {17, "MCU_PanTiltGetPtzCapability",             135, kAnswer, kAnswerTimeoutMs,  {},         answer(64)};
constexpr McuCommand kGetGsensorOffset         {18, "MCU_PanTiltGetGsensorOffset",             136, kAnswer, kAnswerTimeoutMs,  {},         answer(4)};
// The four parameter bytes are a value passed by the caller, separate from the 64-byte record that
// the answer fills; askWith serves such rows.
constexpr McuCommand kGetPanLifetime           {19, "MCU_PanTiltGetPanLifetime",               140, kAnswer, kAnswerTimeoutMs,  params(4),  answer(64)};
constexpr McuCommand kGetProtectLimit          {20, "MCU_PanTiltGetPtzProtectLimit",           144, kAnswer, kAnswerTimeoutMs,  {},         answer(4)};
constexpr McuCommand kSetCamRestartFlag        {21, "MCU_PanTiltSetCamRestartFlag",            146, kQueued, kQueuedTimeoutMs,  params(4),  {}};
constexpr McuCommand kSetPatternParam          {22, "MCU_PanTiltSetPatternParam",              153, kQueued, kQueuedTimeoutMs,  params(32), {}};
constexpr McuCommand kGetPatternRecordStatus   {23, "MCU_PanTiltGetPatternRecordStatus",       156, kAnswer, kAnswerTimeoutMs,  params(4),  answer(4)};
constexpr McuCommand kSetPatternValue          {24, "MCU_PanTiltSetPatternValue",              151, kQueued, kQueuedTimeoutMs,  params(36), {}};
constexpr McuCommand kGetPatternParam          {26, "MCU_PanTiltGetPatternParam",              161, kAnswer, kQueuedTimeoutMs,  {},         answer(32)};
constexpr McuCommand kShutDownByMcu            {28, "MCU_PanTiltShutDownByMcu",                169, kQueued, kQueuedTimeoutMs,  {},         {}};
constexpr McuCommand kSetNetworkStatus         {29, "MCU_PanTiltSetNetworkStatus",             171, kQueued, kQueuedTimeoutMs,  params(4),  {}};
constexpr McuCommand kSetCamStatus             {30, "MCU_PanTiltSetCamStatus",                 172, kQueued, kQueuedTimeoutMs,  params(4),  {}};
// clang-format on

static_assert(sizeof(PtMoveAbsParam) == 32 && sizeof(PtMoveContinueParam) == 32 && sizeof(PtMaxSpeed) == 32 &&
              sizeof(PtAngleLimit) == 32 && sizeof(PtOCStatus) == 32 && sizeof(PtFollowMove) == 32 &&
              offsetof(PtFollowMove, change) == 16 && sizeof(PtRestartIpcParam) == 32 &&
              sizeof(PtExtendPeripheralState) == 32 && sizeof(PtzCapability) == 64 && sizeof(PtGsensorOffset) == 4 &&
              sizeof(PtPanLifetime) == 64 && offsetof(PtPanLifetime, PresetDisableturn) == 22 &&
              sizeof(PtProtectLimit) == 4 && sizeof(PtPatternParam) == 32 && sizeof(PtPatternValue) == 36 &&
              offsetof(PtPatternValue, cameraValue) == 4 && sizeof(PtPatternRecord) == 32 &&
              offsetof(PtMaxSpeed, NegativeAngle) == 8 && offsetof(PtAngleLimit, HighChange) == 4);

/// The command channel behind a table, which every variant that installs these slots has.
ViscaCommHandle* channelOf(KEL_PanTiltObj* thiz)
{
    // Does not test for null: blockOf gives null for a null table, so callers check thiz first.
    return blockOf(thiz)->priv.command;
}

// Logs under the row's own name, so the shared templates still tell which operation was refused.
int refuse(const McuCommand& entry)
{
    return fail(dome::callerOf(entry), "%s para is NULL\n", entry.name);
}

// The common way out for the table's commands, version query aside. Callers have checked their
// pointers by now; null for param or reply means that the row has no such part.
int send(KEL_PanTiltObj* thiz, const McuCommand& entry, const void* param, void* reply)
{
    return dome::sendCommand(channelOf(thiz), entry, param, reply, dome::SendFailure::WithCommand,
                             dome::callerOf(entry));
}

/// A command without parameters or answer.
template <const McuCommand& entry>
int order(KEL_PanTiltObj* thiz)
{
    // The row is a template argument, so each instantiation is a plain function that fits a slot
    // of the operation table.
    return thiz ? send(thiz, entry, nullptr, nullptr) : refuse(entry);
}

/// A command with the caller's record as its parameters.
template <const McuCommand& entry, class Param>
int orderWith(KEL_PanTiltObj* thiz, const Param* param)
{
    // Keeps the copy of the parameters from reading past the end of the caller's record.
    static_assert(sizeof(Param) >= entry.params.size);
    return thiz && param ? send(thiz, entry, param, nullptr) : refuse(entry);
}

/// A command with a value as its parameters.
template <const McuCommand& entry, class Value>
int orderValue(KEL_PanTiltObj* thiz, Value value)
{
    // Must match exactly: a uint32_t passed for a two-byte row would send just part of the value,
    // and the build refuses it.
    static_assert(sizeof(Value) == entry.params.size);
    return thiz ? send(thiz, entry, &value, nullptr) : refuse(entry);
}

/// A question whose answer fills the caller's record, which is its parameters as well where the entry takes any.
template <const McuCommand& entry, class Answer>
int ask(KEL_PanTiltObj* thiz, Answer* reply)
{
    // The answer must fill the record exactly, so it neither overruns it nor leaves a stale tail;
    // the parameters may be shorter, as they are read from its start.
    static_assert(sizeof(Answer) == entry.answer.size && sizeof(Answer) >= entry.params.size);
    return thiz && reply ? send(thiz, entry, reply, reply) : refuse(entry);
}

/// A question with a value as its parameters.
template <const McuCommand& entry, class Value, class Answer>
int askWith(KEL_PanTiltObj* thiz, Value value, Answer* reply)
{
    static_assert(sizeof(Answer) == entry.answer.size && sizeof(Value) == entry.params.size);
    // The value is this function's own copy, so unlike in ask the answer cannot overwrite the
    // parameters.
    return thiz && reply ? send(thiz, entry, &value, reply) : refuse(entry);
}

int MCU_PanTiltRestartPtz(KEL_PanTiltObj* thiz, uint32_t* errorNo)
{
    const int result = ask<kRestartPtz>(thiz, errorNo);
    // The error number is read after success alone. That also covers a null errorNo, which ask has
    // refused with a non-zero result.
    if (result == 0)
        logLine(Level::Info, "MCU_PanTiltRestartPtz: errorNo = %d\n", static_cast<int>(*errorNo));
    return result;
}

int MCU_PanTiltSetCamRestartFlag(KEL_PanTiltObj* thiz, uint32_t flag)
{
    KEL_WARN("MCU_PanTiltSetCamRestartFlag: %d\n", static_cast<int>(flag));
    return orderValue<kSetCamRestartFlag>(thiz, flag);
}

// The answer: the type echoed at its byte 0, then the version text.
constexpr size_t kVersionTextAt = dome::kAnswerAt + 1;
// Leaves 258 characters for the text itself.
constexpr size_t kVersionTextSize = 259; // With its terminator.
// Keeps the bounded scan for the end of the text inside the command record.
static_assert(kVersionTextAt + kVersionTextSize <= sizeof(PtzCmdRecord));

// The caller's buffer must hold 259 bytes, the longest text with its terminator: length is written
// and never read, so it cannot announce a smaller one. On failure neither text nor length is
// changed.
int MCU_PanTiltGetPtzHardVersion(KEL_PanTiltObj* thiz, uint32_t type, char* text, uint32_t* length)
{
    if (!thiz || !text || !length)
        return refuse(kGetVersion);
    // One byte travels, so the type is cut to its low 8 bits: 256 is sent as 0. The echo is
    // compared with this cut value, not with the caller's.
    const auto sentType = static_cast<uint8_t>(type);
    // Builds the record here and does not go through send, because the answer has to be picked out
    // of the record afterwards.
    PtzCmdRecord record = dome::commandRecord(kGetVersion, &sentType);
    if (const int result =
            dome::sendRecord(channelOf(thiz), record, dome::SendFailure::WithCommand, dome::callerOf(kGetVersion));
        result != 0)
        return result;
    // An answer for another type is refused before anything is copied: asking for type 1 and
    // getting 0 back is an error.
    if (const uint8_t echoed = record.answer.data[0]; echoed != sentType)
        return KEL_FAIL("ack ptz type error:%d\n", echoed);
    const char* answered = reinterpret_cast<const char*>(&record) + kVersionTextAt;
    // The scan stops at 258 even if the answer carries no terminator, so the one written below
    // lands at index 258 at most.
    const size_t size = strnlen(answered, kVersionTextSize - 1);
    memcpy(text, answered, size);
    // The length excludes the terminator: a text of 5 characters gives 5 and takes 6 bytes of the
    // buffer.
    text[size] = '\0';
    *length = static_cast<uint32_t>(size);
    return 0;
}

int MCU_PanTiltGetPtzVersion(KEL_PanTiltObj* thiz, char* text, uint32_t* length)
{
    // The plain version is that of type 0, with the same demand on the size of the buffer.
    return MCU_PanTiltGetPtzHardVersion(thiz, 0, text, length);
}

// The published position starts with the head's pan and tilt.
int MCU_PanTiltGetAbsPos(KEL_PanTiltObj* thiz, PtPosition* position)
{
    if (!thiz || !position)
        return fail(Caller{}, "MCU_PanTiltGetAbsPos para is NULL\n");
    PtzAbsPos published{};
    const int result = KEL_getAbsPositon(channelOf(thiz), &published, kPositionTimeoutMs);
    // Copies just the leading part that PtPosition covers; after a failure the caller's position
    // stays as it was.
    if (result == 0)
        memcpy(position, &published, sizeof *position);
    return result;
}

/// What a sweep's command carries.
struct AroundParams {
    // The pan at which the sweep starts. The direction is not sent on its own: the order of the
    // two pans expresses it.
    uint16_t firstPan;
    uint16_t secondPan;
    uint32_t SpeedP;
    uint32_t SpeedT;
    int16_t tilt;
};
// The fields take 2 + 2 + 4 + 4 + 2 = 14 bytes, which alignment rounds up to 16. With tilt at 12,
// the 14 bytes that kMoveAround sends end exactly behind it.
static_assert(sizeof(AroundParams) == 16 && offsetof(AroundParams, tilt) == 12);

} // namespace

// Has external linkage because KEL_SetMCUMoveAbs calls it as well as the moveAbs slot.
int mcuMoveAbs(KEL_PanTiltObj* thiz, const PtMoveAbsParam* param)
{
    return orderWith<kMoveAbs>(thiz, param);
}

// Expects a block whose command channel is open, since these functions use it without a test. The
// release slot is openVariant's to set.
void fillMcuSlots(KEL_PanTiltObj& table)
{
    table.moveAbs = mcuMoveAbs;
    table.getAbsPos = MCU_PanTiltGetAbsPos;
    table.moveContinue = orderWith<kMoveContinue, PtMoveContinueParam>;
    // The second template argument must be the type in the slot's signature, and its size must be
    // the one in the row; a mismatch in either does not compile.
    table.getMaxSpeed = ask<kGetMaxSpeed, PtMaxSpeed>;
    table.restartPtz = MCU_PanTiltRestartPtz;
    table.getPtzVersion = MCU_PanTiltGetPtzVersion;
    table.moveAround = MCU_PanTiltMoveAround;
    table.getState = ask<kGetState, uint32_t>;
    table.setAngleLimit = orderWith<kSetAngleLimit, PtAngleLimit>;
    table.sendApplyNormal = order<kSendApplyNormal>;
    table.getOCStatus = ask<kGetOCStatus, PtOCStatus>;
    table.getPtzHardVersion = MCU_PanTiltGetPtzHardVersion;
    table.followContinueMove = orderWith<kFollowContinueMove, PtFollowMove>;
    table.restartPtz_ipc = orderWith<kRestartPtzIpc, PtRestartIpcParam>;
    table.startPtzExtendPeripheralFunc = orderValue<kStartExtendPeripheralFunc, uint16_t>;
    table.getPtzExtendPeripheralState = ask<kGetExtendPeripheralState, PtExtendPeripheralState>;
    table.getPtzCapability = ask<kGetCapability, PtzCapability>;
    table.getGsensorOffset = ask<kGetGsensorOffset, PtGsensorOffset>;
    // A value selects what is asked, so these slots take it beside the record for the answer.
    table.getPanLifetime = askWith<kGetPanLifetime, uint32_t, PtPanLifetime>;
    table.getPtzProtectLimit = ask<kGetProtectLimit, PtProtectLimit>;
    table.setCamRestartFlag = MCU_PanTiltSetCamRestartFlag;
    table.setPatternParam = orderWith<kSetPatternParam, PtPatternParam>;
    table.getPatternRecordStatus = askWith<kGetPatternRecordStatus, uint32_t, uint32_t>;
    table.setPatternValue = orderWith<kSetPatternValue, PtPatternValue>;
    table.getPatternParam = ask<kGetPatternParam, PtPatternRecord>;
    table.shutDownByMcu = order<kShutDownByMcu>;
    table.setNetworkStatus = orderValue<kSetNetworkStatus, uint32_t>;
    table.setCamStatus = orderValue<kSetCamStatus, uint32_t>;
}

} // namespace kel::pan_tilt

using namespace kel;
using namespace kel::pan_tilt;

int MCU_PanTiltMoveAround(KEL_PanTiltObj* thiz, const PtPosition* left, const PtPosition* right,
                          const PtMoveAroundControl* control)
{
    constexpr uint32_t kLeftFirst = 3;
    constexpr uint32_t kRightFirst = 2;
    if (!thiz || !left || !right || !control)
        return refuse(kMoveAround);
    // An undefined direction is logged and not refused: the sweep still goes out, left first.
    if (control->ControlP != kLeftFirst && control->ControlP != kRightFirst)
        KEL_WARN("ControlP: direction is not defined!!!\n");
    // The command has room for a single tilt. If the ends differ, the sweep runs with the right
    // one's, after this warning.
    if (left->PositionT != right->PositionT)
        KEL_WARN("PositionT: right is not equal with left!!!\n");
    // With left at 1000 and right at 5000, ControlP 2 sends 5000 then 1000; 3, or any other value,
    // sends 1000 then 5000.
    const bool rightFirst = control->ControlP == kRightFirst;
    const AroundParams sweep{.firstPan = rightFirst ? right->PositionP : left->PositionP,
                             .secondPan = rightFirst ? left->PositionP : right->PositionP,
                             .SpeedP = control->SpeedP,
                             .SpeedT = control->SpeedT,
                             .tilt = right->PositionT};
    return send(thiz, kMoveAround, &sweep, nullptr);
}
