#include "video/input/ipc/peer_call.h"

namespace kel::video::ipc::detail {

int checkReply(uint32_t sentType, uint32_t repliedType, uint32_t length, uint32_t size, Caller caller)
{
    if (length != size)
        return fail(caller, "Fail to get data!\n");
    if (repliedType != sentType)
        return fail(caller, "The data type %d isn't correct!\n", repliedType);
    return 0;
}

} // namespace kel::video::ipc::detail
