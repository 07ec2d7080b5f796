// The video process's module of the adapter: the master's requests for a channel that a slave chip carries, and the
// slave's handler, which serves them with its own channel to its ISP.
#include "video/output/process.h"

#include "core/adapter/call.h"
#include "video/input/transport.h"

#include <kel/channel_map.h>
#include <kel/video_process.h>

#include <osa.h>

using namespace kel;
using namespace kel::video;

namespace {

constexpr Caller kMasterName{"__adapterMasterProc"};
constexpr Caller kSlaveName{"__adapterSlaveProc"};

/// The slave's step for a channel that it carries itself, or else the next chip's.
int serveChannel(ProcessCommand command, uint32_t channel)
{
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return OSA_EFAIL;
    if (where.chip != 0) {
        uint32_t length = sizeof channel;
        return sendToProcessSlave(command, &channel, &length, true);
    }
    return command == kProcessOpen ? openLocalProcessChannel() : closeOwnChannel(OwnChannel::VideoProcess, kSlaveName);
}

int handle(AdapterMsgHeader& request)
{
    const char* const failed[] = {"VIDEO_processOpenComm err\n", "VIDEO_processCloseComm err\n",
                                  "VIDEO_processSendMsg err\n"};
    if (request.command > kProcessMessage)
        return fail(kSlaveName, "Can't find cmd[%d]\n", request.command);
    const auto* channel = adapter::payloadAs<uint32_t>(request, kSlaveName);
    if (!channel)
        return OSA_EFAIL;
    const auto command = ProcessCommand(request.command);
    const int result = command == kProcessMessage
                           ? sendProcessMessage(&request + 1, &request.length, request.needReply != 0)
                           : serveChannel(command, *channel);
    if (result != 0)
        logError(kSlaveName, "%s", failed[command]);
    return result;
}

int VIDEOPROCESS_adapterSlaveProc(AdapterMsgHeader* request)
{
    if (!request || request->module != ADAPTER_MODULE_VIDEO_PROCESS)
        return failAssertion(kSlaveName);
    return handle(*request);
}

} // namespace

int kel::video::sendToProcessSlave(ProcessCommand command, void* payload, uint32_t* length, bool wantsReply)
{
    return sendThroughAdapter({ADAPTER_MODULE_VIDEO_PROCESS, command, OSA_TIMEOUT_FOREVER}, payload, length, wantsReply,
                              kMasterName);
}

int VIDEOPROCESS_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_VIDEO_PROCESS, VIDEOPROCESS_adapterSlaveProc);
}

int VIDEOPROCESS_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_VIDEO_PROCESS);
}
