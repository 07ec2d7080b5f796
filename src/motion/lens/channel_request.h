// The lens process's requests for a channel given by number: each is a row of what it sends and what it gives back,
// over the one lens request.
#pragma once

#include "motion/lens/request.h"

#include <span>

namespace kel::lens {

/// What a request by channel gives its caller.
enum class Gives : uint8_t {
    status,     ///< 0 once sent (and answered, when waited for), else -1.
    answer,     ///< The lens process's answer word at the payload's start, or -1.
    recordBack, ///< 0, with the answer's bytes from the payload's start over the caller's record; or -1.
    fetched,    ///< As recordBack, but the request sends none of the record.
};

struct ChannelRequest {
    uint32_t id;
    Wait wait;
    int timeout;
    Gives gives;
    /// The line logged as it stands once the request is through, or null. Its one argument, if it has one, is the word
    /// at `doneWordAt` of what was sent, or of the answer where `doneFromAnswer` says so.
    const char* done = nullptr;
    size_t doneWordAt = payloadAt;
    bool doneFromAnswer = false;
};

/// Sends @p sent as the payload and, for Gives::recordBack and Gives::fetched, copies the answer over @p back (of the
/// same length).
/// A failed send logs "send NAME failed!" under the caller's name and leaves @p back alone.
int requestByChannel(const ChannelRequest& row, uint32_t channel, std::span<const uint8_t> sent,
                     std::span<uint8_t> back, Caller caller);

/// A request whose payload is @p record, and that hands the answer back into it where the row says so.
template <class Record>
int requestWith(const ChannelRequest& row, uint32_t channel, Record* record, Caller caller = {})
{
    if (record == nullptr)
        return fail(caller, "%s param is NULL!\n", caller.function);
    const std::span<uint8_t> bytes{reinterpret_cast<uint8_t*>(record), sizeof(Record)};
    return requestByChannel(row, channel, row.gives == Gives::fetched ? std::span<uint8_t>{} : bytes, bytes, caller);
}

/// A request whose payload is one value, or nothing.
template <class Value>
int requestValue(const ChannelRequest& row, uint32_t channel, const Value& value, Caller caller = {})
{
    return requestByChannel(row, channel, {reinterpret_cast<const uint8_t*>(&value), sizeof(Value)}, {}, caller);
}

inline int requestBare(const ChannelRequest& row, uint32_t channel, Caller caller = {})
{
    return requestByChannel(row, channel, {}, {}, caller);
}

} // namespace kel::lens
