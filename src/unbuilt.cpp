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

uint32_t System_getHi3559AV100FreeMMZ()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxExtMemHi3519AV100()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxExtMemHi3519V101()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxBufMemHi3559AV100()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxBufMemHi3519V101()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxBufMemHi3516DV300()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxExtMemHi351xV2()
{
    (void)missing();
    return 0;
}

uint32_t System_getMaxExtMemQX7200()
{
    (void)missing();
    return 0;
}

void* System_exMallocHi351xMMZ()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocHi351xV2()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocQX7200()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocDM814xIPC()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocDM814xSD()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocCorvx()
{
    (void)missing();
    return nullptr;
}

void* System_exMallocApq8053()
{
    (void)missing();
    return nullptr;
}

} // namespace kel::unbuilt
