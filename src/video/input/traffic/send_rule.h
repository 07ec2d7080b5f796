// The rule of the cached setters: a parameter group goes to its peer only when it differs from what the peer was last
// given, or when it has not been given since the process started. The cache is the group's slice of the channel's
// record, so it must hold what the peer holds: a send that fails puts back the old values and the flag.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace kel::video::traffic {

/// The groups whose sent-once flag serves every channel of the process.
enum SentOnce : uint8_t {
    kDefogSent,
    kFpgaDenoiseSent,
    kSensorParamsSent,
    kCropSent,
    kFormatSent,
    kDenoiseCfgSent,
    kIrisSent,
    kWinCtrlSent,
    kImageStableSent,
    kSentOnceGroups,
};

/// Set once the group went through. Plain bytes: callers serialise a channel's operations.
bool& sentOnce(SentOnce group);

/// What a cached setter did.
enum class Sent : uint8_t { Unchanged, Sent, Failed };

/// The longest cached value: the longest slice of either record.
inline constexpr size_t kLongestCached = 128;

/// Sends when `equal` is false or the group's flag is clear: `store` writes the new values into `cache`, the flag is
/// set and `send` hands the record to the peer (0 on success). A failed send restores `cache` and the flag, so that
/// a retry with the same values is sent. Unchanged: neither stored nor sent.
template <class Store, class Send>
Sent sendIfChanged(SentOnce group, std::span<uint8_t> cache, bool equal, Store&& store, Send&& send);

/// The same for a group without a flag, which is sent only when it changed.
template <class Store, class Send>
Sent sendChanged(std::span<uint8_t> cache, bool equal, Store&& store, Send&& send);

namespace detail {

template <class Store, class Send>
Sent sendUnless(bool* flag, std::span<uint8_t> cache, bool equal, Store&& store, Send&& send)
{
    if (equal && (!flag || *flag))
        return Sent::Unchanged;
    if (cache.size() > kLongestCached)
        return Sent::Failed;
    std::array<uint8_t, kLongestCached> old;
    memcpy(old.data(), cache.data(), cache.size());
    const bool wasSent = flag && *flag;
    store();
    if (flag)
        *flag = true;
    if (send() == 0)
        return Sent::Sent;
    memcpy(cache.data(), old.data(), cache.size());
    if (flag)
        *flag = wasSent;
    return Sent::Failed;
}

} // namespace detail

template <class Store, class Send>
Sent sendIfChanged(SentOnce group, std::span<uint8_t> cache, bool equal, Store&& store, Send&& send)
{
    return detail::sendUnless(&sentOnce(group), cache, equal, store, send);
}

template <class Store, class Send>
Sent sendChanged(std::span<uint8_t> cache, bool equal, Store&& store, Send&& send)
{
    return detail::sendUnless(nullptr, cache, equal, store, send);
}

/// The same for a value that is stored in `cache` as it stands, and compared byte for byte.
template <class Send>
Sent sendIfChanged(SentOnce group, std::span<uint8_t> cache, std::span<const uint8_t> value, Send&& send)
{
    const bool equal = cache.size() == value.size() && memcmp(cache.data(), value.data(), cache.size()) == 0;
    return sendIfChanged(
        group, cache, equal, [&] { memcpy(cache.data(), value.data(), std::min(cache.size(), value.size())); },
        static_cast<Send&&>(send));
}

} // namespace kel::video::traffic
