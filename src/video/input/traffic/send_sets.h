// The send rule for parameter sets of several groups, as the general and preview options send them: a set goes to its
// peer once when one of its groups differs from the copy that the channel's record keeps, or when the group has not
// been sent on the channel since the process started. A failed send puts the set's old values and flags back, so that
// a retry sends again.
#pragma once

#include "video/input/traffic/context.h"
#include "video/input/traffic/send_rule.h"

#include <kel/video_traffic.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace kel::video::traffic {

/// The groups of values that are sent at least once whatever the cache holds, each with its flag for each channel.
enum class Group : uint8_t {
    // The general options.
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

/// The flag of a group on a channel: set once the group has been written for sending.
uint8_t& sentOnce(unsigned channel, Group group);

/// Which of the channel's two records a set lies in.
enum class Record : uint8_t { Isp, Daemon };

/// One parameter set of a channel being prepared: the caller puts a group's new values, then offers the group, which
/// takes them into the cache when the rule says so and drops them otherwise. Nothing is sent until send().
class CachedSet {
public:
    /// The set of an ISP id or of a daemon command. Clears the record's changed word, as each set begins.
    CachedSet(VideoInputCtl& context, Record record, uint32_t id);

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

private:
    VideoInputCtl& context_;
    Record record_;
    uint32_t id_;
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

/// A video-daemon command whose values have one flag for the whole process, whichever channel sends them first: the
/// record's changed word is cleared, then the send rule holds `value` against the first bytes of the command's slice.
/// `announce` runs once the values are stored, before they go.
template <class Announce>
Sent sendDaemonOnce(VideoInputCtl& context, uint32_t command, SentOnce group, std::span<const uint8_t> value,
                    Announce&& announce)
{
    setChangedWord(context, Record::Daemon, 0);
    const std::span<uint8_t> cache = daemonSliceOf(context, *daemonSlice(command)).first(value.size());
    return sendIfChanged(group, cache, value, [&] {
        setChangedWord(context, Record::Daemon, 1);
        announce();
        return VIDEOIN_msghander_VD(&context.channel, context.daemonParams.data(), command);
    });
}

} // namespace kel::video::traffic
