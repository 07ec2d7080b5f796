// The motor PTZ's two threads: the guard, which reports the end of each motion and keeps the virtual point, and the
// track thread, which stores where a focus-zoom position frame has left the lens once it stops.
#include "motion/ptz/motor_ptz.h"

using namespace kel;
using namespace kel::motor_ptz;

namespace kel::motor_ptz {
namespace {

constexpr int kRoundMs = 1000;
/// The virtual point is stored once the head has stood still for longer than this.
constexpr time_t kStillSeconds = 29;

/// The lens starts to move within 20 reads 5 ms apart of the frame, and stops within 10000 reads 10 ms apart.
constexpr int kStartReads = 19;
constexpr uint32_t kStartGapMs = 5;
constexpr int kEndReads = 10000;
constexpr uint32_t kEndGapMs = 10;

bool stopping(const PtzObj& ptz)
{
    return ptz.stop != 0;
}

/// Sleeps for a round, or less when the object is being deleted. @return False when it is.
bool sleepRound(PtzObj& ptz)
{
    (void)ptz.stopSignal.wait(kRoundMs);
    return !stopping(ptz);
}

/// Reads the driver's motion code. @return False after logging a failure.
bool readMotion(PtzObj& ptz, uint32_t& motion, Caller caller = {})
{
    PtzDrvStatus status{};
    if (ptz.driver.getStatus(status) != 0) {
        logError(caller, "Failed to get status!\n");
        return false;
    }
    motion = status.motion;
    return true;
}

/// A zoom head's lens flags; 0 when they cannot be read.
uint32_t lensFlags(PtzObj& ptz, Caller caller = {})
{
    LensState lens{};
    if (readLens(ptz, lens) != 0) {
        logError(caller, "VIDEOINPUT_getDZoom failed!\n");
        return 0;
    }
    return lens.flags;
}

/// A zoom head's lens flags, which a failed read leaves as they were.
void refreshFlags(PtzObj& ptz, uint32_t& flags, Caller caller)
{
    LensState lens{};
    if (readLens(ptz, lens) != 0) {
        logError(caller, "VIDEOINPUT_getDZoom failed!\n");
        return;
    }
    flags = lens.flags;
}

/// One round of the guard, under the object mutex.
void guardRound(PtzObj& ptz, Caller caller)
{
    uint32_t motion = 0;
    if (!readMotion(ptz, motion, caller))
        return;
    if (PTZ_zoomGet(ptz) != 0) {
        logError(caller, "PTZ_zoomGet failed!\n");
        return;
    }
    const uint32_t flags = ptz.zoomPtz ? lensFlags(ptz, caller) : 0;
    const bool busy = motion != kStopped || ptz.zoomMoving != 0 || flags != 0;
    if (!busy && ptz.moveState == kIssued) {
        ptz.moveState = kEnded;
        return;
    }
    if (ptz.moveState == kEnded) {
        (void)PTZ_preActionReply(ptz);
        ptz.moveState = kIdle;
        ptzModule.savePending = 1;
        if (OSA_getTimeOfDay(&ptz.lastStop) != 0) {
            logError(caller, "OSA_getTimeOfDay failed!\n");
            return;
        }
    }
    if (ptzModule.savePending != 1)
        return;
    if (OSA_getTimeOfDay(&ptz.now) != 0) {
        logError(caller, "OSA_getTimeOfDay failed!\n");
        return;
    }
    if (ptz.now.tv_sec - ptz.lastStop.tv_sec <= kStillSeconds)
        return;
    KEL_INFO("Add preset point to virtual point\n");
    // A failed store says why itself, and is tried again next round.
    if (PTZ_addPreset(ptz, virtualPoint(ptz)) == 0) {
        ptzModule.savePending = 0;
        ptz.lastStop = ptz.now;
    }
}

} // namespace

int PTZ_presetThead(void* object)
{
    if (!object)
        return KEL_FAIL("The paramenter pUserArgs is NULL!\n");
    PtzObj& ptz = *static_cast<PtzObj*>(object);
    {
        const Lock lock{ptz.mutex};
        if (OSA_getTimeOfDay(&ptz.lastStop) != 0)
            return KEL_FAIL("OSA_getTimeOfDay failed!\n");
    }
    if (!ptz.driver)
        return KEL_FAIL("pPtzObj->ptzFd is invalid!\n");
    // The head answers no command while its self test runs.
    for (uint32_t motion = kMoving; motion == kMoving;) {
        if (!readMotion(ptz, motion))
            return OSA_EFAIL;
        if (motion == kMoving && !sleepRound(ptz))
            return 0;
    }
    while (sleepRound(ptz)) {
        const Lock lock{ptz.mutex};
        guardRound(ptz, Caller{});
    }
    return 0;
}

int PTZ_trackPresetThead(void* object)
{
    if (!object)
        return KEL_FAIL("The paramenter pUserArgs is NULL!\n");
    PtzObj& ptz = *static_cast<PtzObj*>(object);
    uint32_t flags = 0;
    // Logged under the thread's name, not the lambda's.
    const Caller caller{};
    const auto read = [&] { refreshFlags(ptz, flags, caller); };
    while (!stopping(ptz)) {
        if (!ptz.hTrackPresetSem.wait())
            KEL_ERROR("hTrackPresetSem OSA_semPend err\n");
        if (stopping(ptz))
            break;
        read();

        // The lens is to start moving soon after the frame; one that starts only on the last look counts as late.
        int reads = 0;
        for (; flags == 0 && reads < kStartReads && !stopping(ptz); ++reads) {
            OSA_msleep(kStartGapMs);
            read();
        }
        if (flags == 0) {
            OSA_msleep(kStartGapMs);
        } else if (reads == kStartReads) {
            KEL_WARN("Time out\n");
            continue;
        }

        int looks = 0;
        for (; looks < kEndReads && !stopping(ptz); ++looks) {
            read();
            if ((flags & kLensMotorRunning) == 0)
                break;
            OSA_msleep(kEndGapMs);
        }
        if (stopping(ptz))
            break;
        if (looks == kEndReads) {
            KEL_WARN("Time out\n");
            continue;
        }
        // The frames change the table and the files under the same mutex.
        const Lock lock{ptz.mutex};
        (void)PTZ_addPreset(ptz, trackPreset(ptz));
    }
    return 0;
}

} // namespace kel::motor_ptz
