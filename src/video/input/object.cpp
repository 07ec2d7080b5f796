// The video-input objects of the logical channels, their factories and their references.
#include "video/input/variants.h"

#include "base/counted.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/product_settings.h"

#include <kel/channel_map.h>
#include <kel/product.h>
#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <utility>

using namespace kel;
using namespace kel::video;

static_assert(sizeof(VideoIn_Priv) == 32 && offsetof(VideoIn_Priv, hFpga) == 24 &&
              offsetof(VideoIn_Priv, releaseHook) == 28);
static_assert(sizeof(VideoInput) == 512 && sizeof(VideoInputEx) == 512);
static_assert(offsetof(VideoInput, addRef) == 4 && offsetof(VideoInput, release) == 8 &&
              offsetof(VideoInput, getCaps) == 12 && offsetof(VideoInput, getStatus) == 68 &&
              offsetof(VideoInput, setExposure) == 160 && offsetof(VideoInput, getLightingControlCaps) == 372 &&
              offsetof(VideoInput, setCameraMode) == 504);
static_assert(offsetof(VideoInputEx, setPlateMetering) == 12 && offsetof(VideoInputEx, getDDRInitState) == 112);
static_assert(sizeof(VideoInputDesc) == 12 && offsetof(VideoInputDesc, surface) == 8);
static_assert(sizeof(VideoDecSurface) == 16 && sizeof videoDecSurface == 96);

VideoDecSurface videoDecSurface[VIDEO_INPUT_CHANNELS];

namespace {

constexpr unsigned kChannels = VIDEO_INPUT_CHANNELS;
constexpr uint32_t kSurfaceBase24 = 24;
constexpr uint32_t kSurfaceBase32 = 32;

constexpr CountPolicy kVideoInputCounts{
    .createAddsReference = false, // All holders share the one reference that the first create made.
    .signedCount = true,
};

/// A channel's object, with the private record that the channel's VideoInputEx shares.
struct VideoInputObject : Counted<VideoInputObject, VideoInput, kVideoInputCounts, VideoIn_Priv> {
    explicit VideoInputObject(unsigned channel) { common.channel = channel; }

    void retire();
};

/// What the module keeps for each logical channel.
struct ChannelEntry {
    VideoInputObject* object = nullptr;
    VideoInputEx* objectEx = nullptr;
    VideoDecSurface* surface = nullptr;
    /// Set before the open, so that a create of the same channel at the same time does not open twice.
    bool commsOpened = false;
};

constinit Mutex moduleLock;
constinit std::array<ChannelEntry, kChannels> channels{};

struct FreeBlock {
    void operator()(void* block) const { ::operator delete(block); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeBlock>;

/// A zeroed block of the record's size.
template <class T>
Owned<T> allocate()
{
    void* block = ::operator new(sizeof(T), std::nothrow);
    if (block)
        memset(block, 0, sizeof(T));
    return Owned<T>{static_cast<T*>(block)};
}

int addRef(VideoInput* thiz)
{
    VideoInputObject* self = VideoInputObject::of(thiz);
    if (!self)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    return self->addRef() == 0 ? 0 : KEL_FAIL("The videoInput refer count is valid!\n");
}

constexpr int kAnyChip = -1;

/// True when another channel than `channel` has an object, on the chip `chip` or on any with kAnyChip.
bool hasOtherObject(unsigned channel, int chip)
{
    for (unsigned other = 0; other < kChannels; ++other) {
        ChnMapInfo where{};
        if (other != channel && channels[other].object &&
            (chip == kAnyChip || (KEL_chnMapGetInfo(other, &where) == 0 && where.chip == chip)))
            return true;
    }
    return false;
}

/// The binder channels of a slave serve all its channels and close with the last object on that chip; those of this
/// process serve every channel of the process and close with its last object. The caller holds the module lock.
void closeCommsOfLast(unsigned channel)
{
    ChnMapInfo where{};
    const bool mapped = KEL_chnMapGetInfo(channel, &where) == 0;
    if (mapped && where.chip != 0 && !hasOtherObject(channel, where.chip))
        VIDEOINPUT_closeComms(channel);
    if (!hasOtherObject(channel, kAnyChip))
        VIDEOINPUT_closeBinders(mapped ? where.channel : 0);
}

int release(VideoInput* thiz)
{
    VideoInputObject* self = VideoInputObject::of(thiz);
    if (!self)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    return self->release() == 0 ? 0 : KEL_FAIL("The videoInput isn't refer!\n");
}

void VideoInputObject::retire()
{
    if (common.fd > 0)
        close(std::exchange(common.fd, -1));
    if (common.releaseHook)
        common.releaseHook(&table);
    const unsigned channel = common.channel;
    {
        const Lock lock{moduleLock};
        ChannelEntry& entry = channel < kChannels ? channels[channel] : channels[0];
        closeCommsOfLast(channel);
        if (channel < kChannels && entry.object == this) {
            // The second object shares this private record, so it goes with it.
            ::operator delete(entry.objectEx);
            entry = ChannelEntry{.surface = entry.surface};
        }
    }
    delete this;
}

/// The categories that have a video input: 1 to 11 but for 6 and 10.
bool hasVideoInput(int category)
{
    constexpr int kWithoutVideoInput[] = {6, 10};
    return category >= PRODUCT_TRAFFIC_CAMERA && category <= PRODUCT_MULTI_SENSOR &&
           !isOneOf(category, kWithoutVideoInput);
}

/// The variant of this product, by its category and SoC. Gives the assembler's result.
int assembleVariant(VideoInput* object, VideoIn_Priv* priv)
{
    // A traffic camera on these SoCs, or one whose flash holds the marker file, takes the IP camera's variant.
    constexpr int kIpcSocs[] = {35, 44, 52, 45, 53, 63, 64, 77};
    constexpr char kIpCameraMarker[] = "/mnt/mtd/vedioin_s2l";
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    if (!hasVideoInput(category))
        return KEL_FAIL("unkown ProductCategory %d\n", category);
    if (category != PRODUCT_TRAFFIC_CAMERA)
        return assembleIpCamera(object, priv);
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    if (isOneOf(soc, kIpcSocs) || access(kIpCameraMarker, F_OK) == 0) {
        KEL_INFO("createVideoInput_IPC \n");
        return assembleIpCamera(object, priv);
    }
    KEL_INFO("createVideoInput_NRV\n");
    return assembleTrafficCamera(object, priv);
}

/// Creates a channel's object, or gives null.
std::unique_ptr<VideoInputObject> createObject(unsigned channel, Caller caller)
{
    std::unique_ptr<VideoInputObject> object = VideoInputObject::make(channel);
    if (!object) {
        logError(caller, "Fail to OSA_memCalloc pVideoInput!\n");
        return nullptr;
    }
    object->table.addRef = addRef;
    object->table.release = release;
    if (assembleVariant(&object->table, &object->common) != 0) {
        logError(caller, "VIDEOINPUT_VideoinCreat failed!\n");
        return nullptr;
    }
    return object;
}

/// The channel's decoding surface, for the products that have one. `firstNamesOnly` for the second object's factory.
void chooseSurface(unsigned channel, bool firstNamesOnly)
{
    VideoDecSurface& entry = videoDecSurface[channel];
    const auto named = [firstNamesOnly](settings::ProductList list) {
        return settings::productBeginsWith(firstNamesOnly ? list.first(1) : list);
    };
    if (named(settings::kSurfaceFrom24Models))
        entry.surfaceId = channel + kSurfaceBase24;
    else if (named(settings::kSurfaceFrom32Models))
        entry.surfaceId = channel + kSurfaceBase32;
    else if (!firstNamesOnly && settings::productBeginsWith(settings::kSurfaceClearedModels)) {
        entry.surfaceId = channel;
        entry.active = 0;
    } else if (!firstNamesOnly && KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_DOOR_STATION)
        entry.surfaceId = channel;
    else
        return;
    channels[channel].surface = &entry;
}

/// The checks that both factories begin with, under the module lock. False, logged, for a channel out of range.
bool channelIsValid(unsigned channel, Caller caller)
{
    const unsigned total = KEL_chnMapGetTotalNum();
    if (total > kChannels) {
        logError(caller, "Fail to get video channel!\n");
        return false;
    }
    if (channel >= total) {
        logError(caller, "id=%d illegal, >=%d\n", channel, total);
        return false;
    }
    KEL_INFO("%s: channel(id) %u, channels: %u  \n", caller.function, channel, total);
    return true;
}

/// The first create of a channel opens its message channels, outside the module lock.
void openCommsOnce(unsigned channel, Caller caller)
{
    {
        const Lock lock{moduleLock};
        if (std::exchange(channels[channel].commsOpened, true))
            return;
    }
    if (VIDEOINPUT_openComms(channel) != 0)
        logError(caller, "Fail to open Comm!\n");
}

/// The entry of a create's channel, under the module lock; null, logged under the create's name, for a channel that
/// is not valid.
ChannelEntry* entryToCreate(unsigned channel, Caller caller = {})
{
    return channelIsValid(channel, caller) ? &channels[channel] : nullptr;
}

} // namespace

int createVideoInput(VideoInputDesc* desc, VideoInput** videoInput)
{
    if (!desc || !videoInput)
        return KEL_FAIL("Parameter desc or videoInput is NULL!\n");
    const unsigned channel = desc->channel;
    {
        const Lock lock{moduleLock};
        *videoInput = nullptr;
        ChannelEntry* const entry = entryToCreate(channel);
        if (!entry)
            return OSA_EFAIL;
        if (entry->object) {
            *videoInput = entry->object->share();
        } else {
            entry->object = createObject(channel, Caller{}).release();
            if (!entry->object)
                return OSA_EFAIL;
            chooseSurface(channel, false);
            *videoInput = &entry->object->table;
        }
        desc->surface = entry->surface;
    }
    openCommsOnce(channel, Caller{});
    return 0;
}

int createVideoInputEx(VideoInputDesc* desc, VideoInputPair* pair)
{
    if (!desc || !pair)
        return KEL_FAIL("Parameter desc or videoInput is NULL!\n");
    const unsigned channel = desc->channel;
    {
        const Lock lock{moduleLock};
        ChannelEntry* const found = entryToCreate(channel);
        if (!found)
            return OSA_EFAIL;
        ChannelEntry& entry = *found;
        if (!entry.object || !entry.objectEx) {
            std::unique_ptr<VideoInputObject> made = entry.object ? nullptr : createObject(channel, Caller{});
            if (!entry.object && !made)
                return OSA_EFAIL;
            VideoInputObject& object = entry.object ? *entry.object : *made;
            // A new object that goes because its second one could not be built takes its variant's state along.
            AtExit unassemble{[&made] {
                if (made && made->common.releaseHook)
                    made->common.releaseHook(&made->table);
            }};
            if (!entry.objectEx) {
                Owned<VideoInputEx> objectEx = allocate<VideoInputEx>();
                if (!objectEx)
                    return KEL_FAIL("Fail to OSA_memCalloc pVideoInput2!\n");
                // One private record serves both objects of the channel, so that the last release frees it once.
                objectEx->priv = &object.common;
                if (assembleIpCameraEx(objectEx.get()) != 0)
                    return KEL_FAIL("VIDEOINPUT_VideoinCreatEx failed!\n");
                entry.objectEx = objectEx.release();
            }
            unassemble.cancel();
            if (made)
                entry.object = made.release();
            chooseSurface(channel, true);
        }
        *pair = {entry.object->share(), entry.objectEx};
        desc->surface = entry.surface;
    }
    openCommsOnce(channel, Caller{});
    return 0;
}

int getVideoInputChannels()
{
    return int(KEL_chnMapGetTotalNum());
}

int getVideoInputStandardMask(uint32_t* mask)
{
    if (!mask)
        return KEL_FAIL("Parameter mask can't be NULL!\n");
    constexpr uint32_t kMasks[] = {0, 1, 2, 4};
    const int standard = KEL_productGetHwidInfo(HWID_VIDEO_STANDARDS);
    if (standard < 0 || standard >= int(std::size(kMasks)))
        return KEL_FAIL("video stand %d is unknow!\n", standard);
    *mask = kMasks[standard];
    KEL_INFO("videoStand=%d, standMask = 0x%x\n", standard, *mask);
    return 0;
}

int KEL_getVideoinDev(VideoInput** videoInput)
{
    const Lock lock{moduleLock};
    if (!videoInput || !channels[0].object)
        return KEL_FAIL("para: videoInput or gpVideoInput is null!\n");
    *videoInput = &channels[0].object->table;
    return 0;
}

int VIDEOINPUT_openComms(unsigned channel)
{
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return OSA_EFAIL;
    return where.chip == 0 ? VIDEOINPUT_openBinders(where.channel) : VIDEOINPUT_adapterOpenBinders(channel);
}

int VIDEOINPUT_closeComms(unsigned channel)
{
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return OSA_EFAIL;
    return where.chip == 0 ? VIDEOINPUT_closeBinders(where.channel) : VIDEOINPUT_adapterCloseBinders(channel);
}
