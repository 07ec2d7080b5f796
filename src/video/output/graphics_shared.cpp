// The daemon's shared graphics layer: the video daemon allocates the buffer in System V shared memory and takes the
// layer's requests on the library's own channel. Inside the daemon's own process the daemon hands its buffer's
// address and an update entry instead, which are valid there only.
#include "video/output/graphics.h"

#include "base/sync.h"
#include "video/input/transport.h"

#include <kel/adapter.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

using namespace kel;
using namespace kel::video;

namespace {

enum Command : uint32_t {
    kUpdateRegion = 0x8005,
    kAllocBuffer = 0x8006,
    kFreeBuffer = 0x8007,
    kGetDrawMethod = 0x800A,
    kRefresh = 0x800B,
};

/// The regions that one message carries.
constexpr uint32_t kRegionsPerMessage = 20;

struct SharedBuffer {
    int32_t key;
    uint32_t size;
    uint32_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t flags;
    uint32_t direct; ///< The buffer's address in the daemon's process, or 0.
};

struct GrpxSharedMessage {
    uint32_t command;
    uint32_t channel;
    union {
        struct {
            uint32_t count;
            GrpxRegion regions[kRegionsPerMessage];
        } update;
        SharedBuffer buffer;
        uint32_t directUpdate; ///< Of the draw method: the daemon's update entry, or 0.
        struct {
            uint32_t value;
            GrpxRegion rectangle;
        } refresh;
    };
};
static_assert(sizeof(GrpxSharedMessage) == 332 && offsetof(GrpxSharedMessage, update.regions) == 12 &&
              offsetof(GrpxSharedMessage, refresh.rectangle) == 12);

/// The daemon's own update, given the message's count word with the regions behind it.
using DirectUpdate = int (*)(void* countWord);

constexpr uint32_t kChannels = 2;
constexpr uint32_t kMostFormat = 2;
constexpr size_t kBufferReply = offsetof(GrpxSharedMessage, buffer) + sizeof(SharedBuffer);

struct SharedLayer;

/// What a channel keeps; the layer's word 0 points to it.
struct ChannelState {
    uint32_t channel;
    int32_t key;
    void* shared; ///< The attached segment.
    GraphicsSurface surface;
    DirectUpdate directUpdate;
    SharedLayer* object; ///< Serves each create of the channel.
    /// The holders of the channel's layer, each also counted in the module's count. A release beyond them does
    /// nothing, so that it cannot take another channel's share of the count.
    int32_t holders;
};

struct SharedLayer {
    GraphicsLayer table;
};

/// Every operation holds it. It lives for the process, so that no layer ever finds it gone.
constinit Mutex moduleLock;
constinit int32_t moduleCount = 0;
constinit ChannelState states[kChannels]{};

bool inDaemonProcess()
{
    return KEL_adapterGetProcessID() == PROCESS_VIDEO_DAEMON;
}

/// The channel of a layer that has a holder; null for any other pointer. The caller holds the lock.
ChannelState* stateOf(GraphicsLayer* thiz)
{
    if (!thiz)
        return nullptr;
    for (ChannelState& state : states) {
        if (thiz->priv == &state && state.holders > 0)
            return &state;
    }
    return nullptr;
}

/// One request and its reply; false when either failed.
bool exchange(GrpxSharedMessage& msg, uint32_t* length = nullptr)
{
    uint32_t sent = sizeof msg;
    if (sendOwn(OwnChannel::GrpxShared, &msg, &sent, VIDEO_SEND_REPLY, kGrpxTimeout, kGrpxSend) != 0)
        return false;
    if (length)
        *length = sent;
    return true;
}

void detach(ChannelState& state)
{
    if (state.shared)
        OSA_ipcShmClose(state.shared);
    state.shared = nullptr;
    state.key = 0;
    state.surface = {};
    state.directUpdate = nullptr;
}

int Grpx_vGrpxGetDrvMethod(ChannelState& state)
{
    KEL_INFO("Grpx_vGrpxGetDrvMethod\n");
    GrpxSharedMessage msg{.command = kGetDrawMethod, .channel = state.channel};
    uint32_t length = 0;
    if (!exchange(msg, &length) || length != sizeof msg)
        return KEL_FAIL("Grpx_vGrpxGetDrvMethod Send Msg Failed...\n");
    // The entry is an address in the daemon's process; anywhere else it would lead nowhere.
    state.directUpdate =
        inDaemonProcess() ? reinterpret_cast<DirectUpdate>(static_cast<uintptr_t>(msg.directUpdate)) : nullptr;
    return 0;
}

/// Shows the buffer that the daemon allocated, by its address in the daemon's process or by its segment.
int Grpx_vGrpxMapBuffer(ChannelState& state, const SharedBuffer& buffer)
{
    if (uint64_t{buffer.pitch} * buffer.height > buffer.size)
        return KEL_FAIL("shmSize:%x holds no %u lines of %u\n", buffer.size, buffer.height, buffer.pitch);
    uint32_t format = buffer.format;
    if (format > kMostFormat) {
        KEL_ERROR("unsupported color format:%d\n", format);
        format = 0;
    }
    void* address = nullptr;
    if (buffer.direct && inDaemonProcess()) {
        address = reinterpret_cast<void*>(static_cast<uintptr_t>(buffer.direct));
    } else {
        if (state.shared && state.key != buffer.key)
            detach(state);
        if (!state.shared) {
            state.shared = OSA_ipcShmOpen(buffer.key, buffer.size, 0);
            if (!state.shared)
                return KEL_FAIL("Fail to open shm key:%x, is the video daemon running?\n", buffer.key);
            state.key = buffer.key;
        }
        address = state.shared;
    }
    state.surface = GraphicsSurface{.address = address,
                                    .pitch = buffer.pitch,
                                    .width = buffer.width,
                                    .height = buffer.height,
                                    .format = format,
                                    .flags = buffer.flags & GRPX_SURFACE_AUTO_UPDATE};
    return 0;
}

int Grpx_vGrpxAllocBuffer(ChannelState& state)
{
    KEL_INFO("Grpx_vGrpxAllocBuffer\n");
    GrpxSharedMessage msg{.command = kAllocBuffer, .channel = state.channel};
    uint32_t length = 0;
    if (!exchange(msg, &length) || length < kBufferReply)
        return KEL_FAIL("VGRPX_API_CMD_ALLOC_BUF Send Msg Failed...\n");
    const SharedBuffer buffer = msg.buffer;
    KEL_INFO("AllocBuffer: %uX%u|%u fmt:%u shmKey:%x shmSize:%x %d\n", buffer.width, buffer.height, buffer.pitch,
             buffer.format, buffer.key, buffer.size, buffer.flags);
    return Grpx_vGrpxMapBuffer(state, buffer);
}

void closeChannel(Caller caller = {})
{
    closeOwnChannel(OwnChannel::GrpxShared, caller, "BND_delete %s failed !\n");
}

/// The last layer has gone: the channel and the segments go, and the next create sets up again.
void closeModule()
{
    closeChannel();
    for (ChannelState& state : states) {
        detach(state);
        state.holders = 0;
    }
    moduleCount = 0;
}

int addRef(GraphicsLayer* thiz)
{
    const Lock lock{moduleLock};
    if (ChannelState* state = stateOf(thiz)) {
        ++moduleCount;
        ++state->holders;
    }
    return 0;
}

int Grpx_vGrpxRelease(GraphicsLayer* thiz)
{
    KEL_INFO("Grpx_vGrpxRelease\n");
    const Lock lock{moduleLock};
    ChannelState* state = stateOf(thiz);
    if (!state)
        return 0;
    --moduleCount;
    --state->holders;
    markRegistered(OBJ_FAMILY_DISPLAY, state->channel, false);
    // The daemon drops the buffer before the channel goes, so that the message still has a way.
    GrpxSharedMessage msg{.command = kFreeBuffer};
    const bool freed = exchange(msg);
    if (moduleCount < 1)
        closeModule();
    if (!freed)
        return KEL_FAIL("VGRPX_API_CMD_FREE_BUFFER Send Msg Failed...\n");
    return 0;
}

int getSurface(GraphicsLayer* thiz, GraphicsSurface* surface)
{
    const Lock lock{moduleLock};
    const ChannelState* state = stateOf(thiz);
    return state ? copySurface(state->surface, surface) : OSA_EFAIL;
}

int Grpx_vGrpxUpdateRegion(GraphicsLayer* thiz, const GrpxRegion* regions, int count, int)
{
    const Lock lock{moduleLock};
    const ChannelState* state = stateOf(thiz);
    if (!state || count < 0 || (count > 0 && !regions))
        return OSA_EFAIL;
    for (uint32_t done = 0; done < uint32_t(count);) {
        GrpxSharedMessage msg{.command = kUpdateRegion, .channel = state->channel};
        msg.update.count = std::min(kRegionsPerMessage, uint32_t(count) - done);
        std::copy_n(regions + done, msg.update.count, msg.update.regions);
        done += msg.update.count;
        if (state->directUpdate) {
            if (state->directUpdate(&msg.update.count) != 0)
                return KEL_FAIL("UpdateRegion failed\n");
        } else if (!exchange(msg)) {
            return KEL_FAIL("Grpx_vGrpxSendMsg failed\n");
        }
        if (msg.command != kUpdateRegion)
            return KEL_FAIL("msgType=%x .\n", msg.command);
    }
    return 0;
}

int Grpx_vGrpxControlRefresh(GraphicsLayer* thiz, const GrpxRegion* rectangle, uint32_t value)
{
    const Lock lock{moduleLock};
    const ChannelState* state = stateOf(thiz);
    if (!state)
        return OSA_EFAIL;
    GrpxSharedMessage msg{.command = kRefresh, .channel = state->channel};
    msg.refresh.value = value;
    if (rectangle)
        msg.refresh.rectangle = *rectangle;
    if (!exchange(msg))
        return KEL_FAIL("Grpx_vGrpxSendMsg failed\n");
    return 0;
}

SharedLayer* makeLayer(ChannelState& state)
{
    auto* layer = new (std::nothrow) SharedLayer{};
    if (!layer)
        return nullptr;
    GraphicsLayer& table = layer->table;
    table.priv = &state;
    table.addRef = addRef;
    table.release = Grpx_vGrpxRelease;
    table.getSurface = getSurface;
    table.setBlend = doNothing;
    table.setTransparency = doNothing;
    table.setCursorPos = doNothingAt;
    table.updateRegion = Grpx_vGrpxUpdateRegion;
    table.refresh = Grpx_vGrpxControlRefresh;
    return layer;
}

} // namespace

int KEL_createGrpxLayerRV_VD(const GraphicsLayerDesc* desc, GraphicsLayer** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or videoOutput is NULL!\n");
    if (desc->channel >= kChannels)
        return KEL_FAIL("Fail to videoOut channel id!\n");
    const Lock lock{moduleLock};
    ChannelState& state = states[desc->channel];
    state.channel = desc->channel;
    if (registered(OBJ_FAMILY_DISPLAY, desc->channel) && state.object) {
        *out = &state.object->table;
        return 0;
    }
    // A channel's layer serves its next create, so none is left behind.
    std::unique_ptr<SharedLayer> made{state.object ? nullptr : makeLayer(state)};
    if (!state.object && !made)
        return KEL_FAIL("Fail to OSA_memCalloc gGrpxLayer!\n");

    // A failure undoes only what this call did: a channel that other layers use stays, and so does the lock.
    const bool opens = !ownChannelOpen(OwnChannel::GrpxShared);
    if (opens) {
        static constexpr OwnChannelOpen kTexts{.messageSize = sizeof(GrpxSharedMessage),
                                               .initFailed = "Binder init fail !\n",
                                               .createFailed = "BND_create() !\n",
                                               .created = "BND_create() OK!\n",
                                               .found = "BND_getHandleByName() OK!\n",
                                               .notFound = "BND_getHandleByName %s failed !\n"};
        if (openOwnChannel(OwnChannel::GrpxShared, kTexts) != 0)
            return KEL_FAIL("Fail to Open Binder!\n");
    }
    ++moduleCount;
    if (Grpx_vGrpxGetDrvMethod(state) != 0 || Grpx_vGrpxAllocBuffer(state) != 0) {
        --moduleCount;
        if (opens)
            closeModule();
        return OSA_EFAIL;
    }
    if (made)
        state.object = made.release();
    ++state.holders;
    markRegistered(OBJ_FAMILY_DISPLAY, desc->channel, true);
    *out = &state.object->table;
    KEL_INFO("[VgrxpApi]createGraphicsLayer OK!\n");
    return 0;
}
