// The fast locate: the controller points at a spot of the picture, and the head turns so that the spot comes to the
// centre, then zooms by the frame's code.
#include "motion/ptz/frames.h"

#include <kel/ptz_geometry.h>

#include <algorithm>
#include <cmath>

using namespace kel;
using namespace kel::motor_ptz;

namespace {

/// The picture spans 0 to 8192 across, its centre at 4096; y grows downward.
constexpr int32_t kCentre = 4096;
constexpr uint8_t kZoomOutBit = 0x80;
constexpr uint8_t kZoomCodeBits = 0x7F;
/// The optical zoom ratio runs from 1 to 128; a code moves it by sixteenths of the way to its end.
constexpr int64_t kMostRatio = 128;
constexpr int64_t kCodeSteps = 16;
constexpr double kRatioSpan = 127.0;

/// Turns the head so that the frame's spot comes to the centre of the picture.
int pointAt(PtzObj& ptz, Frame frame, Caller caller)
{
    if (!ptz.algReady) {
        KEL_WARN_BARE("PTZ: locating algrithm not available!\n");
        return OSA_EFAIL;
    }
    PtzDrvStatus status{};
    if (ptz.driver.getStatus(status) != 0)
        return fail(caller, "Failed to get status!\n");
    if (PTZ_zoomGet(ptz) != 0)
        return fail(caller, "Failed to get dzoom pos!\n");

    const int32_t dx = frame.s16(3) - kCentre;
    const int32_t dy = kCentre - frame.s16(5);
    // The digital zoom enlarges the picture: a spot on it lies that much nearer the centre of what the lens sees.
    const auto dzoom = static_cast<int64_t>(ptz.dzoompos);
    auto hShift = static_cast<int32_t>(int64_t{kDZoomPerTimes} * dx / dzoom);
    auto vShift = static_cast<int32_t>(int64_t{kDZoomPerTimes} * dy / dzoom);
    if (productCodeIs44() && ptz.zoomPtz) {
        uint32_t panReverse = 0;
        uint32_t tiltReverse = 0;
        if (PTZ_algGetReverse(&panReverse, &tiltReverse) != 0)
            return fail(caller, "PTZ_algGetReverse failed!\n");
        hShift = panReverse ? -dx : dx;
        vShift = tiltReverse ? -dy : dy;
    }
    if (KEL_getFlipstate(ptz.videoIn) == 0)
        vShift = -vShift;
    if (KEL_getMirrorstate(ptz.videoIn) == 0)
        hShift = -hShift;
    if (ptz.zoomPtz)
        PTZ_focalLengthGet(ptz);

    int32_t panSteps = 0;
    int32_t tiltSteps = 0;
    if (PTZ_algConvShift(hShift, vShift, status.panStep, status.tiltStep, &panSteps, &tiltSteps) != 0)
        return fail(caller, "PTZ: Failed to convert shift to steps!\n");
    KEL_INFO("PTZ: stepsX=%d, stepsY=%d\n", panSteps, tiltSteps);
    const PtzDrvConfig& config = ptz.drvCfg;
    const int moved = issuing(ptz, [&] {
        return ptz.driver.moveAbs(status.panStep + static_cast<uint32_t>(panSteps),
                                  status.tiltStep + static_cast<uint32_t>(tiltSteps), config.panSpeedMax,
                                  config.tiltSpeedMax, 1, 0);
    });
    if (moved != 0)
        return fail(caller, "Failed to move absolutely!\n");
    return 0;
}

/// round(√code × 100): the zoom that a code asks for, in hundredths.
uint32_t zoomTimes(uint32_t code)
{
    return saturate<uint32_t>(std::round(std::sqrt(static_cast<double>(code)) * kDZoomPerTimes));
}

/// The optical zoom ratio that a code asks for, from the current one.
int64_t opticalRatio(int64_t current, bool out, int64_t code)
{
    int64_t ratio = current;
    if (!out && code != 1)
        ratio = current + code * (kMostRatio - current) / kCodeSteps;
    if (out && code != 1) {
        const int64_t less = current * code / kCodeSteps;
        ratio = current >= less ? current - less : 1;
    }
    ratio = std::clamp<int64_t>(ratio, 1, kMostRatio);
    // A zoom in never widens the view, nor a zoom out narrows it.
    return out ? std::min(ratio, current) : std::max(ratio, current);
}

void zoomBy(PtzObj& ptz, uint8_t code)
{
    const bool out = (code & kZoomOutBit) != 0;
    const uint32_t amount = code & kZoomCodeBits;
    const uint32_t times = zoomTimes(amount);
    uint32_t target = 0;
    if (!out) {
        KEL_INFO("Target zoom times = %u\n", times);
        target = ptz.dzoompos * times / kDZoomPerTimes;
    } else {
        KEL_INFO("Target zoom times = -%u\n", times);
        target = times ? kDZoomPerTimes * ptz.dzoompos / times : 0;
    }
    issuing(ptz, [&] {
        PTZ_zoomTo(ptz, target);
        return 0;
    });
    if (!productCodeIs44() || !ptz.zoomPtz)
        return;
    const int64_t ratio = opticalRatio(ptz.zoomRatio, out, amount);
    const double position = std::min((static_cast<double>(ratio) - 1) / kRatioSpan, 1.0);
    PTZ_zoomFocusTo(ptz, 1, static_cast<float>(position));
}

} // namespace

namespace kel::motor_ptz {

int PTZ_fastLocate(PtzObj& ptz, Frame frame)
{
    if (pointAt(ptz, frame, Caller{}) != 0)
        return KEL_FAIL("PTZ_fastLocate failed!\n");
    if (const uint8_t code = frame.u8(7))
        zoomBy(ptz, code);
    return 0;
}

} // namespace kel::motor_ptz
