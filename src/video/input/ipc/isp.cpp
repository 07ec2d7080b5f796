#include "video/input/ipc/isp.h"

using namespace kel;
using namespace kel::video::ipc;

int VIDEOINPUT_sendNotifyMsg(unsigned channel, const void* payload, unsigned msgType, unsigned size)
{
    // The message is the caller's alone: another thread may hold the channel's buffer.
    AewMsg msg{.channel = channel, .msgType = msgType, .fields = {}};
    if (size > msg.fields.size())
        return KEL_FAIL("size %u is above %zu!\n", size, msg.fields.size());
    if (size && !payload)
        return KEL_FAIL("payload is NULL!\n");
    if (size)
        memcpy(msg.fields.data(), payload, size);
    uint32_t length = AewMsg::kSize;
    if (VIDEOINPUT_sendMsg(&msg, &length, 0) != 0)
        return KEL_FAIL("%s", kSendFailed);
    return 0;
}
