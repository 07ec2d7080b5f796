// The traffic camera's video output: one object for the process, whose requests are 2124-byte messages to the video
// daemon, among them a mosaic of up to 16 windows.
#include "base/bytes.h"
#include "base/sync.h"
#include "video/output/output.h"

#include <kel/object.h>
#include <kel/video_config.h>

#include <atomic>
#include <cstring>

using namespace kel;
using namespace kel::video_output;

namespace {

constexpr uint32_t kMessageSize = 2124;
constexpr uint32_t kMostWindows = 16;
constexpr uint32_t kSurfaceSize = sizeof(VideoOutSurface);
constexpr int kMostOutputs = 2;

/// The daemon's commands.
enum Command : uint32_t {
    APP_DISPLAY_SET_DOV2_ENABLE = 0x800A,
    APP_SWMS_SET_MOSAIC_LAYER = 0x800B,
    APP_DISPLAY_SET_VIDEOPUT_ENABLE = 0x800C,
    APP_DISPLAY_SET_LAYOUT = 0x800F,
};

/// What the daemon's mosaic calls a window that shows nothing.
constexpr uint32_t kNoChannel = 255;
/// Channel 0's capture modes: the main picture, and the second.
constexpr uint8_t kMainCapture = 1;
constexpr uint8_t kSecondCapture = 2;

struct MosaicWindow {
    uint32_t MapCh;
    uint32_t position[4]; ///< x, y, width, height.
    uint32_t crop[4];
    uint8_t reserved[92];
};
struct MosaicLayerBlock {
    uint32_t count;
    MosaicWindow windows[kMostWindows];
    uint8_t reserved[64]; ///< The block fills the message's fields.
};
static_assert(sizeof(MosaicWindow) == 128 && sizeof(MosaicLayerBlock) == 2116);

struct Message {
    uint32_t word0;
    uint32_t command;
    uint8_t fields[kMessageSize - 8];
};
static_assert(sizeof(Message) == kMessageSize && sizeof(MosaicLayerBlock) <= sizeof(Message::fields));

struct TrafficPriv {
    std::atomic<uint32_t> refCount;
    int outputs;
    VideoOutCaps caps;
    /// Rebuilt by each mosaic, so callers keep those apart.
    MosaicLayerBlock mosaic;
};

struct TrafficOutput {
    VideoOutput table;
    TrafficPriv priv;
};

constinit TrafficOutput instance{};

uint32_t& registryWord()
{
    return g_obj_created_libkel[OBJ_FAMILY_DISPLAY];
}

TrafficPriv* privOf(VideoOutput* thiz)
{
    return thiz && thiz->priv ? static_cast<TrafficPriv*>(thiz->priv) : nullptr;
}

/// The request's message, word 0 and command first; the rest is zero.
int send(uint32_t command, uint32_t word0, const void* fields = nullptr, size_t size = 0)
{
    Message msg{.word0 = word0, .command = command, .fields = {}};
    if (fields)
        memcpy(msg.fields, fields, size);
    uint32_t length = kMessageSize;
    return sendToDaemon(&msg, &length, 0, Caller{"VideoOut_sendMsg"});
}

int VideoOut_addRef(VideoOutput* thiz)
{
    if (TrafficPriv* priv = privOf(thiz))
        ++priv->refCount;
    return 0;
}

int VideoOut_closeBinder(VideoOutput* thiz)
{
    TrafficPriv* priv = privOf(thiz);
    if (!priv)
        return 0;
    uint32_t count = priv->refCount.load();
    while (count > 0 && !priv->refCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count == 1 && daemonChannelOpen())
        closeDaemonChannel();
    return 0;
}

int VideoOut_getCaps(VideoOutput* thiz, VideoOutCaps* caps)
{
    KEL_INFO("VideoOut_getCaps\n");
    const TrafficPriv* priv = privOf(thiz);
    if (!priv || !caps)
        return OSA_EFAIL;
    *caps = priv->caps;
    return 0;
}

int VideoOut_powerMode(VideoOutput* thiz, int mode)
{
    KEL_INFO("VideoOut_powerMode\n");
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    if (send(APP_DISPLAY_SET_DOV2_ENABLE, mode != 0 ? 1 : 0) != 0)
        return KEL_FAIL("APP_DISPLAY_SET_DOV2_ENABLE Send Msg Failed...\n");
    return 0;
}

int VideoOut_enableLayer(VideoOutput* /*thiz*/, int /*argument*/, int value)
{
    KEL_INFO("VideoOut_enableLayer\n");
    if (send(APP_DISPLAY_SET_VIDEOPUT_ENABLE, uint32_t(value)) != 0)
        return KEL_FAIL("APP_DISPLAY_SET_VIDEOPUT_ENABLE Send Msg Failed...\n");
    return 0;
}

int VideoOut_lyout(VideoOutput* /*thiz*/, const VideoOutSurface* surface, int /*enable*/, VideoOutRect /*crop*/,
                   VideoOutRect /*position*/, uint32_t /*value*/)
{
    if (!surface) {
        KEL_WARN("pSurface is NULL!!!\n");
        return OSA_EFAIL;
    }
    // The first word is the channel's number here, not a pointer to its descriptor.
    const uint32_t channel = load<uint32_t>(surface);
    KEL_INFO("%s pSurface->channelNum=%d\n", __func__, channel);
    if (send(APP_DISPLAY_SET_LAYOUT, channel) != 0)
        return KEL_FAIL("VideoOut_lyout Send Msg Failed...\n");
    return 0;
}

/// The daemon's number of the channel that a window shows.
uint32_t mapChannel(const VideoOutSurface& window)
{
    const VideoOutSurfaceChn& shown = *window.channel;
    uint32_t mapped = kNoChannel;
    if (shown.ChNum != 0)
        mapped = shown.ChNum + 1;
    else if (shown.CapMode == kMainCapture)
        mapped = 1;
    else if (shown.CapMode == kSecondCapture)
        mapped = 0;
    else
        KEL_ERROR("Unknow CapMode %d\n", shown.CapMode);
    if (window.Enable == 0)
        mapped = kNoChannel;
    KEL_INFO("%s Surface: ChNum %d, CapMode %d MapCh %d, Enable %d\n", "VideoOut_lyoutExt", shown.ChNum, shown.CapMode,
             mapped, window.Enable);
    return mapped;
}

int VideoOut_lyoutExt(VideoOutput* thiz, const VideoOutSurface* surfaces, uint32_t size, const VideoOutLayoutInfo* info)
{
    TrafficPriv* priv = privOf(thiz);
    if (!priv || !surfaces || !info)
        return OSA_EFAIL;
    MosaicLayerBlock& mosaic = priv->mosaic;
    mosaic = {};
    const uint32_t n = size / kSurfaceSize;
    if (n == 0)
        return 0;
    // The block holds 16 windows; more would run past it.
    if (n > kMostWindows)
        return KEL_FAIL("size %u holds more than %u windows\n", size, kMostWindows);
    for (uint32_t at = 0; at < n; ++at) {
        const VideoOutSurface& window = surfaces[at];
        if (!window.channel)
            return KEL_FAIL("pSurface is NULL\n");
        MosaicWindow& entry = mosaic.windows[at];
        entry.MapCh = mapChannel(window);
        const VideoOutRect& position = window.position;
        const VideoOutRect& crop = window.crop;
        entry.position[0] = position.left;
        entry.position[1] = position.top;
        entry.position[2] = position.right - position.left;
        entry.position[3] = position.bottom - position.top;
        entry.crop[0] = crop.left;
        entry.crop[1] = crop.top;
        entry.crop[2] = crop.right - crop.left;
        entry.crop[3] = crop.bottom - crop.top;
        KEL_INFO("%s WinID %u, MapCh %d,Pos: [%u, %u]%uX%u, Crop: [%u, %u]%uX%u\n", "VideoOut_lyoutExt", at,
                 entry.MapCh, entry.position[0], entry.position[1], entry.position[2], entry.position[3], entry.crop[0],
                 entry.crop[1], entry.crop[2], entry.crop[3]);
        ++mosaic.count;
    }
    if (send(APP_SWMS_SET_MOSAIC_LAYER, 0, &mosaic, sizeof mosaic) != 0)
        return KEL_FAIL("APP_SWMS_SET_MOSAIC_LAYER Send Msg Failed...\n");
    return 0;
}

int giveZero(void*)
{
    return 0;
}
int enumNothing(VideoOutput*, VideoOutMode*, int32_t*)
{
    return 0;
}
int setNothing(VideoOutput*, const VideoOutMode*)
{
    return 0;
}
int enableNothing(VideoOutput*, int)
{
    return 0;
}

void fillSlots(VideoOutput& table, TrafficPriv& priv)
{
    table = {};
    table.priv = &priv;
    table.addRef = VideoOut_addRef;
    table.release = VideoOut_closeBinder;
    table.getCaps = VideoOut_getCaps;
    table.enumModes = enumNothing;
    table.setMode = setNothing;
    table.reserved6[0] = table.reserved6[1] = giveZero;
    table.powerMode = VideoOut_powerMode;
    table.reserved9[0] = table.reserved9[1] = giveZero;
    table.enableLayer = VideoOut_enableLayer;
    table.layout = VideoOut_lyout;
    for (VideoOutputReserved& slot : table.reserved13)
        slot = giveZero;
    table.layoutExt = VideoOut_lyoutExt;
    table.enableVideoOut = enableNothing;
}

} // namespace

int createVideoOutput_NRV(const VideoOutputDesc* desc, VideoOutput** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or videoOutput is NULL!\n");
    VinCfg* input = nullptr;
    if (KEL_videoGetConfig(&input) != 0 || !input)
        return KEL_FAIL("Fail to get video config!\n");
    if (!(input->bndFlag & kHasOutputChannel)) {
        *out = nullptr;
        return OSA_EFAIL;
    }
    const int32_t channel = desc->channel;
    if (channel < 0 || channel > getVideoOutputChannels() || channel > kMostChannel)
        return KEL_FAIL("Fail to videoOut channel id!\n");

    TrafficPriv& priv = instance.priv;
    const uint32_t bit = 1U << channel;
    // The object stays registered after its channel went; a create then opens the channel again.
    if ((__atomic_load_n(&registryWord(), __ATOMIC_ACQUIRE) & bit) && daemonChannelOpen()) {
        *out = &instance.table;
        return 0;
    }
    if (openDaemonChannel(kMessageSize) != 0)
        return KEL_FAIL("Fail to open Binder!\n");
    priv.refCount = 1;
    priv.caps = {};
    priv.caps.layers = 1;
    priv.outputs = getVideoOutputChannels();
    if (priv.outputs > kMostOutputs) {
        closeDaemonChannel();
        return KEL_FAIL("Fail to get video output channel!\n");
    }
    fillSlots(instance.table, priv);
    __atomic_or_fetch(&registryWord(), bit, __ATOMIC_RELEASE);
    KEL_INFO("createVideoOutput [%d] OK!\n", channel);
    *out = &instance.table;
    return 0;
}
