// The binder channels of the process to the five peers and from the channels that it creates itself, one sender for
// them all, and the routers that choose between this chip's channel and the adapter.
#include "video/input/transport.h"

#include "base/bytes.h"
#include "base/sync.h"

#include <kel/channel_map.h>
#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

#include <bnd.h>
#include <osa.h>

#include <atomic>

using namespace kel;
using namespace kel::video;

namespace {

/// Word 1 of a message: its type, which a reply repeats. A buffer too short to hold one has type 0.
uint32_t typeWordOf(const void* msg, uint32_t length)
{
    uint32_t type = 0;
    if (length >= 2 * sizeof type)
        memcpy(&type, static_cast<const uint8_t*>(msg) + sizeof type, sizeof type);
    return type;
}

/// The last rows send from a channel of this process's own, in the order of `OwnChannel`.
enum class Peer {
    Isp,
    VideoDaemon,
    CameraModule,
    Motor,
    Lens,
    OwnVideoOut,
    OwnVideoProcess,
    OwnGrpxInput,
    OwnGrpxShared,
    Count
};

/// How a sender reads the reply.
enum class Retry {
    None,
    WhileTryAgain, ///< Up to ten gets while the peer answers "try again".
    UntilSameType, ///< Up to three gets until word 1 of the reply is the type that was sent.
};

/// When a sender opens its channel itself, for processes that never create a video input.
enum class LazyOpen { Never, OncePerProcess, WhileClosed };

constexpr int kCallersTimeout = -2;
constexpr int kModuleTimeout = -3;
/// The wait of the video daemon's and the motor's messages, and of the ISP's until an upgrade shortens it.
constexpr int kUsualTimeout = 10000;
constexpr int kTryAgainGets = 10;
constexpr uint32_t kTryAgainPauseMs = 1;

struct PeerRule {
    const char* name;
    const char* sender; ///< The function that logs for the channel.
    uint32_t flag;
    bool locked;
    Retry retry;
    LazyOpen lazyOpen;
    int timeout; ///< Of put and get: fixed, the caller's, or the module's ISP time-out.
    AdapterCommand adapterCommand;
    int adapterTimeout;     ///< Fixed, or the caller's.
    const char* putWarning; ///< "%d" takes the status.
    const char* getWarning;
    /// The channel that this process creates and sends from with BND_putByHandle, or null for an opened peer.
    const char* own = nullptr;
    /// With Retry::WhileTryAgain: the gets, and the pause after each "try again".
    int tryAgainGets = kTryAgainGets;
    uint32_t tryAgainPauseMs = kTryAgainPauseMs;
};

constexpr PeerRule kPeers[] = {
    {"videoInputBnd", "VIDEOINPUT_binderSendMsg", VIDEO_BINDER_ISP, true, Retry::None, LazyOpen::Never, kModuleTimeout,
     kIspMessage, kSlaveIspTimeout, "Fail to put buffer!\n", "Fail to get buffer!\n"},
    {"camInputBnd", "VIDEOFerrow_binderSendMsgEx", VIDEO_BINDER_VIDEO_DAEMON, false, Retry::WhileTryAgain,
     LazyOpen::Never, kCallersTimeout, kVideoDaemonMessage, kCallersTimeout, "Fail to put buffer!\n",
     "Fail to get buffer, status:%d\n"},
    {"AlgKel2Visca", "VISCA_binderSendMsg", VIDEO_BINDER_CAMERA_MODULE, true, Retry::UntilSameType,
     LazyOpen::OncePerProcess, kCallersTimeout, kCameraModuleMessage, kCallersTimeout,
     "Fail to put buffer, status=%d\n", "Fail to get buffer, status=%d\n"},
    {"motorIOBnd", "MotorIo_binderSendMsg", VIDEO_BINDER_MOTOR, true, Retry::None, LazyOpen::WhileClosed, kUsualTimeout,
     kMotorMessage, OSA_TIMEOUT_FOREVER, "Fail to put buffer!\n", "Fail to get buffer!\n"},
    {"Kel2LensBnd", "LENS_binderSendMsg", VIDEO_BINDER_LENS, true, Retry::UntilSameType, LazyOpen::WhileClosed,
     kCallersTimeout, kLensMessage, kCallersTimeout, "Fail to put buffer, status=%d\n",
     "Fail to get buffer, status=%d\n"},
    {"camInputBnd", "VideoOutIPC_sendMsg", 0, true, Retry::None, LazyOpen::Never, kCallersTimeout, kVideoDaemonMessage,
     kCallersTimeout, "Fail to put buffer!\n", "Fail to get buffer!\n", "videoOutBnd"},
    {"videoInputBnd", "VIDEO_processSendMsg", 0, true, Retry::None, LazyOpen::Never, kCallersTimeout, kIspMessage,
     kCallersTimeout, "Fail to put buffer!\n", "Fail to get buffer!\n", "videoProcessBnd"},
    {"camInputBnd", "Grpx_vGrpxSendMsg", 0, true, Retry::None, LazyOpen::Never, kCallersTimeout, kVideoDaemonMessage,
     kCallersTimeout, "Fail to put buffer!\n", "Fail to get buffer!\n", "grpxInputBnd"},
    // The daemon's graphics channel may ask to be asked again, twice, with no pause.
    {"vd_grpx_bnd_name", "Grpx_vGrpxSendMsg", 0, true, Retry::WhileTryAgain, LazyOpen::Never, kCallersTimeout,
     kVideoDaemonMessage, kCallersTimeout, "Fail to put buffer!\n", "Fail to get buffer, status:%d\n", "grpxInputBnd",
     3, 0},
};
static_assert(std::size(kPeers) == size_t(Peer::Count));

constexpr Peer kOpenOrder[] = {Peer::Isp, Peer::CameraModule, Peer::VideoDaemon, Peer::Motor, Peer::Lens};
constexpr Peer kCloseOrder[] = {Peer::VideoDaemon, Peer::Isp, Peer::CameraModule, Peer::Motor, Peer::Lens};

constexpr uint32_t kMaxLogicalChannel = 5;
constexpr int kOpenTries = 10;
constexpr uint32_t kOpenPauseMs = 1000;
constexpr int kSameTypeGets = 3;
constexpr int kIspUpgradeTimeout = 100;

struct Channel {
    std::atomic<BND_Handle> handle = nullptr;
    /// This process's end, on which replies arrive, for a row with a channel of its own.
    std::atomic<BND_Handle> own = nullptr;
    /// Set when the last open failed, so that the ISP sender does not report a message as sent.
    std::atomic<bool> openFailed = false;
    /// Held from the put to the end of the reply, so that requests and replies of one channel never interleave.
    Mutex lock;
};

constinit Channel channels[size_t(Peer::Count)];
constinit std::atomic<int> ispTimeout = kUsualTimeout;
constinit std::atomic<bool> cameraModuleOpenTried = false;
/// Opening and closing do not meet halfway.
constinit Mutex openLock;

const PeerRule& ruleOf(Peer peer)
{
    return kPeers[size_t(peer)];
}

Channel& channelOf(Peer peer)
{
    return channels[size_t(peer)];
}

/// Opens one channel, trying ten times a second apart. The caller holds `openLock`.
int openChannel(Peer peer)
{
    Channel& channel = channelOf(peer);
    if (channel.handle)
        return 0;
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        BND_Handle handle = nullptr;
        if (BND_open(ruleOf(peer).name, &handle) == 0) {
            channel.handle = handle;
            channel.openFailed = false;
            return 0;
        }
        OSA_msleep(kOpenPauseMs);
    }
    channel.openFailed = true;
    logWarning(Caller{"VIDEOINPUT_openBinder"}, "Open %s failed !\n", ruleOf(peer).name);
    return OSA_EFAIL;
}

/// The lazy open of the camera-module, lens and motor senders.
int openOnFirstUse(Peer peer, Caller caller)
{
    const PeerRule& rule = ruleOf(peer);
    if (channelOf(peer).handle || rule.lazyOpen == LazyOpen::Never)
        return 0;
    if (rule.lazyOpen == LazyOpen::OncePerProcess && cameraModuleOpenTried.exchange(true))
        return OSA_EFAIL;
    const Lock lock{openLock};
    if (const int status = BND_init(0); status != 0)
        return fail(caller, "BND_init error : status %d!\n", status);
    return openChannel(peer);
}

int timeoutOf(const PeerRule& rule, int callers)
{
    if (rule.timeout == kCallersTimeout)
        return callers;
    return rule.timeout == kModuleTimeout ? ispTimeout.load() : rule.timeout;
}

/// Reads the reply by the peer's retry rule. Gives 0 or the status of the last get.
int receiveReply(const PeerRule& rule, BND_Handle handle, BndXfer& xfer, int timeout, Caller caller)
{
    const uint32_t sentType = typeWordOf(xfer.buffer, xfer.size);
    switch (rule.retry) {
    case Retry::None:
        break;
    case Retry::WhileTryAgain:
        for (int attempt = 1;; ++attempt) {
            const int status = BND_get(handle, &xfer, timeout);
            if (status == 0)
                return 0;
            logWarning(caller, rule.getWarning, status);
            if (status != BND_EAGAIN || attempt == rule.tryAgainGets)
                return OSA_EFAIL;
            if (rule.tryAgainPauseMs)
                OSA_msleep(rule.tryAgainPauseMs);
        }
    case Retry::UntilSameType:
        for (int attempt = 1;; ++attempt) {
            xfer.flags = VIDEO_SEND_REPLY;
            if (const int status = BND_get(handle, &xfer, timeout); status != 0) {
                logWarning(caller, rule.getWarning, status);
                return status;
            }
            const uint32_t replyType = typeWordOf(xfer.buffer, xfer.size);
            if (replyType == sentType) {
                KEL_DEBUG("send msgType=%d, ackMsgType=%d\n", sentType, replyType);
                return 0;
            }
            if (attempt == kSameTypeGets)
                return 0;
            logWarning(caller, "[diff] send msgType=%d ackMsgType=%d\n", sentType, replyType);
        }
    }
    if (const int status = BND_get(handle, &xfer, timeout); status != 0) {
        logWarning(caller, rule.getWarning, status);
        return status;
    }
    return 0;
}

/// Puts one message on this chip's channel to the peer and, with VIDEO_SEND_REPLY, reads its reply.
int transact(Peer peer, void* msg, uint32_t* length, uint32_t flags, int callersTimeout, Caller caller = {})
{
    const PeerRule& rule = ruleOf(peer);
    if (!msg || !length)
        return OSA_EFAIL;
    if (openOnFirstUse(peer, caller) != 0)
        return OSA_EFAIL;
    Channel& channel = channelOf(peer);
    std::unique_lock<Mutex> held{channel.lock, std::defer_lock};
    if (rule.locked)
        held.lock();
    const BND_Handle handle = channel.handle;
    if (!handle) {
        // A product without an ISP channel takes its messages as sent; one whose open failed does not.
        if (peer == Peer::Isp)
            return channel.openFailed ? OSA_EFAIL : 0;
        return OSA_EFAIL;
    }

    const int timeout = timeoutOf(rule, callersTimeout);
    BndXfer xfer{.flags = uint8_t(flags), .size = *length, .length = *length, .buffer = msg};
    const BND_Handle own = channel.own;
    if (rule.own && !own)
        return OSA_EFAIL;
    const int put = rule.own ? BND_putByHandle(own, handle, &xfer, timeout) : BND_put(handle, &xfer, timeout);
    if (const int status = put; status != 0) {
        logWarning(caller, rule.putWarning, status);
        return rule.retry == Retry::WhileTryAgain ? OSA_EFAIL : status;
    }
    if (!(flags & VIDEO_SEND_REPLY))
        return 0;
    if (const int status = receiveReply(rule, rule.own ? own : handle, xfer, timeout, caller); status != 0)
        return status;
    *length = xfer.length;
    return 0;
}

Peer peerOf(OwnChannel channel)
{
    return Peer(size_t(Peer::OwnVideoOut) + size_t(channel));
}

void logIf(Caller caller, const char* text, bool asError)
{
    if (!text)
        return;
    if (asError)
        logError(caller, "%s", text);
    else
        logLine(Level::Info, "%s", text);
}

/// `trafficStaysLocal`: a traffic camera sends every channel through this chip's channel.
int route(Peer peer, void* msg, uint32_t* length, int wait, int timeout, bool trafficStaysLocal = false,
          Caller caller = {})
{
    if (!msg || !length)
        return OSA_EFAIL;
    const uint32_t logical = load<uint32_t>(msg);
    if (logical > kMaxLogicalChannel)
        return failAssertion(caller);
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(logical, &where) != 0)
        return OSA_EFAIL;
    const PeerRule& rule = ruleOf(peer);
    const bool wantsReply = wait == 1;
    const bool local =
        where.chip == 0 || (trafficStaysLocal && KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA);
    if (!local) {
        const int adapterTimeout = rule.adapterTimeout == kCallersTimeout ? timeout : rule.adapterTimeout;
        return sendToSlave(rule.adapterCommand, msg, length, wantsReply, adapterTimeout, caller);
    }
    setChannelWord(msg, where.channel);
    const int result =
        transact(peer, msg, length, wantsReply ? VIDEO_SEND_REPLY : 0, timeout, Caller{rule.sender, __LINE__});
    setChannelWord(msg, logical);
    return result;
}

} // namespace

int VIDEOINPUT_openBinders(unsigned)
{
    VinCfg* config = nullptr;
    if (KEL_videoGetConfig(&config) != 0)
        return KEL_FAIL("Fail to get video config!\n");
    if (!config)
        return KEL_FAIL("pVideoinCfg is null!\n");
    KEL_INFO("bndFlag: 0x%x\n", config->bndFlag);
    if (BND_init(0) != 0)
        return KEL_FAIL("Binder init fail !\n");
    const Lock lock{openLock};
    for (const Peer peer : kOpenOrder) {
        if ((config->bndFlag & ruleOf(peer).flag) && openChannel(peer) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOINPUT_closeBinders(unsigned)
{
    const Lock lock{openLock};
    int result = 0;
    for (const Peer peer : kCloseOrder) {
        Channel& channel = channelOf(peer);
        // Wait for a send in progress on a locked channel before the handle goes.
        std::unique_lock<Mutex> held{channel.lock, std::defer_lock};
        if (ruleOf(peer).locked)
            held.lock();
        const BND_Handle handle = channel.handle.exchange(nullptr);
        if (handle && BND_delete(handle) != 0) {
            KEL_WARN("BND_delete %s failed !\n", ruleOf(peer).name);
            result = OSA_EFAIL;
        }
    }
    return result;
}

int VIDEOINPUT_binderSetUpgrade()
{
    ispTimeout = kIspUpgradeTimeout;
    return 0;
}

int VIDEOINPUT_binderSendMsg(void* msg, uint32_t* length, uint32_t flags)
{
    return transact(Peer::Isp, msg, length, flags, 0);
}

int VIDEOFerrow_binderSendMsgEx(void* msg, uint32_t* length, uint32_t flags, int timeout)
{
    return transact(Peer::VideoDaemon, msg, length, flags, timeout);
}

int VISCA_binderSendMsg(void* msg, uint32_t* length, uint32_t flags, int timeout)
{
    return transact(Peer::CameraModule, msg, length, flags, timeout);
}

int LENS_binderSendMsg(void* msg, uint32_t* length, uint32_t flags, int timeout)
{
    return transact(Peer::Lens, msg, length, flags, timeout);
}

int MotorIo_binderSendMsg(void* msg, uint32_t* length, uint32_t flags)
{
    return transact(Peer::Motor, msg, length, flags, 0);
}

int VIDEOINPUT_sendMsg(void* msg, uint32_t* length, int wait)
{
    return route(Peer::Isp, msg, length, wait, 0, true);
}

int VIDEOFerrow_sendMsg(void* msg, uint32_t* length, int wait)
{
    return route(Peer::VideoDaemon, msg, length, wait, kUsualTimeout, true);
}

int VIDEOFerrow_sendMsg_ext(void* msg, uint32_t* length, int wait, int timeout)
{
    return route(Peer::VideoDaemon, msg, length, wait, timeout);
}

int VISCA_sendMsg(void* msg, uint32_t* length, int timeout, int wait)
{
    return route(Peer::CameraModule, msg, length, wait, timeout);
}

int LENS_sendMsg(void* msg, uint32_t* length, int timeout, int wait)
{
    return route(Peer::Lens, msg, length, wait, timeout);
}

int MotorIo_sendMsg(void* msg, uint32_t* length, int wait)
{
    return route(Peer::Motor, msg, length, wait, 0);
}

int kel::video::openOwnChannel(OwnChannel which, const OwnChannelOpen& how, Caller caller)
{
    const Peer peer = peerOf(which);
    const PeerRule& rule = ruleOf(peer);
    Channel& channel = channelOf(peer);
    const Lock lock{openLock};
    if (channel.own)
        return 0;
    if (BND_init(0) != 0) {
        logIf(caller, how.initFailed, true);
        return OSA_EFAIL;
    }
    // Byte 0 and the two last words stay 0; 32 is the header that the peers expect before each message.
    const BndCreateAttr attr{.channels = how.channels, .headerSize = 32, .messageSize = how.messageSize};
    BND_Handle own = nullptr;
    if (BND_create(rule.own, &attr, &own) != 0) {
        logIf(caller, how.createFailed, true);
        return OSA_EFAIL;
    }
    logIf(caller, how.created, false);
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        BND_Handle handle = nullptr;
        if (BND_getHandleByName(rule.name, &handle) == 0) {
            logIf(caller, how.found, false);
            channel.handle = handle;
            channel.own = own;
            return 0;
        }
        OSA_msleep(kOpenPauseMs);
    }
    if (how.notFound)
        logWarning(caller, how.notFound, rule.name);
    BND_delete(own);
    return OSA_EFAIL;
}

int kel::video::sendOwn(OwnChannel which, void* msg, uint32_t* length, uint32_t flags, int timeout, Caller caller)
{
    // The sender's status (a time-out, "try again") is the log's; the caller learns only that the message failed.
    return transact(peerOf(which), msg, length, flags, timeout, caller) == 0 ? 0 : OSA_EFAIL;
}

int kel::video::closeOwnChannel(OwnChannel which, Caller caller, const char* failedDelete)
{
    const Peer peer = peerOf(which);
    Channel& channel = channelOf(peer);
    const Lock lock{openLock};
    // A send in progress ends before its channel goes.
    const Lock held{channel.lock};
    const BND_Handle own = channel.own.exchange(nullptr);
    const BND_Handle handle = channel.handle.exchange(nullptr);
    if (handle)
        BND_delete(handle);
    if (!own || BND_delete(own) == 0)
        return 0;
    if (failedDelete)
        logWarning(caller, failedDelete, ruleOf(peer).own);
    return OSA_EFAIL;
}

bool kel::video::ownChannelOpen(OwnChannel which)
{
    return channelOf(peerOf(which)).own != nullptr;
}
