// The simple motor PTZ's frames: the maker's 0xA5 frames, and Pelco-D and Pelco-P.
#include "motion/ptz/simple_ptz.h"

#include <algorithm>

namespace kel::simple_ptz {
namespace {

/// The 0xA5 frames' moves, by their command byte.
struct Move {
    uint8_t code;
    int (*fill)(int panSpeed, int tiltSpeed);
    const char* said;
};
constexpr Move kMoves[] = {
    {1, ptz_right, nullptr},           {2, ptz_left, nullptr},          {4, ptz_down, nullptr},
    {5, ptz_rightdown, "rightdown\n"}, {6, ptz_leftdown, "leftdown\n"}, {8, ptz_up, nullptr},
    {9, ptz_rightup, "rightup\n"},     {10, ptz_leftup, "leftup"},
};

constexpr uint8_t kLastMove = 0x3F;
constexpr uint8_t kLastScan = 0x7F;
/// 0xA5 speeds run to 255, the motors' to 8.
constexpr int kTalvoSpeedDivisor = 31;

/// Pelco's second command byte: bit 0 marks an extended command, 0xE0 and 0x01 of the first byte are lens bits.
constexpr uint8_t kExtended = 0x01;
constexpr uint8_t kSetPreset = 3;
constexpr uint8_t kClearPreset = 5;
constexpr uint8_t kGotoPreset = 7;
constexpr uint8_t kNotPlain = 0xE1;
constexpr uint8_t kDirections = 0x1E;
constexpr uint8_t kRight = 0x02;
constexpr uint8_t kLeft = 0x04;
constexpr uint8_t kPan = 0x06;
constexpr uint8_t kUp = 0x08;
constexpr uint8_t kDown = 0x10;
constexpr uint8_t kTilt = 0x18;
constexpr int kPelcoSpeedDivisor = 7;
constexpr uint32_t kTopSpeed = 8;

uint32_t pelcoSpeed(uint8_t value)
{
    return std::min<uint32_t>(value / kPelcoSpeedDivisor, kTopSpeed);
}

} // namespace

int talvo_parse(const uint8_t* frame)
{
    const uint8_t command = frame[2];
    if (command > kLastScan) {
        KEL_DEBUG("stop motor\n");
        ptz_stop();
        return 0;
    }
    if (command > kLastMove) {
        KEL_DEBUG("scan=%d,tour =%d \n", int(frame[3]), int(frame[4]));
        return -1;
    }
    const int panSpeed = frame[3] / kTalvoSpeedDivisor;
    const int tiltSpeed = frame[4] / kTalvoSpeedDivisor;
    const auto move =
        std::find_if(std::begin(kMoves), std::end(kMoves), [&](const Move& m) { return m.code == command; });
    if (command == 0) {
        ptz_stop();
    } else if (move != std::end(kMoves)) {
        if (move->said)
            KEL_DEBUG("%s", move->said);
        move->fill(panSpeed, tiltSpeed);
    } else {
        // Another command repeats the last record as it stands.
        return sendControl();
    }
    noteActivity();
    return sendControl();
}

int pelco_parse(const uint8_t* frame)
{
    const uint8_t first = frame[2];
    const uint8_t second = frame[3];
    const uint8_t data = frame[5];
    if (second & kExtended) {
        switch (second) {
        case kSetPreset:
            return ptz_setpreset(data);
        case kClearPreset:
            return clearPreset(data);
        case kGotoPreset:
            noteActivity();
            return ptz_gotopreset(data);
        default:
            return -1;
        }
    }
    // Pelco-P places its first command byte one bit lower.
    const int firstShift = frame[0] == 0xFF ? 3 : 2;
    const auto lens = static_cast<uint8_t>((second >> 5) | (first << firstShift));

    motorctrl.command = MOTOR_CMD_NONE;
    const bool plain = (second & kNotPlain) == 0;
    if (plain && second == 0) {
        KEL_DEBUG("ptz stop");
        ptz_stop();
    }
    // Right wins over left, and up over down.
    const char* pan = "";
    if (second & kRight) {
        motorctrl.command += MOTOR_CMD_RIGHT;
        pan = "right ";
    } else if ((second & kPan) == kLeft) {
        motorctrl.command += MOTOR_CMD_LEFT;
        pan = "left ";
    }
    const char* tilt = "";
    if (second & kUp) {
        motorctrl.command += MOTOR_CMD_UP;
        tilt = "up";
    } else if ((second & kTilt) == kDown) {
        motorctrl.command += MOTOR_CMD_DOWN;
        tilt = "down";
    }
    KEL_DEBUG("%s%s\n", pan, tilt);
    motorctrl.p1 = pelcoSpeed(frame[4]);
    motorctrl.p2 = pelcoSpeed(data);
    if (sendControl() < 0)
        return -1;
    if (plain)
        noteActivity();
    // A frame that neither moves nor works the lens is the stop that ends a move.
    if (lens == 0 && (second & kDirections) == 0) {
        ptz_stop();
        noteActivity();
        return sendControl();
    }
    return 0;
}

} // namespace kel::simple_ptz
