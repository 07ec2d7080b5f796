// Whether an interface's link is up, from the source that the board names: the kernel's driver, the MCU, the Wi-Fi
// module or a switch chip.
#include "base/text.h"
#include "core/product_settings.h"
#include "net/net.h"

#include <kel/key_value.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/peripheral.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/ptz_state.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetLinkCfg) == 28 && offsetof(NetLinkCfg, entries) == 4);

namespace {

constexpr unsigned kMiscRtl8367Link = 0xC0044D40;
constexpr unsigned kMiscLinkSources = 0xC0044D42;
constexpr unsigned kMiscRtl8364Link = 0xC0044D4E;

// The Ethernet driver's own requests.
constexpr unsigned long kSetLinkFlag = SIOCDEVPRIVATE + 15;

enum LinkSource : uint32_t { kEthtool, kMcuReport, kMcuPhy, kWifi, kRtl8367, kRtl8364 };
constexpr size_t kMostSources = 3;
constexpr int kFailedQuery = -2;

constexpr char kWireless[] = "/proc/net/wireless";
/// The ports that the MCU's link words can report, one bit each.
constexpr uint32_t kMcuPorts = 32;
/// The peripheral flag bit of a board whose switch sits behind the peripheral MCU.
constexpr uint32_t kSwitchBehindMcu = 0x1;

/// The ARP behaviour for a Wi-Fi link beside the wired one: answer only on the interface that owns the address.
constinit std::atomic<bool> arpSysctlsWritten = false;

int failedQuery(const char* call)
{
    failCall(call);
    return kFailedQuery;
}

/// Writes the ARP sysctls of eth0 and eth2 when all four exist; true when they were written.
bool writeArpSysctls()
{
    static constexpr struct {
        const char* path;
        const char* value;
        const char* name;
    } kSysctls[] = {
        {"/proc/sys/net/ipv4/conf/eth0/arp_ignore", "1", "ETH0_ARP_IGNORE"},
        {"/proc/sys/net/ipv4/conf/eth0/arp_announce", "2", "ETH0_ARP_ANNOUNCE"},
        {"/proc/sys/net/ipv4/conf/eth2/arp_ignore", "1", "ETH2_ARP_IGNORE"},
        {"/proc/sys/net/ipv4/conf/eth2/arp_announce", "2", "ETH2_ARP_ANNOUNCE"},
    };
    for (const auto& sysctl : kSysctls) {
        if (!exists(sysctl.path))
            return false;
    }
    bool written = true;
    for (const auto& sysctl : kSysctls) {
        const Descriptor file = Descriptor::open(sysctl.path, O_WRONLY);
        if (!file || !file.writeAll(bytesOfText(sysctl.value))) {
            KEL_WARN("open %s failed\n!", sysctl.name);
            written = false;
        }
    }
    return written;
}

int portOf(std::string_view name)
{
    static constexpr const char* kPorts[] = {"eth0", "eth1", "eth2"};
    for (int port = 0; port < static_cast<int>(std::size(kPorts)); ++port) {
        if (name == kPorts[port])
            return port;
    }
    return -1;
}

} // namespace

int KEL_getNetlinkCfg(NetLinkCfg* cfg)
{
    if (!cfg)
        return KEL_FAIL("para: is NULL!\n");
    return KEL_miscIoctl(kMiscLinkSources, cfg) < 0 ? -1 : 0;
}

int KEL_netLinkSocket(const char* name)
{
    const NetSocket socket;
    if (!socket)
        return failedQuery("socket");
    ethtool_value link{.cmd = ETHTOOL_GLINK, .data = 0};
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&link);
    if (socket.request(SIOCETHTOOL, request) < 0)
        return kFailedQuery;
    return link.data != 0 ? 0 : -1;
}

int KEL_setFlagsSocket(const char* name, int state)
{
    const NetSocket socket;
    if (!socket)
        return failedQuery("socket");
    uint32_t linked = state == 0 ? 1 : 0;
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&linked);
    if (socket.request(kSetLinkFlag, request) < 0) {
        failCall("ioctl SIOCDEVPRIVATE + 15\n");
        KEL_ERROR("0ret = -2 \n");
        return kFailedQuery;
    }
    return 0;
}

int KEL_netLinkMcu(uint32_t port)
{
    const NetModule* module = gpNetObj;
    if (!module || !module->hMcu)
        return KEL_FAIL("hMcu is null\n");
    // A port is linked when both of the MCU's words say so.
    uint32_t state[2] = {};
    if (KEL_mcuGetNetLinkState(static_cast<McuObj*>(module->hMcu), state) != 0)
        return KEL_FAIL("KEL_mcuGetNetLinkState error\n");
    if (port >= kMcuPorts)
        return 1;
    const uint32_t bit = 1U << port;
    return (state[0] & bit) && (state[1] & bit) ? 0 : 1;
}

int KEL_netLinkWlan(const char* name)
{
    char text[kLineValueSize]{};
    const int found = string_get_value(kWireless, name, ':', nullptr, text);
    if (found != 0)
        return found;
    int status = 0;
    int quality = 0;
    if (sscanf(text, "%d %d", &status, &quality) < 2) {
        KEL_ERROR("sscanf failed: raw = %s !\n", text);
        return kFailedQuery;
    }
    if (status == 0)
        return -1;
    if (status != 1)
        return 0;
    if (!arpSysctlsWritten && writeArpSysctls())
        arpSysctlsWritten = true;
    return 0;
}

int NET_getRtl8367Status(uint32_t* state)
{
    if (!state || KEL_miscIoctl(kMiscRtl8367Link, state) < 0)
        return KEL_FAIL("Fail to get rtl8367 link status \n");
    return 0;
}

int KEL_netLinkSwitchspecial()
{
    uint32_t state = 0;
    if (NET_getRtl8367Status(&state) != 0)
        return KEL_FAIL("NET_getRtl8367Status fail \n");
    return state != 0 ? 0 : -1;
}

int KEL_netLinkSwitchRtl8364()
{
    uint32_t state = 0;
    if (KEL_miscIoctl(kMiscRtl8364Link, &state) < 0)
        return KEL_FAIL("Fail to get rtl8364 link status \n");
    return state != 0 ? 0 : -1;
}

int KEL_getNetlinkStatus(const char* name)
{
    NetLinkCfg cfg{};
    if (KEL_getNetlinkCfg(&cfg) != 0)
        return KEL_netLinkSocket(name);
    const char* product = nullptr;
    if (KEL_productGetName(&product) != 0)
        KEL_ERROR("KEL_productGetName failed\n");
    const int port = name ? portOf(name) : -1;
    if (port < 0)
        return KEL_FAIL("ethname is not matched !\n");
    const NetLinkSource* entry = nullptr;
    for (size_t index = 0; index < std::min<size_t>(cfg.count, kMostSources); ++index) {
        if (cfg.entries[index].port == static_cast<uint32_t>(port)) {
            entry = &cfg.entries[index];
            break;
        }
    }
    if (!entry)
        return KEL_netLinkSocket(name);

    int state = 0;
    switch (entry->source) {
    case kEthtool:
        return KEL_netLinkSocket(name);
    case kWifi:
        return KEL_netLinkWlan(name);
    case kRtl8367:
        return KEL_netLinkSwitchspecial();
    case kRtl8364:
        return KEL_netLinkSwitchRtl8364();
    case kMcuReport:
        state = KEL_netLinkMcu(static_cast<uint32_t>(port));
        // These MCUs report one link on two ports: it is down only when both are.
        if (product && settings::productIs(settings::kDualPortMcuLinkModels)) {
            static constexpr int kOtherPort[] = {1, 0};
            state &= port < static_cast<int>(std::size(kOtherPort))
                         ? KEL_netLinkMcu(static_cast<uint32_t>(kOtherPort[port]))
                         : 1;
        }
        break;
    case kMcuPhy:
        state = KEL_phyStatuscGet();
        break;
    default:
        return -1;
    }
    if (KEL_setFlagsSocket(name, state) != 0)
        KEL_ERROR("Fail to set FlagsSocket status \n");
    return state | KEL_netLinkSocket(name);
}

int mii_diag(const char* name)
{
    uint32_t flag = 0;
    if (KEL_getPeripheralTamoflag(&flag) != 0) {
        KEL_ERROR("KEL_getPeripheralTamoflag error\n");
        flag = 0;
    }
    if (flag & kSwitchBehindMcu)
        return Priph_getSwitchStatus();
    if (!name)
        return KEL_FAIL("ethname is NULL\n");
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0) {
        KEL_ERROR("ret = %d\n", ethIndex);
        return ethIndex;
    }
    return KEL_getNetlinkStatus(name);
}
