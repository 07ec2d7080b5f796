// BND between the processes of one chip. A created channel listens under its name; each process that opens it
// has a connection of its own. A request that wants a reply brings a socket for it, which the asking thread keeps, so a
// reply reaches that thread only, and the peer may answer it several times.
#include "socket.h"

#include <bnd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

using platform::Deadline;
using platform::Socket;

namespace {

/// What goes before the bytes of a request or a reply.
struct Frame {
    uint32_t flags;
    int32_t timeout;
    uint32_t length;
    int32_t status;
};

// The channels of a chip are in its own folder, apart from those of another chip that shares the network.
std::string socketName(const char* name)
{
    return std::string{"/tmp/bnd."} + name;
}

} // namespace

struct BND_Channel {
    bool created;
    Socket socket;
    std::string name; ///< The socket's path, of a created channel. ///< The listener of a created channel, the
                      ///< connection of an opened one.
    std::mutex sendMutex;

    // A created channel's connections, and the reply socket of each request by the buffer it was received into.
    std::mutex receiveMutex;
    std::vector<Socket> clients;
    std::mutex replyMutex;
    std::map<const void*, Socket> replyTo;
    std::vector<char> received;
};

namespace {

constinit std::atomic<int> initCount = 0;

/// The reply socket of the calling thread's last request by handle.
thread_local std::map<const BND_Channel*, Socket> pendingReply;

int sendRequest(BND_Channel* own, BND_Channel* peer, BndXfer* xfer, int timeout)
{
    if (!own || !peer || peer->created || !xfer || (xfer->length && !xfer->buffer))
        return BND_EFAIL;
    const bool wantsReply = (xfer->flags & BND_FLAG_REPLY) != 0;
    auto [ours, theirs] = wantsReply ? Socket::pair() : std::pair<Socket, Socket>{};
    if (wantsReply && !ours)
        return BND_EFAIL;
    const Frame frame{xfer->flags, timeout, xfer->length, 0};
    {
        const std::lock_guard lock{peer->sendMutex};
        if (!peer->socket.send(&frame, sizeof frame, wantsReply ? &theirs : nullptr) ||
            !peer->socket.send(xfer->buffer, xfer->length))
            return BND_EFAIL;
    }
    if (wantsReply)
        pendingReply[own] = std::move(ours);
    return 0;
}

int awaitReply(BND_Channel* channel, BndXfer* xfer, int timeout)
{
    const auto pending = pendingReply.find(channel);
    if (pending == pendingReply.end())
        return BND_EFAIL;
    const Socket& socket = pending->second;
    if (!socket.waitReadable(Deadline{timeout}))
        return BND_ETIMEOUT;
    Frame frame{};
    if (!socket.receive(&frame, sizeof frame)) {
        pendingReply.erase(pending);
        return BND_EFAIL;
    }
    if (frame.status != 0)
        return frame.status;
    // The caller's buffer holds `size` bytes; what the peer sent beyond them is read and dropped.
    const uint32_t kept = std::min(frame.length, xfer->size);
    std::vector<char> rest(frame.length - kept);
    if ((kept && !xfer->buffer) || !socket.receive(xfer->buffer, kept) || !socket.receive(rest.data(), rest.size()))
        return BND_EFAIL;
    xfer->length = kept;
    return 0;
}

int receiveRequest(BND_Channel* channel, BndXfer* xfer, int timeout)
{
    const Deadline deadline{timeout};
    const std::lock_guard lock{channel->receiveMutex};
    while (true) {
        std::vector<pollfd> waits{{channel->socket.fd(), POLLIN, 0}};
        for (const Socket& client : channel->clients)
            waits.push_back({client.fd(), POLLIN, 0});
        const int left = deadline.left();
        const int ready = poll(waits.data(), waits.size(), left);
        if (ready == 0)
            return BND_ETIMEOUT;
        if (ready < 0)
            continue;
        if (waits[0].revents) {
            if (Socket client = channel->socket.accept())
                channel->clients.push_back(std::move(client));
            else
                return BND_EFAIL;
            continue;
        }
        for (size_t i = 1; i < waits.size(); ++i) {
            if (!waits[i].revents)
                continue;
            Socket& client = channel->clients[i - 1];
            Frame frame{};
            Socket replyTo;
            if (client.receive(&frame, sizeof frame, &replyTo)) {
                channel->received.resize(std::max<size_t>(frame.length, 1));
                if (client.receive(channel->received.data(), frame.length)) {
                    *xfer = {.flags = static_cast<uint8_t>(frame.flags),
                             .size = frame.length,
                             .length = frame.length,
                             .senderTimeout = frame.timeout,
                             .buffer = channel->received.data()};
                    const std::lock_guard replyLock{channel->replyMutex};
                    channel->replyTo[xfer->buffer] = std::move(replyTo);
                    return 0;
                }
            }
            // That process has deleted its handle or ended.
            channel->clients.erase(channel->clients.begin() + static_cast<ptrdiff_t>(i - 1));
            break;
        }
    }
}

} // namespace

int BND_init(int)
{
    ++initCount;
    return 0;
}

int BND_deinit()
{
    int count = initCount.load();
    while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? 0 : BND_EFAIL;
}

namespace {

/// Leaves the record of a channel's attributes beside its socket, as "/tmp/bnd.NAME.attr", for the board's checks.
void keepAttributes(const char* name, const BndCreateAttr& attr)
{
    const int file = open((socketName(name) + ".attr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    (void)!write(file, &attr, sizeof attr);
    close(file);
}

} // namespace

int BND_create(const char* name, const BndCreateAttr* attr, BND_Handle* channel)
{
    if (!name || !channel)
        return BND_EFAIL;
    if (attr)
        keepAttributes(name, *attr);
    // A socket left by a process that has ended would keep the name taken.
    unlink(socketName(name).c_str());
    Socket listener = Socket::listen(socketName(name));
    if (!listener)
        return BND_EFAIL;
    *channel = new BND_Channel{.created = true, .socket = std::move(listener), .name = socketName(name)};
    return 0;
}

int BND_open(const char* name, BND_Handle* channel)
{
    if (!name || !channel)
        return BND_EFAIL;
    Socket peer = Socket::connect(socketName(name));
    if (!peer)
        return BND_EFAIL;
    *channel = new BND_Channel{.created = false, .socket = std::move(peer)};
    return 0;
}

int BND_getHandleByName(const char* name, BND_Handle* channel)
{
    return BND_open(name, channel);
}

int BND_delete(BND_Handle channel)
{
    if (!channel)
        return BND_EFAIL;
    pendingReply.erase(channel);
    if (channel->created) {
        // The name goes at once, so that nobody reaches a channel that stopped receiving.
        unlink(channel->name.c_str());
        // A thread may still wait on a created channel: it wakes up and fails, and the channel is never freed. One
        // that nobody waits on is freed with its listener, so that a process making and deleting its channel again
        // and again keeps no descriptor.
        std::unique_lock waiting{channel->receiveMutex, std::try_to_lock};
        if (!waiting) {
            channel->socket.shutDown();
            return 0;
        }
        waiting.unlock();
    }
    delete channel;
    return 0;
}

int BND_close(BND_Handle channel)
{
    return BND_delete(channel);
}

int BND_put(BND_Handle channel, BndXfer* xfer, int timeout)
{
    return sendRequest(channel, channel, xfer, timeout);
}

int BND_putByHandle(BND_Handle own, BND_Handle peer, BndXfer* xfer, int timeout)
{
    return sendRequest(own, peer, xfer, timeout);
}

int BND_get(BND_Handle channel, BndXfer* xfer, int timeout)
{
    if (!channel || !xfer)
        return BND_EFAIL;
    if (pendingReply.contains(channel))
        return awaitReply(channel, xfer, timeout);
    return channel->created ? receiveRequest(channel, xfer, timeout) : BND_EFAIL;
}

int BND_reply(BND_Handle channel, const BndXfer* request, const void* reply, uint32_t length, int status)
{
    if (!channel || !channel->created || !request || (status == 0 && length && !reply))
        return BND_EFAIL;
    const std::lock_guard lock{channel->replyMutex};
    const auto asked = channel->replyTo.find(request->buffer);
    if (asked == channel->replyTo.end() || !asked->second)
        return BND_EFAIL;
    const Frame frame{0, 0, status == 0 ? length : 0, status};
    const bool sent = asked->second.send(&frame, sizeof frame) && (status != 0 || asked->second.send(reply, length));
    return sent ? 0 : BND_EFAIL;
}

void* BND_srAlloc(uint32_t size, uint32_t alignment)
{
    const size_t align = std::max<size_t>(alignment, sizeof(void*));
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

uint32_t BND_srGetXferByPtr(const void* region)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region));
}
