// The parameter sets of several groups, and the flags of the groups sent on each channel since the process started.
#include "video/input/traffic/send_sets.h"

#include "base/bytes.h"

#include <algorithm>

using namespace kel;
using namespace kel::video::traffic;

namespace {

/// Plain bytes: the operations of a channel run on one thread, as its records require.
constinit std::array<std::array<uint8_t, static_cast<size_t>(Group::Count)>, VIDEO_INPUT_CHANNELS> flags{};

const Slice& sliceIn(Record record, uint32_t id)
{
    const Slice* slice = record == Record::Isp ? ispSlice(id) : daemonSlice(id);
    // The setters name only ids that have a slice; a failure here is a fault of this file's callers.
    static constexpr Slice kNone{0, 0, 0};
    // An id without a slice gives an empty one, so nothing put into its set ever counts as a
    // difference.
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
    // Raising Backlight on channel 0 leaves channel 1's flag clear, so channel 1 still sends it
    // once. The index is held to the last row for a larger channel number.
    return flags[std::min<size_t>(channel, flags.size() - 1)][static_cast<size_t>(group)];
}

uint32_t changedWord(const VideoInputCtl& context, Record record)
{
    return load<uint32_t>(recordOf(const_cast<VideoInputCtl&>(context), record).data());
}

void setChangedWord(VideoInputCtl& context, Record record, uint32_t value)
{
    memcpy(recordOf(context, record).data(), &value, sizeof value);
}

CachedSet::CachedSet(VideoInputCtl& context, Record record, uint32_t id) : context_{context}, record_{record}, id_{id}
{
    const Slice& slice = sliceIn(record, id);
    // live_ is a view into the context's record, not a copy, so the context must outlive the set.
    live_ = recordOf(context, record).subspan(slice.offset, std::min<size_t>(slice.length, kLongestCached));
    std::ranges::copy(live_, staged_.begin());
    // staged_ collects what put() writes, while before_ keeps this first state for restore(),
    // however many groups are taken in between.
    std::ranges::copy(live_, before_.begin());
    setChangedWord(context, record, 0);
}

bool CachedSet::offer(Group group, uint32_t zeroTest)
{
    if (!pending() && !(sentOnce(context_.channel, group) == 0 && zeroTest == 0)) {
        drop();
        return false;
    }
    takeAs(group);
    return true;
}

bool CachedSet::pending() const
{
    // Only as many bytes as the slice has are compared.
    return !std::equal(live_.begin(), live_.end(), staged_.begin());
}

void CachedSet::takeAs(Group group)
{
    take();
    uint8_t& flag = sentOnce(context_.channel, group);
    if (flag == 0) {
        // A group enters the list only as its flag turns from 0 to 1, so taking it twice in one
        // set adds one entry.
        raised_[raisedCount_++] = group;
        flag = 1;
    }
}

void CachedSet::take()
{
    std::copy_n(staged_.begin(), live_.size(), live_.begin());
    changed_ = true;
    setChangedWord(context_, record_, 1);
}

void CachedSet::drop()
{
    // The source is live_ and not before_, so dropping a second group keeps the first one's values
    // if that was taken.
    std::ranges::copy(live_, staged_.begin());
}

int CachedSet::send()
{
    const int status = record_ == Record::Isp
                           ? VIDEOIN_msghander_2A(&context_.channel, context_.ispParams.data(), id_)
                           : VIDEOIN_msghander_VD(&context_.channel, context_.daemonParams.data(), id_);
    if (status == 0)
        return 0;
    // Without this the cache would already equal the refused values and the flag would be set, so
    // a retry with the same values would be dropped as unchanged.
    restore();
    return OSA_EFAIL;
}

void CachedSet::restore()
{
    std::copy_n(before_.begin(), live_.size(), live_.begin());
    std::copy_n(before_.begin(), live_.size(), staged_.begin());
    for (size_t index = 0; index < raisedCount_; ++index)
        sentOnce(context_.channel, raised_[index]) = 0;
    raisedCount_ = 0;
    changed_ = false;
}

} // namespace kel::video::traffic
