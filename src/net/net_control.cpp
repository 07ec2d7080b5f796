// The net-control object: the routing tables as NetRoute records, and the ARP slots.
#include "base/buffer.h"
#include "base/counted.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/net_route.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetControl) == 13 * 4 && offsetof(NetControl, getAllRouteInfo) == 6 * 4 &&
              offsetof(NetControl, getArpStaticInfoByIp) == 12 * 4);

namespace {

constexpr CountPolicy kNetControlCounts{
    .firstCount = 0, // A holder calls addRef once after the create; a release before it keeps the object.
    .signedCount = true,
};

/// The private data that word 0 shows. The object holds both route tables open for its life, so a kernel without
/// IPv6 gets none.
struct NetControlRecord {
    uint32_t reserved; ///< A lock's word for callers that read the record; the count is atomic and takes no lock.
    uint32_t refCount;
    FILE* routes;
    FILE* routes6;
};
static_assert(sizeof(NetControlRecord) == 16 && offsetof(NetControlRecord, refCount) == 4);

struct NetControlObject : Counted<NetControlObject, NetControl, kNetControlCounts, NetControlRecord> {
    NetControlObject();
    ~NetControlObject()
    {
        for (FILE* stream : {common.routes, common.routes6}) {
            if (stream)
                fclose(stream);
        }
    }
};

int changeRoute(const NetRoute* route, bool add, Caller caller = {})
{
    if (!route)
        return 0;
    char dev[sizeof route->dev];
    copyText(dev, textIn(route->dev));
    const char* names[] = {dev};
    if (!CheckEthExist(names, 1))
        return 0;
    char dst[INET6_ADDRSTRLEN], gw[INET6_ADDRSTRLEN], mask[INET6_ADDRSTRLEN];
    if (route->type == NET_ROUTE_IPV4) {
        if (!inet_ntop(AF_INET, route->dst, dst, sizeof dst) || !inet_ntop(AF_INET, route->gw, gw, sizeof gw) ||
            !inet_ntop(AF_INET, &route->mask, mask, sizeof mask))
            return logError(caller, "invalid addr!\n"), 0;
        return add ? RouteAddIPv4(dst, gw, mask, dev) : RouteDelIPv4(dst, gw, mask, dev);
    }
    if (route->type == NET_ROUTE_IPV6) {
        if (!inet_ntop(AF_INET6, route->dst, dst, sizeof dst) || !inet_ntop(AF_INET6, route->gw, gw, sizeof gw) ||
            route->mask > kLongestIpv6Prefix)
            return logError(caller, "invalid addr!\n"), 0;
        snprintf(mask, sizeof mask, "%u", static_cast<unsigned>(route->mask));
        return add ? RouteAddIPv6(dst, gw, mask, dev) : RouteDelIPv6(dst, gw, mask, dev);
    }
    logError(caller, "invalid param, need fill type, IPv4 or IPv6\n");
    return 0;
}

template <class Route, class Fill>
int readTable(NetRoute* table, int32_t* count, const char* allocationFailure, const char* readFailure,
              int (*read)(Route*, int32_t*), Fill fill, Caller caller = {})
{
    Buffer<Route> routes{static_cast<size_t>(*count)};
    if (!routes) {
        logError(caller, "%s", allocationFailure);
        return 0;
    }
    int32_t read_count = *count;
    if (!read(routes.data(), &read_count)) {
        logError(caller, "%s", readFailure);
        return 0;
    }
    const uint8_t type = static_cast<uint8_t>(table[0].type);
    for (int32_t i = 0; i < read_count; ++i) {
        NetRoute& out = table[i];
        memcpy(&out.type, &type, 1);
        fill(routes[i], out);
        copyText({out.dev, 16}, textIn(routes[i].dev));
    }
    *count = read_count;
    return 1;
}

} // namespace

int RouteAdd(const NetRoute* route)
{
    return changeRoute(route, true);
}

int RouteDel(const NetRoute* route)
{
    return changeRoute(route, false);
}

int RouteGetAllInfo(NetRoute* table, int32_t* count)
{
    if (!table || !count || *count <= 0)
        return 0;
    switch (static_cast<uint8_t>(table[0].type)) {
    case NET_ROUTE_IPV4:
        return readTable<IPv4Route>(table, count, "malloc struct IPv4Route failed\n", "get IPv4 RouteTable fail!\n",
                                    Route_GetIPv4Route, [](const IPv4Route& route, NetRoute& out) {
                                        memcpy(out.dst, &route.dst, 4);
                                        memcpy(out.gw, &route.gw, 4);
                                        out.mask = route.mask;
                                    });
    case NET_ROUTE_IPV6:
        return readTable<IPv6Route>(table, count, "malloc struct IPv6Route failed\n", "get IPv6 RouteTable fail!\n",
                                    Route_GetIPv6Route, [](const IPv6Route& route, NetRoute& out) {
                                        memcpy(out.dst, route.dst, 16);
                                        memcpy(out.gw, route.gw, 16);
                                        out.mask = route.prefixLength;
                                    });
    default:
        KEL_ERROR("invalid param, need fill type, IPv4 or IPv6\n");
        return 0;
    }
}

NetControlObject::NetControlObject()
{
    table = {.priv = &common,
             .addRef = NetCtrl_AddRef,
             .release = KEL_netCtlRelease,
             .reserved3 = {},
             .getAllRouteInfo = NetCtrl_GetAllRouteInfo,
             .addRoute = NetCtrl_AddRoute,
             .delRoute = NetCtrl_DelRoute,
             .addArpStaticEntry = KEL_addArpStaticEntry,
             .delArpStaticEntry = KEL_delArpStaticEntry,
             .getAllArpStaticEntry = KEL_getAllArpStaticEntry,
             .getArpStaticInfoByIp = getArpStaticInfoByIp};
}

int createNetControl(void*, NetControl** out)
{
    if (!out)
        return KEL_FAIL("netCtrl is NULL\n");
    std::unique_ptr<NetControlObject> object = NetControlObject::make();
    if (!object) {
        KEL_ERROR("malloc %u failed!\n", static_cast<unsigned>(sizeof(NetControl)));
        return KEL_FAIL("Fail to createNetControl\n");
    }
    NetControlRecord& record = object->common;
    record.routes = fopen("/proc/net/route", "re");
    record.routes6 = record.routes ? fopen("/proc/net/ipv6_route", "re") : nullptr;
    if (!record.routes6)
        return KEL_FAIL("Fail to createNetControl\n");
    *out = &object.release()->table;
    return 0;
}

int NetCtrl_AddRef(NetControl* thiz)
{
    NetControlObject* self = NetControlObject::of(thiz);
    return self ? self->addRef() : -1;
}

int KEL_netCtlRelease(NetControl* thiz)
{
    NetControlObject* self = NetControlObject::of(thiz);
    return self ? self->release() : -1;
}

int NetCtrl_GetAllRouteInfo(NetControl* thiz, NetRoute* table, int32_t* count)
{
    if (!thiz || !table || !count || *count <= 0)
        return -1;
    Buffer<NetRoute> routes{static_cast<size_t>(*count)};
    if (!routes)
        return KEL_FAIL("malloc NetRouteTableInfo failed\n");
    const uint8_t type = static_cast<uint8_t>(table[0].type);
    for (NetRoute& route : routes)
        memcpy(&route.type, &type, 1);
    if (!RouteGetAllInfo(routes.data(), count))
        return KEL_FAIL("get all IPv4 route fail!\n");
    memcpy(table, routes.data(), static_cast<size_t>(*count) * sizeof(NetRoute));
    return 0;
}

int NetCtrl_AddRoute(NetControl*, const NetRoute* route)
{
    if (!route)
        return -1;
    const NetRoute copy = *route;
    return RouteAdd(&copy) ? 0 : -1;
}

int NetCtrl_DelRoute(NetControl*, const NetRoute* route)
{
    if (!route)
        return -1;
    const NetRoute copy = *route;
    return RouteDel(&copy) ? 0 : -1;
}
