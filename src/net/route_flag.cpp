// The route-disable flag: while it is set, gateways are stored but not applied. It is flag 0 of the flag file, so it
// outlives restarts.
#include "base/log.h"

#include <kel/flag_file.h>
#include <kel/net_route.h>

using namespace kel;

namespace {

constexpr int kRouteFlag = 0;

} // namespace

int NET_routeCheck()
{
    uint8_t flag = 0;
    if (KEL_getFlieFlag(kRouteFlag, &flag) != 0)
        return KEL_FAIL("KEL_getFlieFlags failed\n");
    return flag;
}

int NET_disableRoute(int value)
{
    if (value < 0 || value > 1) {
        KEL_WARN("para: cmd error!\n");
        return -1;
    }
    if (KEL_setFlieFlag(kRouteFlag, static_cast<uint8_t>(value)) != 0)
        return KEL_FAIL("KEL_setFlieFlag failed\n");
    KEL_INFO("NET_disableRoute = %d \n", value);
    return 0;
}
