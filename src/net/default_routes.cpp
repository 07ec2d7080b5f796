// The default routes of the kernel's table, kept by a change that deletes them so that it can put them back.
#include "base/text.h"
#include "net/net.h"

#include <net/route.h>
#include <sys/ioctl.h>

using namespace kel;
using namespace kel::net;

namespace {

constexpr size_t kLineSize = 256;
constexpr size_t kIpv6Digits = 32;

/// 32 hexadecimal digits of /proc/net/ipv6_route, the first byte first.
bool readIpv6(const char* digits, in6_addr& address)
{
    if (strlen(digits) != kIpv6Digits)
        return false;
    for (size_t index = 0; index < sizeof address.s6_addr; ++index) {
        if (sscanf(digits + 2 * index, "%2hhx", &address.s6_addr[index]) != 1)
            return false;
    }
    return true;
}

} // namespace

namespace kel::net {

bool DefaultRoutes::Route::operator==(const Route& other) const
{
    return strcmp(device, other.device) == 0 && memcmp(&gateway, &other.gateway, sizeof gateway) == 0 &&
           viaGateway == other.viaGateway && metric == other.metric;
}

DefaultRoutes DefaultRoutes::ipv4()
{
    DefaultRoutes found{AF_INET};
    TextFile file{"/proc/net/route"};
    char line[kLineSize];
    // The first line names the columns.
    file.readWhole(line);
    while (file.readWhole(line)) {
        char device[kLineSize];
        unsigned destination = 0, gateway = 0, flags = 0, references = 0, use = 0, metric = 0, mask = 0;
        if (sscanf(line, "%255s %x %x %x %x %x %x %x", device, &destination, &gateway, &flags, &references, &use,
                   &metric, &mask) != 8 ||
            destination != 0 || mask != 0)
            continue;
        Route route{};
        memcpy(&route.gateway, &gateway, sizeof gateway);
        found.add(route, device, flags, metric);
    }
    return found;
}

DefaultRoutes DefaultRoutes::ipv6()
{
    DefaultRoutes found{AF_INET6};
    TextFile file{"/proc/net/ipv6_route"};
    char line[kLineSize];
    while (file.readWhole(line)) {
        char destination[kLineSize], source[kLineSize], hop[kLineSize], device[kLineSize];
        unsigned prefix = 0, sourcePrefix = 0, metric = 0, references = 0, use = 0, flags = 0;
        Route route{};
        if (sscanf(line, "%255s %x %255s %x %255s %x %x %x %x %255s", destination, &prefix, source, &sourcePrefix, hop,
                   &metric, &references, &use, &flags, device) != 10 ||
            prefix != 0 || strcmp(device, "lo") == 0 || !readIpv6(hop, route.gateway))
            continue;
        found.add(route, device, flags, metric);
    }
    return found;
}

void DefaultRoutes::add(Route& route, const char* device, unsigned flags, unsigned metric)
{
    // The kernel's own unreachable routes are not deleted by a request for a route through a device.
    if ((flags & RTF_REJECT) || count_ == routes_.size() || !copyText(route.device, device))
        return;
    route.viaGateway = (flags & RTF_GATEWAY) != 0;
    route.metric = metric;
    routes_[count_++] = route;
}

bool DefaultRoutes::holds(const Route& route) const
{
    for (size_t index = 0; index < count_; ++index) {
        if (routes_[index] == route)
            return true;
    }
    return false;
}

void DefaultRoutes::restoreMissing() const
{
    const DefaultRoutes now = family_ == AF_INET ? ipv4() : ipv6();
    const NetSocket socket{family_};
    for (size_t index = 0; index < count_; ++index) {
        const Route& route = routes_[index];
        if (now.holds(route))
            continue;
        const unsigned short flags = route.viaGateway ? RTF_UP | RTF_GATEWAY : RTF_UP;
        int result = -1;
        if (family_ == AF_INET) {
            rtentry request{};
            in_addr gateway{};
            memcpy(&gateway, &route.gateway, sizeof gateway);
            request.rt_dst = socketAddress({});
            request.rt_genmask = socketAddress({});
            if (route.viaGateway)
                request.rt_gateway = socketAddress(gateway);
            request.rt_flags = flags;
            // The kernel takes the metric of a request as one more than the one that its table shows.
            request.rt_metric = static_cast<short>(route.metric + 1);
            char device[IFNAMSIZ];
            copyText(device, route.device);
            request.rt_dev = device;
            result = socket.request(SIOCADDRT, &request);
        } else {
            in6_rtmsg request{};
            request.rtmsg_gateway = route.gateway;
            request.rtmsg_flags = flags;
            request.rtmsg_metric = route.metric;
            request.rtmsg_ifindex = static_cast<int>(if_nametoindex(route.device));
            result = socket.request(SIOCADDRT, &request);
        }
        if (result == 0)
            KEL_INFO("restored the default route of %s\n", route.device);
        else
            KEL_ERROR("cannot restore the default route of %s\n", route.device);
    }
}

} // namespace kel::net
