// XCC between processes that stand for chips. Each end of a channel listens under its name and sends on one
// connection to its peer, which keeps the messages in order. A request brings a socket of its own for the reply, so a
// reply reaches the thread that asked, or nobody once that thread has given up.
#include "socket.h"

#include <osa.h>
#include <xcc.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using platform::Deadline;
using platform::Socket;

namespace {

struct Received {
    std::vector<char> bytes;
    Socket replyTo;
};

std::string socketName(const char* channel)
{
    return std::string{"@xcc/"} + channel;
}

bool sendMessage(const Socket& socket, const XccBufDesc& buffer, const Socket* replyTo = nullptr)
{
    return socket.send(&buffer.length, sizeof buffer.length, replyTo) && socket.send(buffer.message, buffer.length);
}

bool awaitReply(const Socket& socket, XccBufDesc& buffer, const Deadline& deadline)
{
    uint32_t length = 0;
    if (!socket.waitReadable(deadline))
        return false;
    if (!socket.receive(&length, sizeof length)) {
        // The peer dropped the request. A chip cannot see that, and waits on.
        Socket{}.waitReadable(deadline);
        return false;
    }
    buffer.length = std::min(length, buffer.length);
    buffer.needReply = 0;
    buffer.isReply = 1;
    return socket.receive(buffer.message, buffer.length);
}

} // namespace

struct XCC_Channel {
    uint32_t bufferSize;
    Socket listener;
    XCC_Channel* older = nullptr;
    std::atomic<bool> deleted = false;

    std::mutex sendMutex;
    Socket outgoing;

    std::mutex receiveMutex;
    Socket incoming;
    std::map<void*, Received> held;

    /// Takes a buffer back from the program. The socket is closed when no reply was wanted.
    Received takeBack(void* message)
    {
        const std::lock_guard lock{receiveMutex};
        auto entry = held.extract(message);
        return entry ? std::move(entry.mapped()) : Received{};
    }

    void receiveFrom(Socket socket)
    {
        const std::lock_guard lock{receiveMutex};
        incoming = std::move(socket);
    }
};

namespace {

// A channel is never freed: the library's receive tasks outlive the channels that they wait on.
constinit std::atomic<XCC_Channel*> newestChannel = nullptr;

} // namespace

int XCC_init(const XccInitAttr* attr)
{
    return attr && attr->chipIndex < attr->chipCount ? 0 : -1;
}

int XCC_deInit()
{
    return 0;
}

int XCC_create(const XccCreateAttr* attr, XCC_Handle* channel)
{
    Socket listener = Socket::listen(socketName(attr->name));
    if (!listener)
        return -1;
    auto* made = new XCC_Channel{attr->bufferSize, std::move(listener)};
    made->older = newestChannel.exchange(made);
    *channel = made;
    return 0;
}

int XCC_delete(XCC_Handle channel)
{
    if (!channel || channel->deleted.exchange(true))
        return -1;
    const std::lock_guard lock{channel->receiveMutex};
    channel->listener.shutDown();
    channel->incoming.shutDown();
    return 0;
}

int XCC_bind(XCC_Handle channel, const XccBindAttr* attr, int timeout)
{
    const Deadline deadline{timeout};
    while (true) {
        if (Socket peer = Socket::connect(socketName(attr->peerName))) {
            const std::lock_guard lock{channel->sendMutex};
            channel->outgoing = std::move(peer);
            return 0;
        }
        if (deadline.left() == 0)
            return -1;
        OSA_msleep(1);
    }
}

int XCC_unBind(XCC_Handle channel)
{
    if (!channel)
        return -1;
    const std::lock_guard lock{channel->sendMutex};
    channel->outgoing = Socket{};
    return 0;
}

int XCC_put(XCC_Handle channel, XccBufDesc* buffer, int timeout)
{
    if (!channel || buffer->length > channel->bufferSize)
        return -1;
    if (buffer->isReply) {
        const Received request = channel->takeBack(buffer->message);
        return buffer->length <= request.bytes.size() && sendMessage(request.replyTo, *buffer) ? 0 : -1;
    }

    const Deadline deadline{timeout};
    auto [ours, theirs] = buffer->needReply ? Socket::pair() : std::pair<Socket, Socket>{};
    {
        const std::lock_guard lock{channel->sendMutex};
        if (!sendMessage(channel->outgoing, *buffer, theirs ? &theirs : nullptr))
            return -1;
    }
    theirs = Socket{};
    return !buffer->needReply || awaitReply(ours, *buffer, deadline) ? 0 : -1;
}

int XCC_putSafe(XCC_Handle channel, XccBufDesc* buffer, int timeout)
{
    return XCC_put(channel, buffer, timeout);
}

int XCC_get(XCC_Handle channel, XccBufDesc* buffer, int timeout)
{
    const Deadline deadline{timeout};
    while (channel && !channel->deleted) {
        if (!(channel->incoming ? channel->incoming : channel->listener).waitReadable(deadline))
            break;
        if (!channel->incoming) {
            channel->receiveFrom(channel->listener.accept());
            continue;
        }

        uint32_t length = 0;
        Received message;
        if (channel->incoming.receive(&length, sizeof length, &message.replyTo) && length <= channel->bufferSize) {
            message.bytes.resize(std::max(length, 1U));
            if (channel->incoming.receive(message.bytes.data(), length)) {
                *buffer = {.message = message.bytes.data(), .length = length, .needReply = bool{message.replyTo}};
                const std::lock_guard lock{channel->receiveMutex};
                channel->held.emplace(buffer->message, std::move(message));
                return 0;
            }
        }
        // The peer has gone; it may come back.
        channel->receiveFrom(Socket{});
    }
    return -1;
}

int XCC_release(XCC_Handle channel, XccBufDesc* buffer)
{
    return channel && !channel->takeBack(buffer->message).bytes.empty() ? 0 : -1;
}
