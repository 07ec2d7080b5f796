// One request to a lens peer: a message in a buffer owned by the call, sent through the peer's router. Every lens
// operation and every lens request by channel is built on send() and on the typed setter and getter below it.
#pragma once

#include <kel/lens.h>

#include "base/bytes.h"
#include "base/log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kel::lens {

/// The processes that drive a lens, and the ISP for the iris of a lens that the ISP steers.
enum class Peer : uint8_t { cameraModule, lensProcess, motor, isp };

/// The length of a peer's messages: each peer reads exactly its own size.
constexpr uint32_t envelopeLength(Peer peer)
{
    switch (peer) {
    case Peer::cameraModule:
        return 144;
    case Peer::lensProcess:
        return 264;
    case Peer::motor:
        return 84;
    case Peer::isp:
        return 136;
    }
    return 0;
}

/// Where a message's payload begins, after the channel and the id.
inline constexpr size_t payloadAt = 8;
/// The time-out of nearly every request, in milliseconds. The motor and ISP routers apply their own.
inline constexpr int defaultTimeout = 10000;

enum class Wait : bool { no = false, reply = true };

/// A message of any peer, zeroed, with the logical channel in word 0 and the id in word 1. The reply overwrites it;
/// `length` then holds the reply's length.
struct Message {
    static constexpr size_t capacity = 264;

    Message(uint32_t channel, uint32_t id) : bytes{}
    {
        put(0, channel);
        put(4, id);
    }

    /// Writes a field; the offset and size are the caller's constants, inside every envelope that uses them.
    template <class Field>
    Message& put(size_t offset, const Field& value)
    {
        static_assert(std::is_trivially_copyable_v<Field>);
        return putBytes(offset, &value, sizeof value);
    }

    /// Copies @p size bytes of the caller's record, cut to what the message holds from @p offset.
    Message& putBytes(size_t offset, const void* data, size_t size)
    {
        if (offset < capacity)
            memcpy(bytes + offset, data, size < capacity - offset ? size : capacity - offset);
        return *this;
    }

    template <class Field>
    Field get(size_t offset) const
    {
        static_assert(std::is_trivially_copyable_v<Field>);
        return offset + sizeof(Field) <= capacity ? load<Field>(bytes + offset) : Field{};
    }

    /// Copies @p size reply bytes from @p offset to the caller, cut to what the message holds.
    void copyOut(size_t offset, void* to, size_t size) const
    {
        if (offset < capacity)
            memcpy(to, bytes + offset, size < capacity - offset ? size : capacity - offset);
    }

    uint32_t id() const { return get<uint32_t>(4); }

    alignas(4) uint8_t bytes[capacity];
    uint32_t length = 0;
};

/// Sends @p message to @p peer with the peer's length, waiting for the reply when @p wait says so.
/// @return The router's status: 0 when sent (and answered, when waited for).
int send(Peer peer, Message& message, Wait wait, int timeout = defaultTimeout);

/// The logical channel of a lens object: the word in front of its slots.
uint32_t channelOf(const LensObject* lens);

/// A plain setter: @p value at the payload's start. A failed send logs "send NAME failed!" under the caller's name.
template <class Value>
int sendValue(Peer peer, uint32_t channel, uint32_t id, Value value, Wait wait, Caller caller,
              int timeout = defaultTimeout)
{
    Message message{channel, id};
    message.put(payloadAt, value);
    if (send(peer, message, wait, timeout) != 0)
        return fail(caller, "send %s failed!\n", caller.function);
    return 0;
}

/// A plain getter: no payload, a reply whose payload begins with the value. A failed request logs "NAME failed!"
/// under the caller's name and leaves @p out alone; a null @p out sends nothing.
template <class Value>
int fetchValue(Peer peer, uint32_t channel, uint32_t id, Value* out, Caller caller, int timeout = defaultTimeout)
{
    if (out == nullptr)
        return -1;
    Message message{channel, id};
    if (send(peer, message, Wait::reply, timeout) != 0)
        return fail(caller, "%s failed!\n", caller.function);
    *out = message.get<Value>(payloadAt);
    return 0;
}

} // namespace kel::lens
