// The IP camera's context of a logical channel: its lock, its caches and one message buffer for each peer.
#pragma once

#include "base/log.h"
#include "base/sync.h"

#include <kel/video_config.h>
#include <kel/video_input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kel::video::ipc {

/// A message to a peer: the logical channel, the type, then the fields.
template <size_t Size>
struct PeerMsg {
    static constexpr size_t kFieldsAt = 8;
    static constexpr uint32_t kSize = Size;

    uint32_t channel;
    uint32_t msgType;
    std::array<uint8_t, Size - kFieldsAt> fields;
};
using AewMsg = PeerMsg<136>;    ///< To the ISP process.
using FerrowMsg = PeerMsg<264>; ///< To the video daemon.
using ViscaMsg = PeerMsg<392>;  ///< To the camera-module process.
using MotorIoMsg = PeerMsg<84>; ///< To the focus and zoom motor process.
static_assert(sizeof(AewMsg) == 136 && sizeof(FerrowMsg) == 264 && sizeof(ViscaMsg) == 392 && sizeof(MotorIoMsg) == 84);

/// What the video-daemon operations keep of the last format and standard they set.
using VideoDaemonCache = VideoDaemonCacheData;
static_assert(sizeof(VideoDaemonCache) == 144);

using CacheArea = std::array<uint8_t, 128>;

/// One for each logical channel that has an IP-camera video input. The peers' buffers are never shared between
/// channels, and an operation that does not clear its buffer sends the bytes that the channel's last one left.
struct VideoInputCtl {
    uint32_t chn;
    /// Held by an operation while it fills and sends one of the buffers below.
    Mutex mutex;
    uint32_t optionIndex;                  ///< The general options' index that is applied; the other is only kept.
    std::array<CacheArea, 2> optionsCache; ///< The general options of option index 0 and 1.
    VinCfg* cfg;
    CacheArea previewCache;
    VideoDaemonCache vdCache;
    AewMsg aewMsg;
    FerrowMsg vdMsg;
    ViscaMsg viscaMsg;
    MotorIoMsg motorMsg;
    /// The fields of the last white balance that the general options sent for the first parameter set, which a
    /// match mode is sent with.
    CacheArea whiteBalanceCache;
    /// The fields of the last exposure message of each parameter set that the options sent, which later options
    /// change in part.
    std::array<CacheArea, 3> exposureCache;
    /// The white-balance mode that the general options last sent for the second and the third parameter set.
    std::array<uint32_t, 2> snapshotWhiteBalanceMode;
    /// The ISP's denoise parameters last sent for each parameter set, in the message's order.
    std::array<CacheArea, 2> ispDenoiseCache;
    /// The adaptation that the channel's last adaptation message carried; none after a failed send.
    std::optional<uint32_t> lastAdapt = 0;
    uint32_t flip;   ///< 1 when flipped.
    uint32_t mirror; ///< 1 when mirrored.
};

/// How an operation's family names a missing object in its log line.
enum class ObjectCheck { Upper, Lower };

/// The context of an object's channel; null, logged under the caller's name, for a null object or one whose channel
/// has no context.
VideoInputCtl* contextOf(const VideoInput* thiz, ObjectCheck check = ObjectCheck::Upper, Caller caller = {});
/// The same for an operation on a record of the caller's, which must be there: null too, logged with `nullRecord`,
/// when it is null.
VideoInputCtl* contextOf(const VideoInput* thiz, const void* record, const char* nullRecord,
                         ObjectCheck check = ObjectCheck::Upper, Caller caller = {});
/// The same for the channel's second object.
VideoInputCtl* contextOf(const VideoInputEx* thiz, ObjectCheck check = ObjectCheck::Upper, Caller caller = {});
VideoInputCtl* contextOf(const VideoInputEx* thiz, const void* record, const char* nullRecord,
                         ObjectCheck check = ObjectCheck::Upper, Caller caller = {});
/// The same by logical channel.
VideoInputCtl* contextOf(unsigned channel, Caller caller = {});
/// Null, unlogged, for a channel without a context.
VideoInputCtl* findContext(unsigned channel);

/// Makes the channel's context, zeroed, and enters it. Null when there is no memory.
VideoInputCtl* makeContext(unsigned channel);
/// The release hook of the object: the channel's context goes, and the FPGA handle that a traffic camera's discovery
/// took.
void releaseContext(VideoInput* thiz);
/// Frees the channel's context and clears its entry.
void dropContext(unsigned channel);

/// The capability records of the channel. A record that the configuration lacks reads as zeros.
const VideoInCaps& capsOf(const VideoInputCtl& context);
const VideoInCapsEx& capsExOf(const VideoInputCtl& context);

/// Whether the channel's sensor keeps a second or a third parameter set.
bool hasSecondSet(const VideoInputCtl& context);
bool hasThirdSet(const VideoInputCtl& context);
/// The product category of the channel.
int categoryOf(const VideoInputCtl& context);
/// Whether the video daemon does the channel's image settings in place of the ISP.
bool imageByDaemon(const VideoInputCtl& context);
/// Whether the channel belongs to a traffic camera.
bool isTrafficCamera(const VideoInputCtl& context);

} // namespace kel::video::ipc
