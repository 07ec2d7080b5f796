// The IP camera's video output: each request is one 264-byte message to the video daemon, and the outputs of channels
// 0 and 1 share the process's channel to it.
#include "base/counted.h"
#include "base/sync.h"
#include "video/output/output.h"

#include <kel/monitor.h>
#include <kel/object.h>
#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::video_output;

static_assert(sizeof(VideoOutput) == 128 * sizeof(void*) && offsetof(VideoOutput, layoutExt) == 16 * sizeof(void*));
static_assert(offsetof(VideoOutput, transAlarm) == 29 * sizeof(void*));
static_assert(sizeof(VideoOutCaps) == 128 && sizeof(VideoOutMode) == 128 && sizeof(VideoOutSurface) == 128);
static_assert(offsetof(VideoOutMode, rate) == 10 && offsetof(VideoOutMode, scan) == 12);
static_assert(offsetof(VideoOutSurface, crop) == 8 && offsetof(VideoOutSurface, value) == 40);

namespace {

constexpr uint32_t kMessageSize = 264;
constexpr uint32_t kMaxModes = 16;
/// The chips whose daemon takes each window's input channel in word 0, in place of the output's.
constexpr int kWindowChannelSocs[] = {35, 51};

/// The daemon's commands.
enum Command : uint32_t { kEnableVideoOut = 10, kSetMode = 14, kLayout = 25 };

/// Bits of the configuration's function word: the modes can be listed, and set.
constexpr uint32_t kListsModes = 0x2;
constexpr uint32_t kSetsModes = 0x4;
constexpr uint8_t kCoaxAlarmCarried = 1;

struct IpcPriv {
    uint32_t refCount;
    uint32_t channel;
};

/// A second create of a channel hands out its object without a reference.
struct IpcOutput : Counted<IpcOutput, VideoOutput, CountPolicy{.createAddsReference = false}, IpcPriv> {
    explicit IpcOutput(uint32_t channel, const VoutCfg& config);
    /// The last release of a channel's object; the channel to the daemon goes with the last of both.
    void retire();
};

/// One message: the output's channel, the command, then its fields.
struct Message {
    uint32_t channel;
    uint32_t command;
    uint8_t fields[kMessageSize - 8];
};
static_assert(sizeof(Message) == kMessageSize);

/// The module's state lives for the process; the channel goes with the last object and comes back with the next.
constinit Mutex moduleLock;
constinit IpcOutput* objects[kMostChannel + 1] = {};
constinit VoutCfg* outputConfig = nullptr;
/// The message buffer of the operations that send under the module's lock.
constinit Message shared{};

int refuseNull(Caller caller = {})
{
    return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
}

uint32_t& registryWord()
{
    return g_obj_created_libkel[OBJ_FAMILY_IPC_VIDEO_OUTPUT];
}

template <class Field>
void put(Message& msg, size_t offset, const Field& field)
{
    memcpy(reinterpret_cast<uint8_t*>(&msg) + offset, &field, sizeof field);
}

int send(Message& msg, uint32_t flags)
{
    uint32_t length = kMessageSize;
    return VideoOutIPC_sendMsg(&msg, &length, flags);
}

int VideoOutIPC_addRef(VideoOutput* thiz)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{moduleLock};
    return self->addRef();
}

int VideoOutIPC_release(VideoOutput* thiz)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{moduleLock};
    if (self->references() == 0)
        return KEL_FAIL("The VideoOutput isn't refer!\n");
    return self->release();
}

int VideoOutIPC_getCaps(VideoOutput* thiz, VideoOutCaps* caps)
{
    if (!IpcOutput::of(thiz))
        return refuseNull();
    if (!caps)
        return KEL_FAIL("Parameter caps is NULL!\n");
    if (!outputConfig || !outputConfig->caps)
        return KEL_FAIL("pVoutCaps is NULL!\n");
    const Lock lock{moduleLock};
    memcpy(caps, outputConfig->caps, sizeof *caps);
    logLine(Level::Notice, "-------------------------------\n");
    logLine(Level::Notice, "setColor      : %d\n", caps->setColor);
    logLine(Level::Notice, "setMargin     : %d\n", caps->setMargin);
    logLine(Level::Notice, "layers        : %d\n", caps->layers);
    logLine(Level::Notice, "splitMode     : %d\n", caps->splitMode);
    logLine(Level::Notice, "moniterConnect: %d\n", caps->moniterConnect);
    logLine(Level::Notice, "setResolution : %d\n", caps->setResolution);
    logLine(Level::Notice, "-------------------------------\n");
    return 0;
}

int VideoOutIPC_enumModes(VideoOutput* thiz, VideoOutMode* modes, int32_t* number)
{
    if (!IpcOutput::of(thiz))
        return refuseNull();
    if (!modes || !number)
        return KEL_FAIL("Parameter pModes or pNumber is NULL!\n");
    const VoutModeTable* table = outputConfig ? outputConfig->modes : nullptr;
    // The driver's count is not trusted beyond the table's 16 records.
    const int32_t listed = table ? int32_t(std::min(table->count, kMaxModes)) : 0;
    // A room of 0 or less copies nothing and stays as it is.
    const int32_t n = std::min(listed, *number);
    KEL_INFO("eNumber = %d\n", n);
    for (int32_t at = 0; at < n; ++at) {
        memcpy(&modes[at], table->modes[at], sizeof modes[at]);
        KEL_INFO("Vout format = %d, [w=%d, h=%d, rate=%d, scan=%d]\n", modes[at].format, modes[at].width,
                 modes[at].height, modes[at].rate, modes[at].scan);
    }
    *number = n;
    return 0;
}

int VideoOutIPC_setMode(VideoOutput* thiz, const VideoOutMode* mode)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self)
        return refuseNull();
    if (!mode)
        return KEL_FAIL("Parameter pMode is NULL!\n");
    const Lock lock{moduleLock};
    shared = {.channel = self->common.channel, .command = kSetMode, .fields = {}};
    put(shared, 8, *mode);
    KEL_INFO("set format %d\n", mode->format);
    return send(shared, 0) == 0 ? 0 : KEL_FAIL("Fail to send message!\n");
}

int VideoOutIPC_enableVideoOut(VideoOutput* thiz, int enable)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{moduleLock};
    shared = {.channel = self->common.channel, .command = kEnableVideoOut, .fields = {}};
    put(shared, 8, uint32_t(enable));
    KEL_INFO("enableVideoOut %d\n", enable);
    return send(shared, 0) == 0 ? 0 : KEL_FAIL("Fail to send message!\n");
}

int VideoOutIPC_layout(VideoOutput* thiz, const VideoOutSurface* surface, int enable, VideoOutRect crop,
                       VideoOutRect position, uint32_t value)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self)
        return refuseNull();
    if (!surface) {
        KEL_WARN("surface is NULL!!!\n");
        return OSA_EFAIL;
    }
    Message msg{.channel = self->common.channel, .command = kLayout, .fields = {}};
    put(msg, 8, uint32_t(enable));
    put(msg, 12, value);
    put(msg, 16, crop);
    put(msg, 32, position);
    if (const int result = send(msg, 0); result != 0) {
        KEL_ERROR("VideoOut_lyout Send Msg Failed...\n");
        return result;
    }
    KEL_lcdEnable(enable);
    return 0;
}

int VideoOutIPC_layoutExt(VideoOutput* thiz, const VideoOutSurface* surfaces, uint32_t count,
                          const VideoOutLayoutInfo* info)
{
    IpcOutput* self = IpcOutput::of(thiz);
    if (!self || !surfaces || !info)
        return KEL_FAIL("param is NULL!\n");
    if (count == 0)
        return KEL_FAIL("size is 0!\n");
    const bool byWindowChannel =
        std::ranges::find(kWindowChannelSocs, KEL_productGetHwidInfo(HWID_SOC_TYPE)) != std::end(kWindowChannelSocs);
    // Zeroed once: a reply left in it stays where the next window's fields do not reach.
    Message msg{};
    for (uint32_t at = 0; at < count; ++at) {
        const VideoOutSurface& window = surfaces[at];
        msg.channel = self->common.channel;
        if (byWindowChannel) {
            if (!window.channel)
                return KEL_FAIL("surface is NULL, index %d!\n", at);
            msg.channel = window.channel->ChNum;
        }
        msg.command = kLayout;
        put(msg, 8, window.Enable);
        put(msg, 12, window.value);
        put(msg, 16, window.crop);
        put(msg, 32, window.position);
        put(msg, 48, info->words[0]);
        put(msg, 52, info->words[3]);
        put(msg, 56, info->words[4]);
        if (const int result = send(msg, VIDEO_SEND_REPLY); result != 0) {
            KEL_ERROR("layoutExt Send Msg Failed!\n");
            return result;
        }
    }
    return 0;
}

IpcOutput::IpcOutput(uint32_t channel, const VoutCfg& config)
{
    common.channel = channel;
    table.addRef = VideoOutIPC_addRef;
    table.release = VideoOutIPC_release;
    table.getCaps = VideoOutIPC_getCaps;
    if (config.functions & kListsModes)
        table.enumModes = VideoOutIPC_enumModes;
    if (config.functions & kSetsModes)
        table.setMode = VideoOutIPC_setMode;
    table.layout = VideoOutIPC_layout;
    table.layoutExt = VideoOutIPC_layoutExt;
    table.enableVideoOut = VideoOutIPC_enableVideoOut;
}

void IpcOutput::retire()
{
    const uint32_t channel = common.channel;
    objects[channel] = nullptr;
    __atomic_and_fetch(&registryWord(), ~(1U << channel), __ATOMIC_RELEASE);
    if (std::ranges::none_of(objects, [](const IpcOutput* object) { return object != nullptr; }))
        closeDaemonChannel(Caller{"VideoOutIPC_release"});
    delete this;
}

} // namespace

int createVideoOutput_IPC(const VideoOutputDesc* desc, VideoOutput** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or videoOutput is NULL!\n");
    VinCfg* input = nullptr;
    if (KEL_videoGetConfig(&input) != 0 || !input) {
        KEL_WARN("Fail to get videoin config!\n");
    } else if (!(input->bndFlag & kHasOutputChannel)) {
        *out = nullptr;
        return OSA_EFAIL;
    }
    VoutCfg* config = nullptr;
    if (KEL_getVoutConfig(&config) != 0 || !config)
        return OSA_EFAIL;
    const int32_t channel = desc->channel;
    if (channel < 0 || channel >= getVideoOutputChannels() || channel > kMostChannel)
        return KEL_FAIL("Fail to videoOut channel id!\n");

    const Lock lock{moduleLock};
    outputConfig = config;
    const uint32_t bit = 1U << channel;
    if (__atomic_load_n(&registryWord(), __ATOMIC_ACQUIRE) & bit) {
        if (!objects[channel])
            return KEL_FAIL("LOCAL_OBJ:%d is created, but the obj pointer is NULL, you must use the LOCAL_OBJ in "
                            "somewhere, it a bug\n",
                            OBJ_FAMILY_IPC_VIDEO_OUTPUT);
        *out = objects[channel]->share();
        return 0;
    }

    auto object = IpcOutput::make(uint32_t(channel), *config);
    if (!object)
        return KEL_FAIL("Fail to OSA_memCalloc pVoutput!\n");
    const bool opened = !daemonChannelOpen();
    if (openDaemonChannel(kMessageSize) != 0)
        return KEL_FAIL("Fail to open binder!\n");
    // Only what this call opened is undone.
    AtExit closeAgain{[opened] {
        if (opened)
            closeDaemonChannel();
    }};
    if (config->caps && config->caps[offsetof(VideoOutCaps, coaxAlarm)] == kCoaxAlarmCarried &&
        startCoaxTransport(object->table) != 0)
        return OSA_EFAIL;
    closeAgain.cancel();

    objects[channel] = object.get();
    __atomic_or_fetch(&registryWord(), bit, __ATOMIC_RELEASE);
    KEL_INFO("createVideoOutput [%d] OK!\n", channel);
    *out = &object.release()->table;
    return 0;
}
