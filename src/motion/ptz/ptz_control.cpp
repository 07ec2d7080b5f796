// The PTZ control of a speed dome: absolute moves with zoom, each awaited through a waiter on the camera module's
// events, and the PTZ state that comes back to the application's callbacks.
#include "base/bytes.h"
#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"
#include "motion/ptz/channel_registry.h"

#include <kel/event.h>
#include <kel/lens_requests.h>
#include <kel/pan_tilt.h>
#include <kel/product.h>
#include <kel/ptz_control.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>

static_assert(sizeof(PTZControl) == 512 && offsetof(PTZControl, moveAbsolutelyWithZoom) == 12);
static_assert(sizeof(PtzAbsMoveWithZoomParam) == 64 && sizeof(PtzAbsPos) == 32);

namespace kel::ptz_control {
namespace {

constexpr int kMoveTimeoutMs = 10000;
/// Pan-tilt, zoom, focus and exposure: the camera module reports each once the move is done.
constexpr uint32_t kMoveEvents = 15;

struct PTZPriv {
    uint32_t refCount;
    uint32_t channel;
    OSA_MutexHandle mutex;
    Waiter* waiter;
    OSA_SemHandle semaphore;
    int32_t result; ///< The waiter callback's, on the event server's thread.
    PtzPositionCallback updatePTZ;
    PtzPatternCallback updatePattern;
    PtzShutDownCallback shutDown;
};

constexpr CountPolicy kPolicy{};

constinit dome::ChannelRegistry<PTZControl> registry;
/// The latest position of each channel, pan and tilt from one item and zoom from another.
constinit std::array<PtzAbsPos, dome::kChannels> positions{};

PTZPriv* privOf(PTZControl* thiz)
{
    return thiz ? static_cast<PTZPriv*>(thiz->priv) : nullptr;
}

/// Holds the object's mutex.
class ObjectLock {
public:
    explicit ObjectLock(const PTZPriv& priv) : mutex_{priv.mutex} { OSA_mutexLock(mutex_); }
    ~ObjectLock() { OSA_mutexUnlock(mutex_); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

private:
    OSA_MutexHandle mutex_;
};

void waiterDone(uint32_t doneMask, void* context)
{
    auto* priv = static_cast<PTZPriv*>(context);
    if (!priv || !priv->semaphore)
        return;
    // Done without any action bits: nothing moved.
    std::atomic_ref{priv->result}.store(doneMask == 0 ? OSA_EFAIL : 0);
    OSA_semPostIfZero(priv->semaphore);
}

/// The semaphore at zero, whatever an earlier move that timed out left there.
int clearSemaphore(const PTZPriv& priv, Caller caller)
{
    OSA_semPostIfZero(priv.semaphore);
    const int result = OSA_semPend(priv.semaphore, OSA_TIMEOUT_FOREVER);
    if (result != 0)
        logError(caller, "OSA_semPend err:%d\n", result);
    return result;
}

/// Waits for the camera module to report the move done. The waiter stops in every case.
int awaitMove(PTZPriv& priv)
{
    std::atomic_ref{priv.result}.store(OSA_EFAIL);
    priv.waiter->start(priv.waiter);
    const int pended = OSA_semPend(priv.semaphore, kMoveTimeoutMs);
    priv.waiter->stop(priv.waiter);
    return pended != 0 ? pended : std::atomic_ref{priv.result}.load();
}

/// How a scheme starts the move: its outcome, or nothing when the move ends there without waiting.
using Start = std::optional<int> (*)(const PTZPriv& priv, const PtzAbsMoveWithZoomParam& param);

/// A move of either scheme, one at a time on the object, and the wait for it.
template <Start start>
int move(PTZControl* thiz, const PtzAbsMoveWithZoomParam* param, int wait, Caller caller)
{
    PTZPriv* priv = privOf(thiz);
    if (!priv || !param)
        return OSA_EFAIL;
    const ObjectLock lock{*priv};
    if (const int result = clearSemaphore(*priv, caller); result != 0)
        return result;
    logLine(Level::Info, "VISCA_PtzCtrlAbsMove start \n");
    const std::optional<int> started = start(*priv, *param);
    if (!started)
        return OSA_EFAIL;
    int outcome = *started;
    if (outcome == 0 && wait == 1)
        outcome = awaitMove(*priv);
    logLine(Level::Info, "VISCA_PtzCtrlAbsMove end \n");
    return outcome;
}

/// The camera module's message of a whole move.
struct MoveMessage {
    uint32_t channel;
    uint32_t msgType;
    PtzAbsMoveWithZoomParam move;
    uint8_t reserved[72];
};
static_assert(sizeof(MoveMessage) == 144 && offsetof(MoveMessage, move) == 8);

std::optional<int> sendWholeMove(const PTZPriv& priv, const PtzAbsMoveWithZoomParam& param)
{
    constexpr uint32_t kMoveWithZoom = 146;
    MoveMessage message{.channel = priv.channel, .msgType = kMoveWithZoom, .move = param, .reserved = {}};
    uint32_t length = sizeof message;
    return VISCA_sendMsg(&message, &length, kMoveTimeoutMs, 0);
}

int PtzCtrlMoveAbsolutelyWithZoom(PTZControl* thiz, const PtzAbsMoveWithZoomParam* param, int wait)
{
    return move<sendWholeMove>(thiz, param, wait, Caller{});
}

/// The zoom's result; nothing for a zoom type that the lens does not know.
std::optional<int> setZoom(uint32_t channel, const PtzAbsMoveWithZoomParam& param)
{
    const auto value = static_cast<int32_t>(param.zoomValue);
    switch (param.zoomType) {
    case PTZ_ZOOM_POSITION:
        return KEL_setZoomValue(channel, value);
    case PTZ_ZOOM_REAL_RATIO:
        return KEL_setZoomRealValueWithPt(channel, value, static_cast<int32_t>(param.panPosition),
                                          static_cast<int32_t>(param.tiltPosition));
    case PTZ_ZOOM_MAP_VALUE:
        return KEL_setZoomMapValue(channel, value);
    default:
        logError(Caller{"PtzCtrlMoveAbsolutelyWithZoomV2"}, "Type is Not Match, type is %d",
                 static_cast<int>(param.zoomType));
        return std::nullopt;
    }
}

std::optional<int> zoomAndMoveHead(const PTZPriv& priv, const PtzAbsMoveWithZoomParam& param)
{
    const std::optional<int> zoomed = setZoom(priv.channel, param);
    if (!zoomed)
        return std::nullopt;
    const PtMoveAbsParam head{.PositionP = static_cast<uint16_t>(param.panPosition),
                              .PositionT = static_cast<int16_t>(param.tiltPosition),
                              .SpeedP = param.panSpeed,
                              .SpeedT = param.tiltSpeed,
                              .directionP = static_cast<uint8_t>(param.panDirection),
                              .reserved = {}};
    return *zoomed | KEL_SetMCUMoveAbs(priv.channel, &head);
}

int PtzCtrlMoveAbsolutelyWithZoomV2(PTZControl* thiz, const PtzAbsMoveWithZoomParam* param, int wait)
{
    return move<zoomAndMoveHead>(thiz, param, wait, Caller{});
}

int PtzCtrlAddRef(PTZControl* thiz)
{
    PTZPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const ObjectLock lock{*priv};
    return References<kPolicy>{priv->refCount}.addRef();
}

/// Undoes a creation, or ends the object, in the order that leaves nothing in use: the mutex goes after all else
/// that it guards, and the record that holds it last.
void destroy(PTZControl* object, PTZPriv* priv)
{
    if (priv->waiter)
        priv->waiter->release(priv->waiter);
    if (priv->semaphore)
        OSA_semDelete(priv->semaphore);
    if (priv->mutex)
        OSA_mutexDelete(priv->mutex);
    delete priv;
    delete object;
}

int PtzCtrlRelease(PTZControl* thiz)
{
    PTZPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const Lock registered{registry.mutex()};
    OSA_mutexLock(priv->mutex);
    const Dropped dropped = References<kPolicy>{priv->refCount}.drop();
    OSA_mutexUnlock(priv->mutex);
    if (dropped == Dropped::TooMany)
        return kPolicy.releaseTooMany;
    if (dropped == Dropped::Last) {
        registry.clear(priv->channel, thiz);
        destroy(thiz, priv);
    }
    return 0;
}

/// The second scheme hears of the head's position and zoom, and of the pattern's progress, through the notify
/// service.
void subscribe(const PTZPriv& priv)
{
    constexpr uint8_t kPositionItem = 0, kZoomItem = 1, kPatternItem = 2;
    const auto author = [&priv](uint8_t msgType) {
        return NotifyAuthor{.msgType = msgType,
                            .Author = NOTIFY_AUTHOR_PTZ,
                            .AuthorChip = 0,
                            .forwardToMaster = 0,
                            .AuthorChannel = priv.channel,
                            .reserved = {}};
    };
    if (priv.updatePTZ) {
        logLine(Level::Info, "createPTZ use new programme!\n");
        KEL_notifyData(NOTIFY_KEY_POSITION + priv.channel, author(kPositionItem));
        KEL_notifyData(NOTIFY_KEY_ZOOM + priv.channel, author(kZoomItem));
    }
    if (priv.updatePattern)
        KEL_notifyData(NOTIFY_KEY_PATTERN + priv.channel, author(kPatternItem));
}

/// Creates the mutex, the semaphore and the waiter; false after logging under @p caller's name, the creation's.
bool createSync(PTZPriv& priv, Caller caller)
{
    if (OSA_mutexCreate(&priv.mutex) != 0) {
        priv.mutex = nullptr;
        logError(caller, "OSA_mutexCreate failed \n");
        return false;
    }
    if (OSA_semCreate(0, &priv.semaphore) != 0) {
        priv.semaphore = nullptr;
        logError(caller, "OSA_semCreate err!!!\n");
        return false;
    }
    const WaiterDesc desc{.name = "ptz waiter", .needEvent = kMoveEvents, .context = &priv, .callback = waiterDone};
    if (createWaiter(&desc, &priv.waiter) != 0) {
        priv.waiter = nullptr;
        logError(caller, "createWaiter err!!!\n");
        return false;
    }
    return true;
}

bool secondScheme(uint32_t channel)
{
    VinCfg* config = nullptr;
    return KEL_videoGetConfigByChn(channel, &config) == 0 && config && config->bndLen != 0;
}

/// The callback of a channel's object, read under the registry's lock and called outside it.
template <class Callback>
Callback callbackOf(uint32_t channel, Callback PTZPriv::*member)
{
    const Lock lock{registry.mutex()};
    const PTZPriv* priv = privOf(registry.find(channel));
    return priv ? priv->*member : nullptr;
}

} // namespace
} // namespace kel::ptz_control

using namespace kel;
using namespace kel::ptz_control;

int createPTZ(const PtzControlDesc* desc, PTZControl** ptz)
{
    if (!desc || !ptz)
        return KEL_FAIL("Parameter desc or ptz is NULL!\n");
    const uint32_t channel = desc->channel;
    if (!registry.valid(channel))
        return KEL_FAIL("Parameter desc channel number err!\n");
    if (KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY) != PRODUCT_SPEED_DOME)
        return KEL_FAIL("Parameter desc channel type err!\n");
    const bool second = secondScheme(channel);

    const Lock lock{registry.mutex()};
    if (PTZControl* existing = registry.find(channel); PTZPriv* priv = privOf(existing)) {
        const ObjectLock counting{*priv};
        References<kPolicy>{priv->refCount}.share();
        *ptz = existing;
        return 0;
    }

    auto* object = new (std::nothrow) PTZControl{};
    if (!object) {
        *ptz = nullptr;
        return KEL_FAIL("malloc(PTZControl) failed \n");
    }
    auto* priv = new (std::nothrow) PTZPriv{};
    if (!priv) {
        delete object;
        *ptz = nullptr;
        return KEL_FAIL("malloc(PTZPriv) failed \n");
    }
    References<kPolicy>{priv->refCount}.start();
    priv->channel = channel;
    priv->updatePTZ = desc->updatePTZ;
    priv->updatePattern = desc->updatePattern;
    priv->shutDown = desc->shutDown;
    if (second)
        subscribe(*priv);
    if (!createSync(*priv, Caller{})) {
        destroy(object, priv);
        *ptz = nullptr;
        return OSA_EFAIL;
    }

    object->priv = priv;
    object->addRef = PtzCtrlAddRef;
    object->release = PtzCtrlRelease;
    object->moveAbsolutelyWithZoom = second ? PtzCtrlMoveAbsolutelyWithZoomV2 : PtzCtrlMoveAbsolutelyWithZoom;
    registry.set(channel, object);
    *ptz = object;
    logLine(Level::Info, "createPTZ OK! chnl %d\n", static_cast<int>(channel));
    return 0;
}

int KEL_PtzCtrlUpdatePTZ(uint32_t channel, const PtzAbsPos* position)
{
    if (!registry.valid(channel) || !position)
        return KEL_FAIL("channel or ptzAbsPos is illeagl! channelId is %d\n", static_cast<int>(channel));
    if (const PtzPositionCallback callback = callbackOf(channel, &PTZPriv::updatePTZ))
        callback(channel, position);
    return 0;
}

int KEL_PtzCtrlUpdatePattern(uint32_t channel, const void* pattern)
{
    if (!registry.valid(channel))
        return 0;
    if (const PtzPatternCallback callback = callbackOf(channel, &PTZPriv::updatePattern))
        callback(channel, pattern);
    return 0;
}

int KEL_PtzCtrlUpdateShutDown(uint32_t channel, uint32_t argument)
{
    if (!registry.valid(channel))
        return 0;
    if (const PtzShutDownCallback callback = callbackOf(channel, &PTZPriv::shutDown))
        callback(channel, argument);
    return 0;
}

int KEL_notifyUpdateSth(uint32_t channel, const void* item, uint32_t msgType, uint32_t chip)
{
    switch (msgType) {
    case 0:
    case 1:
        KEL_notifyUpdateAbsPositon(channel, item, msgType, chip);
        break;
    case 2:
        KEL_notifyUpdatePattern(channel, item, msgType, chip);
        break;
    default:
        KEL_WARN("don't match Key! msgType is %d\n", static_cast<int>(msgType));
        break;
    }
    return 0;
}

int KEL_notifyUpdateAbsPositon(uint32_t channel, const void* item, uint32_t msgType, uint32_t chip)
{
    constexpr size_t kPanAt = 8, kTiltAt = 12, kZoomAt = 12;
    // The table holds six channels: an item for another is dropped.
    if (!registry.valid(channel) || !item)
        return OSA_EFAIL;
    PtzAbsPos& position = positions[channel];
    const auto* bytes = static_cast<const uint8_t*>(item);
    if (msgType == 0) {
        position.pan = static_cast<uint16_t>(load<uint32_t>(bytes + kPanAt));
        position.tilt = static_cast<int16_t>(load<uint32_t>(bytes + kTiltAt));
    } else if (msgType == 1) {
        position.zoom = static_cast<uint16_t>(load<uint32_t>(bytes + kZoomAt));
    }
    ChipInfo info{};
    if (KEL_getChipInfo(&info) != 0) {
        KEL_WARN("KEL_getChipInfo err\n");
        return OSA_EFAIL;
    }
    const PtzAbsPos record = position;
    if (info.index == chip)
        KEL_PtzCtrlUpdatePTZ(channel, &record);
    else
        KEL_notifyUpdataByXcc(channel, &record, sizeof record, KEL_S2MCMD_PTZ_POS);
    return 0;
}

int KEL_notifyUpdatePattern(uint32_t channel, const void* item, uint32_t /*msgType*/, uint32_t chip)
{
    if (!item)
        return OSA_EFAIL;
    NotifyPatternItem record{};
    memcpy(record.progress, item, sizeof record.progress);
    ChipInfo info{};
    if (KEL_getChipInfo(&info) != 0) {
        KEL_WARN("KEL_getChipInfo err\n");
        info.index = 0;
    }
    if (info.index == chip)
        KEL_PtzCtrlUpdatePattern(channel, &record);
    else
        KEL_notifyUpdataByXcc(channel, &record, sizeof record, KEL_S2MCMD_PATTERN);
    return 0;
}
