// Module 10 of the adapter: a slave chip keeps the lens description and the optical-axis record of the channels that
// it carries, and answers the master's lens client from them. Also the two lens-process operations that need them.
#include "core/adapter/call.h"
#include "motion/lens/operations.h"
#include <kel/optical_axis.h>

#include <kel/channel_map.h>
#include <kel/misc.h>

#include <algorithm>

namespace kel::lens {
namespace {

constexpr int32_t kAxisTimeout = 10000;
/// The optical axis is stored as 12-bit two's-complement numbers.
constexpr int kAxisNegativeFrom = 2048;
constexpr int kAxisRange = 4096;

/// The payload of the description command: the slave's result, then the description.
struct DescriptionPayload {
    int32_t result;
    LensDrvInfo info;
};
static_assert(sizeof(DescriptionPayload) == 88 && sizeof(LensCtrlRequest) == 128);

int16_t fromTwelveBits(int16_t value)
{
    return int16_t(value >= kAxisNegativeFrom ? value - kAxisRange : value);
}

/// Where the channel lives; a channel that the map does not know is taken as this chip's.
ChnMapInfo locate(uint32_t channel, Caller caller)
{
    ChnMapInfo map{};
    if (KEL_chnMapGetInfo(channel, &map) != 0) {
        logError(caller, "get chnMap info failed\n");
        map = {};
    }
    return map;
}

int describe(AdapterMsgHeader& msg)
{
    auto* payload = adapter::payloadAs<DescriptionPayload>(msg, Caller{"KEL_lensCtrlSlaveProc"});
    if (payload == nullptr)
        return -1;
    payload->result = KEL_miscIoctl(kLensInfoRequest, &payload->info);
    if (payload->result != 0)
        return fail(Caller{"KEL_lensCtrlSlaveProc"}, "miscIoctl: KEM_MISC_IOCGET_LENSINFO is fail!\n");
    return 0;
}

int readAxis(AdapterMsgHeader& msg)
{
    auto* request = adapter::payloadAs<LensCtrlRequest>(msg, Caller{"KEL_lensCtrlSlaveProc"});
    if (request == nullptr)
        return -1;
    request->result = KEL_getMutiOpticalApp(request->channel, &request->x, &request->y, 0);
    if (request->result != 0)
        return fail(Caller{"KEL_lensCtrlSlaveProc"}, "slave: LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS is fail!\n");
    return 0;
}

int axisExists(AdapterMsgHeader& msg)
{
    auto* request = adapter::payloadAs<LensCtrlRequest>(msg, Caller{"KEL_lensCtrlSlaveProc"});
    if (request == nullptr)
        return -1;
    request->result = KEL_getLightCenterAvailable(request->channel);
    if (request->result != 0)
        return fail(Caller{"KEL_lensCtrlSlaveProc"}, "slave: LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST is fail!\n");
    return 0;
}

/// Whether the channel's optical axis has been calibrated, wherever its record is kept.
bool lightCenterAvailable(uint32_t channel)
{
    const ChnMapInfo map = locate(channel, Caller{"LensGetDebugRegValueV2"});
    if (map.chip != 0) {
        LensCtrlRequest request{.chip = map.chip, .result = 0, .channel = map.channel, .x = 0, .y = 0, .rest = {}};
        if (KEL_lensCtrlMasterGetMsg(LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST, &request) == 0 && request.result == 0)
            return true;
        logError(Caller{"LensGetDebugRegValueV2"},
                 "KEL_lensCtrlMasterGetMsg: LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST is fail!\n");
        return false;
    }
    if (KEL_getLightCenterAvailable(channel) == 0)
        return true;
    logError(Caller{"LensGetDebugRegValueV2"}, "KEL_getLightCenterAvailable failed\n");
    return false;
}

} // namespace

int LensGetOptAxisDeviationV2(LensObject* lens, LensOptAxisPos* pos)
{
    if (lens == nullptr || pos == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    const ChnMapInfo map = locate(channel, Caller{});
    int16_t x = 0;
    int16_t y = 0;
    if (map.chip != 0) {
        LensCtrlRequest request{.chip = map.chip, .result = 0, .channel = map.channel, .x = 0, .y = 0, .rest = {}};
        if (KEL_lensCtrlMasterGetMsg(LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS, &request) != 0 || request.result != 0)
            return KEL_FAIL("KEL_lensCtrlMasterGetMsg: LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS is fail!\n");
        x = request.x;
        y = request.y;
    } else if (KEL_getMutiOpticalApp(channel, &x, &y, 0) != 0) {
        KEL_WARN("KEL_getOpticalAxis Failed! chId %d\n", int(channel));
        return -1;
    }
    pos->x = fromTwelveBits(x);
    pos->y = fromTwelveBits(y);
    KEL_DEBUG("2 PAL_len getOpticalAxisDeviation chn %d, get x:%d, get y:%d\n", int(channel), pos->x, pos->y);
    return 0;
}

int LensGetDebugRegValueV2(LensObject* lens, LensDebugRegState* state)
{
    if (lens == nullptr || state == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    constexpr uint32_t kId = 127;
    Message message{channel, kId};
    if (send(Peer::lensProcess, message, Wait::reply) != 0)
        return KEL_FAIL("LensGetDebugRegValue failed!\n");
    const auto bits = message.get<uint32_t>(payloadAt);
    state->curveAvailable = bits & 0x01;
    state->piInital = (bits >> 2) & 0x01;
    state->oisAvailable = (bits >> 3) & 0x01;
    state->lightCenterAvailable = lightCenterAvailable(channel) ? 1 : 0;
    KEL_DEBUG("2 PAL_len getDebugRegValue chn %d, send to Len msgType:%d, get curveAvailable:%d, "
              "lightCenterAvailable %d, piInital %d, oisAvailable %d\n",
              int(channel), int(kId), state->curveAvailable, state->lightCenterAvailable, state->piInital,
              state->oisAvailable);
    return 0;
}

} // namespace kel::lens

using namespace kel;
using namespace kel::lens;

int LensCtrl_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_LENS_CONTROL, KEL_lensCtrlSlaveProc);
}

int LensCtrl_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_LENS_CONTROL);
}

int KEL_lensCtrlSlaveProc(AdapterMsgHeader* msg)
{
    if (msg == nullptr || msg->module != ADAPTER_MODULE_LENS_CONTROL)
        return failAssertion();
    switch (msg->command) {
    case LENSCTRL_ADAPTER_LENS_GETINFO:
        return describe(*msg);
    case LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS:
        return readAxis(*msg);
    case LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST:
        return axisExists(*msg);
    default:
        KEL_WARN("ioctl xcc cmd:%d err\n", int(msg->command));
        return -1;
    }
}

int KEL_lensCtrlMasterGetMsg(unsigned command, LensCtrlRequest* request)
{
    if (request == nullptr)
        return -1;
    adapter::Message<LensCtrlRequest> message{.header = {}, .payload = *request};
    const int status = message.send(
        {.chip = request->chip, .module = ADAPTER_MODULE_LENS_CONTROL, .command = command, .timeout = kAxisTimeout});
    if (status != 0)
        return status;
    // The adapter has checked that the reply is no longer than the request; copy back only what came.
    memcpy(request, &message.payload, std::min<size_t>(message.header.length, sizeof *request));
    return 0;
}

int KEL_lensCtrlMasterIoctl(unsigned chip, LensDrvInfo* info)
{
    if (info == nullptr)
        return -1;
    adapter::Message<DescriptionPayload> message{};
    if (message.send({.chip = chip, .module = ADAPTER_MODULE_LENS_CONTROL, .command = LENSCTRL_ADAPTER_LENS_GETINFO}) !=
        0)
        return -1;
    if (message.payload.result != 0)
        return KEL_FAIL("get slave lens info failed\n");
    *info = message.payload.info;
    return 0;
}
