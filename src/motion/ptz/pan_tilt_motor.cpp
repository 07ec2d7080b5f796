// The pan-tilt head that two stepper axes move, through the driver node: angles and speeds are converted with the
// calibration that the head's maker wrote, and the camera module hears when the head starts and stops.
#include "motion/ptz/driver.h"
#include "motion/ptz/pan_tilt.h"

#include <kel/notify.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <algorithm>

namespace kel::pan_tilt {
namespace {

using namespace ptz_driver;

constexpr char kCalibrationPath[] = "/var/tmp/3A/pt_cfg.bin";
constexpr char kSceneMotorPath[] = "/dev/motorSc";
constexpr int64_t kHundredths = 100;

// The driver's direction codes; 0 stops the axis.
constexpr uint32_t kDriverStop = 0;
constexpr uint32_t kDriverForward = 1;
constexpr uint32_t kDriverBackward = 2;

/// The key of a channel's position, which the PTZ control follows.
constexpr NotifyKey kPositionKeyType = 3;
constexpr uint32_t kOcTestStepMs = 3000;

// 64 bits between the steps: an axis of 200000 steps times an angle of 36000 does not fit in 32. The quotient is
// truncated, and a zero divisor gives 0, as the driver's makers expect. The words come from another process's file:
// a product beyond 64 bits wraps rather than being undefined, and so does the quotient that does not fit.
int32_t scale(int64_t value, int64_t factor, int64_t divisor)
{
    if (divisor == 0)
        return 0;
    const auto product = static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(factor));
    if (divisor == -1)
        return static_cast<int32_t>(uint64_t{0} - static_cast<uint64_t>(product));
    return static_cast<int32_t>(product / divisor);
}

struct Axis {
    int64_t minAngle; ///< Hundredths.
    int64_t maxAngle;
    int32_t minSteps;
    int32_t maxSteps;

    int32_t clamp(int32_t angle) const
    {
        return static_cast<int32_t>(std::clamp<int64_t>(angle, minAngle, std::max(minAngle, maxAngle)));
    }
    int32_t steps(int32_t angle) const
    {
        return static_cast<int32_t>(
            minSteps + int64_t{scale(angle - minAngle, int64_t{maxSteps} - minSteps, maxAngle - minAngle)});
    }
    int32_t angle(int32_t steps) const
    {
        return static_cast<int32_t>(
            scale(int64_t{steps} - minSteps, maxAngle - minAngle, int64_t{maxSteps} - minSteps) + minAngle);
    }
};

Axis panAxis(const PanTiltPriv& priv)
{
    return {priv.cfg.panMin * kHundredths, priv.cfg.panMax * kHundredths, priv.panMinSteps, priv.panMaxSteps};
}

Axis tiltAxis(const PanTiltPriv& priv)
{
    return {priv.cfg.tiltMin * kHundredths, priv.cfg.tiltMax * kHundredths, priv.tiltMinSteps, priv.tiltMaxSteps};
}

uint32_t driverSpeed(const PanTiltCfg& cfg, int32_t ratio, uint32_t speed)
{
    return static_cast<uint32_t>(scale(int64_t{ratio} * cfg.speedMultiplier, speed, kHundredths * cfg.speedDivisor));
}

uint32_t callerSpeed(const PanTiltCfg& cfg, int32_t ratio, uint32_t speed)
{
    return static_cast<uint32_t>(
        scale(int64_t{cfg.speedDivisor} * kHundredths, speed, int64_t{cfg.speedMultiplier} * ratio));
}

PanTiltPriv& privOf(KEL_PanTiltObj* thiz)
{
    return blockOf(thiz)->priv;
}

/// The camera module's message that the head starts (0) or stops (1).
struct PanTiltNotice {
    uint32_t channel;
    uint32_t msgType;
    uint32_t state;
    uint8_t reserved[132];
};
static_assert(sizeof(PanTiltNotice) == 144);

enum class Motion : uint32_t { Start = 0, Stop = 1 };

// The camera module holds its focus while the head moves; its answer is not awaited, and its failure changes nothing.
void notify(const PanTiltPriv& priv, Motion motion)
{
    constexpr uint32_t kPanTiltState = 300;
    constexpr int kNoticeTimeoutMs = 10000;
    PanTiltNotice notice{.channel = priv.channel, .msgType = kPanTiltState, .state = uint32_t(motion), .reserved = {}};
    uint32_t length = sizeof notice;
    if (VISCA_sendMsg(&notice, &length, kNoticeTimeoutMs, 0) == 0)
        return;
    if (motion == Motion::Start)
        KEL_WARN("notify visca pantilt start state=%d fail!\n", int(motion));
    else
        KEL_WARN("notify visca pantilt stop state=%d fail!\n", int(motion));
}

int PanTiltMoveAbs(KEL_PanTiltObj* thiz, const PtMoveAbsParam* param)
{
    if (!thiz || !param)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    const Axis pan = panAxis(priv);
    const Axis tilt = tiltAxis(priv);
    constexpr uint32_t kAbsolute = 1;
    notify(priv, Motion::Start);
    const int result = priv.motor.moveAbs(uint32_t(pan.steps(pan.clamp(param->PositionP))),
                                          uint32_t(tilt.steps(tilt.clamp(param->PositionT))),
                                          driverSpeed(priv.cfg, priv.cfg.panSpeedRatio, param->SpeedP),
                                          driverSpeed(priv.cfg, priv.cfg.tiltSpeedRatio, param->SpeedT), kAbsolute, 0);
    if (result != 0)
        KEL_ERROR("failed to set ptz absolutely move!\n");
    notify(priv, Motion::Stop);
    return result;
}

/// The driver's code for a caller's control of an axis; false for a control out of range.
bool driverDirection(uint32_t control, bool inverted, uint32_t& code)
{
    code = kDriverStop;
    switch (control) {
    case PT_CONTROL_STOP:
        return true;
    case PT_CONTROL_KEEP:
        logLine(Level::Info, "-----statusKeep---------!\n");
        return true;
    case PT_CONTROL_FORWARD:
        code = inverted ? kDriverBackward : kDriverForward;
        return true;
    case PT_CONTROL_BACKWARD:
        code = inverted ? kDriverForward : kDriverBackward;
        return true;
    default:
        return false;
    }
}

int PanTiltMoveContinue(KEL_PanTiltObj* thiz, const PtMoveContinueParam* param)
{
    if (!thiz || !param)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    PtzDrvMoveCon move{};
    move.panSpeed = driverSpeed(priv.cfg, priv.cfg.panSpeedRatio, param->SpeedP);
    move.tiltSpeed = driverSpeed(priv.cfg, priv.cfg.tiltSpeedRatio, param->SpeedT);
    if (!driverDirection(param->ControlP, priv.cfg.panInverted != 0, move.panDirection))
        KEL_WARN("H dir param is error!\n");
    if (!driverDirection(param->ControlT, priv.cfg.tiltInverted != 0, move.tiltDirection))
        KEL_WARN("V dir param is error!\n");
    const bool stops = param->ControlP == PT_CONTROL_STOP && param->ControlT == PT_CONTROL_STOP;
    notify(priv, stops ? Motion::Stop : Motion::Start);
    if (priv.motor.moveCon(move.panDirection, move.tiltDirection, move.panSpeed, move.tiltSpeed) != 0)
        return KEL_FAIL("failed to set ptz continue move!\n");
    return 0;
}

int PanTiltGetAbsPos(KEL_PanTiltObj* thiz, PtPosition* position)
{
    if (!thiz || !position)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    PtzDrvStatus status{};
    if (priv.motor.getStatus(status) != 0)
        return KEL_FAIL("failed to get ptz absolutely Position info!\n");
    position->PositionP = uint16_t(panAxis(priv).angle(int32_t(status.panStep)));
    position->PositionT = int16_t(tiltAxis(priv).angle(int32_t(status.tiltStep)));

    NotifyPositionItem item{};
    item.jiffies = OSA_getTimeOfJiffies();
    item.pan = position->PositionP;
    item.tilt = position->PositionT;
    if (KEL_updateSthByKey(priv.channel + kPositionKeyType * 256, &item, sizeof item) != 0)
        KEL_WARN("PanTiltGetAbsPos updateData Failed!\n");
    return 0;
}

int PanTiltGetMaxSpeed(KEL_PanTiltObj* thiz, PtMaxSpeed* speed)
{
    if (!thiz || !speed)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    PtzDrvConfig config{};
    if (const int result = priv.motor.getConfig(config); result != 0)
        return result;
    speed->SpeedP = callerSpeed(priv.cfg, priv.cfg.panSpeedRatio, config.panSpeedMax);
    speed->SpeedT = callerSpeed(priv.cfg, priv.cfg.tiltSpeedRatio, config.tiltSpeedMax);
    speed->NegativeAngle = uint16_t(-(kHundredths * priv.cfg.tiltMin));
    speed->PositiveAngle = uint16_t(kHundredths * priv.cfg.tiltMax);
    return 0;
}

int PanTiltRestartPtz(KEL_PanTiltObj* thiz, uint32_t* errorNo)
{
    if (!thiz || !errorNo)
        return refuseNull();
    uint32_t error = 0;
    if (privOf(thiz).motor.autoTest(error) != 0)
        return KEL_FAIL("failed to restart PanTilt!\n");
    *errorNo = error;
    return 0;
}

int PanTiltGetState(KEL_PanTiltObj* thiz, uint32_t* state)
{
    if (!thiz || !state)
        return refuseNull();
    PtzDrvStatus status{};
    if (privOf(thiz).motor.getStatus(status) != 0)
        return KEL_FAIL("failed to get PanTilt state!\n");
    *state = status.motion;
    return 0;
}

/// The words of a limit request: the limits in tilt steps, then the two change flags.
struct LimitWords {
    int32_t low;
    int32_t high;
    uint8_t highChange;
    uint8_t lowChange;
    uint8_t reserved[2];
};
static_assert(sizeof(LimitWords) == 12);

int PanTiltSetAngleLimit(KEL_PanTiltObj* thiz, const PtAngleLimit* limit)
{
    if (!thiz || !limit)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    const Axis tilt = tiltAxis(priv);
    const LimitWords limits{.low = tilt.steps(tilt.clamp(limit->LowLimit)),
                            .high = tilt.steps(tilt.clamp(limit->HighLimit)),
                            .highChange = limit->HighChange,
                            .lowChange = limit->LowChange,
                            .reserved = {}};
    PtzDrvWords words{};
    memcpy(&words, &limits, sizeof limits);
    notify(priv, Motion::Start);
    const int result = priv.motor.setLimit(words);
    notify(priv, Motion::Stop);
    return result;
}

/// Runs the axis forward and back at its full speed, so that the driver sees both end stops. Its lines name it as
/// the test, apart from the check that asked for it.
int PanTiltOCtest(KEL_PanTiltObj* thiz, bool horizontal)
{
    logLine(Level::Info, "PanTiltOCtest begin\n");
    PtzDrvConfig config{};
    if (privOf(thiz).motor.getConfig(config) != 0)
        return KEL_FAIL("failed to get motor cfg!\n");
    const auto move = [&](uint32_t control) {
        PtMoveContinueParam param{};
        (horizontal ? param.SpeedP : param.SpeedT) = horizontal ? config.panSpeedMax : config.tiltSpeedMax;
        (horizontal ? param.ControlP : param.ControlT) = control;
        return PanTiltMoveContinue(thiz, &param);
    };
    if (move(PT_CONTROL_FORWARD) != 0)
        return KEL_FAIL("failed to MoveContinue1!\n");
    OSA_msleep(kOcTestStepMs);
    if (move(PT_CONTROL_BACKWARD) != 0)
        return KEL_FAIL("failed to MoveContinue2!\n");
    OSA_msleep(kOcTestStepMs);
    if (move(PT_CONTROL_STOP) != 0)
        return KEL_FAIL("failed to MoveContinue3!\n");
    logLine(Level::Info, "PanTiltOCtest finish\n");
    return 0;
}

int PanTiltGetOCStatus(KEL_PanTiltObj* thiz, PtOCStatus* status)
{
    if (!thiz || !status)
        return refuseNull();
    const PanTiltPriv& priv = privOf(thiz);
    PtzDrvConfig config{};
    if (priv.motor.getConfig(config) != 0)
        return KEL_FAIL("failed to get PanTilt state!\n");
    constexpr uint32_t kDriverChecks = 1;
    switch (status->PTType) {
    case PT_AXIS_HORIZONTAL:
        if (config.endStopCheck[0] == kDriverChecks) {
            PtzDrvWords words{};
            memcpy(&words, &config, sizeof words);
            const int result = priv.motor.checkEndStops(words);
            if (result != 0)
                KEL_ERROR("failed to test h oc!\n");
            return result;
        }
        if (PanTiltOCtest(thiz, true) != 0)
            return KEL_FAIL("failed to test horizontal oc!\n");
        return 0;
    case PT_AXIS_VERTICAL:
        return config.endStopCheck[1] == kDriverChecks ? 0 : PanTiltOCtest(thiz, false);
    default:
        return 0;
    }
}

uint32_t sceneDirection(uint32_t direction)
{
    return direction == 0 ? kDriverBackward : kDriverForward;
}

int PanTiltCorrectScene(KEL_PanTiltObj* thiz, const PtCorrectScene* request)
{
    if (!thiz || !request)
        return refuseNull();
    const Descriptor scene = Descriptor::open(kSceneMotorPath, O_RDWR);
    // A dome without its scene motor must not report the correction as made.
    if (!scene)
        return KEL_FAIL("open /dev/motorSc failed\n");
    if (request->enable != 1)
        return 0;
    PtzDrvMoveCon move{};
    if (request->speed != 0) {
        move.panDirection = sceneDirection(request->direction);
        move.panSpeed = driverSpeed(privOf(thiz).cfg, privOf(thiz).cfg.panSpeedRatio, request->speed);
    }
    return scene.request(PTZ_IOC_MOVE_CON, move);
}

int PanTiltGetPtzCapability(KEL_PanTiltObj* thiz, PtzCapability* capability)
{
    if (!thiz || !capability)
        return refuseNull();
    const bool present = exists(kSceneMotorPath);
    capability->item[PTZ_CAPABILITY_SCENE_MOTOR] = present ? 1 : 0;
    return present ? 0 : OSA_EFAIL;
}

} // namespace

bool openMotor(PanTiltPriv& priv, Caller caller)
{
    {
        const Descriptor file = Descriptor::open(kCalibrationPath, O_RDONLY);
        if (!file) {
            logError(caller, "open pt_cfg.bin fail\n");
            return false;
        }
        if (!file.readAll(bytesOf(priv.cfg))) {
            logError(caller, "read pt_cfg.bin fail\n");
            return false;
        }
    }
    // A failure leaves the node to the block's owner, which closes it with the block.
    if (!priv.motor.open()) {
        logError(caller, "open %s fail\n", MotorDriver::kPath);
        return false;
    }
    PtzDrvConfig config{};
    if (priv.motor.getConfig(config) != 0) {
        logError(caller, "failed to get param from driver!\n");
        return false;
    }
    priv.panMinSteps = int32_t(config.panMinSteps);
    priv.panMaxSteps = int32_t(config.panMaxSteps);
    priv.tiltMinSteps = int32_t(config.tiltMinSteps);
    priv.tiltMaxSteps = int32_t(config.tiltMaxSteps);
    return true;
}

void fillMotorSlots(KEL_PanTiltObj& table)
{
    table.moveAbs = PanTiltMoveAbs;
    table.getAbsPos = PanTiltGetAbsPos;
    table.moveContinue = PanTiltMoveContinue;
    table.getMaxSpeed = PanTiltGetMaxSpeed;
    table.restartPtz = PanTiltRestartPtz;
    table.getState = PanTiltGetState;
    table.setAngleLimit = PanTiltSetAngleLimit;
    table.getOCStatus = PanTiltGetOCStatus;
    table.getPtzCapability = PanTiltGetPtzCapability;
    table.correctScene = PanTiltCorrectScene;
}

} // namespace kel::pan_tilt
