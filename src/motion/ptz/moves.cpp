// The head's moves: continuously in a direction, with the axes' sense, the flip and the mirror applied, and to an
// absolute angle, with the digital zoom and a zoom head's lens following.
#include "motion/ptz/motor_ptz.h"

#include <kel/product.h>
#include <kel/ptz_geometry.h>

using namespace kel;
using namespace kel::motor_ptz;

namespace {

/// The speed that a request outside 1 to 255 is given: the axis's fastest.
constexpr uint32_t kFastest = 255;
/// KEL_ptzMoveCon's speed is per degree: pan steps span a whole turn, tilt steps a quarter.
constexpr int32_t kPanDegrees = 360;
constexpr int32_t kTiltDegrees = 90;
constexpr uint32_t kLevels = 256;

/// Swaps the directions 1 and 2 of an axis, dropping the higher bits.
constexpr uint32_t reversed(uint32_t direction)
{
    return (direction & 1) << 1 | (direction >> 1 & 1);
}

/// Issues the move with speed levels 0 to 255, which the driver's range scales. A level of 0 stops its axis.
int moveWithLevels(PtzObj& ptz, uint32_t panDirection, uint32_t tiltDirection, uint32_t panLevel, uint32_t tiltLevel)
{
    const Caller caller{"PTZ_moveCon"};
    const PtzDrvConfig& config = ptz.drvCfg;
    int result = 0;
    if (panDirection == PTZ_PAN_NONE && tiltDirection == PTZ_TILT_NONE) {
        result = ptz.driver.stop();
    } else {
        if (PTZ_applyReverse(ptz, panDirection, tiltDirection, caller) != 0)
            return OSA_EFAIL;
        // The directions decide below whether this is a stop, before a zero speed clears them: a move in a direction
        // at speed 0 is a move all the same, which its stop ends.
        const bool moves = panDirection != PTZ_PAN_NONE || tiltDirection != PTZ_TILT_NONE;
        const uint32_t panSpeed = panLevel ? driverSpeed(panLevel, config.panSpeedMin, config.panSpeedMax) : 0;
        const uint32_t tiltSpeed = tiltLevel ? driverSpeed(tiltLevel, config.tiltSpeedMin, config.tiltSpeedMax) : 0;
        ptz.moveState = kIssuing;
        result = ptz.driver.moveCon(panLevel ? panDirection : uint32_t{PTZ_PAN_NONE},
                                    tiltLevel ? tiltDirection : uint32_t{PTZ_TILT_NONE}, panSpeed, tiltSpeed);
        if (result == 0 && moves)
            return 0;
    }
    if (result != 0) {
        logError(caller, "Failed to move continuously!\n");
        ptz.moveState = kIssued;
        return result;
    }
    // A stop: the head may still be slowing down, and where it comes to rest is the track preset.
    ptz.moveState = kIssued;
    PTZ_addPreset(ptz, trackPreset(ptz));
    return 0;
}

/// KEL_ptzMoveCon's speed in steps per degree, as a level modulo 256: a level that reaches 256 stops its axis. The
/// product is taken wide, since the driver's step range may be any word.
uint32_t levelPerDegree(uint8_t speed, uint32_t minSteps, uint32_t maxSteps, int32_t degrees)
{
    const auto span = static_cast<int32_t>(maxSteps - minSteps);
    return static_cast<uint32_t>(int64_t{speed} * span / degrees) % kLevels;
}

uint32_t withinSpeeds(uint32_t& speed)
{
    if (speed < 1 || speed > kFastest)
        speed = kFastest;
    return speed;
}

} // namespace

namespace kel::motor_ptz {

bool productCodeIs44()
{
    ProductInfo info{};
    return KEL_productGetInfo(&info) == 0 && info.words[kProductCodeWord] == kProductCode44;
}

int PTZ_applyReverse(PtzObj& ptz, uint32_t& panDirection, uint32_t& tiltDirection, Caller caller)
{
    uint32_t panReverse = 0;
    uint32_t tiltReverse = 0;
    if (!productCodeIs44() && PTZ_algGetReverse(&panReverse, &tiltReverse) != 0)
        return fail(caller, "PTZ_algGetReverse failed!\n");
    // The picture turned over turns the controller's up and down, and its mirror image left and right.
    if (KEL_getFlipstate(ptz.videoIn) == 0)
        tiltReverse ^= 1;
    if (KEL_getMirrorstate(ptz.videoIn) == 0)
        panReverse ^= 1;
    if (panReverse)
        panDirection = reversed(panDirection);
    if (tiltReverse)
        tiltDirection = reversed(tiltDirection);
    return 0;
}

int PTZ_moveCon(PtzObj& ptz, uint32_t panDirection, uint32_t tiltDirection, uint32_t panSpeed, uint8_t tiltSpeed)
{
    return moveWithLevels(ptz, panDirection, tiltDirection, panSpeed, tiltSpeed);
}

int PTZ_absLocate(PtzObj& ptz, PtzAbsParam& params)
{
    uint32_t panStep = 0;
    uint32_t tiltStep = 0;
    if (PTZ_algAngle2Step(params.hAngle, params.vAngle, &panStep, &tiltStep) != 0)
        return KEL_FAIL("PTZ_algAngle2Step failed!\n");
    // Only a move that the controller tracks is reported as a command of the head when it ends.
    const bool tracked = params.track == 1 && params.zero == 0;
    if (tracked)
        ptz.moveState = kIssuing;
    const PtzDrvConfig& config = ptz.drvCfg;
    const uint32_t panSpeed = driverSpeed(withinSpeeds(params.panSpeed), config.panSpeedMin, config.panSpeedMax);
    const uint32_t tiltSpeed = driverSpeed(withinSpeeds(params.tiltSpeed), config.tiltSpeedMin, config.tiltSpeedMax);
    const int moved = ptz.driver.moveAbs(panStep, tiltStep, panSpeed, tiltSpeed, params.track, params.flagB);
    if (tracked)
        ptz.moveState = kIssued;
    if (moved != 0)
        return KEL_FAIL("Failed to move absolutely!\n");
    if (params.zoom != 0) {
        issuing(ptz, [&] {
            PTZ_zoomTo(ptz, params.zoom * kDZoomPerTimes);
            return 0;
        });
    }
    // A zoom of 0 gives a position below 0, which the lens refuses: the lens then stays where it is.
    if (ptz.zoomPtz)
        PTZ_zoomFocusTo(ptz, 1, static_cast<float>((int(params.zoom) - 1) / 127.0));
    return 0;
}

} // namespace kel::motor_ptz

int KEL_ptzMoveCon(PtzHandle hPtz, const PtzMoveParam* pMoveParam)
{
    const Caller caller{"PTZ_moveCon"};
    if (!hPtz)
        return fail(caller, "The paramenter hPtz is NULL!\n");
    if (!pMoveParam)
        return fail(caller, "The paramenter pMoveParam is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    const PtzDrvConfig& config = ptz->drvCfg;
    const uint32_t panLevel = levelPerDegree(pMoveParam->panSpeed, config.panMinSteps, config.panMaxSteps, kPanDegrees);
    const uint32_t tiltLevel =
        levelPerDegree(pMoveParam->tiltSpeed, config.tiltMinSteps, config.tiltMaxSteps, kTiltDegrees);
    return moveWithLevels(*ptz, pMoveParam->panDirection, pMoveParam->tiltDirection, panLevel, tiltLevel);
}

int KEL_ptzAbsLocate(PtzHandle hPtz, PtzAbsParam* pAbsParams)
{
    const Caller caller{"PTZ_absLocate"};
    if (!hPtz)
        return fail(caller, "The paramenter hPtz is NULL!\n");
    if (!pAbsParams)
        return fail(caller, "The paramenter pAbsParams is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    return ptz ? PTZ_absLocate(*ptz, *pAbsParams) : OSA_EFAIL;
}
