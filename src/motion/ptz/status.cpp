// What the motor PTZ reports of itself: its status, the motion for the whole device, and which kind of PTZ the board
// has.
#include "motion/ptz/motor_ptz.h"

#include <kel/ptz_geometry.h>
#include <kel/serial_map.h>

using namespace kel;
using namespace kel::motor_ptz;

namespace {

/// The entries of the serial-port map that tell the PTZ's kind.
constexpr size_t kMapPorts = MAX_COMM_NUM;

/// The driver's position and motion, the zoom and the angles. @return 0, or -1 after logging why.
int readStatus(PtzObj& ptz, PtzStatus& out, Caller caller)
{
    PtzDrvStatus status{};
    if (ptz.driver.getStatus(status) != 0)
        return fail(caller, "Failed to get status!\n");
    if (PTZ_zoomGet(ptz) != 0)
        return fail(caller, "Failed to get zoom!\n");
    int32_t pan = 0;
    int32_t tilt = 0;
    if (PTZ_algStep2Angle(status.panStep, status.tiltStep, &pan, &tilt) != 0)
        return fail(caller, "PTZ_algStep2Angle failed!\n");
    out.panAngle = pan;
    out.tiltAngle = tilt;
    out.motion = motionOf(status.motion);
    out.zoom = uint8_t(ptz.dzoompos / 100);
    out.zoomMoving = ptz.zoomMoving != 0 ? 1 : 0;
    return 0;
}

PtzType typeOf(const ComMapEntry& entry)
{
    switch (entry.function) {
    case COM_FUNCTION_PTZ:
        return entry.busType == COM_BUS_SPI_PTZ ? kTypeMotor : kTypeOther;
    case COM_FUNCTION_PTZ_30:
        return kTypeMotor;
    case COM_FUNCTION_PTZ_6:
    case COM_FUNCTION_PTZ_29:
        return kTypeOther;
    default:
        return kTypeNone;
    }
}

} // namespace

namespace kel::motor_ptz {

int KEL_getPtzType()
{
    KEL_INFO(" getPtzType \n");
    ptzModule.ptzType = kTypeNone;
    ComMapInfo map{};
    static_assert(sizeof map == 692 && sizeof(ComMapEntry) == 60 && offsetof(ComMapEntry, function) == 20 &&
                  offsetof(ComMapEntry, busType) == 28);
    if (KEL_comGetMapInfo(&map) != 0)
        return KEL_FAIL("KEL_comGetMapInfo fail\n");
    for (size_t index = 0; index < kMapPorts; ++index) {
        if (const PtzType type = typeOf(map.entries[index]); type != kTypeNone) {
            ptzModule.ptzType = type;
            break;
        }
    }
    return 0;
}

} // namespace kel::motor_ptz

int KEL_ptzGetStatus(PtzHandle hPtz, PtzStatus* pPtzStatus)
{
    const Caller caller{"PTZ_getStatus"};
    if (!hPtz)
        return fail(caller, "The paramenter hPtz is NULL!\n");
    if (!pPtzStatus)
        return fail(caller, "The paramenter pPtzStatus is NULL!\n");
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    PtzStatus status{};
    if (readStatus(*ptz, status, caller) != 0)
        return OSA_EFAIL;
    *pPtzStatus = status;
    return 0;
}

int KEL_getAllPtzStatus(uint32_t* pAllPtzStatus)
{
    if (!pAllPtzStatus)
        return KEL_FAIL("The paramenter pAllPtzStatus is NULL!\n");
    if (ptzModule.ptzTypeKnown != 1) {
        if (KEL_getPtzType() != 0)
            return KEL_FAIL("KEL_getPtzType fail\n");
        ptzModule.ptzTypeKnown = 1;
    }
    *pAllPtzStatus = 0;
    PtzObj* ptz = ptzModule.object.load();
    if (!ptz || ptzModule.ptzType != kTypeMotor)
        return 0;
    PtzStatus status{};
    if (readStatus(*ptz, status, Caller{}) != 0)
        return OSA_EFAIL;
    *pAllPtzStatus = status.motion;
    return 0;
}
