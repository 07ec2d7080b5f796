/*
 * Stands in for the kernel's routing netlink socket. Each request written to it is answered at
 * once with one datagram: first the messages that fuzzed input supplies, if any, then a closing
 * message that suits the request. All of them carry the request's sequence number, by which
 * netlink clients match answers to requests.
 */
#include "sim/net/route_netlink.h"

#include "sim/device.h"
#include "sim/fuzzed.h"

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace sim {
namespace {

/// The library's receive buffer is 8 KiB; a datagram that it cannot take whole ends its dump.
constexpr size_t kMostDatagram = 8192;
constexpr size_t kMostPayload = 512;
constexpr int kMostMessages = 16;

/// The kinds of message that the input picks from, by its first byte; any other value is taken as the type itself.
constexpr uint16_t kTypes[] = {RTM_NEWNEIGH, RTM_DELNEIGH, RTM_GETNEIGH, NLMSG_ERROR, NLMSG_DONE};

void append(Bytes& datagram, uint16_t type, uint16_t flags, uint32_t sequence, ByteView payload)
{
    // The header's length leaves out the padding that the last step adds: a 5-byte payload gives a
    // length of 21, while the datagram grows by 24 so that the next header is aligned.
    nlmsghdr header{.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload.size())),
                    .nlmsg_type = type,
                    .nlmsg_flags = flags,
                    .nlmsg_seq = sequence,
                    .nlmsg_pid = 0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&header);
    datagram.insert(datagram.end(), bytes, bytes + sizeof header);
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    datagram.resize(NLMSG_ALIGN(datagram.size()));
}

/// The messages that the input gives, as many as fit.
void appendFromInput(Bytes& datagram, uint32_t sequence)
{
    for (int message = 0; message < kMostMessages; ++message) {
        const std::optional<uint8_t> kind = fuzzed::byte(fuzzed::NetlinkAnswers);
        const std::optional<uint8_t> flags = fuzzed::byte(fuzzed::NetlinkAnswers);
        const std::optional<Bytes> payload = fuzzed::frame(fuzzed::NetlinkAnswers, kMostPayload);
        // Input that runs out in the middle of a message drops that message and ends the list.
        if (!kind || !flags || !payload)
            return;
        const uint16_t type = *kind < std::size(kTypes) ? kTypes[*kind] : *kind;
        // Room is kept for the closing message, counted as the larger of the two kinds, an
        // nlmsgerr with its header (36 bytes). With payloads of 512 bytes each message takes 528,
        // so fifteen fit (7920) and the sixteenth is left out.
        if (datagram.size() + NLMSG_LENGTH(payload->size()) + NLMSG_HDRLEN + sizeof(nlmsgerr) > kMostDatagram)
            return;
        append(datagram, type, static_cast<uint16_t>(NLM_F_MULTI | *flags), sequence, *payload);
    }
}

} // namespace

// Plays two roles: the registered instance only opens sockets, and each open() makes a further
// instance that serves as that socket's device, with its own descriptor for answers.
class RouteNetlink::Service : public SocketService, public Device {
public:
    using Device::open;
    Device* open(int answers) override
    {
        auto* socket = new Service;
        socket->answers_ = answers;
        return socket;
    }

    ssize_t write(int /*fd*/, ByteView from) override
    {
        nlmsghdr request{};
        // Anything shorter than a netlink header has no flags or sequence number to answer by.
        if (from.size() < sizeof request)
            return -EINVAL;
        memcpy(&request, from.data(), sizeof request);
        Bytes datagram;
        appendFromInput(datagram, request.nlmsg_seq);
        // A dump ends with NLMSG_DONE. Other requests get an NLMSG_ERROR with error 0, which is
        // netlink's acknowledgement and repeats the request's header.
        if (request.nlmsg_flags & NLM_F_DUMP) {
            const int done = 0;
            append(datagram, NLMSG_DONE, NLM_F_MULTI, request.nlmsg_seq,
                   {reinterpret_cast<const uint8_t*>(&done), sizeof done});
        } else {
            const nlmsgerr acknowledged{.error = 0, .msg = request};
            append(datagram, NLMSG_ERROR, 0, request.nlmsg_seq,
                   {reinterpret_cast<const uint8_t*>(&acknowledged), sizeof acknowledged});
        }
        // The answer goes out in a single send, so that the messages and their closing arrive
        // together. The value returned below is the request's size, as for a complete write.
        if (::send(answers_, datagram.data(), datagram.size(), 0) < 0)
            return -errno;
        return static_cast<ssize_t>(from.size());
    }

private:
    int answers_ = -1;
};

RouteNetlink::RouteNetlink(const Board& /*board*/)
{
    registerSocketService(AF_NETLINK, NETLINK_ROUTE, new Service);
}

} // namespace sim
