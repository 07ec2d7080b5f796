// The choice of a product's video output, the count of its outputs, and the channel to the video daemon that both
// kinds of output send from.
#include "core/product_settings.h"
#include "video/input/transport.h"
#include "video/output/output.h"

#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/video_config.h>

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::video_output;

namespace {

/// The traffic cameras whose chips take the IP camera's output.
constexpr int kIpcOutputSocs[] = {44, 45, 52, 53, 63, 64, 77};
// Categories that take the IPC output whatever their SoC; createVideoOutput looks here before it
// tries the traffic camera case.
constexpr int kIpcOutputCategories[] = {2, 3, 4, 5, 7, 8, 9, 11};
/// The speed domes on this SoC have their one output whatever their configuration says.
constexpr int kSingleOutputDomeSoc = 9;
/// A speed dome's video-output count that means one output on the daemon's channel.
constexpr int kDomeDaemonOutput = 7;

bool hasOutputChannel(const VinCfg& config)
{
    return (config.bndFlag & kHasOutputChannel) != 0;
}

/// The count word of the output mode table, or 0 without one.
uint32_t modeCount()
{
    VoutCfg* config = nullptr;
    // A failed call, a null configuration and a null mode table all read as 0, so callers cannot
    // tell them from an empty table.
    if (KEL_getVoutConfig(&config) != 0 || !config || !config->modes)
        return 0;
    return config->modes->count;
}

/// Channel 0's video-input configuration, or null, logged as the count logs it.
const VinCfg* inputConfig()
{
    VinCfg* config = nullptr;
    // A call that succeeds but leaves the pointer null counts as a failure too, so callers need
    // only test the result for null.
    if (KEL_videoGetConfig(&config) != 0 || !config) {
        KEL_INFO("Fail to get video config!\n");
        return nullptr;
    }
    return config;
}

// The cases run from the most specific to the mode table, and the first that fits decides. An
// unreadable configuration ends the count at 0 before the SoC is looked at.
int speedDomeOutputs()
{
    const VinCfg* config = inputConfig();
    if (!config)
        return 0;
    uint32_t analogType = 0;
    // A failed read does not end the count: type 0 only rules out the mode table at the end, and
    // the two single-output cases can still return 1.
    if (KEL_getCvbsType(&analogType) != 0) {
        KEL_INFO("getVideoOutputChannels get cvbs fail \n");
        analogType = 0;
    }
    if (KEL_productGetHwidInfo(HWID_SOC_TYPE) == kSingleOutputDomeSoc)
        return 1;
    if (KEL_productGetHwidInfo(HWID_VIDEO_OUTPUTS) == kDomeDaemonOutput && hasOutputChannel(*config))
        return 1;
    // With a table of 3 modes, a nonzero analog type gives 3 and type 0 gives 0.
    const uint32_t modes = modeCount();
    return modes == 0 || analogType == 0 ? 0 : int(modes);
}

// The hardware's count is reduced to 0 or 1 first, then the model lists may override it. A
// hardware count of 2 gives 1, but a model that counts modes, with a table of 3, gives 3 even
// where the hardware count is 0.
int doorStationOutputs()
{
    const int fitted = KEL_productGetHwidInfo(HWID_VIDEO_OUTPUTS) != 0 ? 1 : 0;
    const char* name = nullptr;
    // Without a name neither list can be searched, so the hardware's answer stands.
    if (KEL_productGetName(&name) != 0 || !name) {
        logError(Caller{"getVideoOutputChannels"}, "KEL_productGetName failed\n");
        return fitted;
    }
    const auto named = [name](settings::ProductList list) {
        return std::ranges::any_of(list, [name](const char* model) { return strcmp(model, name) == 0; });
    };
    int count = fitted;
    // A model found in both lists gets 0, as this one is tested first.
    if (named(settings::kDoorStationsWithoutOutput))
        count = 0;
    else if (named(settings::kDoorStationsCountingModes))
        count = int(modeCount());
    KEL_INFO("getVideoOutputChannels IB voutCount:%d\n", count);
    return count;
}

constexpr video::OwnChannelOpen daemonChannel(uint32_t messageSize)
{
    return {.messageSize = messageSize,
            .initFailed = "vOut Binder init fail !\n",
            .createFailed = "vOut BND_create() !\n",
            .found = "vOut BND_getHandleByName() OK!\n",
            .notFound = "vOut BND_getHandleByName %s failed !\n"};
}

} // namespace

int kel::video_output::openDaemonChannel(uint32_t messageSize, Caller caller)
{
    return video::openOwnChannel(video::OwnChannel::VideoOut, daemonChannel(messageSize), caller);
}

int kel::video_output::closeDaemonChannel(Caller caller)
{
    return video::closeOwnChannel(video::OwnChannel::VideoOut, caller, "vOut BND_delete %s failed !\n");
}

bool kel::video_output::daemonChannelOpen()
{
    return video::ownChannelOpen(video::OwnChannel::VideoOut);
}

int kel::video_output::sendToDaemon(void* msg, uint32_t* length, uint32_t flags, Caller caller)
{
    return video::sendOwn(video::OwnChannel::VideoOut, msg, length, flags, kDaemonTimeoutMs, caller);
}

int getVideoOutputChannels()
{
    switch (KEL_productGetHwidInfo(HWID_CATEGORY)) {
    case PRODUCT_TRAFFIC_CAMERA:
        return 1;
    case PRODUCT_IP_CAMERA: {
        const VinCfg* config = inputConfig();
        // The null test must stay ahead of hasOutputChannel, which takes a reference. The result
        // is capped at 1: a hardware count of 2 with the flag set still gives 1.
        return config && KEL_productGetHwidInfo(HWID_VIDEO_OUTPUTS) >= 1 && hasOutputChannel(*config) ? 1 : 0;
    }
    case PRODUCT_SPEED_DOME:
        return speedDomeOutputs();
    case PRODUCT_DOOR_STATION:
        return doorStationOutputs();
    default:
        return 0;
    }
}

// The descriptor and out pointer go on unchecked to the chosen constructor, whose result is
// returned.
int createVideoOutput(const VideoOutputDesc* desc, VideoOutput** out)
{
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    if (std::ranges::find(kIpcOutputCategories, category) != std::end(kIpcOutputCategories))
        return createVideoOutput_IPC(desc, out);
    if (category == PRODUCT_TRAFFIC_CAMERA) {
        const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
        // SoC 52 is listed and gets the IPC output; 50 is not and gets the NRV one.
        if (std::ranges::find(kIpcOutputSocs, soc) != std::end(kIpcOutputSocs))
            return createVideoOutput_IPC(desc, out);
        return createVideoOutput_NRV(desc, out);
    }
    // No constructor runs on this path, so *out keeps what the caller had in it.
    return KEL_FAIL("unkown ProductCategory %d\n", category);
}

int VideoOutIPC_sendMsg(void* msg, uint32_t* length, uint32_t flags)
{
    return sendToDaemon(msg, length, flags, Caller{"VideoOutIPC_sendMsg"});
}
