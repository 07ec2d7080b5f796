// The rule of the cached setters: a parameter group goes to its peer only when it differs from what the peer was last
// given, or when it has not been given since the process started. The cache is the group's slice of the channel's
// record, so it must hold what the peer holds: a send that fails puts back the old values and the flags.
//
// A group's sent-once flag lives in one of two stores: the groups of the single setters and the options' video-daemon
// commands share one flag across every channel of the process, the other groups of the general and preview options
// have one for each channel.
#pragma once

#include "video/input/traffic/context.h"

#include <kel/video_traffic.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace kel::video::traffic {

/// The groups of values that are sent at least once whatever the cache holds.
enum class Group : uint8_t {
    // One flag for every channel of the process: the single setters.
    Defog,
    FpgaDenoise,
    SensorParams,
    Crop,
    Format,
    DenoiseCfg,
    Iris,
    // The options' video-daemon commands, which whichever channel sends first sends for all.
    WinCtrl,
    ImageStable,
    // One flag for each channel: the general options.
    ShutterMode,
    VideoExposure,
    VideoGain,
    VideoWhiteBalance,
    PictureExposure,
    PictureGain,
    PictureWhiteBalance,
    PictureWdr,
    SnapshotExposure,
    SnapshotGain,
    SnapshotWhiteBalance,
    Backlight,
    Glare,
    DayNight,
    IrPlate,
    FilterCut,
    Wdr,
    // The preview options.
    ReferenceLevel,
    BlackLevel,
    StepLevels,
    AeSensitivity,
    Tridim,
    TridimModes,
    TridimIntensity,
    TridimTemporal,
    TridimSpatial,
    DenoiseNight,
    CurrentMode,
    Lut,
    OwnSettings,
    Count
};

/// The first group whose flag is kept for each channel.
inline constexpr Group kFirstPerChannel = Group::ShutterMode;

/// The flag of a group as seen from a channel: set once the group has been written for sending. A group before
/// kFirstPerChannel gives the same flag on every channel. Plain bytes: callers serialise a channel's operations.
uint8_t& sentOnce(unsigned channel, Group group);

/// What a cached setter did.
enum class Sent : uint8_t { Unchanged, Sent, Failed };

/// The longest cached value: the longest slice of either record.
inline constexpr size_t kLongestCached = 128;

/// Which of the channel's two records a set lies in.
enum class Record : uint8_t { Isp, Daemon };

/// One send of a channel being prepared over a cached slice. The caller either writes the slice itself and raises
/// the groups it wrote, or puts a group's new values and offers the group, which takes them into the cache when the
/// rule says so and drops them otherwise. Nothing is sent until send(); a failed send puts back the slice as it was
/// when the set began and clears the flags that the set raised.
class CachedSet {
public:
    /// The set of an ISP id or of a daemon command. Clears the record's changed word, as each set begins.
    CachedSet(VideoInputCtl& context, Record record, uint32_t id);
    /// A slice that the caller writes itself and sends by its own means (sendWith). At most kLongestCached bytes.
    CachedSet(unsigned channel, std::span<uint8_t> cache);

    /// Puts a value of the group being built at a position of the slice.
    template <class Value>
    CachedSet& put(size_t at, const Value& value)
    {
        memcpy(staged_.data() + at, &value, sizeof value);
        return *this;
    }

    /// Takes the values put since the last offer when they differ from the cache, or when the group's flag is clear
    /// and its zero test is 0; the flag is then set. @return whether the group was taken.
    bool offer(Group group, uint32_t zeroTest);
    /// Takes the values put since the last offer whatever the cache holds.
    void take();
    /// The same, and sets the group's flag.
    void takeAs(Group group);
    /// Sets the group's flag, to be cleared again if the send fails.
    void raise(Group group);
    /// Whether the values put since the last offer differ from the cache.
    bool pending() const;
    /// Puts back the slice and the flags as they were before this set.
    void restore();
    /// Drops the values put since the last offer.
    void drop();

    /// Whether a group was taken.
    bool changed() const { return changed_; }
    /// Marks the set to be sent whatever its groups did.
    void mark() { changed_ = true; }

    /// The slice as the cache holds it now.
    std::span<const uint8_t> slice() const { return live_; }

    /// Sends the set through its record's handler. A failure restores the slice and the flags of the groups that
    /// this set took. @return 0, or -1 when the handler failed.
    int send();
    /// Sends only when a group was taken or the set was marked. @return 0, or send()'s result.
    int sendIfChanged() { return changed_ ? send() : 0; }

    /// Sends by `send` (0 on success); a failure restores as send() does. @return what `send` gave.
    template <class Send>
    int sendWith(Send&& send)
    {
        const int status = send();
        if (status != 0)
            restore();
        return status;
    }

private:
    VideoInputCtl* context_ = nullptr;
    unsigned channel_;
    Record record_ = Record::Isp;
    uint32_t id_ = 0;
    std::span<uint8_t> live_;
    std::array<uint8_t, kLongestCached> staged_{};
    std::array<uint8_t, kLongestCached> before_{};
    /// The groups that this set took whose flag was clear.
    std::array<Group, static_cast<size_t>(Group::Count)> raised_{};
    size_t raisedCount_ = 0;
    bool changed_ = false;
};

/// The changed word of a record, which begins it.
uint32_t changedWord(const VideoInputCtl& context, Record record);
void setChangedWord(VideoInputCtl& context, Record record, uint32_t value);

namespace detail {

template <class Store, class Send>
Sent sendUnless(unsigned channel, std::optional<Group> group, std::span<uint8_t> cache, bool equal, Store&& store,
                Send&& send)
{
    if (equal && (!group || sentOnce(channel, *group) != 0))
        return Sent::Unchanged;
    if (cache.size() > kLongestCached)
        return Sent::Failed;
    CachedSet set{channel, cache};
    store();
    if (group)
        set.raise(*group);
    return set.sendWith(send) == 0 ? Sent::Sent : Sent::Failed;
}

} // namespace detail

/// A single group over its slice: sends when `equal` is false or the group's flag is clear. `store` writes the new
/// values into `cache`, the flag is set and `send` hands the record to the peer (0 on success). A failed send restores
/// `cache` and the flag, so that a retry with the same values is sent. Unchanged: neither stored nor sent.
template <class Store, class Send>
Sent sendIfChanged(unsigned channel, Group group, std::span<uint8_t> cache, bool equal, Store&& store, Send&& send)
{
    return detail::sendUnless(channel, group, cache, equal, store, send);
}

/// The same for a group without a flag, which is sent only when it changed.
template <class Store, class Send>
Sent sendChanged(unsigned channel, std::span<uint8_t> cache, bool equal, Store&& store, Send&& send)
{
    return detail::sendUnless(channel, std::nullopt, cache, equal, store, send);
}

/// The same for a value that is stored in `cache` as it stands, and compared byte for byte.
template <class Send>
Sent sendIfChanged(unsigned channel, Group group, std::span<uint8_t> cache, std::span<const uint8_t> value, Send&& send)
{
    const bool equal = cache.size() == value.size() && memcmp(cache.data(), value.data(), cache.size()) == 0;
    return sendIfChanged(
        channel, group, cache, equal, [&] { memcpy(cache.data(), value.data(), std::min(cache.size(), value.size())); },
        static_cast<Send&&>(send));
}

/// A video-daemon command whose values have one flag for the whole process, whichever channel sends them first: the
/// record's changed word is cleared, then the send rule holds `value` against the first bytes of the command's slice.
/// `announce` runs once the values are stored, before they go.
template <class Announce>
Sent sendDaemonOnce(VideoInputCtl& context, uint32_t command, Group group, std::span<const uint8_t> value,
                    Announce&& announce)
{
    setChangedWord(context, Record::Daemon, 0);
    const std::span<uint8_t> cache = daemonSliceOf(context, *daemonSlice(command)).first(value.size());
    return sendIfChanged(context.channel, group, cache, value, [&] {
        setChangedWord(context, Record::Daemon, 1);
        announce();
        return VIDEOIN_msghander_VD(&context.channel, context.daemonParams.data(), command);
    });
}

} // namespace kel::video::traffic
