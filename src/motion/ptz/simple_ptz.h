// What the simple motor PTZ's parts share: the driver's requests, the motion time, the error stream and the files.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"

#include <kel/simple_ptz.h>

#include <array>
#include <sys/time.h>

namespace kel::simple_ptz {

/// The driver's read-back: word 0 the state, words 1 and 2 the position.
struct MotorState {
    uint32_t state;
    uint32_t x;
    uint32_t y;
    uint32_t reserved[3];
};
static_assert(sizeof(MotorState) == 24);

constexpr Request<MotorCtrlRecord> kControl{MOTOR_IOC_CTRL};
constexpr Request<MotorState> kGetState{MOTOR_IOC_GET_STATE};
constexpr Request<MotorState> kGetRange{MOTOR_IOC_GET_RANGE};

/// The node as `motor_fd` holds it.
inline FileRef motor()
{
    return FileRef{motor_fd};
}

/// MOTOR_IOC_CTRL with `motorctrl`: the driver's result, which some callers hand on, or -1 logged.
int sendControl(Caller caller = {});
/// The driver's state, or false logged.
bool readState(MotorState& state, Caller caller = {});

/// The last motion command, which the position memory waits 30 s after. Under `mutex_ptz`, with the parsers.
extern timeval lastActivity;
/// Sets it to now once the position-memory thread runs, which is the only reader.
void noteActivity();

/// "err: FILE -> simple_ptz, LINE -> N: ", a line break and the text as it stands on the error stream; gives -1.
int complain(int line, const char* text);
#define SIMPLE_PTZ_COMPLAIN(text) ::kel::simple_ptz::complain(__LINE__, text)

/// The frames' parsers, each called under `mutex_ptz` with a frame long enough for it.
int talvo_parse(const uint8_t* frame);
int pelco_parse(const uint8_t* frame);
inline constexpr size_t kTalvoLength = 5;
inline constexpr size_t kPelcoLength = 6;

/// Preset n zeroed, and the preset file rewritten: Pelco's Clear Preset names one.
int clearPreset(int n);

} // namespace kel::simple_ptz
