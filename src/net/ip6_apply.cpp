// IPv6 address, gateway, name servers, routes and default interface: applied to the kernel and kept in the settings.
#include "base/replacement.h"
#include "base/sync.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

using namespace kel;
using namespace kel::net;

namespace {

constexpr int kCopies = 3;
constexpr size_t kValueSize = 64;
constexpr size_t kLineSize = 128;
constexpr size_t kTableLineSize = 256;
constexpr unsigned kDefaultPrefix = 64;
constexpr int kDeleteAction = 2;
constexpr uint32_t kDeviceRouteMetric = 256;
constexpr uint32_t kGatewayMetric = 1;
/// More default routes than any interface has; the deletion stops here even if the kernel keeps accepting.
constexpr int kMostDefaultRoutes = 64;
/// The bit of a MAC address's first octet that an interface identifier built from it inverts.
constexpr uint8_t kUniversalLocalBit = 0x02;
constexpr char kResolverFile[] = "/mnt/mtd/Config/resolv.conf";
constexpr size_t kResolverSize = 1024;

/// The kernel's record for setting and deleting an IPv6 address.
struct In6Ifreq {
    in6_addr address;
    uint32_t prefixLength;
    int32_t index;
};
static_assert(sizeof(In6Ifreq) == 24);

/// The value of the first copy that holds the key.
bool readStored(const char* name, const char* key, char* value, int size)
{
    for (int copy = 0; copy < kCopies; ++copy) {
        char path[128];
        if (NetWorkGetConfigFileName6(name, path, copy) == 0 && NetWorkGetConfig(path, key, value, size) == 0)
            return true;
    }
    return false;
}

/// The arguments of a read of the stored settings.
bool validRead(const char* name, const char* out)
{
    if (out && name && NetWorkValidEthName(name) == 0)
        return true;
    logError(Caller{"NetWorkGetAttributes6"}, "Invalid parameter\n");
    return false;
}

/// The index of an interface, asked on the socket given.
bool indexOf(const NetSocket& socket, const char* name, int& index)
{
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFINDEX, request) != 0)
        return false;
    index = request.ifr_ifindex;
    return true;
}

/// Removes the address stored for the interface from the kernel, before a new one replaces it.
void removeStored(const NetSocket& socket, const char* name, int index)
{
    const Caller caller{"NetWorkDelIP"};
    char address[kValueSize] = "";
    char prefix[kValueSize] = "";
    if (NetGetHostIPEx6(name, address, sizeof address, prefix, sizeof prefix) != 0)
        logError(caller, "NetGetHostIPEx6 failed\n");
    if (strcmp(address, prefix) == 0) {
        logError(caller, "there no Config file or get error value\n");
        return;
    }
    In6Ifreq request{};
    if (inet_pton(AF_INET6, address, &request.address) != 1) {
        logError(caller, "address format error or inet_pton failed\n");
        return;
    }
    request.prefixLength = static_cast<uint32_t>(strtoul(prefix, nullptr, 10));
    request.index = index;
    if (socket.request(SIOCDIFADDR, &request) != 0)
        logWarning(caller, "del ip failed:%s\n", strerror(errno));
}

int storeAddress(const char* name, const char* address, const char* prefix)
{
    const int stored = NetWorkSaveAttributes(name, ETH_ATTR6_HOSTIP, address);
    return NetWorkSaveAttributes(name, ETH_ATTR6_SUBPREFIX, prefix) == 0 && stored == 0 ? 0 : -1;
}

/// The value after "nameserver " of a resolver line, when it is one.
void nameServerOf(const char* line, std::span<char> out)
{
    char server[kLineSize];
    if (contains(line, "nameserver") && sscanf(line, "nameserver %127s", server) == 1)
        copyText(out, server);
}

struct EthDevices {
    NetDevice list[NET_MAX_DEVICES]{};
    int count = 0;
};

/// Lists the Ethernet devices. Gives what the caller returns at once: -1, logged under its name, when there is none,
/// and 0 when they cannot be listed; nothing when `devices` holds them.
std::optional<int> listEthDevices(EthDevices& devices, Caller caller = {})
{
    devices.count = NetGetEthDevice(devices.list, NET_MAX_DEVICES);
    if (devices.count == 0)
        return fail(caller, "NetGetEthName\n");
    if (devices.count < 0)
        return 0;
    return std::nullopt;
}

} // namespace

int NetGetHostIPEx6(const char* name, char* address, int addressSize, char* prefix, int prefixSize)
{
    if (!validRead(name, address)) {
        logUntagged(Level::Debug, "Get default ip failed\n");
        return -1;
    }
    if (!readStored(name, "HOSTIP", address, addressSize)) {
        logUntagged(Level::Debug, "Get default ip failed\n");
        return -1;
    }
    if (!prefix) {
        KEL_ERROR("Invalid parameter\n");
        logUntagged(Level::Debug, "Get default netmask failed\n");
        return -1;
    }
    if (!readStored(name, "SUBPREFIX", prefix, prefixSize)) {
        logUntagged(Level::Debug, "Get default netmask failed\n");
        return -1;
    }
    return 0;
}

int NetGetHostIP6(char* address, int addressSize, char* prefix, int prefixSize)
{
    return NetGetHostIPEx6("eth0", address, addressSize, prefix, prefixSize);
}

int NetSetHostIPEx6(const char* name, const char* address, const char* prefix)
{
    if (!name || !address)
        return KEL_FAIL("Invalid parameter\n");
    unsigned length = kDefaultPrefix;
    if (prefix) {
        if (!prefixLengthOf(prefix, length))
            return KEL_FAIL("Invalid parameter\n");
    } else {
        prefix = DefaultRefixlen;
    }
    In6Ifreq request{};
    if (inet_pton(AF_INET6, address, &request.address) != 1)
        return KEL_FAIL("address format error or inet_pton failed\n");

    int index = 0;
    {
        const NetSocket socket{AF_INET6};
        if (!socket)
            return KEL_FAIL("socket create error\n");
        if (!indexOf(socket, name, index))
            return KEL_FAIL("Get ifr6_ifindex use Ifreq.ifr_name \n");
        removeStored(socket, name, index);
        request.prefixLength = length;
        request.index = index;
        if (socket.request(SIOCSIFADDR, &request) != 0) {
            // The stored address is what the device should have, even when the kernel refuses it now.
            KEL_ERROR("Set ip failed %s\n", strerror(errno));
        } else {
            ifreq flags = interfaceRequest(name);
            if (socket.request(SIOCGIFFLAGS, flags) != 0)
                return KEL_FAIL("SIOCGIFFLAGS failed\n");
            flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP | IFF_RUNNING);
            if (socket.request(SIOCSIFFLAGS, flags) != 0)
                return KEL_FAIL("SIOCSIFFLAGS failed\n");
        }
    }
    return storeAddress(name, address, prefix);
}

int NetSetHostIP6(const char* address, const char* prefix)
{
    return NetSetHostIPEx6("eth0", address, prefix);
}

int NetGetGatewayEx6(const char* name, char* gateway, int size)
{
    if (!validRead(name, gateway) || !readStored(name, "GATEWAYIP", gateway, size))
        return KEL_FAIL("Get default gateway failed\n");
    return 0;
}

int NetGetGateway6(char* gateway, int size)
{
    return NetGetGatewayEx6("eth0", gateway, size);
}

int NetSetGatewayEx6(const char* name, const char* gateway)
{
    if (NET_routeCheck() == 1)
        return NetWorkSaveAttributes(name, ETH_ATTR6_GATEWAYIP, gateway);
    if (!gateway)
        return -1;
    // Everything is checked before the default routes go, so a bad request leaves the device reachable.
    in6_addr hop{};
    if (inet_pton(AF_INET6, gateway, &hop) != 1)
        return KEL_FAIL("gateway parameter\n");
    {
        const NetSocket socket{AF_INET6};
        if (!socket)
            return KEL_FAIL("socket create error\n");
        in6_rtmsg route{};
        if (name && !indexOf(socket, name, route.rtmsg_ifindex))
            return KEL_FAIL("SIOGIFINDEX\n");
        const DefaultRoutes before = DefaultRoutes::ipv6();
        for (int i = 0; i < kMostDefaultRoutes && socket.request(SIOCDELRT, &route) == 0; ++i) {
        }
        route.rtmsg_flags = RTF_UP | RTF_GATEWAY;
        route.rtmsg_metric = kGatewayMetric;
        route.rtmsg_gateway = hop;
        if (socket.request(SIOCADDRT, &route) != 0) {
            const int result = KEL_FAIL("SIOCADDRT:%s\n", strerror(errno));
            before.restoreMissing();
            return result;
        }
    }
    return NetWorkSaveAttributes(name, ETH_ATTR6_GATEWAYIP, gateway);
}

int NetSetGateway6(const char* gateway)
{
    return NetSetGatewayEx6("eth0", gateway);
}

int NetSetDNSAddressip6(const char* first, const char* second)
{
    if (!first || !second)
        return -1;
    // A line feed would put a line of its own into the resolver's file.
    if (strchr(first, '\n') || strchr(second, '\n'))
        return KEL_FAIL("Invalid parameter\n");
    const Lock lock{resolverMutex};
    char content[kResolverSize]{};
    size_t used = 0;
    {
        FILE* created = fopen(kResolverFile, "a+e");
        if (!created)
            return KEL_FAIL("fopen resolv.conf failed\n");
        fclose(created);
        // Lines 1 and 2 belong to the IPv4 name servers; each keeps its place even when it is missing.
        TextFile file{kResolverFile};
        char line[kResolverSize];
        for (int i = 0; i < 2; ++i) {
            if (!file.readWhole(line))
                line[0] = '\0';
            const int added = snprintf(content + used, sizeof content - used, "%s\n", line);
            if (added < 0 || static_cast<size_t>(added) >= sizeof content - used)
                return KEL_FAIL("%s:getNLine failed\n", __func__);
            used += static_cast<size_t>(added);
        }
    }
    const int added = snprintf(content + used, sizeof content - used, "nameserver %s\nnameserver %s\n", first, second);
    if (added < 0 || static_cast<size_t>(added) >= sizeof content - used)
        return KEL_FAIL("%s:malloc buf failed\n", __func__);
    used += static_cast<size_t>(added);
    // The IPv4 name servers must survive a power cut in the middle, so the new content takes the file's place whole.
    if (!replaceWith(kResolverFile, bytesAt(content, used), kFopenMode))
        return KEL_FAIL("fopen resolv.conf failed\n");
    return 0;
}

int NetGetDNSAddressip6(char* first, int length, char* second)
{
    KEL_ERROR("NetGetDNSAddressip6 ENTER!\n");
    if (!first || !second || length < 2)
        return KEL_FAIL("parameter error!!\n");
    const std::span<char> firstOut{first, static_cast<size_t>(length)};
    const std::span<char> secondOut{second, static_cast<size_t>(length)};
    TextFile file{kResolverFile};
    if (!file) {
        copyText(firstOut, " ");
        copyText(secondOut, " ");
        return 0;
    }
    char line[kLineSize];
    for (int i = 0; i < 2 && file.readWhole(line); ++i) {
    }
    if (file.readWhole(line)) {
        nameServerOf(line, firstOut);
        if (file.readWhole(line))
            nameServerOf(line, secondOut);
    }
    return 0;
}

int GetLinkLocalAddress(const char* name, char* out, int size)
{
    char mac[32];
    uint8_t octets[6];
    if (NetGetMAC(name, mac, sizeof mac) != 0 || sscanf(mac, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &octets[0], &octets[1],
                                                        &octets[2], &octets[3], &octets[4], &octets[5]) != 6)
        return KEL_FAIL("Get mac address error.\n");
    char text[64];
    snprintf(text, sizeof text, "fe80::%02x%02x:%02xff:fe%02x:%02x%02x", octets[0] ^ kUniversalLocalBit, octets[1],
             octets[2], octets[3], octets[4], octets[5]);
    if (!out || static_cast<int>(strlen(text)) + 3 >= size)
        return KEL_FAIL("parameter value error.\n");
    snprintf(out, static_cast<size_t>(size), "%s/64", text);
    return 0;
}

int setRoute6(int action, const char* name, const char* target, int prefixLength)
{
    if (!name || !target) {
        KEL_ERROR("para is null\n");
        return 0;
    }
    in6_rtmsg route{};
    if (strcmp(target, "default") == 0) {
        route.rtmsg_flags = RTF_UP;
    } else {
        char text[kLineSize];
        copyText(text, target);
        if (inet_pton(AF_INET6, text, &route.rtmsg_dst) != 1) {
            addrinfo hints{};
            hints.ai_family = AF_INET6;
            addrinfo* found = nullptr;
            const int error = getaddrinfo(text, nullptr, &hints, &found);
            if (error != 0 || !found) {
                fprintf(stderr, "getaddrinfo: %s: %d\n", text, error);
                return KEL_FAIL("INET6_input is null\n");
            }
            route.rtmsg_dst = reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr;
            freeaddrinfo(found);
        }
        route.rtmsg_dst_len = static_cast<uint16_t>(prefixLength);
        route.rtmsg_flags = prefixLength == static_cast<int>(kLongestIpv6Prefix) ? RTF_UP | RTF_HOST : RTF_UP;
    }
    const NetSocket socket{AF_INET6};
    if (!socket)
        return KEL_FAIL("socket create error\n");
    if (!indexOf(socket, name, route.rtmsg_ifindex)) {
        perror("SIOGIFINDEX\n");
        return -1;
    }
    if (action == kDeleteAction) {
        if (socket.request(SIOCDELRT, &route) != 0) {
            perror("del SIOCDELRT");
            return -1;
        }
    } else {
        route.rtmsg_metric = kDeviceRouteMetric;
        if (socket.request(SIOCADDRT, &route) != 0) {
            perror("add SIOCADDRT");
            return -1;
        }
    }
    return 0;
}

int delRouteTable6(const char* name)
{
    if (!name)
        return 0;
    TextFile file{"/proc/net/ipv6_route"};
    char line[kTableLineSize];
    while (file.readWhole(line)) {
        if (!contains(line, name))
            continue;
        char fields[10][kTableLineSize];
        if (sscanf(line, "%255s %255s %255s %255s %255s %255s %255s %255s %255s    %255s", fields[0], fields[1],
                   fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], fields[9]) != 10 ||
            strlen(fields[0]) != 32)
            continue;
        const char* digits = fields[0];
        if (strcmp(digits, "00000000000000000000000000000000") == 0)
            continue;
        char grouped[40];
        size_t used = 0;
        for (int group = 0; group < 8; ++group)
            used += static_cast<size_t>(
                snprintf(grouped + used, sizeof grouped - used, group ? ":%.4s" : "%.4s", digits + 4 * group));
        const int prefix = static_cast<int>(strtol(fields[1], nullptr, 16));
        if (setRoute6(kDeleteAction, name, grouped, prefix) != 0) {
            perror("setRoute\n");
            KEL_WARN("del route fail! %s, %s, %s\n", name, digits, grouped);
        }
    }
    return 0;
}

int NetAddRouteEth6(const char* name, const char* target, int prefixLength)
{
    if (!name || !target || prefixLength < 0) {
        KEL_ERROR("para is null\n");
        return 0;
    }
    if (setRoute6(1, name, target, prefixLength) != 0) {
        KEL_WARN("setRoute\n");
        KEL_WARN("add route fail:%s %s!\n", name, target);
        return -1;
    }
    KEL_WARN("add route success:%s %s!\n", name, target);
    return 0;
}

int NetDelRouteEth6(const char* name, const char* target, int prefixLength)
{
    if (!name) {
        KEL_ERROR("para is null\n");
        return 0;
    }
    if (prefixLength < 1 && !target)
        return delRouteTable6(name);
    if (setRoute6(kDeleteAction, name, target, prefixLength) != 0) {
        KEL_WARN("delete route failed:%s %s!\n", name, target);
        return -1;
    }
    KEL_WARN("delete route success:%s %s!\n", name, target ? target : "(null)");
    return 0;
}

int NetSetDefaultEth6(const char* name)
{
    if (!name)
        return KEL_FAIL("Invalid parameter\n");
    if (NetWorkValidEthName(name) != 0)
        return KEL_FAIL("Invalid parameter\n");
    EthDevices devices;
    if (const std::optional<int> early = listEthDevices(devices))
        return *early;
    int result = 0;
    for (int i = 0; i < devices.count; ++i) {
        const char* listed = devices.list[i].name;
        if (NetWorkValidEthName(listed) != 0) {
            KEL_ERROR("Invalid parameter\n");
            continue;
        }
        if (NetWorkSaveAttributes(listed, ETH_ATTR6_PRIO, strcmp(listed, name) == 0 ? "0" : "1") != 0)
            result = -1;
    }
    return result;
}

int NetGetDefaultEth6(char* name)
{
    EthDevices devices;
    if (const std::optional<int> early = listEthDevices(devices))
        return *early;
    for (int i = 0; i < devices.count; ++i) {
        if (strcmp(devices.list[i].name, "eth0") != 0)
            continue;
        if (!name) {
            KEL_ERROR("Invalid parameter\n");
            continue;
        }
        char prio[20];
        if (!readStored("eth0", "PRIO", prio, sizeof prio))
            return KEL_FAIL("get ip error\n");
        if (strcmp(prio, "1") == 0 && devices.count >= 2) {
            strcpy(name, devices.list[1].name);
            return 0;
        }
        break;
    }
    if (name)
        strcpy(name, "eth0");
    return 0;
}
