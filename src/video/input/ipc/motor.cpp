#include "video/input/ipc/motor.h"

namespace kel::video::ipc {

int getFocusByMsg(const VideoIn_Priv* priv, MotorStatus& status)
{
    // The query is a step of its own on the device, whose lines name it.
    const Caller caller{"VIDEOINPUT_getFocusByMsg"};
    if (!priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    VideoInputCtl* context = contextOf(priv->channel, caller);
    if (!context)
        return OSA_EFAIL;
    MotorCall call{*context};
    if (call.askAsIs(kMotorStatus, caller) != 0)
        return OSA_EFAIL;
    memcpy(status.fields.data(), call.message().fields.data(), status.fields.size());
    return 0;
}

} // namespace kel::video::ipc
