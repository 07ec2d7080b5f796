// The video-input module of the adapter: a master's messages for a channel that a slave chip serves, and the slave's
// handler, which passes them on to the peers of its own chip.
#include "video/input/transport.h"

#include "core/adapter/call.h"

#include <kel/channel_map.h>
#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <osa.h>

using namespace kel;
using namespace kel::video;

namespace {

constexpr Caller kLogName{"VIDEOINPUT_adapterMasterProc"};

adapter::Call callTo(const ChnMapInfo& where, AdapterCommand command, int timeout, bool wantsReply)
{
    return {where.chip, ADAPTER_MODULE_VIDEO_INPUT, command, timeout, wantsReply};
}

/// Asks the chip that serves the logical channel to open or close the binder channels of its process.
int requestBinders(unsigned channel, AdapterCommand command)
{
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return fail(kLogName, "KEL_chnMapGetInfo err\n");
    adapter::Message<uint32_t> message{.payload = where.channel};
    // The slave's reply says nothing more than that it has run.
    return message.send(callTo(where, command, OSA_TIMEOUT_FOREVER, true), kLogName);
}

} // namespace

int kel::video::sendThroughAdapter(const SlaveRoute& route, void* msg, uint32_t* length, bool wantsReply,
                                   Caller logName)
{
    const uint32_t logical = load<uint32_t>(msg);
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(logical, &where) != 0)
        return fail(logName, "KEL_chnMapGetInfo err\n");
    const adapter::LargeMessage message{*length, logName};
    if (!message)
        return OSA_EFAIL;
    // The caller's message stays as it is until a reply overwrites it, so its word 0 is the logical channel on
    // every way out.
    memcpy(message.payload().data(), msg, *length);
    setChannelWord(message.payload().data(), where.channel);
    const adapter::Call call{where.chip, route.module, route.command, route.timeout, wantsReply};
    if (const int status = message.send(call, logName); status != 0)
        return status;
    if (wantsReply) {
        // The adapter has bounded the reply's length by the payload.
        const uint32_t replyLength = message.header().length;
        memcpy(msg, message.payload().data(), replyLength);
        setChannelWord(msg, logical);
        *length = replyLength;
    }
    return 0;
}

int kel::video::sendToSlave(AdapterCommand command, void* msg, uint32_t* length, bool wantsReply, int timeout,
                            Caller caller)
{
    if (!msg || !length || *length < sizeof(uint32_t))
        return fail(caller, "invalid message\n");
    return sendThroughAdapter({ADAPTER_MODULE_VIDEO_INPUT, command, timeout}, msg, length, wantsReply, kLogName);
}

int VIDEOFerrow_adapterSendMsgEx(void* msg, uint32_t* length, int wait, int timeout)
{
    return sendToSlave(kVideoDaemonMessage, msg, length, wait != 0, timeout, kLogName);
}

int VIDEOINPUT_adapterSendMsg(void* msg, uint32_t* length, int wait)
{
    return sendToSlave(kIspMessage, msg, length, wait != 0, kSlaveIspTimeout, kLogName);
}

int VISCA_adapterSendMsg(void* msg, uint32_t* length, int wait, int timeout)
{
    return sendToSlave(kCameraModuleMessage, msg, length, wait != 0, timeout, kLogName);
}

int MotorIo_adapterSendMsg(void* msg, uint32_t* length, int wait)
{
    return sendToSlave(kMotorMessage, msg, length, wait != 0, OSA_TIMEOUT_FOREVER, kLogName);
}

int LENS_adapterSendMsg(void* msg, uint32_t* length, int wait, int timeout)
{
    return sendToSlave(kLensMessage, msg, length, wait != 0, timeout, kLogName);
}

int VIDEOINPUT_adapterOpenBinders(unsigned channel)
{
    return requestBinders(channel, kOpenBinders);
}

int VIDEOINPUT_adapterCloseBinders(unsigned channel)
{
    return requestBinders(channel, kCloseBinders);
}

int VIDEOINPUT_adapterSlaveProc(AdapterMsgHeader* request)
{
    if (!request || request->module != ADAPTER_MODULE_VIDEO_INPUT)
        return failAssertion(kLogName);
    if (request->command > kPanoramaSave)
        return fail(kLogName, "Can't find cmd[%d]\n", request->command);
    // A message for a peer holds at least its channel and its type.
    const bool isMessage = request->command >= kVideoDaemonMessage && request->command <= kLensMessage;
    if (isMessage && request->length < 2 * sizeof(uint32_t))
        return failAssertion(kLogName);
    void* payload = request + 1;
    uint32_t& length = request->length;
    const int wait = int(request->needReply);
    const auto logged = [](int result, const char* error) {
        if (result != 0)
            logError(kLogName, "%s", error);
        return result;
    };
    switch (AdapterCommand(request->command)) {
    case kOpenBinders:
    case kCloseBinders: {
        const auto* channel = adapter::payloadAs<uint32_t>(*request, kLogName);
        if (!channel)
            return OSA_EFAIL;
        return request->command == kOpenBinders
                   ? logged(VIDEOINPUT_openComms(*channel), "VIDEOINPUT_openBinders err\n")
                   : logged(VIDEOINPUT_closeComms(*channel), "VIDEOINPUT_closeBinders err\n");
    }
    case kVideoDaemonMessage:
        return logged(VIDEOFerrow_sendMsg_ext(payload, &length, wait, request->timeout),
                      "VIDEOFerrow_sendMsg_ext err\n");
    case kIspMessage:
        return logged(VIDEOINPUT_sendMsg(payload, &length, wait), "VIDEOINPUT_sendMsg err\n");
    case kCameraModuleMessage:
        return logged(VISCA_sendMsg(payload, &length, request->timeout, wait), "VISCA_sendMsg err\n");
    case kMotorMessage:
        return logged(MotorIo_sendMsg(payload, &length, wait), "MotorIo_sendMsg err\n");
    case kLensMessage:
        return logged(LENS_sendMsg(payload, &length, request->timeout, wait), "LENS_sendMsg err\n");
    case kPanoramaList:
    case kPanoramaFile:
    case kPanoramaSave:
        return handlePanorama(*request);
    }
    return OSA_EFAIL;
}

int VIDEOINPUT_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_VIDEO_INPUT, VIDEOINPUT_adapterSlaveProc);
}

int VIDEOINPUT_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_VIDEO_INPUT);
}
