// The video daemon's graphics layer: the daemon allocates the buffer in physical memory, which the library maps, and
// takes its requests on the library's own channel. Channels 0 and 1 share the one layer of the process.
#include "video/output/graphics.h"

#include "base/bytes.h"
#include "base/lasting.h"
#include "base/physical.h"
#include "base/sync.h"
#include "video/input/transport.h"

#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <cstddef>

using namespace kel;
using namespace kel::video;

namespace {

/// The layer's settings as the daemon keeps them.
struct GrpxDynamicParams {
    uint32_t sc;
    uint32_t transparency;
    uint32_t toleranceType;
    uint32_t keyColour;
    uint32_t inWidth;
    uint32_t inHeight;
    uint32_t displayWidth;
    uint32_t displayHeight;
    uint32_t displayX;
    uint32_t displayY;
    uint32_t blendAlpha;
    uint32_t blendOn;
    uint32_t blendDelta;
    uint32_t reserved[12];
};
static_assert(sizeof(GrpxDynamicParams) == 100 && offsetof(GrpxDynamicParams, blendAlpha) == 40);

/// The buffer as the daemon allocated it.
struct BufferInfo {
    uint32_t physical;
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t secondFormat;
    uint32_t reserved[4];
};
static_assert(sizeof(BufferInfo) == 40);

enum Command : uint32_t {
    kUpdateRegion = 0x8005,
    kAllocBuffer = 0x8006,
    kGetDynamicParams = 0x8008,
    kSetDynamicParams = 0x8009,
};

struct GrpxMessage {
    uint32_t zero;
    uint32_t command;
    union {
        BufferInfo buffer;
        GrpxDynamicParams params;
        uint8_t fields[2116];
    };
};
static_assert(sizeof(GrpxMessage) == 2124 && offsetof(GrpxMessage, buffer) == 8);

constexpr uint32_t kUpdated = 1;
constexpr uint32_t kOpaque = 255;
constexpr uint32_t kChannels = 2;

/// The daemon's pixel formats that a surface can show.
constexpr struct {
    uint32_t daemon;
    uint32_t surface;
} kFormats[] = {{0, GRPX_FORMAT_RGB565}, {2, GRPX_FORMAT_ARGB8888}};

/// The private data that the layer's word 0 points to.
struct BinderLayerPriv {
    int32_t refCount; ///< Below 0 once the last holder has gone.
    uint32_t reserved;
    uint32_t physical;
    uint8_t* mapped;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t size;
    GraphicsSurface surface;
    GrpxDynamicParams params;
};

struct BinderLayer {
    GraphicsLayer table{};
    BinderLayerPriv priv{};
};

constinit BinderLayer layer;
/// The buffer stays mapped for the process's life, as the application may still draw into it.
constinit Lasting<PhysicalRange> mapping;
/// Creates and releases do not meet halfway.
constinit Mutex factoryLock;

BinderLayerPriv* privOf(GraphicsLayer* thiz)
{
    return thiz && thiz->priv ? static_cast<BinderLayerPriv*>(thiz->priv) : nullptr;
}

std::atomic_ref<int32_t> count()
{
    return std::atomic_ref<int32_t>{layer.priv.refCount};
}

/// One request to the daemon; `reply` reads its answer into the same record. False when either failed.
bool exchange(GrpxMessage& msg, Command command, bool reply, uint32_t* replyLength = nullptr)
{
    msg.zero = 0;
    msg.command = command;
    uint32_t length = sizeof msg;
    if (sendOwn(OwnChannel::GrpxInput, &msg, &length, reply ? VIDEO_SEND_REPLY : 0, kGrpxTimeout, kGrpxSend) != 0)
        return false;
    if (replyLength)
        *replyLength = length;
    return true;
}

/// A reply of another length than a message's is the daemon's "done", whose fields say nothing.
bool fullReply(uint32_t length)
{
    return length == sizeof(GrpxMessage);
}

int Grpx_vGrpxSetDynamicPrm()
{
    GrpxMessage msg{};
    msg.params = layer.priv.params;
    if (!exchange(msg, kSetDynamicParams, false))
        return KEL_FAIL("VGRPX_API_CMD_FREE_BUFFER Send Msg Failed...\n");
    return 0;
}

int Grpx_vGrpxOpenBinder()
{
    static constexpr OwnChannelOpen kTexts{.messageSize = sizeof(GrpxMessage),
                                           .initFailed = "Binder init fail !\n",
                                           .createFailed = "BND_create() !\n",
                                           .created = "BND_create() OK!\n",
                                           .found = "BND_getHandleByName() OK!\n",
                                           .notFound = "BND_getHandleByName %s failed !\n"};
    return openOwnChannel(OwnChannel::GrpxInput, kTexts);
}

int Grpx_vGrpxAllocBuffer(BufferInfo& buffer)
{
    KEL_INFO("Grpx_vGrpxAllocBuffer\n");
    GrpxMessage msg{};
    uint32_t length = 0;
    if (!exchange(msg, kAllocBuffer, true, &length))
        return KEL_FAIL("VGRPX_API_CMD_ALLOC_BUF Send Msg Failed...\n");
    buffer = fullReply(length) ? msg.buffer : BufferInfo{};
    KEL_INFO("AllocBuffer: %uX%u|%u fmt %u|%u phyaddr %x\n", buffer.width, buffer.height, buffer.pitch, buffer.format,
             buffer.secondFormat, buffer.physical);
    if (buffer.physical == 0)
        return KEL_FAIL("[VgrxpApi]Grpx_getBufferInfo return NULL\n");
    return 0;
}

/// Maps the buffer, unless the mapping already shows it.
int Grpx_vGrpxMapBuffer(const BufferInfo& buffer)
{
    BinderLayerPriv& priv = layer.priv;
    const uint64_t size = uint64_t{buffer.pitch} * buffer.height;
    // The buffer must lie within the 32-bit physical address space.
    if (size == 0 || buffer.physical + size > uint64_t{UINT32_MAX} + 1)
        return KEL_FAIL("userBuf->virAddr ==0 error! \n");
    if (!*mapping || priv.physical != buffer.physical || priv.size != size) {
        const Descriptor memory = openPhysicalMemory();
        if (!memory)
            KEL_ERROR(" /dev/mem open failed !!!\n");
        PhysicalRange range{memory, buffer.physical, static_cast<size_t>(size)};
        if (!range)
            return KEL_FAIL("userBuf->virAddr ==0 error! \n");
        *mapping = std::move(range);
    }
    priv.physical = buffer.physical;
    priv.mapped = mapping->data();
    priv.width = buffer.width;
    priv.height = buffer.height;
    priv.pitch = buffer.pitch;
    priv.size = static_cast<uint32_t>(size);
    KEL_INFO("[userBufInfo]: %dx%d|%d, phy|vir=%x|%x\n", priv.width, priv.height, priv.pitch, priv.physical,
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(priv.mapped)));
    return 0;
}

int Grpx_vGrpxFillSurface(const BufferInfo& buffer)
{
    BinderLayerPriv& priv = layer.priv;
    const auto* format = std::find_if(std::begin(kFormats), std::end(kFormats),
                                      [&](const auto& known) { return known.daemon == buffer.format; });
    if (format == std::end(kFormats))
        return KEL_FAIL("Data format %d not support\n", buffer.format);
    priv.surface = GraphicsSurface{.address = priv.mapped,
                                   .pitch = priv.pitch,
                                   .width = priv.width,
                                   .height = priv.height,
                                   .format = format->surface};
    return 0;
}

int Grpx_vGrpxGetDynamicPrm()
{
    KEL_INFO("Grpx_vGrpxGetDynamicPrm\n");
    GrpxMessage msg{};
    uint32_t length = 0;
    if (!exchange(msg, kGetDynamicParams, true, &length)) {
        KEL_ERROR("VGRPX_API_CMD_GET_BUFFER_INFO Send Msg Failed...\n");
        return KEL_FAIL("[VgrxpApi]Grpx_vGrpxGetDynamicPrm ailed...\n");
    }
    GrpxDynamicParams& params = layer.priv.params;
    if (fullReply(length))
        params = msg.params;
    KEL_INFO("[VgrxpApi]Dynamic prm: In %uX%u, dis [%u, %u]%uX%u transperency %u|%u|%u blend %u|%u|%u sc %u\n",
             params.inWidth, params.inHeight, params.displayX, params.displayY, params.displayWidth,
             params.displayHeight, params.transparency, params.toleranceType, params.keyColour, params.blendOn,
             params.blendAlpha, params.blendDelta, params.sc);
    return 0;
}

/// Asks the daemon for the buffer and the settings, over a channel that the caller has just opened.
int setUp()
{
    BufferInfo buffer{};
    if (Grpx_vGrpxAllocBuffer(buffer) != 0 || Grpx_vGrpxMapBuffer(buffer) != 0 || Grpx_vGrpxFillSurface(buffer) != 0 ||
        Grpx_vGrpxGetDynamicPrm() != 0)
        return OSA_EFAIL;
    return 0;
}

void closeChannel(Caller caller = {})
{
    closeOwnChannel(OwnChannel::GrpxInput, caller, "BND_delete %s failed !\n");
}

int addRef(GraphicsLayer* thiz)
{
    if (privOf(thiz))
        count().fetch_add(1);
    return 0;
}

int Grpx_vGrpxRelease(GraphicsLayer* thiz)
{
    KEL_INFO("Grpx_vGrpxRelease\n");
    if (!privOf(thiz))
        return 0;
    const Lock lock{factoryLock};
    // The channel goes once, when the count falls below 0; the next create opens it again.
    if (count().fetch_sub(1) - 1 < 0 && ownChannelOpen(OwnChannel::GrpxInput))
        closeChannel();
    return 0;
}

int GrpxGetSurface(GraphicsLayer* thiz, GraphicsSurface* surface)
{
    const BinderLayerPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    return copySurface(priv->surface, surface);
}

int Grpx_vGrpxSetBlend(GraphicsLayer* thiz, uint32_t alpha, uint32_t delta)
{
    BinderLayerPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    priv->params.blendAlpha = alpha;
    if (alpha == kOpaque)
        priv->params.blendOn = 0;
    priv->params.blendDelta = delta;
    KEL_INFO("BlendAlpha %u, BlendDelta %u\n", alpha, delta);
    return Grpx_vGrpxSetDynamicPrm();
}

/// How close a pixel must come to the key: the bits in which the two colours differ, tested on the lowest bit and
/// then the two lowest bits of each colour byte.
uint32_t toleranceOf(uint32_t colour, uint32_t key)
{
    const uint32_t differs = colour ^ key;
    if (differs == 0)
        return 0;
    if ((differs & 0xFEFEFE) == 0)
        return 1;
    return (differs & 0xFCFCFC) == 0 ? 2 : 3;
}

int Grpx_vGrpxSetTransparency(GraphicsLayer* thiz, uint32_t colour, uint32_t key)
{
    BinderLayerPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const uint32_t type = toleranceOf(colour, key);
    priv->params.toleranceType = type;
    priv->params.keyColour = key;
    KEL_INFO("TrayColor %x, Traytype %u\n", key, type);
    return Grpx_vGrpxSetDynamicPrm();
}

int Grpx_vGrpxSetCursorPos(GraphicsLayer*, int, int)
{
    KEL_INFO("Grpx_vGrpxSetCursorPos\n");
    return 0;
}

/// The daemon redraws the whole layer; the regions stay with the caller.
int Grpx_vGrpxUpdateRegion(GraphicsLayer* thiz, const GrpxRegion*, int, int extra)
{
    if (extra != 0 || !privOf(thiz))
        return OSA_EFAIL;
    GrpxMessage msg{};
    uint32_t length = 0;
    if (!exchange(msg, kUpdateRegion, true, &length))
        return KEL_FAIL("VGRPX_API_CMD_GET_BUFFER_INFO Send Msg Failed...\n");
    if (fullReply(length) && msg.zero != kUpdated) {
        KEL_WARN("UpdataRegion Failed!...\n");
        return OSA_EFAIL;
    }
    return 0;
}

void fillSlots()
{
    GraphicsLayer& table = layer.table;
    table.priv = &layer.priv;
    table.addRef = addRef;
    table.release = Grpx_vGrpxRelease;
    table.getSurface = GrpxGetSurface;
    table.setBlend = Grpx_vGrpxSetBlend;
    table.setTransparency = Grpx_vGrpxSetTransparency;
    table.setCursorPos = Grpx_vGrpxSetCursorPos;
    table.updateRegion = Grpx_vGrpxUpdateRegion;
}

} // namespace

int kel::video::copySurface(const GraphicsSurface& surface, GraphicsSurface* into)
{
    if (!into || !surface.address || uint64_t{surface.pitch} * surface.width * surface.height == 0)
        return OSA_EFAIL;
    logLine(Level::Info, "GrpxGetSurface: memPtr %p, W|H %u|%u\n", surface.address, surface.width, surface.height);
    *into = surface;
    return 0;
}

int kel::video::doNothing(GraphicsLayer*, uint32_t, uint32_t)
{
    return 0;
}

int kel::video::doNothingAt(GraphicsLayer*, int, int)
{
    return 0;
}

int KEL_createGrpxLayer(const GraphicsLayerDesc* desc, GraphicsLayer** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or videoOutput is NULL!\n");
    VinCfg* config = nullptr;
    if (KEL_videoGetConfig(&config) != 0 || !config)
        return KEL_FAIL("Fail to get video config!\n");
    if (!(config->bndFlag & GRPX_BINDER_FLAG)) {
        *out = nullptr;
        return OSA_EFAIL;
    }
    if (desc->channel >= kChannels)
        return KEL_FAIL("Fail to videoOut channel id!\n");

    const Lock lock{factoryLock};
    fillSlots();
    // A channel that has the layer, while the daemon's channel is open, takes it as it stands, without a word.
    if (registered(OBJ_FAMILY_GRAPHICS_LAYER, desc->channel) && ownChannelOpen(OwnChannel::GrpxInput)) {
        *out = &layer.table;
        return 0;
    }
    // While the channel is open the layer serves every channel as it stands; once it has gone, the daemon is asked
    // for the buffer again.
    if (!ownChannelOpen(OwnChannel::GrpxInput)) {
        if (Grpx_vGrpxOpenBinder() != 0)
            return KEL_FAIL("Fail to Open Binder!\n");
        count().store(1);
        if (setUp() != 0) {
            count().store(0);
            closeChannel();
            return OSA_EFAIL;
        }
    }
    markRegistered(OBJ_FAMILY_GRAPHICS_LAYER, desc->channel, true);
    *out = &layer.table;
    KEL_INFO("[VgrxpApi]createGraphicsLayer OK!\n");
    return 0;
}

int createGraphicsLayer(const GraphicsLayerDesc* desc, GraphicsLayer** out)
{
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    constexpr int kDisplaySoc = 52;
    if (category == PRODUCT_DOOR_STATION ||
        (category == PRODUCT_TRAFFIC_CAMERA && KEL_productGetHwidInfo(HWID_SOC_TYPE) == kDisplaySoc))
        return KEL_createGrpxLayerRV(desc, out);
    return KEL_createGrpxLayer(desc, out);
}
