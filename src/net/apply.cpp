// Puts IPv4 addresses, netmasks, gateways and the default interface into effect, and stores what it applied.
#include "base/text.h"
#include "net/net.h"
#include "unbuilt.h"

#include <arpa/inet.h>
#include <net/route.h>
#include <sys/ioctl.h>

#include <cerrno>

using namespace kel;
using namespace kel::net;

namespace {

// A route through the device alone, as the mobile links' drivers expect it.
constexpr unsigned short kDeviceRouteFlags = RTF_UP | RTF_MODIFIED;
constexpr unsigned short kGatewayRouteFlags = RTF_UP | RTF_GATEWAY;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr int kShortestAddress = 16;
constexpr int kShortestDefaultName = 18;

/// A dotted quad of four decimal numbers, nothing before or after it. The kernel gets nothing else.
bool parse(const char* text, in_addr& address)
{
    return text && inet_pton(AF_INET, text, &address) == 1;
}

sockaddr inetAddress(in_addr address)
{
    sockaddr_in inet{};
    inet.sin_family = AF_INET;
    inet.sin_addr = address;
    sockaddr generic{};
    memcpy(&generic, &inet, sizeof inet);
    return generic;
}

in_addr addressIn(const sockaddr& generic)
{
    sockaddr_in inet{};
    memcpy(&inet, &generic, sizeof inet);
    return inet.sin_addr;
}

int raiseFlags(const NetSocket& socket, const char* name, Caller caller = {})
{
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFFLAGS, request) < 0)
        return fail(caller, "SIOCGIFFLAGS");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (socket.request(SIOCSIFFLAGS, request) < 0)
        return fail(caller, "SIOCSIFFLAGS");
    return 0;
}

/// lte0 and the dial-up links reach their peer directly, so their default route names the device, not a gateway.
bool isPointToPoint(const char* name)
{
    return contains(name, "lte0") || contains(name, "ppp");
}

bool checksSubnet(std::string_view name)
{
    for (const char* checked : {"eth0", "eth1", "eth2", "wlan0", "wlan1", "br0"}) {
        if (name == checked)
            return true;
    }
    return false;
}

rtentry defaultRoute(const char* name, unsigned short flags, in_addr gateway)
{
    rtentry route{};
    route.rt_dst = inetAddress({});
    route.rt_genmask = inetAddress({});
    if (flags & RTF_GATEWAY)
        route.rt_gateway = inetAddress(gateway);
    route.rt_flags = flags;
    route.rt_dev = const_cast<char*>(name);
    return route;
}

} // namespace

int SetEthAttr(const char* name, int type, const char* text)
{
    if (type == ETH_ATTR_GATEWAYIP)
        return SetGateWay(name, text) < 0 ? -1 : 0;
    if (type != ETH_ATTR_HOSTIP && type != ETH_ATTR_SUBMASK)
        return KEL_FAIL("type error\n");
    if (!name)
        return KEL_FAIL("para: is NULL!\n");
    const NetSocket socket;
    if (!socket)
        return failCall("socket");
    in_addr address{};
    if (!parse(text, address) || address.s_addr == kAllOnes)
        return KEL_FAIL("express error\n");
    ifreq request = interfaceRequest(name);
    request.ifr_addr = inetAddress(address);
    if (type == ETH_ATTR_HOSTIP && socket.request(SIOCSIFADDR, request) < 0)
        return KEL_FAIL("%s", "set ip error\n");
    if (type == ETH_ATTR_SUBMASK && socket.request(SIOCSIFNETMASK, request) < 0)
        return KEL_FAIL("%s", "set netmask error\n");
    return raiseFlags(socket, name);
}

int Network_segment(const char* name, const char* gateway, const char* netmask)
{
    char address[kShortestAddress] = "";
    char stored[kShortestAddress] = "";
    if (NetGetHostIPEx(name, address, sizeof address, stored, sizeof stored) != 0)
        address[0] = stored[0] = '\0';
    const uint32_t mask = string_to_ip(netmask ? netmask : stored);
    return (string_to_ip(address) & string_to_ip(stored)) == (string_to_ip(gateway) & mask) ? 1 : 0;
}

int SetGateWay(const char* name, const char* gateway)
{
    if (!name)
        return KEL_FAIL("pEthName is NULL\n");
    if (!gateway)
        return KEL_FAIL("pGageway is NULL\n");
    if (checksSubnet(name) && Network_segment(name, gateway, nullptr) == 0) {
        KEL_WARN("Gateway and ip are in different subnet\n");
        return -1;
    }
    // The old default routes go before the new one comes, so everything that can refuse it is checked first.
    if (if_nametoindex(name) == 0)
        return KEL_FAIL("%s is not exist!\n", name);
    const bool pointToPoint = isPointToPoint(name);
    in_addr address{};
    if (!pointToPoint && !parse(gateway, address))
        return KEL_FAIL("express error\n");

    NetDevice devices[NET_MAX_DEVICES]{};
    const int count = NetGetEthDevice(devices, NET_MAX_DEVICES);
    if (count == 0)
        return KEL_FAIL("NetGetEthName\n");
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket");
    const DefaultRoutes before = DefaultRoutes::ipv4();
    // Without the module's list (its start-up failed) no old route is known; the new one still goes in.
    for (int index = 0; index < count; ++index) {
        rtentry old = defaultRoute(devices[index].name, kGatewayRouteFlags, {});
        socket.request(SIOCDELRT, &old);
    }
    rtentry route =
        pointToPoint ? defaultRoute(name, kDeviceRouteFlags, {}) : defaultRoute(name, kGatewayRouteFlags, address);
    if (socket.request(SIOCADDRT, &route) < 0) {
        const int result = KEL_FAIL("SIOCADDRT");
        before.restoreMissing();
        return result;
    }
    KEL_INFO("SetGateWay success\n");
    return 0;
}

int NetSetHostIPEx(const char* name, const char* address, const char* netmask)
{
    if ((string_to_ip(address) | string_to_ip(netmask)) == kAllOnes) {
        KEL_INFO("The ip %s is broadcast addr\n", address ? address : "");
        return -1;
    }
    if (!address || SetEthAttr(name, ETH_ATTR_HOSTIP, address) != 0)
        return -1;
    SaveEthAttr(name, ETH_ATTR_HOSTIP, address);
    if (!netmask || SetEthAttr(name, ETH_ATTR_SUBMASK, netmask) != 0)
        return -1;
    SaveEthAttr(name, ETH_ATTR_SUBMASK, netmask);
    if (std::string_view{name} == "lo")
        return 0;
    return NetSendarp(name);
}

int NetSetHostIP(const char* address, const char* netmask)
{
    return NetSetHostIPEx("eth0", address, netmask);
}

int NetSetGatewayEx(const char* name, const char* gateway)
{
    if (NET_routeCheck() != 1 && SetEthAttr(name, ETH_ATTR_GATEWAYIP, gateway) != 0)
        return -1;
    SaveEthAttr(name, ETH_ATTR_GATEWAYIP, gateway);
    return NetSendarp(name);
}

int NetSendarp(const char* name)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    char address[20];
    if (GetEthAttr(name, ETH_ATTR_HOSTIP, address, sizeof address) != 0)
        return KEL_FAIL("get ip error\n");
    char text[32];
    uint8_t mac[6];
    if (NetGetMAC(name, text, sizeof text) != 0 ||
        sscanf(text, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &mac[0], &mac[1], &mac[2], &mac[3], &mac[4], &mac[5]) != 6)
        return KEL_FAIL("Can not get host MAC\n");
    llip_sendGratuitousArps(name, inet_addr(address), mac);
    return 0;
}

int NetGetHostIPEx(const char* name, char* address, int addressLength, char* netmask, int netmaskLength)
{
    if (GetEthAttr(name, ETH_ATTR_HOSTIP, address, addressLength) != 0)
        return KEL_FAIL("get default ip error\n");
    if (GetEthAttr(name, ETH_ATTR_SUBMASK, netmask, netmaskLength) != 0)
        return KEL_FAIL("get default netmask error\n");
    return 0;
}

int NetGetHostIP(char* address, int addressLength, char* netmask, int netmaskLength)
{
    return NetGetHostIPEx("eth0", address, addressLength, netmask, netmaskLength);
}

int NetGetGatewayEx(const char* name, char* buffer, int length)
{
    if (GetEthAttr(name, ETH_ATTR_GATEWAYIP, buffer, length) != 0)
        return KEL_FAIL("get default gateway error\n");
    return 0;
}

int NetGetGateway(char* buffer, int length)
{
    return NetGetGatewayEx("eth0", buffer, length);
}

int NET_getRealHostIP(const char* name, char* address, int32_t addressLength, char* netmask, int32_t netmaskLength)
{
    if (!name || !address || !netmask)
        return KEL_FAIL("para: is NULL!\n");
    if (addressLength < kShortestAddress || netmaskLength < kShortestAddress)
        return KEL_FAIL("para: hlen=%d, nlen=%d\n", addressLength, netmaskLength);
    const NetSocket socket;
    if (!socket) {
        KEL_ERROR("socket create failed\n");
        perror("socket:SOCK_DGRAM");
        return -1;
    }
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFADDR, request) < 0) {
        KEL_ERROR("get %s IP_addr fail\n", name);
        perror("ioctl: SIOCGIFADDR");
        return -1;
    }
    const in_addr live = addressIn(request.ifr_addr);
    inet_ntop(AF_INET, &live, address, static_cast<socklen_t>(addressLength));
    if (socket.request(SIOCGIFNETMASK, request) < 0) {
        KEL_ERROR("Get netmask failed");
        perror("ioctl: SIOCGIFNETMASK");
        return -1;
    }
    const in_addr mask = addressIn(request.ifr_netmask);
    inet_ntop(AF_INET, &mask, netmask, static_cast<socklen_t>(netmaskLength));
    return 0;
}

namespace {

bool isListed(const char* name, std::span<const NetDevice> devices)
{
    for (const NetDevice& device : devices) {
        if (textIn(device.name) == name && EthNameValid(device.name, __func__) >= 0)
            return true;
    }
    return false;
}

} // namespace

int NetSetDefaultEth(const char* name)
{
    if (!name)
        return KEL_FAIL("pEthName == NULL\n");
    NetDevice devices[NET_MAX_DEVICES]{};
    const int count = NetGetEthDevice(devices, NET_MAX_DEVICES);
    if (count == 0)
        return KEL_FAIL("NetGetEthName\n");
    if (count > 0 && !isListed(name, std::span{devices, static_cast<size_t>(count)}))
        return KEL_FAIL("%s is not exist!\n", name);
    const int chosen = EthNameValid(name, __func__);
    if (chosen < 0)
        return -1;
    for (int ethIndex = 0; ethIndex < ETH_INDEX_COUNT; ++ethIndex) {
        char path[kPathSize];
        if (GetFileName(ethIndex, path, sizeof path) < 0)
            continue;
        if (!exists(path) && ethIndex != chosen)
            continue;
        if (SaveEthAttrInFile(ethIndex, path, ETH_ATTR_PRIO, ethIndex == chosen ? "0" : "1") != 0)
            return KEL_FAIL("Save EthPrio In File fail\n");
    }
    logLine(Level::Notice, "set %s as defaultEth\n", name);
    return 0;
}

int NetGetDefaultEth(char* buffer)
{
    if (!buffer)
        return KEL_FAIL("para: is NULL!\n");
    static constexpr struct {
        const char* name;
        int ethIndex;
    } kCandidates[] = {{"eth0", 0}, {"eth1", 1}, {"eth2", 2},  {"ppp5", 3}, {"ppp0", 4},
                       {"lte0", 5}, {"br0", 6},  {"wlan1", 7}, {"ppp1", 8}};
    const std::span<char> chosen{buffer, kShortestDefaultName};
    for (const auto& candidate : kCandidates) {
        char path[kPathSize];
        if (GetFileName(candidate.ethIndex, path, sizeof path) < 0)
            break;
        char prio[16];
        int value = -1;
        if (exists(path) && EthNameValid(candidate.name, __func__) >= 0 &&
            GetEthAttr(candidate.name, ETH_ATTR_PRIO, prio, sizeof prio) == 0 && sscanf(prio, "%d", &value) == 1 &&
            value == 0) {
            copyText(chosen, candidate.name);
            return 0;
        }
    }
    copyText(chosen, "eth0");
    return 0;
}

int NetAttrRecover(const char* name)
{
    if (!name)
        return KEL_FAIL("invalid NULL param\n");
    uint32_t mtu = 0;
    if (NetGetMTU(name, &mtu) != 0)
        return KEL_FAIL("Get %s mtu err.\n", name);
    if (NetSetMTU(name, mtu) != 0)
        return KEL_FAIL("Set %s mtu err.\n", name);
    char address[64];
    char netmask[64];
    char gateway[64];
    if (NetGetHostIPEx(name, address, sizeof address, netmask, sizeof netmask) != 0)
        return KEL_FAIL("Get %s HostIPEx err.\n", name);
    if (NetGetGatewayEx(name, gateway, sizeof gateway) != 0)
        return KEL_FAIL("Get %s gateway err.\n", name);
    if (NetSetHostIPEx(name, address, netmask) != 0)
        return KEL_FAIL("Set %s HostIPEx failed!\n", name);
    if (NetSetGatewayEx(name, gateway) != 0)
        return KEL_FAIL("Set %s gateway failed!\n", name);
    return 0;
}

int ResetNetCard(const char* name)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    const NetSocket socket;
    if (!socket)
        return failCall("socket");
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFFLAGS, request) < 0)
        return failCall("SIOCGIFFLAGS");
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    if (socket.request(SIOCSIFFLAGS, request) < 0)
        return failCall("SIOCSIFFLAGS");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (socket.request(SIOCSIFFLAGS, request) < 0)
        return failCall("SIOCSIFFLAGS");
    return 0;
}
