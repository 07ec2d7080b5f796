// Route requests for IPv4 and IPv6, and the routes of the kernel's tables.
#include "base/text.h"
#include "net/net.h"
#include "net/route_interfaces.h"

#include <kel/net_route.h>

#include <arpa/inet.h>
#include <linux/sockios.h>

#include <cerrno>
#include <cstdlib>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetRoute) == 128 && offsetof(NetRoute, gw) == 20 && offsetof(NetRoute, mask) == 36 &&
              offsetof(NetRoute, dev) == 40);
static_assert(sizeof(IPv4Route) == 28 && sizeof(IPv6Route) == 52 && offsetof(IPv6Route, gw) == 20);
static_assert(sizeof(rtentry) == 84 && offsetof(rtentry, rt_gateway) == 20 && offsetof(rtentry, rt_genmask) == 36 &&
              offsetof(rtentry, rt_flags) == 52 && offsetof(rtentry, rt_dev) == 68);
static_assert(sizeof(in6_rtmsg) == 72 && offsetof(in6_rtmsg, rtmsg_gateway) == 32 &&
              offsetof(in6_rtmsg, rtmsg_dst_len) == 52 && offsetof(in6_rtmsg, rtmsg_flags) == 64 &&
              offsetof(in6_rtmsg, rtmsg_ifindex) == 68);

namespace {

constexpr size_t kLineSize = 256;
constexpr int32_t kLookedAtRoutes = 16;

/// The name that an IPv4 request points to; it must live until the request has been issued.
thread_local char requestDevice[kInterfaceNameSize];

int issue(int family, unsigned long request, void* route, Caller caller = {})
{
    if ((request != SIOCADDRT && request != SIOCDELRT) || !route)
        return 0;
    const NetSocket socket{family};
    if (!socket) {
        logError(caller, "open socket error.[%s]\n", strerror(errno));
        return 0;
    }
    if (socket.request(request, route) != 0) {
        logError(caller, "iotcl failed.[%s]\n", strerror(errno));
        return 0;
    }
    return 1;
}

int changeIPv4Route(bool add, const char* dst, const char* gw, const char* mask, const char* dev, Caller caller = {})
{
    if (!dst || !gw || !mask || !dev)
        return 0;
    KEL_INFO("ipv4 %s %s,%s,%s,%s#####################\n", add ? "add" : "del", dst, gw, mask, dev);
    rtentry route;
    if (!Route_FillRtentry(dst, gw, mask, dev, &route)) {
        logError(caller, "Route_FillRtentry error.dst:%s gw:%s mask:%s dev:%s\n", dst, gw, mask, dev);
        return 0;
    }
    if (!Route_SetIPv4Route(add ? SIOCADDRT : SIOCDELRT, &route)) {
        logError(caller, "Route_SetIPv4Route error.dst:%s gw:%s mask:%s dev:%s\n", dst, gw, mask, dev);
        return 0;
    }
    return 1;
}

int changeIPv6Route(bool add, const char* dst, const char* gw, const char* prefix, const char* dev, Caller caller = {})
{
    if (!dst || !gw || !prefix || !dev)
        return 0;
    unsigned length = 0;
    in6_rtmsg route;
    if (!prefixLengthOf(prefix, length) || !Route_FillIn6_rtmsg(dst, gw, length, dev, &route)) {
        logError(caller, "Route_FillRtentry error.dst:%s gw:%s mask:%s dev:%s\n", dst, gw, prefix, dev);
        return 0;
    }
    if (!Route_SetIPv6Route(add ? SIOCADDRT : SIOCDELRT, &route)) {
        logError(caller, "Route_SetIPv6Route error.dst:%s gw:%s mask:%s dev:%s\n", dst, gw, prefix, dev);
        return 0;
    }
    return 1;
}

void storeWords(uint8_t* bytes, const uint32_t (&words)[4])
{
    for (size_t i = 0; i < std::size(words); ++i) {
        const uint32_t inOrder = htonl(words[i]);
        memcpy(bytes + sizeof inOrder * i, &inOrder, sizeof inOrder);
    }
}

} // namespace

int Route_FillRtentry(const char* dst, const char* gw, const char* mask, const char* dev, rtentry* route)
{
    if (!dst || !gw || !mask || !dev || !route)
        return 0;
    *route = {};
    route->rt_flags = RTF_UP;
    in_addr address{};
    if (!inet_aton(dst, &address))
        return KEL_ERROR("incorrect addr.[%s]\n", dst), 0;
    route->rt_dst = socketAddress(address);
    if (strcmp(gw, "0.0.0.0") != 0) {
        if (!inet_aton(gw, &address))
            return KEL_ERROR("incorrect gw.[%s]\n", gw), 0;
        route->rt_gateway = socketAddress(address);
        route->rt_flags |= RTF_GATEWAY;
    }
    if (strcmp(mask, "0.0.0.0") != 0) {
        if (!inet_aton(mask, &address))
            return KEL_ERROR("incorrect mask.[%s]\n", mask), 0;
        route->rt_genmask = socketAddress(address);
        if (address.s_addr == INADDR_BROADCAST)
            route->rt_flags |= RTF_HOST;
    }
    copyText(requestDevice, strncmp(dev, kSwitchAlias, strlen(kSwitchAlias)) == 0 ? "eth0" : dev);
    route->rt_dev = requestDevice;
    return 1;
}

int Route_SetIPv4Route(unsigned long request, rtentry* route)
{
    return issue(AF_INET, request, route);
}

int Route_AddIPv4Route(const char* dst, const char* gw, const char* mask, const char* dev)
{
    return changeIPv4Route(true, dst, gw, mask, dev);
}

int Route_DelIPv4Route(const char* dst, const char* gw, const char* mask, const char* dev)
{
    return changeIPv4Route(false, dst, gw, mask, dev);
}

int Route_GetIPv4Route(IPv4Route* table, int32_t* count)
{
    if (!table || !count)
        return 0;
    // The kernel builds the table when it is opened: a stream kept open would serve the routes of its first read.
    TextFile file{"/proc/net/route"};
    if (!file)
        return KEL_ERROR("Can not open /proc/net/route\n"), 0;
    char line[kLineSize];
    int32_t filled = 0;
    file.readWhole(line);
    while (filled < *count && file.readWhole(line)) {
        if (line[0] < 'a' || line[0] > 'z')
            continue;
        char dev[kLineSize];
        unsigned dst = 0, gw = 0, flags = 0, references = 0, use = 0, metric = 0, mask = 0;
        if (sscanf(line, "%255s %x %x %x %x %x %x %x", dev, &dst, &gw, &flags, &references, &use, &metric, &mask) != 8)
            continue;
        IPv4Route& route = table[filled++];
        route = {.dst = dst, .mask = mask, .gw = gw, .dev = {}};
        copyText(route.dev, dev);
    }
    *count = filled;
    return 1;
}

int Route_FillIn6_rtmsg(const char* dst, const char* gw, uint32_t prefixLength, const char* dev, in6_rtmsg* route)
{
    if (!dst || !gw || !dev || !route || prefixLength > kLongestIpv6Prefix)
        return 0;
    *route = {};
    route->rtmsg_dst_len = static_cast<uint16_t>(prefixLength);
    route->rtmsg_flags = prefixLength == kLongestIpv6Prefix ? RTF_UP | RTF_HOST : RTF_UP;
    if (inet_pton(AF_INET6, dst, &route->rtmsg_dst) != 1)
        return KEL_ERROR("incorrect addr.[%s]\n", dst), 0;
    if (strcmp(gw, "::") != 0) {
        if (inet_pton(AF_INET6, gw, &route->rtmsg_gateway) != 1)
            return KEL_ERROR("incorrect gw.[%s]\n", gw), 0;
        route->rtmsg_flags |= RTF_GATEWAY;
    }
    // An absent interface gives -1, which the kernel refuses.
    route->rtmsg_ifindex = Net6_GetInterfaceIndex(dev);
    return 1;
}

int Route_SetIPv6Route(unsigned long request, in6_rtmsg* route)
{
    return issue(AF_INET6, request, route);
}

int Route_AddIPv6Route(const char* dst, const char* gw, const char* prefixLength, const char* dev)
{
    return changeIPv6Route(true, dst, gw, prefixLength, dev);
}

int Route_DelIPv6Route(const char* dst, const char* gw, const char* prefixLength, const char* dev)
{
    return changeIPv6Route(false, dst, gw, prefixLength, dev);
}

int Route_GetIPv6Route(IPv6Route* table, int32_t* count)
{
    if (!table || !count)
        return 0;
    TextFile file{"/proc/net/ipv6_route"};
    if (!file)
        return KEL_ERROR("Can not open /proc/net/ipv6_route\n"), 0;
    char line[kLineSize];
    int32_t filled = 0;
    while (filled < *count && file.readWhole(line)) {
        if (contains(line, "lo"))
            continue;
        uint32_t dst[4], gw[4];
        unsigned prefix = 0;
        char source[kLineSize], sourcePrefix[kLineSize], metric[kLineSize], references[kLineSize], use[kLineSize],
            flags[kLineSize], dev[kLineSize];
        if (sscanf(line, "%08x%08x%08x%08x %x %255s %255s %08x%08x%08x%08x %255s %255s %255s %255s %255s", &dst[0],
                   &dst[1], &dst[2], &dst[3], &prefix, source, sourcePrefix, &gw[0], &gw[1], &gw[2], &gw[3], metric,
                   references, use, flags, dev) != 16)
            continue;
        IPv6Route& route = table[filled++];
        route = {};
        storeWords(route.dst, dst);
        storeWords(route.gw, gw);
        route.prefixLength = prefix;
        copyText(route.dev, dev);
    }
    *count = filled;
    return 1;
}

int RouteAddIPv4(const char* dst, const char* gw, const char* mask, const char* dev)
{
    if (!dst || !gw || !mask || !dev)
        return 0;
    in_addr parsedDst{}, parsedGw{}, parsedMask{};
    if (inet_pton(AF_INET, dst, &parsedDst) != 1 || inet_pton(AF_INET, gw, &parsedGw) != 1 ||
        inet_pton(AF_INET, mask, &parsedMask) != 1)
        return KEL_ERROR("addr error.[%s,%s,%s]\n", dst, gw, mask), 0;
    IPv4Route table[kLookedAtRoutes];
    int32_t count = kLookedAtRoutes;
    if (!Route_GetIPv4Route(table, &count)) {
        KEL_WARN("get route item error.\n");
        count = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const IPv4Route& route = table[i];
        if (route.dst == parsedDst.s_addr && route.mask == parsedMask.s_addr && route.gw == parsedGw.s_addr &&
            strncmp(route.dev, dev, kInterfaceNameSize) == 0) {
            KEL_INFO("this route is exist.[%s,%s,%s,%s]\n", dst, gw, mask, dev);
            return 1;
        }
    }
    return Route_AddIPv4Route(dst, gw, mask, dev);
}

int RouteAddIPv6(const char* dst, const char* gw, const char* prefixLength, const char* dev)
{
    if (!dst || !gw || !prefixLength || !dev)
        return 0;
    in6_addr parsedDst{}, parsedGw{};
    if (inet_pton(AF_INET6, dst, &parsedDst) != 1 || inet_pton(AF_INET6, gw, &parsedGw) != 1)
        return KEL_ERROR("addr error.[%s, %s, %s]\n", dst, gw, prefixLength), 0;
    IPv6Route table[kLookedAtRoutes];
    int32_t count = kLookedAtRoutes;
    if (!Route_GetIPv6Route(table, &count)) {
        KEL_WARN("get IPv6 route item error.\n");
        count = 0;
    }
    const unsigned long prefix = strtoul(prefixLength, nullptr, 10);
    for (int32_t i = 0; i < count; ++i) {
        const IPv6Route& route = table[i];
        if (memcmp(route.dst, &parsedDst, sizeof parsedDst) == 0 && memcmp(route.gw, &parsedGw, sizeof parsedGw) == 0 &&
            strncmp(route.dev, dev, kInterfaceNameSize) == 0 && route.prefixLength == prefix) {
            KEL_INFO("this route is exist.[%s, %s, %s, %s]\n", dst, gw, prefixLength, dev);
            return 1;
        }
    }
    return Route_AddIPv6Route(dst, gw, prefixLength, dev);
}

int RouteDelIPv4(const char* dst, const char* gw, const char* mask, const char* dev)
{
    return Route_DelIPv4Route(dst, gw, mask, dev);
}

int RouteDelIPv6(const char* dst, const char* gw, const char* prefixLength, const char* dev)
{
    return Route_DelIPv6Route(dst, gw, prefixLength, dev);
}
