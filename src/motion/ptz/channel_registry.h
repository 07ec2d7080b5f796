// The dome's objects that exist once per video channel: the pan-tilt head, the peripherals and the PTZ control. Each
// family keeps its channels' objects in one registry, whose lock its creates and last releases hold.
#pragma once

#include "base/sync.h"

#include <array>
#include <cstdint>

namespace kel::dome {

/// Channels 0 to 5.
constexpr uint32_t kChannels = 6;

template <class Object>
class ChannelRegistry {
public:
    constexpr ChannelRegistry() = default;

    static constexpr bool valid(uint32_t channel) { return channel < kChannels; }

    Mutex& mutex() { return mutex_; }

    /// Null for a channel out of range or without an object.
    Object* find(uint32_t channel) const { return valid(channel) ? objects_[channel] : nullptr; }
    void set(uint32_t channel, Object* object) { objects_[channel] = object; }
    /// Forgets the channel's object, if it is still `object`.
    void clear(uint32_t channel, const Object* object)
    {
        if (valid(channel) && objects_[channel] == object)
            objects_[channel] = nullptr;
    }

private:
    std::array<Object*, kChannels> objects_{};
    Mutex mutex_;
};

} // namespace kel::dome
