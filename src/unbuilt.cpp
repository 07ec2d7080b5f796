#include "unbuilt.h"

#include "base/log.h"

namespace kel::unbuilt {
namespace {

int missing(Caller caller = {})
{
    return fail(caller, "not available in this build\n");
}

} // namespace

int IBEACON_isIbeaconExist()
{
    return missing();
}

int KEL_tempCreate(const void*, void**)
{
    return missing();
}

int KEL_tempGetCfgNum(void*, uint16_t*)
{
    return missing();
}

int KEL_tempGetCfg(void*, void*)
{
    return missing();
}

int KEL_tempSample(void*, void*)
{
    return missing();
}

int KEL_tempDelete(void*)
{
    return missing();
}

int KEL_humiditySample(void*, void*)
{
    return missing();
}

int KEL_batteryCreate(const void*, void**)
{
    return missing();
}

int KEL_batteryDelete(void*)
{
    return missing();
}

int KEL_getBatteryState(void*, void*)
{
    return missing();
}

int KEL_getKEMBatterySampleParams(void*, void*)
{
    return missing();
}

int KEL_getBatteryStateByComm(void*)
{
    return missing();
}

int KEL_volCreate(const void*, void**)
{
    return missing();
}

int KEL_volDelete(void*)
{
    return missing();
}

int KEL_volGetCfg(void*, void*)
{
    return missing();
}

int KEL_volGetPowerState(void*, uint32_t*)
{
    return missing();
}

int KEL_HeatIsDevExist()
{
    return missing();
}

int KEL_HeatManuSet(const void*)
{
    return missing();
}

int KEL_HeatSet(uint32_t)
{
    return missing();
}

} // namespace kel::unbuilt
