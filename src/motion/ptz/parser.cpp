// The controller's frames: the maker's own (first byte 0xA5) and the three families beside it (0x3F, 0x3A, 0xA6).
// One table says, for each command, the bytes that tell it, the bytes that its handler reads, whether it restarts the
// position-memory timer, and the handler. No address or checksum is checked: the controllers that send these frames
// do not rely on it.
#include "motion/ptz/frames.h"

#include <kel/ptz_geometry.h>

#include <cstdlib>
#include <iterator>

using namespace kel;
using namespace kel::motor_ptz;

namespace {

/// A byte of the frame at `at` that must equal `value` under `mask`. Mask 0 matches any frame.
struct Match {
    uint8_t at;
    uint8_t value;
    uint8_t mask = 0xFF;
};
constexpr Match kAny{0, 0, 0};

using Handler = int (*)(PtzObj& ptz, Frame frame, Caller caller);

struct FrameRule {
    uint8_t family;   ///< Byte 0.
    Match command;    ///< The command byte.
    Match detail;     ///< A further byte that tells the command: a 0x3F frame's length, an 0xA6 frame's sub-command.
    uint8_t length;   ///< The bytes that the handler reads; a shorter frame is refused.
    bool timed;       ///< Restarts the position-memory timer first.
    bool whileMasked; ///< Handled while the command mask is set; every other frame is then ignored.
    Handler handler;
};

constexpr uint8_t kTalvo = 0xA5;
constexpr uint8_t kRequest = 0x3F;
constexpr uint8_t kLocate = 0x3A;
constexpr uint8_t kExtended = 0xA6;

/// The maker's frames carry presets 1 to 80; other numbers are not theirs to store.
constexpr uint32_t kMostFramePreset = 80;
constexpr uint8_t kResetCode = 0x0B;
constexpr uint8_t kSelfTestCode = 1;
constexpr uint8_t kFocusZoomSub = 0x11;
/// The focus-zoom position is fixed-point with 14 fraction bits.
constexpr float kFocusZoomUnit = 16384.0F;

int stamp(PtzObj& ptz, Caller caller)
{
    if (OSA_getTimeOfDay(&ptz.lastStop) != 0)
        return fail(caller, " OSA_getTimeOfDay failed! \n");
    return 0;
}

int ignored(PtzObj&, Frame, Caller)
{
    return 0;
}

// 0xA5.

int moveInDirection(PtzObj& ptz, Frame frame, Caller caller)
{
    // The pan bits 1-0 and the tilt bits 3-2: 01 right and down, 10 left and up; 00 and 11 leave the axis still.
    constexpr uint32_t kPan[] = {PTZ_PAN_NONE, PTZ_PAN_RIGHT, PTZ_PAN_LEFT, PTZ_PAN_NONE};
    constexpr uint32_t kTilt[] = {PTZ_TILT_NONE, PTZ_TILT_DOWN, PTZ_TILT_UP, PTZ_TILT_NONE};
    const uint8_t command = frame.u8(2);
    const int result = PTZ_moveCon(ptz, kPan[command & 3], kTilt[command >> 2 & 3], frame.u8(3), frame.u8(4));
    if (result != 0)
        logError(caller, "PTZ_moveCon failed!\n");
    return result;
}

int moveLens(PtzObj& ptz, Frame frame, Caller caller)
{
    struct LensMove {
        uint8_t command;
        ZoomDirection direction;
        const char* told;
    };
    constexpr LensMove kMoves[] = {{0x40, kZoomStop, "Stop zooming!\n"},
                                   {0x41, kZoomIn, "Zoom in!\n"},
                                   {0x42, kZoomOut, "Zoom out!\n"},
                                   {0x44, kFocusOut, "Focus out!\n"},
                                   {0x48, kFocusIn, "Focus in!\n"}};
    // The frame table hands over only these commands.
    const LensMove* move = kMoves;
    while (move->command != frame.u8(2) && move + 1 != std::end(kMoves))
        ++move;
    KEL_INFO("%s", move->told);
    const int result = PTZ_zoomDir(ptz, move->direction);
    if (result != 0)
        logError(caller, "PTZ_zoomDir failed!\n");
    return result;
}

int unknownMoveAction(PtzObj&, Frame, Caller)
{
    KEL_WARN_BARE("Unknown MoveAction type !\n");
    return OSA_EFAIL;
}

int unknownTalvo(PtzObj&, Frame, Caller)
{
    KEL_INFO("Unknown A5 cmd!\n");
    return OSA_EFAIL;
}

enum class PresetCheck { Ignore, Refuse, Take };

/// Data 1 and data 2 name the preset; a number beyond the frames' presets is ignored.
PresetCheck checkPreset(const PtzObj& ptz, Frame frame, uint32_t& number, Caller caller)
{
    number = uint32_t{frame.u8(3)} << 8 | frame.u8(4);
    if (number < 1 || number > kMostFramePreset)
        return PresetCheck::Ignore;
    if (number > ptz.presetCount - PTZ_INTERNAL_PRESETS) {
        logError(caller, "preset number out of range\n");
        return PresetCheck::Refuse;
    }
    return PresetCheck::Take;
}

int setPreset(PtzObj& ptz, Frame frame, Caller caller)
{
    uint32_t number = 0;
    const PresetCheck check = checkPreset(ptz, frame, number, caller);
    if (check != PresetCheck::Take)
        return check == PresetCheck::Ignore ? 0 : OSA_EFAIL;
    const int result = PTZ_addPreset(ptz, number);
    if (result != 0)
        logError(caller, "PTZ_addPreset failed!\n");
    return result;
}

int callPreset(PtzObj& ptz, Frame frame, Caller caller)
{
    uint32_t number = 0;
    const PresetCheck check = checkPreset(ptz, frame, number, caller);
    if (check != PresetCheck::Take)
        return check == PresetCheck::Ignore ? 0 : OSA_EFAIL;
    // Only a call that names a preset of the head is a command that restarts the position-memory timer.
    if (stamp(ptz, caller) != 0)
        return OSA_EFAIL;
    const int result = PTZ_watchPreset(ptz, number);
    if (result != 0) {
        logError(caller, "PTZ_watchPreset failed!\n");
        return result;
    }
    PTZ_addPreset(ptz, trackPreset(ptz));
    return 0;
}

int acknowledgeReset(PtzObj& ptz, Frame frame, Caller)
{
    if (frame.u8(4) != kResetCode)
        return 0;
    // The controller has reset the head itself; the driver has nothing to do, and no motion is pending.
    PTZ_preActionReply(ptz);
    ptz.moveState = kIdle;
    KEL_INFO("PTZ reset finish!\n");
    return 0;
}

// 0x3F.

int queryLocation(PtzObj& ptz, Frame, Caller caller)
{
    if (PTZ_locationReply(ptz) != 0)
        return fail(caller, "PTZ_locationReply failed!\n");
    return 0;
}

int deletePreset(PtzObj& ptz, Frame frame, Caller caller)
{
    const uint32_t number = frame.u8(4);
    if (number > ptz.presetCount - PTZ_INTERNAL_PRESETS)
        return fail(caller, "preset number out of range\n");
    if (number == 0)
        return PTZ_delAllPreset(ptz) != 0 ? fail(caller, "PTZ_delAllPreset failed!\n") : 0;
    return PTZ_delPreset(ptz, number) != 0 ? fail(caller, "PTZ_delPreset failed!\n") : 0;
}

int moveToAngle(PtzObj& ptz, Frame frame, Caller caller)
{
    // A negative speed widens to a value beyond 255, which the move replaces by the fastest.
    PtzAbsParam params{.hAngle = frame.s16(4),
                       .vAngle = frame.s16(8),
                       .panSpeed = static_cast<uint32_t>(int32_t{frame.s16(6)}),
                       .tiltSpeed = static_cast<uint32_t>(int32_t{frame.s16(10)}),
                       .zoom = frame.u8(12),
                       .track = 1,
                       .flagB = 0,
                       .zero = 0};
    if (PTZ_absLocate(ptz, params) != 0)
        return fail(caller, "PTZ_absLocate failed!\n");
    PTZ_addPreset(ptz, trackPreset(ptz));
    return 0;
}

/// The direction that a signed speed gives, and its magnitude's low 8 bits as the speed.
uint8_t directionOf(int16_t speed, uint32_t positive, uint32_t negative, uint32_t& direction)
{
    direction = speed > 0 ? positive : speed < 0 ? negative : 0;
    return static_cast<uint8_t>(std::abs(int32_t{speed}));
}

int moveAtSpeed(PtzObj& ptz, Frame frame, Caller caller)
{
    uint32_t pan = 0;
    uint32_t tilt = 0;
    const uint8_t panSpeed = directionOf(frame.s16(4), PTZ_PAN_RIGHT, PTZ_PAN_LEFT, pan);
    const uint8_t tiltSpeed = directionOf(frame.s16(6), PTZ_TILT_UP, PTZ_TILT_DOWN, tilt);
    const int8_t zoom = frame.s8(8);
    const int moved = PTZ_moveCon(ptz, pan, tilt, panSpeed, tiltSpeed);
    const int zoomed = PTZ_zoomDir(ptz, zoom > 0 ? kZoomIn : zoom < 0 ? kZoomOut : kZoomStop);
    if (moved != 0 || zoomed != 0)
        logError(caller, "PTZ_duration move failed!\n");
    return moved | zoomed;
}

int stopEverything(PtzObj& ptz, Frame, Caller caller)
{
    const int moved = PTZ_moveCon(ptz, PTZ_PAN_NONE, PTZ_TILT_NONE, 0, 0);
    const int lens = issuing(ptz, [&] {
        const int sent = sendLens(ptz, kLensMoveBy,
                                  {.focus = kLensUnchanged, .zoom = 0.0F, .reserved = 0, .apply = 1, .dzoompos = 0});
        if (sent != 0)
            logError(caller, "failed to adjust focus continuously\n");
        return sent;
    });
    PTZ_addPreset(ptz, trackPreset(ptz));
    if (moved != 0 || lens != 0)
        logError(caller, "PTZ_stop failed!\n");
    return moved | lens;
}

int PTZ_RestartPtz(PtzObj& ptz, Frame frame, Caller)
{
    if (frame.u8(8) != kSelfTestCode)
        return 0;
    if (stamp(ptz, Caller{}) != 0)
        return OSA_EFAIL;
    uint32_t error = 0;
    if (ptz.driver.autoTest(error) != 0)
        KEL_ERROR("restart PTZ autoset fail!\n");
    else
        KEL_INFO("restart PTZ autotest finish!\n");
    // The controller waits for the acknowledgement whether the test ran or not.
    PTZ_preActionReply(ptz);
    ptz.moveState = kIdle;
    return 0;
}

int unknownRequest(PtzObj&, Frame, Caller)
{
    KEL_WARN_BARE("Unknown 3F cmd!\n");
    return OSA_EFAIL;
}

// 0x3A.

int locate(PtzObj& ptz, Frame frame, Caller)
{
    // The fast locate's lines, the clock's included, carry its own name.
    if (stamp(ptz, Caller{"PTZ_fastLocate"}) != 0)
        return OSA_EFAIL;
    return PTZ_fastLocate(ptz, frame);
}

// 0xA6.

int PTZ_setPriMask(PtzObj& ptz, Frame frame, Caller)
{
    const uint8_t on = frame.u8(5);
    if (on > 1)
        return 0;
    if (on == 1 && ptz.priMask == 1)
        return KEL_FAIL("NOT support set priMask enable again!\n");
    if (on == 0 && ptz.priMask == 0)
        return KEL_FAIL("NOT support set priMask disable again!\n");
    const int result = issuing(ptz, [&] {
        ptz.priMask = on;
        return ptz.driver.setMask(on == 1);
    });
    if (result != 0) {
        KEL_ERROR("Failed to set mask!\n");
        return KEL_FAIL("PTZ_setPriMask failed!\n");
    }
    return 0;
}

int setFocusZoomPosition(PtzObj& ptz, Frame frame, Caller caller)
{
    if (frame.u8(19) == 0) {
        logWarning(caller, "Z speed is 0!\n");
        return 0;
    }
    const float position = static_cast<float>(frame.s16(13)) / kFocusZoomUnit;
    KEL_INFO("focusZoomPos = %f\n", double{position});
    const int result = PTZ_zoomFocusTo(ptz, 0, position);
    if (result != 0)
        return result;
    // The track thread stores the position once the lens has come to rest.
    ptz.hTrackPresetSem.post();
    return 0;
}

int unknownExtended(PtzObj&, Frame, Caller)
{
    KEL_WARN_BARE("Unknown A6 cmd!\n");
    return OSA_EFAIL;
}

/// The first rule of a family that matches a frame decides; each family ends with a rule for its unknown commands.
constexpr FrameRule kFrames[] = {
    {kTalvo, {2, 0x00, 0xC0}, kAny, 5, true, false, moveInDirection},
    {kTalvo, {2, 0x40}, kAny, 3, true, false, moveLens},
    {kTalvo, {2, 0x41}, kAny, 3, true, false, moveLens},
    {kTalvo, {2, 0x42}, kAny, 3, true, false, moveLens},
    {kTalvo, {2, 0x44}, kAny, 3, true, false, moveLens},
    {kTalvo, {2, 0x48}, kAny, 3, true, false, moveLens},
    {kTalvo, {2, 0x40, 0xC0}, kAny, 3, true, false, unknownMoveAction},
    {kTalvo, {2, 0x81}, kAny, 5, false, false, setPreset},
    {kTalvo, {2, 0x82}, kAny, 3, false, false, ignored},
    {kTalvo, {2, 0x83}, kAny, 5, false, false, callPreset}, // timed once the number is known good
    {kTalvo, {2, 0x84}, kAny, 3, false, false, ignored},
    {kTalvo, {2, 0x87}, kAny, 5, false, false, acknowledgeReset},
    {kTalvo, {2, 0x80, 0xC0}, kAny, 3, false, false, unknownMoveAction},
    {kTalvo, {2, 0xC0, 0xC0}, kAny, 3, false, false, unknownTalvo},

    {kRequest, {2, 0x09}, {3, 5}, 5, false, true, queryLocation},
    {kRequest, {2, 0x0B}, {3, 6}, 6, false, false, deletePreset},
    {kRequest, {2, 0x08}, {3, 15}, 15, true, false, moveToAngle},
    {kRequest, {2, 0x07}, {3, 12}, 12, true, false, moveAtSpeed},
    {kRequest, {2, 0x06}, {3, 6}, 6, true, false, stopEverything},
    {kRequest, {2, 0x45}, {3, 10}, 10, false, false, PTZ_RestartPtz}, // timed when it asks for the test
    {kRequest, kAny, kAny, 1, false, false, unknownRequest},

    {kLocate, {2, 0x10}, kAny, 8, false, false, locate}, // timed in its handler
    // The fast locate is the family's only command; the controllers' others are not the head's to answer.
    {kLocate, kAny, kAny, 1, false, false, ignored},

    {kExtended, {3, 0x17}, kAny, 6, false, true, PTZ_setPriMask},
    {kExtended, {3, 0x80}, {4, kFocusZoomSub}, 20, false, false, setFocusZoomPosition},
    {kExtended, {3, 0x80}, kAny, 5, false, false, ignored},
    {kExtended, kAny, kAny, 1, false, false, unknownExtended},
};

struct Found {
    bool family = false;
    const FrameRule* rule = nullptr; ///< Null for a known family when the frame ends before the bytes that tell it.
};

/// The rule for a frame, reading none of its bytes past its end.
Found lookUp(std::span<const uint8_t> frame)
{
    Found found;
    for (const FrameRule& rule : kFrames) {
        if (rule.family != frame[0])
            continue;
        found.family = true;
        bool holds = true;
        for (const Match& match : {rule.command, rule.detail}) {
            if (match.mask == 0)
                continue;
            if (match.at >= frame.size())
                return found;
            if ((frame[match.at] & match.mask) != match.value) {
                holds = false;
                break;
            }
        }
        if (holds) {
            found.rule = &rule;
            return found;
        }
    }
    return found;
}

int PTZ_talvoParse(PtzObj& ptz, const PtzData& data)
{
    if (!data.pdata || static_cast<int32_t>(data.len) <= 0)
        return KEL_FAIL("pdata == NULL or len <= 0\n");
    const std::span<const uint8_t> bytes{data.pdata, data.len};
    const Found found = lookUp(bytes);
    if (ptz.priMask == 1 && !(found.rule && found.rule->whileMasked))
        return 0;
    if (!found.family) {
        KEL_WARN_BARE("Unsupported protocol[0x%x]\n", bytes[0]);
        return OSA_EFAIL;
    }
    if (!found.rule || bytes.size() < found.rule->length)
        return KEL_FAIL("frame of %u bytes is too short for its command\n", data.len);
    const FrameRule& rule = *found.rule;
    if (rule.timed && stamp(ptz, Caller{}) != 0)
        return OSA_EFAIL;
    return rule.handler(ptz, Frame{bytes.first(rule.length)}, Caller{});
}

} // namespace

namespace kel::motor_ptz {

int PTZ_locationReply(PtzObj& ptz)
{
    PtzDrvStatus status{};
    if (ptz.driver.getStatus(status) != 0)
        return KEL_FAIL("Failed to get status!\n");
    if (PTZ_zoomGet(ptz) != 0)
        return KEL_FAIL("Failed to get zoom!\n");
    int32_t pan = 0;
    int32_t tilt = 0;
    if (PTZ_algStep2Angle(status.panStep, status.tiltStep, &pan, &tilt) != 0)
        return KEL_FAIL("PTZ_algStep2Angle failed!\n");
    KEL_INFO("angleX = %d, angleY = %d\n", pan, tilt);
    // A zoom head reports its lens; another the digital zoom of the picture.
    const bool zoomHead = ptz.zoomPtz != 0;
    const ReplyFields fields{
        .panAngle = pan,
        .tiltAngle = tilt,
        .zoom = static_cast<uint8_t>(zoomHead ? ptz.zoomRatio : ptz.dzoompos / kDZoomPerTimes),
        .detail = motionOf(status.motion),
        .flag = static_cast<uint8_t>((zoomHead ? ptz.lensFlag : ptz.zoomMoving) != 0 ? 1 : 0),
    };
    return queueReply(ptz, ReplyKind::location, fields);
}

} // namespace kel::motor_ptz

int KEL_ptzWrite(PtzHandle hPtz, PtzData* pPtzData)
{
    if (!hPtz || !pPtzData)
        return KEL_FAIL("The paramenter hPtz is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    if (!ptz->driver)
        return KEL_FAIL("pPtzObj->ptzFd is invalid!\n");
    const Lock lock{ptz->mutex};
    return PTZ_talvoParse(*ptz, *pPtzData);
}
