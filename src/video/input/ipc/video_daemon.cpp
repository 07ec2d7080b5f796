#include "video/input/ipc/video_daemon.h"

#include <kel/video_transport.h>

namespace kel::video::ipc {

int DaemonCall::transmit(uint32_t cmd, uint32_t& length, int wait, int timeoutMs)
{
    msg_.channel = channel_;
    msg_.msgType = cmd;
    if (timeoutMs == kUsualTimeout)
        return VIDEOFerrow_sendMsg(&msg_, &length, wait);
    return VIDEOFerrow_sendMsg_ext(&msg_, &length, wait, timeoutMs);
}

int DaemonCall::post(uint32_t cmd, uint32_t length)
{
    return transmit(cmd, length, 0, kUsualTimeout);
}

int DaemonCall::send(uint32_t cmd, const char* failure, uint32_t length, Caller caller)
{
    return post(cmd, length) != 0 ? fail(caller, "%s", failure) : 0;
}

int DaemonCall::ask(uint32_t cmd, int timeoutMs, Caller caller)
{
    uint32_t length = FerrowMsg::kSize;
    if (transmit(cmd, length, 1, timeoutMs) != 0)
        return fail(caller, "%s", kVdSendFailed);
    if (length != FerrowMsg::kSize)
        return fail(caller, "Fail to get data!\n");
    if (msg_.msgType != cmd)
        return fail(caller, "The data type %d isn't correct!\n", msg_.msgType);
    return 0;
}

} // namespace kel::video::ipc
