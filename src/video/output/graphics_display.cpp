// The display node's graphics layer: the kernel's node owns the buffer, which the library maps from it and updates
// by request; and the choice between it and the daemon's shared layer.
#include "video/output/graphics.h"

#include "base/counted.h"
#include "base/descriptor.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/product.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/mman.h>

using namespace kel;
using namespace kel::video;

namespace {

/// The node's buffer as its driver describes it.
struct GrpxScreen {
    uint32_t physical; ///< Where the buffer stands in the node, for mapping.
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t autoUpdate;
    uint32_t size;
    uint32_t reserved[4];
};
static_assert(sizeof(GrpxScreen) == 44);

/// The most regions that one update takes; a caller with more sends them in turns.
constexpr int kMostRegions = 64;

struct GrpxUpdate {
    const GrpxRegion* regions;
    uint32_t count;
};
static_assert(sizeof(GrpxUpdate) == 8);

constexpr Request<GrpxScreen> kGetScreen{0xc0045200};
constexpr Request<GrpxUpdate> kUpdateRegions{0xc0045201};
constexpr Request<uint32_t> kRefresh{0xc0045202};

constexpr uint32_t kMostFormat = 3;
constexpr char kGraphicsNode[] = "/dev/dispGrpx";
constexpr char kPanelNode[] = "/dev/dispBP";

/// The private data that the layer's word 0 points to.
struct DisplayPriv {
    uint32_t channel;
    int32_t fd;
    uint32_t refCount;
    GrpxScreen screen;
    uint8_t* mapped;
    uint32_t mappedLength;
    uint32_t autoUpdate;
};
static_assert(sizeof(DisplayPriv) == 68 && offsetof(DisplayPriv, refCount) == 8);

/// A second create hands out the layer without a holder more; a release below count 1 does nothing.
constexpr CountPolicy kPolicy{.createAddsReference = false, .releaseTooMany = 0};

class DisplayLayer : public Counted<DisplayLayer, GraphicsLayer, kPolicy, DisplayPriv> {
public:
    explicit DisplayLayer(uint32_t channel);

    void retire();

    Descriptor node;
    Mapping buffer;
    /// The caller's regions, copied so that the driver reads the library's memory.
    std::array<GrpxRegion, kMostRegions> copied{};
};

int KEL_grpxGetSurface(GraphicsLayer* thiz, GraphicsSurface* surface);
int KEL_grpxUpdateRegion(GraphicsLayer* thiz, const GrpxRegion* regions, int count);
int Grpx_grpxControlRefresh(GraphicsLayer* thiz, uint32_t value);

constinit DisplayLayer* existing = nullptr;
/// Creates and releases do not meet halfway.
constinit Mutex factoryLock;

DisplayLayer::DisplayLayer(uint32_t channel)
{
    common.channel = channel;
    table.addRef = [](GraphicsLayer* thiz) {
        DisplayLayer* self = of(thiz);
        return self ? self->addRef() : KEL_FAIL("thiz is not set!\n");
    };
    table.release = [](GraphicsLayer* thiz) {
        DisplayLayer* self = of(thiz);
        if (!self)
            return KEL_FAIL("thiz is not set!\n");
        const Lock lock{factoryLock};
        return self->release();
    };
    table.getSurface = KEL_grpxGetSurface;
    table.setBlend = doNothing;
    table.setTransparency = doNothing;
    table.setCursorPos = doNothingAt;
    table.updateRegion = [](GraphicsLayer* thiz, const GrpxRegion* regions, int count, int) {
        return KEL_grpxUpdateRegion(thiz, regions, count);
    };
    table.refresh = [](GraphicsLayer* thiz, const GrpxRegion*, uint32_t value) {
        return Grpx_grpxControlRefresh(thiz, value);
    };
}

/// The last holder has gone: the node closes, and the buffer is unmapped, as nothing may draw into it any more.
void DisplayLayer::retire()
{
    buffer = Mapping{};
    node.close();
    existing = nullptr;
    markRegistered(OBJ_FAMILY_DISPLAY, common.channel, false);
    delete this;
}

/// The layer behind the caller's pointer, with an open node. Logs under the operation's name.
DisplayLayer* openLayer(GraphicsLayer* thiz, Caller caller = {})
{
    DisplayLayer* self = DisplayLayer::of(thiz);
    if (!self) {
        logError(caller, "thiz is not set!\n");
        return nullptr;
    }
    if (self->common.fd < 0) {
        logError(caller, "param is wrong!\n");
        return nullptr;
    }
    return self;
}

int KEL_grpxOpen(DisplayLayer& layer)
{
    const FixedText<64> path{"%s%d", kGraphicsNode, layer.common.channel};
    layer.node = Descriptor::open(path.c_str(), O_RDWR);
    layer.common.fd = layer.node.fd();
    if (!layer.node)
        KEL_ERROR("Can't open %s\n", path.c_str());
    return 0;
}

int KEL_grpxGetScreen(DisplayLayer& layer, GrpxScreen& screen)
{
    screen = {};
    if (layer.common.fd == 0)
        return KEL_FAIL("grpxFd is not set!\n");
    if (layer.node.request(kGetScreen, screen) != 0)
        return KEL_FAIL("Fail to ioctl %s!\n", strerror(errno));
    layer.common.screen = screen;
    return 0;
}

/// Maps the buffer that the node describes, once. -1 when the mapping fails, or when the lines that the surface
/// shows would reach past it.
int mapBuffer(DisplayLayer& layer, const GrpxScreen& screen)
{
    if (!layer.buffer) {
        if (uint64_t{screen.pitch} * screen.height > screen.size)
            return OSA_EFAIL;
        layer.buffer = Mapping{layer.node, screen.physical, screen.size, PROT_READ | PROT_WRITE};
        if (!layer.buffer)
            return OSA_EFAIL;
        layer.common.mapped = layer.buffer.bytes().data();
        layer.common.mappedLength = screen.size;
    }
    return uint64_t{screen.pitch} * screen.height <= layer.common.mappedLength ? 0 : OSA_EFAIL;
}

int KEL_grpxGetSurface(GraphicsLayer* thiz, GraphicsSurface* surface)
{
    DisplayLayer* layer = openLayer(thiz);
    if (!layer)
        return OSA_EFAIL;
    if (!surface)
        return KEL_FAIL("surface is not set!\n");
    GrpxScreen screen{};
    if (KEL_grpxGetScreen(*layer, screen) != 0 || screen.format > kMostFormat || mapBuffer(*layer, screen) != 0)
        return OSA_EFAIL;
    layer->common.autoUpdate = screen.autoUpdate & GRPX_SURFACE_AUTO_UPDATE;
    *surface = GraphicsSurface{.address = layer->common.mapped,
                               .pitch = screen.pitch,
                               .width = screen.width,
                               .height = screen.height,
                               .format = screen.format,
                               .flags = layer->common.autoUpdate};
    return 0;
}

int KEL_grpxUpdateRegion(GraphicsLayer* thiz, const GrpxRegion* regions, int count)
{
    DisplayLayer* layer = openLayer(thiz);
    if (!layer)
        return OSA_EFAIL;
    if (!regions || count <= 0 || count > kMostRegions)
        return KEL_FAIL("param is not set!\n");
    if (!layer->common.mapped) {
        KEL_INFO("call getSurface first!\n");
        return OSA_EFAIL;
    }
    if (layer->common.autoUpdate) {
        KEL_INFO("auto update device!\n");
        return OSA_EFAIL;
    }
    std::copy_n(regions, count, layer->copied.begin());
    GrpxUpdate update{layer->copied.data(), static_cast<uint32_t>(count)};
    if (layer->node.request(kUpdateRegions, update) != 0)
        return KEL_FAIL("Fail to ioctl!\n");
    return 0;
}

int Grpx_grpxControlRefresh(GraphicsLayer* thiz, uint32_t value)
{
    DisplayLayer* layer = openLayer(thiz);
    if (!layer)
        return OSA_EFAIL;
    if (layer->node.request(kRefresh, value) != 0)
        return KEL_FAIL("Fail to ioctl!\n");
    return 0;
}

} // namespace

int KEL_createGrpxLayerRV_DISP(const GraphicsLayerDesc* desc, GraphicsLayer** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter DESC or videoOutput is NULL!\n");
    if (desc->channel != 0)
        return KEL_FAIL("channel id = %d error\n", desc->channel);
    const Lock lock{factoryLock};
    if (registered(OBJ_FAMILY_DISPLAY, desc->channel)) {
        KEL_WARN("obj has been created!\n");
        if (!existing)
            return OSA_EFAIL;
        *out = existing->share();
        return 0;
    }
    std::unique_ptr<DisplayLayer> layer = DisplayLayer::make(desc->channel);
    if (!layer)
        return KEL_FAIL("OSA_memCalloc Failed!\n");
    KEL_grpxOpen(*layer);
    existing = layer.get();
    markRegistered(OBJ_FAMILY_DISPLAY, desc->channel, true);
    *out = &layer.release()->table;
    KEL_INFO("[Grpx] createGraphicsLayer OK!\n");
    return 0;
}

int KEL_createGrpxLayerRV(const GraphicsLayerDesc* desc, GraphicsLayer** out)
{
    const char* product = nullptr;
    if (KEL_productGetName(&product) != 0 || !product)
        return KEL_FAIL("KEL_productGetName failed\n");
    KEL_INFO("KEL_productGetName:%s\n", product);
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA)
        return KEL_createGrpxLayerRV_VD(desc, out);
    // A panel without a graphics node of its own shows the daemon's layer.
    if (desc) {
        const FixedText<64> panel{"%s%d", kPanelNode, desc->channel};
        const FixedText<64> graphics{"%s%d", kGraphicsNode, desc->channel};
        if (exists(panel.c_str()) && !exists(graphics.c_str()))
            return KEL_createGrpxLayerRV_VD(desc, out);
    }
    return KEL_createGrpxLayerRV_DISP(desc, out);
}
