// The MAC address, the MTU and the traffic counters of an interface.
#include "base/text.h"
#include "net/net.h"

#include <kel/boot_env.h>
#include <kel/key_value.h>

#include <sys/ioctl.h>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetDeviceState) == 32 && offsetof(NetDeviceState, rxBytes) == 8 &&
              offsetof(NetDeviceState, rxPackets) == 24);

namespace {

constexpr uint32_t kLargestMtu = 1500;

bool holdsLineFeed(const char* text)
{
    return strchr(text, '\n') != nullptr;
}

/// The boot parameter that holds an interface's MAC address for the boot loader and the driver, or null.
const char* macParameterOf(std::string_view name)
{
    static constexpr struct {
        const char* name;
        const char* parameter;
    } kParameters[] = {{"eth0", "ethaddr"}, {"eth1", "ethaddr1"}, {"eth2", "wifiaddr"}};
    for (const auto& entry : kParameters) {
        if (name == entry.name)
            return entry.parameter;
    }
    return nullptr;
}

} // namespace

int NetGetMAC(const char* name, char* buffer, int length)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    if (!buffer || length < 1)
        return KEL_FAIL("para: is NULL!\n");
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket failed\n");
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFHWADDR, request) < 0) {
        KEL_INFO("SIOCGIFHWADDR,%s\n", name);
        return -1;
    }
    const auto* mac = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
    formatText({buffer, static_cast<size_t>(length)}, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
               mac[4], mac[5]);
    return 0;
}

int NetSetMAC(const char* name, const char* mac)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    if (!mac)
        return KEL_FAIL("pEthName or pEthMac is NULL\n");
    // The boot environment holds one parameter a line.
    if (holdsLineFeed(mac))
        return KEL_FAIL("pEthMac has a line feed\n");
    const char* parameter = macParameterOf(name);
    if (!parameter)
        return KEL_FAIL("not found device %s\n", name);
    return setBootParameter(parameter, mac);
}

int NetGetMTU(const char* name, uint32_t* mtu)
{
    if (!name || !mtu)
        return -1;
    const NetSocket socket;
    if (!socket)
        return failCall("Socket error");
    ifreq request = interfaceRequest(name);
    if (socket.request(SIOCGIFMTU, request) < 0)
        return failCall("ioctl SIOCGIFMTU error");
    *mtu = static_cast<uint32_t>(request.ifr_mtu);
    return 0;
}

int NetSetMTU(const char* name, uint32_t mtu)
{
    if (!name || mtu > kLargestMtu)
        return -1;
    const NetSocket socket;
    if (!socket)
        return failCall("Socket error");
    ifreq request = interfaceRequest(name);
    request.ifr_mtu = static_cast<int>(mtu);
    if (socket.request(SIOCSIFMTU, request) < 0)
        return failCall("ioctl SIOCSIFMTU error");
    return 0;
}

int NetGetDeviceState(const char* name, NetDeviceState* state)
{
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0)
        return ethIndex;
    if (!state)
        return KEL_FAIL("para: is NULL!\n");
    // string_get_value() hands out the rest of a line of up to 127 characters, without a terminator.
    char counters[kLineValueSize]{};
    if (string_get_value("/proc/net/dev", name, ':', nullptr, counters) != 0)
        return -1;
    unsigned long long rxBytes = 0;
    unsigned long long rxPackets = 0;
    unsigned long long txBytes = 0;
    unsigned long long txPackets = 0;
    if (sscanf(counters, "%llu %llu %*u %*u %*u %*u %*u %*u %llu %llu", &rxBytes, &rxPackets, &txBytes, &txPackets) !=
        4)
        return KEL_FAIL("bad counters of %s\n", name);
    state->rxBytes = rxBytes;
    state->rxPackets = rxPackets;
    state->txBytes = txBytes;
    state->txPackets = txPackets;
    return ethIndex;
}
