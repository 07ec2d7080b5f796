// The simple motor PTZ: its node, its frames' entry, the directions, the camera module's VISCA commands and the
// position-memory thread.
#include "motion/ptz/simple_ptz.h"

#include "base/log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>

int motor_fd = -1;
int ptz_fd = -1;
MotorCtrlRecord motorctrl{};
pthread_mutex_t mutex_ptz = PTHREAD_MUTEX_INITIALIZER;
uint32_t ptz_obj_created = 0;

static_assert(sizeof(MotorCtrlRecord) == 24);

namespace kel::simple_ptz {

timeval lastActivity{};

namespace {

constexpr const char* kMotorPath = "/dev/misc/motor";
constexpr uint32_t kThreadStarted = 1U << 0;

constexpr uint8_t kTalvo = 0xA5;
constexpr uint8_t kPelcoP = 0xA0;
constexpr uint8_t kPelcoD = 0xFF;
/// The motor PTZ's reply frames, which a host may echo back: nothing to do.
constexpr uint8_t kReply = 0x3A;

/// The thread waits for the driver to come up, then for the motors' self test, polling once a second.
constexpr unsigned kStartDelayS = 5;
constexpr int kSelfTestPolls = 45;
constexpr unsigned kCheckPeriodS = 2;
constexpr long kIdleBeforeStoreS = 29;
/// The preset the position memory would use. It lies outside the presets, so neither its restore nor its store takes
/// effect: the host application keeps the head's position itself.
constexpr int kMemoryPreset = -128;

using Visca = std::array<uint8_t, 6>;
constexpr Visca kZoomStop{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
constexpr Visca kFocusStop{0x81, 0x01, 0x04, 0x08, 0x00, 0xFF};
constexpr Visca kIrisUp{0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF};
constexpr Visca kIrisDown{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF};
constexpr Visca kFocusFar{0x81, 0x01, 0x04, 0x08, 0x02, 0xFF};
constexpr Visca kFocusNear{0x81, 0x01, 0x04, 0x08, 0x03, 0xFF};
/// The camera module takes the focus stop only once it has done with the zoom stop.
constexpr long kBetweenStopsNs = 20'000'000;

/// Holds `mutex_ptz`, which the host may also take, as a plain pthread mutex.
class PtzLock {
public:
    PtzLock() { pthread_mutex_lock(&mutex_ptz); }
    ~PtzLock() { pthread_mutex_unlock(&mutex_ptz); }
    PtzLock(const PtzLock&) = delete;
};

bool threadRuns()
{
    return (ptz_obj_created & kThreadStarted) != 0;
}

int direction(uint32_t command, int panSpeed, int tiltSpeed)
{
    motorctrl.command = command;
    motorctrl.p1 = static_cast<uint32_t>(panSpeed);
    motorctrl.p2 = static_cast<uint32_t>(tiltSpeed);
    return 0;
}

int visca(const Visca& command)
{
    return static_cast<int>(FileRef{ptz_fd}.write(command));
}

/// Whole seconds since the last motion command, a second borrowed when the microseconds are behind.
long idleSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    long seconds = now.tv_sec - lastActivity.tv_sec;
    if (now.tv_usec < lastActivity.tv_usec)
        --seconds;
    return seconds;
}

bool sleepFor(unsigned seconds)
{
    const timespec period{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0};
    return nanosleep(&period, nullptr) == 0;
}

void* hand_ptz_pointer(void*)
{
    sleepFor(kStartDelayS);
    if (motor_fd < 0)
        return nullptr;
    for (int poll = 1;; ++poll) {
        MotorState state{};
        if (!readState(state))
            return nullptr;
        if (state.state != MOTOR_STATE_SELF_TEST)
            break;
        sleepFor(1);
        if (poll == kSelfTestPolls) {
            SIMPLE_PTZ_COMPLAIN("The Motor is still autotest");
            break;
        }
    }
    gettimeofday(&lastActivity, nullptr);
    ptz_gotopreset(kMemoryPreset);
    KEL_DEBUG("pid is %d\n", static_cast<int>(syscall(SYS_gettid)));
    for (;;) {
        if (!sleepFor(kCheckPeriodS))
            SIMPLE_PTZ_COMPLAIN("@@: my_sleep ");
        const PtzLock lock;
        if (motor_fd >= 1 && idleSeconds() > kIdleBeforeStoreS) {
            ptz_setpreset(kMemoryPreset);
            gettimeofday(&lastActivity, nullptr);
        }
    }
}

int openMotor()
{
    if (motor_fd >= 0)
        return 0;
    motor_fd = Descriptor::open(kMotorPath, O_RDWR | O_NOCTTY).release();
    return motor_fd >= 0 ? 0 : -1;
}

} // namespace

int sendControl(Caller caller)
{
    const int result = motor().request(kControl, motorctrl);
    if (result < 0)
        return fail(caller, "ioctl failed\n");
    return result;
}

bool readState(MotorState& state, Caller caller)
{
    if (motor().request(kGetState, state) >= 0)
        return true;
    logError(caller, "ioctl failed\n");
    return false;
}

void noteActivity()
{
    if (threadRuns())
        gettimeofday(&lastActivity, nullptr);
}

int complain(int line, const char* text)
{
    fprintf(stderr, "err: FILE -> %s, LINE -> %d: \n%s", "simple_ptz", line, text);
    return -1;
}

} // namespace kel::simple_ptz

using namespace kel;
using namespace kel::simple_ptz;

int ptz_create(int, int, int)
{
    if (openMotor() != 0)
        SIMPLE_PTZ_COMPLAIN("open motor dev");
    ptz_initpreset();
    if (threadRuns())
        return 0;
    if (pthread_mutex_init(&mutex_ptz, nullptr) != 0)
        return SIMPLE_PTZ_COMPLAIN("init mutex_ptz error");
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, hand_ptz_pointer, nullptr) != 0)
        return SIMPLE_PTZ_COMPLAIN("pthread create error!");
    pthread_detach(thread);
    ptz_obj_created |= kThreadStarted;
    return 0;
}

int ptz_open(void)
{
    openMotor();
    return 0;
}

int ptz_close(void)
{
    return ptz_destroy();
}

int ptz_destroy(void)
{
    if (motor_fd < 1)
        return 0;
    const int result = Descriptor{motor_fd}.close();
    motor_fd = -1;
    return result;
}

int ptz_read(void* buffer, int length)
{
    if (motor_fd < 1 || !buffer || length < 0)
        return -1;
    return static_cast<int>(motor().read(bytesAt(buffer, static_cast<size_t>(length))));
}

int ptz_setattribute(void*)
{
    return -1;
}

int ptz_write(const uint8_t* frame, int length)
{
    // A frame is read no further than its caller gave it.
    if (!frame || length < 1)
        return SIMPLE_PTZ_COMPLAIN("frame too short");
    const auto size = static_cast<size_t>(length);
    switch (frame[0]) {
    case kTalvo: {
        if (size < kTalvoLength)
            return SIMPLE_PTZ_COMPLAIN("frame too short");
        const PtzLock lock;
        return talvo_parse(frame);
    }
    case kPelcoP:
    case kPelcoD: {
        if (size < kPelcoLength)
            return SIMPLE_PTZ_COMPLAIN("frame too short");
        KEL_DEBUG("pelco\n");
        const PtzLock lock;
        return pelco_parse(frame);
    }
    case kReply:
        return 0;
    default:
        return SIMPLE_PTZ_COMPLAIN("unknow protocol");
    }
}

int ptz_up(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_UP, panSpeed, tiltSpeed);
}

int ptz_down(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_DOWN, panSpeed, tiltSpeed);
}

int ptz_left(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_LEFT, panSpeed, tiltSpeed);
}

int ptz_right(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_RIGHT, panSpeed, tiltSpeed);
}

int ptz_leftup(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_LEFT_UP, panSpeed, tiltSpeed);
}

int ptz_rightup(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_RIGHT_UP, panSpeed, tiltSpeed);
}

int ptz_leftdown(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_LEFT_DOWN, panSpeed, tiltSpeed);
}

int ptz_rightdown(int panSpeed, int tiltSpeed)
{
    return direction(MOTOR_CMD_RIGHT_DOWN, panSpeed, tiltSpeed);
}

int ptz_stop(void)
{
    motorctrl.command = MOTOR_CMD_STOP;
    return sendControl() < 0 ? -1 : 0;
}

int ptz_camstop(void)
{
    visca(kZoomStop);
    const timespec pause{.tv_sec = 0, .tv_nsec = kBetweenStopsNs};
    nanosleep(&pause, nullptr);
    return visca(kFocusStop);
}

int ptz_irisup(void)
{
    return visca(kIrisUp);
}

int ptz_irisdown(void)
{
    return visca(kIrisDown);
}

int ptz_focusfar(void)
{
    return visca(kFocusFar);
}

int ptz_focusnear(void)
{
    return visca(kFocusNear);
}
