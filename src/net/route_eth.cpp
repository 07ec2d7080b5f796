// The IPv4 routes of one interface: a default route through a gateway, or a network route with its netmask.
#include "base/text.h"
#include "net/net.h"

#include <kel/net_route.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/ioctl.h>

using namespace kel;
using namespace kel::net;

namespace {

constexpr size_t kLineSize = 256;
constexpr size_t kDottedSize = 16;
constexpr char kDefault[] = "default";

enum class Action { Add, Delete };

/// A dotted address, or the first IPv4 address of a host name.
bool readAddress(const char* text, in_addr& address)
{
    if (inet_aton(text, &address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

in_addr_t addressOf(const sockaddr& field)
{
    sockaddr_in in;
    memcpy(&in, &field, sizeof in);
    return in.sin_addr.s_addr;
}

int setRoute(Action action, const char* name, const char* target, const char* third, Caller caller = {})
{
    const bool toDefault = strcmp(target, kDefault) == 0;
    char network[kDottedSize] = "0.0.0.0";
    if (!toDefault) {
        // A network route needs its netmask, and the address must be one: a text that does not parse would
        // otherwise turn into the netmask itself and install a route that nobody asked for.
        in_addr parsed{};
        if (!third || !inet_aton(target, &parsed)) {
            logWarning(caller, "resolving %s\n", target);
            return -1;
        }
        IP2Str(inet_addr(target) & inet_addr(third), network);
    }

    rtentry route{};
    in_addr address{};
    if (!readAddress(network, address)) {
        logWarning(caller, "resolving %s\n", network);
        return -1;
    }
    route.rt_dst = socketAddress(address);
    route.rt_flags = RTF_UP;
    if (!toDefault) {
        if (strcmp(third, kDefault) != 0) {
            if (!readAddress(third, address)) {
                logWarning(caller, "resolving %s\n", third);
                return -1;
            }
            route.rt_genmask = socketAddress(address);
        }
    } else if (third) {
        if (strcmp(third, kDefault) == 0) {
            logWarning(caller, "gateway %s is a NETWORK\n", third);
            return -1;
        }
        if (!readAddress(third, address)) {
            logWarning(caller, "fillSockaddr %s\n", third);
            return -1;
        }
        route.rt_gateway = socketAddress(address);
        route.rt_flags |= RTF_GATEWAY;
    }
    char device[IFNAMSIZ];
    copyText(device, name);
    route.rt_dev = device;

    const uint32_t mask = ntohl(addressOf(route.rt_genmask));
    if (mask != 0 && (~mask & (~mask + 1)) != 0) {
        logWarning(caller, "fake netmask %s\n", third);
        return -1;
    }
    if ((ntohl(addressOf(route.rt_dst)) & ~mask) != 0) {
        logWarning(caller, "netmask and route address conflict\n");
        return -1;
    }

    const NetSocket socket{AF_INET};
    if (!socket) {
        logWarning(caller, "create socket error!\n");
        return -1;
    }
    const char* thirdText = third ? third : "(null)";
    if (action == Action::Add) {
        KEL_INFO("add route: %s, %s, %s\n", name, target, thirdText);
        if (socket.request(SIOCADDRT, &route) != 0) {
            logWarning(caller, "add route error\n");
            return -1;
        }
    } else {
        KEL_INFO("delete route: %s, %s, %s\n", name, target, thirdText);
        if (socket.request(SIOCDELRT, &route) != 0) {
            logWarning(caller, "delete route error\n");
            return -1;
        }
    }
    return 0;
}

} // namespace

int NetAddRouteEth(const char* name, const char* target, const char* third)
{
    if (EthNameValid(name, __func__) < 0) {
        KEL_WARN("ethName not found!\n");
        return -1;
    }
    if (!target || !third) {
        KEL_WARN(" parameter is NULL!\n");
        return -1;
    }
    if (setRoute(Action::Add, name, target, third) != 0) {
        KEL_WARN("setRoute\n");
        KEL_WARN("add route fail!\n");
        return -1;
    }
    KEL_INFO("add route success\n");
    return 0;
}

int NetDelRouteEth(const char* name, const char* target, const char* netmask)
{
    if (EthNameValid(name, __func__) < 0) {
        KEL_WARN("ethName not fount\n");
        return -1;
    }
    if (!target && !netmask) {
        if (delRouteTable(name) != 0) {
            KEL_WARN("delete route table fail!\n");
            return -1;
        }
        return 0;
    }
    if (!target)
        return KEL_FAIL("pAddress is NULL\n");
    if (setRoute(Action::Delete, name, target, netmask) != 0) {
        KEL_WARN("delete route fail!\n");
        return -1;
    }
    KEL_INFO("delete route success\n");
    return 0;
}

int delRouteTable(const char* name)
{
    if (!name)
        return KEL_FAIL("pEthName is NULL!\n");
    TextFile file{"/proc/net/route"};
    if (!file) {
        KEL_WARN("file open error!\n");
        return -1;
    }
    char line[kLineSize];
    while (file.readWhole(line)) {
        if (!contains(line, name))
            continue;
        char dev[kLineSize], dst[kLineSize], gw[kLineSize], flags[kLineSize], references[kLineSize], use[kLineSize],
            metric[kLineSize], mask[kLineSize];
        if (sscanf(line, "%255s %255s %255s %255s %255s %255s %255s %255s", dev, dst, gw, flags, references, use,
                   metric, mask) != 8)
            continue;
        char dstText[kDottedSize], gwText[kDottedSize], maskText[kDottedSize];
        if (routeStr2Str(dst, static_cast<int32_t>(strlen(dst)), dstText, sizeof dstText) != 0 ||
            routeStr2Str(gw, static_cast<int32_t>(strlen(gw)), gwText, sizeof gwText) != 0 ||
            routeStr2Str(mask, static_cast<int32_t>(strlen(mask)), maskText, sizeof maskText) != 0) {
            KEL_WARN("routeStr2Str : error!\n");
            return -1;
        }
        if (strcmp(dstText, "0.0.0.0") == 0)
            continue;
        if (setRoute(Action::Delete, name, dstText, maskText) != 0) {
            KEL_WARN("del route fail! %s, %s, %s\n", name, dstText, maskText);
            return -1;
        }
    }
    KEL_INFO("EthName:%s route delete ok!\n", name);
    return 0;
}

int routeStr2Str(const char* hex, int32_t length, char* dotted, int32_t size)
{
    if (!hex || !dotted)
        return KEL_FAIL("src/dst is NULL!\n");
    if (length < 0 || size < static_cast<int32_t>(kDottedSize))
        return KEL_FAIL("dstLen/srcLen is too small!\n");
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // A word of the table has eight digits; a longer text is not one of its words.
    if (length > 8)
        return KEL_FAIL("dstLen/srcLen is too small!\n");
    uint8_t bytes[4]{};
    int filled = 0;
    for (int32_t i = 0; i < length; i += 2) {
        const int high = digit(hex[i]);
        if (high < 0)
            return KEL_FAIL("src[i]'s value is error!\n");
        const int low = i + 1 < length ? digit(hex[i + 1]) : -1;
        if (low < 0)
            return KEL_FAIL("src[i+1]'s value is error!\n");
        bytes[filled++] = static_cast<uint8_t>(high * 16 + low);
    }
    if (filled == 0) {
        snprintf(dotted, static_cast<size_t>(size), "0.0.0.0");
        return 0;
    }
    snprintf(dotted, static_cast<size_t>(size), "%d.%d.%d.%d", bytes[filled - 1], filled > 1 ? bytes[filled - 2] : 0,
             filled > 2 ? bytes[filled - 3] : 0, filled > 3 ? bytes[filled - 4] : 0);
    return 0;
}
