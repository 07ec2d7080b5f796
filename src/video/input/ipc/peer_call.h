// One operation on a channel's message to a peer process: the one way the IP camera's operations fill a message, send
// it and check the reply, whichever peer it goes to.
#pragma once

#include "base/bytes.h"
#include "video/input/ipc/context.h"

#include <cstring>
#include <mutex>
#include <optional>

namespace kel::video::ipc {

/// The logged failure of a send, unless the operation has its own text.
inline constexpr char kSendFailed[] = "Fail to send message!\n";

/// Whether the operation holds the channel's lock. Those that go without it fill the buffer all the same: the caller
/// keeps them apart from the channel's other operations.
enum class Hold { Lock, NoLock };

namespace detail {
/// Logs why a reply is unusable: short, or of another type than the one sent. @return 0, or -1 after logging.
int checkReply(uint32_t sentType, uint32_t repliedType, uint32_t length, uint32_t size, Caller caller);
} // namespace detail

/// `Peer` names the message, the context's buffer for it and the router: `Peer::Msg`, `Peer::kBuffer`,
/// `Peer::route(msg, length, wait)`; and `Peer::kTimed`, which says whether a caller may choose the wait, through
/// `Peer::route(msg, length, wait, timeoutMs)`.
template <class Peer>
class PeerCall {
public:
    using Msg = typename Peer::Msg;

    /// On the channel's buffer for the peer, under the channel's lock unless `hold` says otherwise.
    explicit PeerCall(VideoInputCtl& context, Hold hold = Hold::Lock)
        : msg_{context.*Peer::kBuffer}, channel_{context.chn}, lock_{context.mutex, std::defer_lock}
    {
        if (hold == Hold::Lock)
            lock_.lock();
    }
    /// On a buffer of the caller's, for operations that may run beside the channel's others.
    PeerCall(uint32_t channel, Msg& own) : msg_{own}, channel_{channel} {}

    /// The buffer, with the reply after a wait.
    const Msg& message() const { return msg_; }
    const uint8_t* at(size_t offset) const { return reinterpret_cast<const uint8_t*>(&msg_) + offset; }
    uint8_t* at(size_t offset) { return bytes() + offset; }

    /// Waits for replies `timeoutMs` instead of the peer's usual time.
    PeerCall& within(int timeoutMs) requires Peer::kTimed
    {
        timeoutMs_ = timeoutMs;
        return *this;
    }

    void clear() { msg_ = Msg{}; }
    /// Puts a field at its offset from the start of the message.
    template <size_t Offset, class Field>
    void put(const Field& field)
    {
        static_assert(Offset >= Msg::kFieldsAt && Offset + sizeof(Field) <= Msg::kSize);
        memcpy(bytes() + Offset, &field, sizeof field);
    }
    template <size_t Offset, size_t Size>
    void put(const void* from)
    {
        static_assert(Offset >= Msg::kFieldsAt && Offset + Size <= Msg::kSize);
        memcpy(bytes() + Offset, from, Size);
    }

    /// Clears the buffer, puts the payload at the fields and sends it without waiting.
    /// @return 0, or the router's status after logging `failure` under the caller's name.
    template <class Payload>
    int send(uint32_t type, const Payload& payload, const char* failure = kSendFailed, Caller caller = {})
    {
        fill(payload);
        return sendAsIs(type, Msg::kSize, failure, caller);
    }
    /// Sends the buffer as it stands, `length` bytes of it, without waiting. The same result.
    int sendAsIs(uint32_t type, uint32_t length = Msg::kSize, const char* failure = kSendFailed, Caller caller = {})
    {
        const int status = transmit(type, length, false);
        if (status != 0)
            logError(caller, "%s", failure);
        return status;
    }
    /// The same, unlogged, for operations that log a failure their own way. @return the router's status.
    int post(uint32_t type)
    {
        uint32_t length = Msg::kSize;
        return transmit(type, length, false);
    }
    /// Sends the buffer as it stands and waits for the reply, which the operation does not read.
    /// @return 0, or the router's status after logging `failure` under the caller's name.
    int sendAsIsAndWait(uint32_t type, const char* failure = kSendFailed, Caller caller = {})
    {
        uint32_t length = Msg::kSize;
        const int status = transmit(type, length, true);
        if (status != 0)
            logError(caller, "%s", failure);
        return status;
    }

    /// Sends the payload as send() does and waits for the reply, which must be a whole message of the same type. Its
    /// first `sizeof(Reply)` field bytes go into `reply`. @return 0, or -1 after logging why.
    template <class Payload, class Reply>
    int ask(uint32_t type, const Payload& payload, Reply& reply, Caller caller = {})
    {
        fill(payload);
        return askInto(type, reply, caller);
    }
    /// The same with no fields.
    template <class Reply>
    int ask(uint32_t type, Reply& reply, Caller caller = {})
    {
        clear();
        return askInto(type, reply, caller);
    }
    /// Sends the buffer as it stands and waits for the same reply, which stays in message(). The same result.
    int askAsIs(uint32_t type, Caller caller = {})
    {
        uint32_t length = Msg::kSize;
        if (transmit(type, length, true) != 0)
            return fail(caller, "%s", kSendFailed);
        return detail::checkReply(type, msg_.msgType, length, Msg::kSize, caller);
    }

    /// Sends the type with no fields and waits for the reply, which lands in message() whatever its length or type.
    /// @return 0, or the router's status after logging `failure` under the caller's name.
    int exchange(uint32_t type, const char* failure = kSendFailed, Caller caller = {})
    {
        clear();
        return exchangeAsIs(type, caller, failure);
    }
    /// The same with the buffer as it stands.
    int exchangeAsIs(uint32_t type, Caller caller = {}, const char* failure = kSendFailed)
    {
        uint32_t length = Msg::kSize;
        const int status = transmit(type, length, true);
        if (status != 0)
            logError(caller, "%s", failure);
        return status;
    }

private:
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(&msg_); }

    template <class Payload>
    void fill(const Payload& payload)
    {
        clear();
        put<Msg::kFieldsAt>(payload);
    }

    template <class Reply>
    int askInto(uint32_t type, Reply& reply, Caller caller)
    {
        static_assert(sizeof(Reply) <= sizeof(Msg::fields));
        if (askAsIs(type, caller) != 0)
            return OSA_EFAIL;
        memcpy(&reply, msg_.fields.data(), sizeof reply);
        return 0;
    }

    int transmit(uint32_t type, uint32_t& length, bool wantsReply)
    {
        msg_.channel = channel_;
        msg_.msgType = type;
        const int wait = wantsReply ? 1 : 0;
        if constexpr (Peer::kTimed) {
            if (timeoutMs_)
                return Peer::route(msg_, length, wait, *timeoutMs_);
        }
        return Peer::route(msg_, length, wait);
    }

    Msg& msg_;
    uint32_t channel_;
    std::unique_lock<Mutex> lock_;
    std::optional<int> timeoutMs_;
};

} // namespace kel::video::ipc
