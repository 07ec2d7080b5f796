// How a module reaches its other half on a slave chip.
#pragma once

#include "base/buffer.h"
#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/log.h"

#include <kel/adapter.h>

namespace kel::adapter {

/// Where a request goes, and how long its sender waits.
struct Call {
    uint32_t chip;
    AdapterModuleId module;
    uint32_t command;
    int32_t timeout = OSA_TIMEOUT_FOREVER;
    bool needReply = true;
};

/// Fills the header, sends it with the `length` bytes behind it, and checks that the reply answers this request.
/// Gives 0, -1, or the channel's status.
int send(AdapterMsgHeader& header, uint32_t length, const Call& call, Caller caller = {});

/// A message with a payload of fixed size. The reply overwrites `payload`.
template <class Payload>
struct Message {
    AdapterMsgHeader header;
    Payload payload;

    int send(const Call& call, Caller caller = {})
    {
        static_assert(offsetof(Message, payload) == sizeof header);
        return adapter::send(header, sizeof payload, call, caller);
    }
};

/// The payload behind a header.
inline Bytes payloadOf(AdapterMsgHeader& header)
{
    return bytesAt(&header + 1, header.length);
}

/// A message on the heap, for a payload that is large or of varying size. False, and logged, when memory is short.
class LargeMessage {
public:
    explicit LargeMessage(size_t payloadSize, Caller caller = {});

    explicit operator bool() const { return !bytes_.empty(); }
    Bytes payload() const { return bytes_.subspan(sizeof(AdapterMsgHeader)); }
    /// The header; after send() that of the reply.
    AdapterMsgHeader& header() const { return *reinterpret_cast<AdapterMsgHeader*>(bytes_.data()); }
    /// The fixed record with which the payload begins.
    template <class Head>
    Head& head() const
    {
        return *reinterpret_cast<Head*>(payload().data());
    }

    int send(const Call& call, Caller caller = {}) const;

private:
    Buffer<> small_;
    // A message of many pages gets pages of its own: once received into, they would stay touched in the heap.
    Mapping large_;
    Bytes bytes_;
};

/// For a handler: the record with which the payload begins. Null, and logged, when the master sent too little.
template <class Payload>
Payload* payloadAs(AdapterMsgHeader& header, Caller caller = {})
{
    if (header.length >= sizeof(Payload))
        return reinterpret_cast<Payload*>(&header + 1);
    (void)failAssertion(caller);
    return nullptr;
}

/// The body of a module's init hook: attaches its handler when this chip is a slave.
int attachOnSlave(AdapterModuleId module, AdapterSlaveProc handler, Caller caller = {});
/// The body of a module's de-init hook.
int detachOnSlave(AdapterModuleId module, Caller caller = {});

} // namespace kel::adapter
