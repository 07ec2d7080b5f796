// The IPv6 neighbours of the kernel, and the removal of an interface's IPv6 address, over rtnetlink.
#include "base/buffer.h"
#include "base/text.h"
#include "net/net.h"
#include "net/slots.h"

#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetNeighInfo) == 128 && offsetof(NetNeighInfo, dev) == 40 && offsetof(NetNeighInfo, lladdr) == 56);

namespace {

/// Every state but NUD_NOARP: neighbours that the kernel has learnt or tries to learn.
constexpr uint16_t kAcceptedStates = 0xBF;
constexpr size_t kLongestAddress = 39;
constexpr size_t kLongestDevice = 15;
constexpr size_t kLongestLinkAddress = 17;
/// Large enough for the kernel's biggest dump part.
constexpr size_t kReceiveSize = 8192;

/// A netlink socket of the route family, closed at the end of its scope.
class RouteNetlink {
public:
    RouteNetlink() : socket_{mnl_socket_open(NETLINK_ROUTE)}
    {
        if (socket_ && mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) != 0) {
            mnl_socket_close(socket_);
            socket_ = nullptr;
        }
    }
    ~RouteNetlink()
    {
        if (socket_)
            mnl_socket_close(socket_);
    }
    RouteNetlink(const RouteNetlink&) = delete;

    explicit operator bool() const { return socket_ != nullptr; }
    bool send(const nlmsghdr* message) const { return mnl_socket_sendto(socket_, message, message->nlmsg_len) >= 0; }
    /// Runs the callback on every answer to the request until the kernel ends it. False on an error answer.
    bool receive(uint32_t sequence, mnl_cb_t callback, void* data) const
    {
        char buffer[kReceiveSize];
        const unsigned port = mnl_socket_get_portid(socket_);
        for (;;) {
            const ssize_t length = mnl_socket_recvfrom(socket_, buffer, sizeof buffer);
            if (length <= 0)
                return false;
            const int result = mnl_cb_run(buffer, static_cast<size_t>(length), sequence, port, callback, data);
            if (result <= MNL_CB_STOP)
                return result == MNL_CB_STOP;
        }
    }

private:
    mnl_socket* socket_;
};

struct NeighAttributes {
    const nlattr* destination = nullptr;
    const nlattr* linkAddress = nullptr;
};

int takeAttribute(const nlattr* attribute, void* data)
{
    auto* found = static_cast<NeighAttributes*>(data);
    if (mnl_attr_get_type(attribute) == NDA_DST)
        found->destination = attribute;
    else if (mnl_attr_get_type(attribute) == NDA_LLADDR)
        found->linkAddress = attribute;
    return MNL_CB_OK;
}

int onNeighbour(const nlmsghdr* message, void* data)
{
    return Net_printNeigh(nullptr, message, static_cast<NetNeighCollection*>(data)) == 0 ? MNL_CB_OK : MNL_CB_ERROR;
}

/// The link-layer address as hexadecimal pairs joined by ':', cut to what the record keeps.
void linkAddressText(const nlattr* attribute, std::span<char> text)
{
    const auto* bytes = static_cast<const uint8_t*>(mnl_attr_get_payload(attribute));
    const size_t count = mnl_attr_get_payload_len(attribute);
    size_t used = 0;
    text[0] = '\0';
    for (size_t i = 0; i < count && used + 3 <= kLongestLinkAddress + 1; ++i)
        used += static_cast<size_t>(snprintf(text.data() + used, text.size() - used, i ? ":%02x" : "%02x", bytes[i]));
}

/// An address in prefix notation: an address alone is a host, 128 bits.
bool readPrefix(const char* text, in6_addr& address, unsigned& length)
{
    if (!text)
        return false;
    char copy[INET6_ADDRSTRLEN + 5];
    if (!copyText(copy, text))
        return false;
    length = kLongestIpv6Prefix;
    if (char* slash = strchr(copy, '/')) {
        *slash = '\0';
        if (!prefixLengthOf(slash + 1, length))
            return false;
    }
    return inet_pton(AF_INET6, copy, &address) == 1;
}

} // namespace

int Net_printNeigh(const sockaddr_nl*, const nlmsghdr* message, NetNeighCollection* collection)
{
    if (!message || !collection)
        return -1;
    if (message->nlmsg_type != RTM_NEWNEIGH && message->nlmsg_type != RTM_DELNEIGH &&
        message->nlmsg_type != RTM_GETNEIGH) {
        KEL_ERROR("Not RTM_NEWNEIGH: %08x %08x %08x\n", message->nlmsg_len, message->nlmsg_type, message->nlmsg_flags);
        return 0;
    }
    const int shortfall = static_cast<int>(message->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(ndmsg)));
    if (shortfall < 0) {
        KEL_ERROR("BUG: wrong nlmsg len %d\n", shortfall);
        return -1;
    }
    const auto* neighbour = static_cast<const ndmsg*>(mnl_nlmsg_get_payload(message));
    if (neighbour->ndm_family != AF_INET6 ||
        (!(neighbour->ndm_state & kAcceptedStates) && !(neighbour->ndm_flags & NTF_PROXY)))
        return 0;
    if (collection->count >= collection->capacity)
        return 0;
    NeighAttributes found;
    mnl_attr_parse(message, sizeof(ndmsg), takeAttribute, &found);
    if (message->nlmsg_type == RTM_DELNEIGH)
        KEL_INFO("Deleted ");
    else if (message->nlmsg_type == RTM_GETNEIGH)
        KEL_INFO("miss ");

    // Only the neighbours of the asked address are wanted, one record for each interface that knows it.
    char address[INET6_ADDRSTRLEN] = "";
    if (!found.destination || mnl_attr_get_payload_len(found.destination) != sizeof(in6_addr) ||
        !inet_ntop(AF_INET6, mnl_attr_get_payload(found.destination), address, sizeof address) || !collection->addr ||
        strcmp(address, collection->addr) != 0)
        return 0;
    NetNeighInfo& record = collection->table[collection->count];
    record = {};
    copyText({record.addr, kLongestAddress + 1}, address);
    char device[IF_NAMESIZE] = "";
    if (neighbour->ndm_ifindex != 0 && if_indextoname(static_cast<unsigned>(neighbour->ndm_ifindex), device))
        copyText({record.dev, kLongestDevice + 1}, device);
    if (found.linkAddress)
        linkAddressText(found.linkAddress, {record.lladdr, kLongestLinkAddress + 1});
    ++collection->count;
    return 0;
}

int kel::net::NET_getIPv6NeighborTableInfo(NetInterface* thiz, NetNeighInfo query, NetNeighInfo* table, int32_t* count)
{
    if (!thiz || !table || !count || *count < 0)
        return fail(Caller{"NET_getIPv6NeighborTableInfo"}, "para: is NULL!\n");
    const RouteNetlink netlink;
    if (!netlink)
        return KEL_FAIL("rtnl_open failed\n");
    Buffer<NetNeighInfo> found{static_cast<size_t>(*count)};
    if (!found)
        return KEL_FAIL("malloc failed\n");
    char address[sizeof query.addr + 1];
    copyText(address, textIn(query.addr));
    NetNeighCollection collection{.addr = address, .table = found.data(), .capacity = *count, .count = 0};

    char request[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(ndmsg))]{};
    nlmsghdr* header = mnl_nlmsg_put_header(request);
    header->nlmsg_type = RTM_GETNEIGH;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header->nlmsg_seq = static_cast<uint32_t>(time(nullptr));
    auto* neighbour = static_cast<ndmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ndmsg)));
    neighbour->ndm_family = AF_INET6;
    // A dump that cannot be sent, or that ends early, still gives what it has gathered.
    if (!netlink.send(header))
        KEL_ERROR("Cannot send dump request");
    else if (!netlink.receive(header->nlmsg_seq, onNeighbour, &collection))
        KEL_ERROR("Dump terminated\n");

    for (int32_t i = 0; i < collection.count; ++i)
        table[i] = found[i];
    *count = collection.count;
    return 0;
}

int kel::net::NET_delIPaddr(NetInterface* thiz, const char* address)
{
    const char* name = interfaceNameOf(thiz);
    if (!name)
        return KEL_FAIL("para: is NULL!\n");
    in6_addr bytes{};
    unsigned length = 0;
    // Without an address there is nothing to remove, and the stored one must stay.
    if (!readPrefix(address, bytes, length))
        return KEL_FAIL("address format error or inet_pton failed\n");

    char request[MNL_NLMSG_HDRLEN + MNL_ALIGN(sizeof(ifaddrmsg)) + MNL_ATTR_HDRLEN + sizeof bytes]{};
    nlmsghdr* header = mnl_nlmsg_put_header(request);
    header->nlmsg_type = RTM_DELADDR;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = static_cast<uint32_t>(time(nullptr));
    auto* change = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ifaddrmsg)));
    change->ifa_family = AF_INET6;
    change->ifa_prefixlen = static_cast<uint8_t>(length);
    change->ifa_index = if_nametoindex(name);
    mnl_attr_put(header, IFA_LOCAL, sizeof bytes, &bytes);

    const RouteNetlink netlink;
    if (!netlink)
        return KEL_FAIL("rtnl open error\r\n");
    if (!netlink.send(header) || !netlink.receive(header->nlmsg_seq, nullptr, nullptr)) {
        KEL_INFO("rtnl talk error\r\n");
        return -1;
    }
    NetWorkSaveAttributes(name, ETH_ATTR6_HOSTIP, "");
    NetWorkSaveAttributes(name, ETH_ATTR6_SUBPREFIX, "");
    NetWorkSaveAttributes(name, ETH_ATTR6_GATEWAYIP, "");
    return 0;
}
