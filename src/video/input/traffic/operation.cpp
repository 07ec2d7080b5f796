/*
 * Resolves a camera object to its channel's context and passes that context's ISP or daemon record
 * to the matching message handler, folding any nonzero handler result into OSA_EFAIL.
 */
#include "video/input/traffic/operation.h"

#include "video/input/sys_files.h"

#include "base/descriptor.h"

using namespace kel;
using namespace kel::video::traffic;

VideoInputCtl* kel::video::traffic::contextOf(const VideoInput* thiz, Caller caller)
{
    if (!thiz || !thiz->priv) {
        logError(caller, "Parameter thiz or thiz->priv is NULL!\n");
        return nullptr;
    }
    VideoInputCtl* context = findContext(thiz->priv->channel);
    if (!context)
        logError(caller, "pVideoInputCtl is NULL!\n");
    return context;
}

int kel::video::traffic::sendIsp(VideoInputCtl& context, uint32_t id)
{
    return VIDEOIN_msghander_2A(&context.channel, context.ispParams.data(), id) == 0 ? 0 : OSA_EFAIL;
}

int kel::video::traffic::sendDaemon(VideoInputCtl& context, uint32_t command)
{
    return VIDEOIN_msghander_VD(&context.channel, context.daemonParams.data(), command) == 0 ? 0 : OSA_EFAIL;
}

std::optional<uint32_t> kel::video::traffic::fpgaDenoiseMask()
{
    // Existence alone picks the file: when kSysCaps exists but lacks the key, kSysConfig is not
    // tried.
    return readUnsigned(exists(kSysCaps) ? kSysCaps : kSysConfig, "FPGA_DenoiseCaps");
}
