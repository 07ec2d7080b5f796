// The camera modules of speed domes, upgraded over their UART.
#include "serial/upgrade/local.h"

#include <osa.h>

namespace kel::upgrade {

int beginCameraModuleSpecial(Info& info, Caller caller)
{
    return fail(caller, "Nonsupport devType:%d upgrade\n", static_cast<int>(info.deviceType & 0xFF));
}

int cameraModuleVersion(char*, uint32_t*)
{
    return OSA_EFAIL;
}

} // namespace kel::upgrade
