// The lens of the motor PTZ: the video input's digital zoom and, on a zoom head, the optical zoom and focus, through
// the focus and zoom motor process.
#include "motion/ptz/motor_ptz.h"

#include "video/input/ipc/families.h"

#include <kel/ptz_geometry.h>

#include <cmath>

using namespace kel;
using namespace kel::motor_ptz;

static_assert(sizeof(PtzAlgParam) == 32 && offsetof(PtzAlgParam, imageWidth) == 24);
static_assert(sizeof(PtzZoomPosStatus) == 8);

namespace kel::motor_ptz {
namespace {

constexpr float kLensStep = 0.5F;

/// The zoom ratio 1 to 128 that a lens position 0.0 to 1.0 stands for.
uint32_t zoomRatioOf(float zoomPos)
{
    return saturate<uint32_t>(roundf(zoomPos * 127 + 1));
}

} // namespace

void stopFocus(PtzObj& ptz)
{
    // The object's own slot may be null; the operation itself serves every IP-camera channel.
    (void)video::ipc::VIDEOINPUT_stopFocus(ptz.videoIn);
}

int PTZ_zoomFocusTo(PtzObj& ptz, uint32_t keepState, float zoomPos)
{
    if (zoomPos != kLensUnchanged && !(zoomPos >= 0.0F && zoomPos <= 1.0F))
        return KEL_FAIL("The paramenter zoomPos is %f!\n", double(zoomPos));
    stopFocus(ptz);
    const LensCommand command{.focus = kLensUnchanged, .zoom = zoomPos, .reserved = 0, .apply = 0, .dzoompos = 0};
    const auto send = [&] { return sendLens(ptz, kLensMoveTo, command); };
    const int result = keepState == 0 ? issuing(ptz, send) : send();
    if (result != 0)
        KEL_ERROR("failed to set dzoom\n");
    return result;
}

int PTZ_zoomDir(PtzObj& ptz, uint32_t direction)
{
    LensCommand command{.focus = kLensUnchanged, .zoom = kLensUnchanged, .reserved = 0, .apply = 1, .dzoompos = 0};
    switch (direction) {
    case kZoomIn:
        command.zoom = kLensStep;
        break;
    case kZoomOut:
        command.zoom = -kLensStep;
        break;
    case kFocusOut:
        command.focus = kLensStep;
        break;
    case kFocusIn:
        command.focus = -kLensStep;
        break;
    default:
        command.zoom = 0.0F;
        break;
    }
    const int result = issuing(ptz, [&] { return sendLens(ptz, kLensMoveBy, command); });
    if (result != 0)
        KEL_ERROR("failed to adjust focus continuously\n");
    if (direction == kZoomStop)
        (void)PTZ_addPreset(ptz, trackPreset(ptz));
    return result;
}

void PTZ_zoomTo(PtzObj& ptz, uint32_t target)
{
    const LensCommand command{.focus = 0.0F, .zoom = 0.0F, .reserved = 0, .apply = 1, .dzoompos = target};
    if (sendLens(ptz, kLensMoveTo, command) != 0)
        KEL_ERROR("failed to set dzoom\n");
}

int PTZ_zoomGet(PtzObj& ptz)
{
    LensState lens{};
    if (const int result = readLens(ptz, lens); result != 0) {
        KEL_ERROR("VIDEOINPUT_getDZoom failed!\n");
        return result;
    }
    if (ptz.zoomPtz) {
        ptz.zoomRatio = zoomRatioOf(lens.zoomPos);
        ptz.lensFlag = lens.flags & kLensFlag;
    }
    // The motor process reports less than 1x while it has no zoom to tell; the last good one stands.
    if (lens.dzoompos <= 99) {
        KEL_WARN("Invalid dzoompos[%u]!\n", lens.dzoompos);
        return 0;
    }
    ptz.dzoompos = lens.dzoompos;
    ptz.zoomMoving = lens.flags & kZoomMoving;
    return 0;
}

void PTZ_focalLengthGet(PtzObj& ptz)
{
    LensState lens{};
    float focalLength = 0.0F;
    if (readLens(ptz, lens) != 0) {
        KEL_ERROR("VIDEOINPUT_getDZoom failed!\n");
    } else if (!(lens.focalLength > 0.0F)) {
        KEL_WARN("Invalid focalLength[%f]!\n", double(lens.focalLength));
    } else {
        focalLength = lens.focalLength;
    }
    PTZ_algSetFocalLength(focalLength);
}

} // namespace kel::motor_ptz

namespace {

constexpr char kNullHandle[] = "The paramenter hPtz is NULL!\n";

} // namespace

int KEL_ptzSetZoomPos(PtzHandle hPtz, const float* pPtzSetZoomPos)
{
    if (!hPtz)
        return KEL_FAIL(kNullHandle);
    if (!pPtzSetZoomPos)
        return KEL_FAIL("The paramenter pPtzSetZoomPos is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz || !ptz->zoomPtz)
        return OSA_EFAIL;
    return PTZ_zoomFocusTo(*ptz, 1, *pPtzSetZoomPos);
}

int KEL_ptzGetZoomPosStatus(PtzHandle hPtz, PtzZoomPosStatus* pPtzZoomStatus)
{
    const Caller caller{"PTZ_getZoomPosStatus"};
    if (!hPtz)
        return fail(caller, kNullHandle);
    if (!pPtzZoomStatus)
        return fail(caller, "The paramenter pPtzZoomStatus is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz || !ptz->zoomPtz)
        return OSA_EFAIL;
    LensState lens{};
    if (const int result = readLens(*ptz, lens); result != 0) {
        logError(caller, "VIDEOINPUT_getDZoom failed!\n");
        return result;
    }
    *pPtzZoomStatus = {lens.zoomPos, lens.flags};
    return 0;
}

int KEL_ptzGetAlgParam(PtzHandle hPtz, PtzAlgParam* pPtzAlgParam)
{
    if (!hPtz)
        return KEL_FAIL(kNullHandle);
    if (!pPtzAlgParam)
        return KEL_FAIL("The paramenter pPtzAlgParam is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    if (ptz->zoomPtz)
        PTZ_focalLengthGet(*ptz);
    PtzGeometryCfg cfg{};
    if (PTZ_algGetCfg(PTZ_ALG_CFG_WHOLE, &cfg) != 0)
        return KEL_FAIL("PTZ_algGetCfg fail\n");
    memcpy(pPtzAlgParam, &cfg, sizeof *pPtzAlgParam);
    return 0;
}
