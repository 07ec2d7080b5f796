// The sent-once flags in their two stores, and the sets that the cached setters build and send.
#include "video/input/traffic/send_rule.h"

#include "base/bytes.h"

#include <algorithm>

using namespace kel;
using namespace kel::video::traffic;

namespace {

// The order of the enumerators decides the store: those declared before ShutterMode have the
// values 0 to 8 and index processFlags directly. Moving one across kFirstPerChannel changes how
// widely its flag is shared.
constexpr size_t kPerProcess = static_cast<size_t>(kFirstPerChannel);
constexpr size_t kPerChannel = static_cast<size_t>(Group::Count) - kPerProcess;

/// Plain bytes: the operations of a channel run on one thread, as its records require.
constinit std::array<uint8_t, kPerProcess> processFlags{};
constinit std::array<std::array<uint8_t, kPerChannel>, VIDEO_INPUT_CHANNELS> channelFlags{};

const Slice& sliceIn(Record record, uint32_t id)
{
    const Slice* slice = record == Record::Isp ? ispSlice(id) : daemonSlice(id);
    // The setters name only ids that have a slice; a failure here is a fault of this file's callers.
    static constexpr Slice kNone{0, 0, 0};
    return slice ? *slice : kNone;
}

std::span<uint8_t> recordOf(VideoInputCtl& context, Record record)
{
    return record == Record::Isp ? std::span<uint8_t>{context.ispParams} : std::span<uint8_t>{context.daemonParams};
}

} // namespace

namespace kel::video::traffic {

uint8_t& sentOnce(unsigned channel, Group group)
{
    const auto index = static_cast<size_t>(group);
    if (index < kPerProcess)
        return processFlags[index];
    // The columns start at ShutterMode, so VideoGain, value 11, lies at 11 - 9 = 2. A channel past
    // the last one shares the last one's flags instead of indexing outside the array.
    return channelFlags[std::min<size_t>(channel, channelFlags.size() - 1)][index - kPerProcess];
}

uint32_t changedWord(const VideoInputCtl& context, Record record)
{
    return load<uint32_t>(recordOf(const_cast<VideoInputCtl&>(context), record).data());
}

void setChangedWord(VideoInputCtl& context, Record record, uint32_t value)
{
    memcpy(recordOf(context, record).data(), &value, sizeof value);
}

CachedSet::CachedSet(VideoInputCtl& context, Record record, uint32_t id)
    : context_{&context}, channel_{context.channel}, record_{record}, id_{id}
{
    const Slice& slice = sliceIn(record, id);
    // staged_ and before_ hold kLongestCached bytes, so the cap keeps the copies below in bounds.
    live_ = recordOf(context, record).subspan(slice.offset, std::min<size_t>(slice.length, kLongestCached));
    std::ranges::copy(live_, staged_.begin());
    std::ranges::copy(live_, before_.begin());
    setChangedWord(context, record, 0);
}

CachedSet::CachedSet(unsigned channel, std::span<uint8_t> cache)
    : channel_{channel}, live_{cache.first(std::min(cache.size(), kLongestCached))}
{
    std::ranges::copy(live_, staged_.begin());
    std::ranges::copy(live_, before_.begin());
}

bool CachedSet::offer(Group group, uint32_t zeroTest)
{
    // Equal values are still taken while the flag is clear and zeroTest is 0. With the flag clear
    // and zeroTest 5 they are not, and the flag stays clear for a later offer.
    if (!pending() && !(sentOnce(channel_, group) == 0 && zeroTest == 0)) {
        drop();
        return false;
    }
    takeAs(group);
    return true;
}

bool CachedSet::pending() const
{
    return !std::equal(live_.begin(), live_.end(), staged_.begin());
}

void CachedSet::takeAs(Group group)
{
    take();
    raise(group);
}

void CachedSet::raise(Group group)
{
    uint8_t& flag = sentOnce(channel_, group);
    if (flag == 0) {
        // Only a flag that goes from 0 to 1 is noted, so restore() leaves alone a flag that an
        // earlier set raised.
        raised_[raisedCount_++] = group;
        flag = 1;
    }
}

void CachedSet::take()
{
    // This writes through the span into the cache itself, so the next offer is compared with these
    // values.
    std::copy_n(staged_.begin(), live_.size(), live_.begin());
    changed_ = true;
    if (context_)
        setChangedWord(*context_, record_, 1);
}

void CachedSet::drop()
{
    std::ranges::copy(live_, staged_.begin());
}

int CachedSet::send()
{
    if (!context_)
        return OSA_EFAIL;
    // The handler gets the whole record and the id, not just the slice. sendWith has already
    // restored the set when a non-zero status becomes OSA_EFAIL.
    return sendWith([this] {
               return record_ == Record::Isp
                          ? VIDEOIN_msghander_2A(&context_->channel, context_->ispParams.data(), id_)
                          : VIDEOIN_msghander_VD(&context_->channel, context_->daemonParams.data(), id_);
           }) == 0
               ? 0
               : OSA_EFAIL;
}

void CachedSet::restore()
{
    std::copy_n(before_.begin(), live_.size(), live_.begin());
    // staged_ goes back too, or pending() would report the failed values as a new change.
    std::copy_n(before_.begin(), live_.size(), staged_.begin());
    for (size_t index = 0; index < raisedCount_; ++index)
        sentOnce(channel_, raised_[index]) = 0;
    raisedCount_ = 0;
    changed_ = false;
}

} // namespace kel::video::traffic
