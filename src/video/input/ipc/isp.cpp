#include "video/input/ipc/isp.h"

#include <kel/video_transport.h>

namespace kel::video::ipc {

int IspCall::transmit(bool wantsReply, const char* failure, Caller caller, bool wholeReply)
{
    uint32_t length = AewMsg::kSize;
    const int status = VIDEOINPUT_sendMsg(&context_.aewMsg, &length, wantsReply ? 1 : 0);
    if (status != 0)
        logError(caller, "%s", failure);
    else if (wantsReply && wholeReply && length != AewMsg::kSize) {
        logError(caller, "Fail to get data!\n");
        return OSA_EFAIL;
    }
    return status;
}

int IspCall::receive(uint32_t msgType, Bytes reply, Caller caller)
{
    if (transmit(true, kSendFailed, caller) != 0)
        return OSA_EFAIL;
    const AewMsg& msg = context_.aewMsg;
    if (msg.msgType != msgType)
        return fail(caller, "The data type %d isn't correct!\n", msg.msgType);
    memcpy(reply.data(), msg.fields.data(), reply.size());
    return 0;
}

} // namespace kel::video::ipc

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
