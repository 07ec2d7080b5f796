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

} // namespace kel::unbuilt
