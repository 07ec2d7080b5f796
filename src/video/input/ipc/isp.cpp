#include "video/input/ipc/isp.h"

using namespace kel;
using namespace kel::video::ipc;

int VIDEOINPUT_sendNotifyMsg(unsigned channel, const void* payload, unsigned msgType, unsigned size)
{
    // The message is the caller's alone: another thread may hold the channel's buffer.
    AewMsg msg{};
    if (size > msg.fields.size())
        return KEL_FAIL("size %u is above %zu!\n", size, msg.fields.size());
    if (size && !payload)
        return KEL_FAIL("payload is NULL!\n");
    IspCall call{channel, msg};
    if (size)
        memcpy(call.at(AewMsg::kFieldsAt), payload, size);
    return call.sendAsIs(msgType) != 0 ? OSA_EFAIL : 0;
}
