// Whether an interface's link is up, from the source that the board names: the kernel's driver, the MCU, the Wi-Fi
// module or a switch chip. Also the PHY's registers and capabilities, forced speed and duplex, and the integrated
// switch's ports. The PHY of eth0 to eth2 is not always visible to the kernel's driver on these boards.
#include "base/text.h"
#include "core/product_settings.h"
#include "net/net.h"
#include "unbuilt.h"

#include <kel/key_value.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/ptz_state.h>

#include <linux/ethtool.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetLinkCfg) == 28 && offsetof(NetLinkCfg, entries) == 4);

namespace {

constexpr unsigned kMiscLinkSpeed = 0xC0044D2E;
constexpr unsigned kMiscModeAndSpeed = 0xC0044D2F;
constexpr unsigned kMiscRtl8367Link = 0xC0044D40;
constexpr unsigned kMiscLinkSources = 0xC0044D42;
constexpr unsigned kMiscRtl8364Link = 0xC0044D4E;

// The Ethernet driver's own requests.
constexpr unsigned long kSetLinkFlag = SIOCDEVPRIVATE + 15;
constexpr unsigned long kGetSwitchPort = SIOCDEVPRIVATE + 7;
constexpr unsigned long kGetSwitchLink = SIOCDEVPRIVATE + 5;
constexpr unsigned long kSetMedium = SIOCDEVPRIVATE + 2;

enum LinkSource : uint32_t { kEthtool, kMcuReport, kMcuPhy, kWifi, kRtl8367, kRtl8364 };
constexpr size_t kMostSources = 3;
constexpr int kFailedQuery = -2;

/// The driver's records, in their byte order.
struct SwitchPortRecord {
    uint8_t reserved0[8];
    uint32_t port;
    uint8_t mac[6];
    uint8_t reserved1[2];
};
static_assert(sizeof(SwitchPortRecord) == 20 && offsetof(SwitchPortRecord, mac) == 12);

struct SwitchLinkRecord {
    uint32_t ports;
    uint32_t linkMask;
    uint8_t reserved[12];
};
static_assert(sizeof(SwitchLinkRecord) == 20);

// PHY identifiers (registers 2 and 3, the revision cleared) of the long-PoE PHYs.
constexpr uint32_t kLongPoePhys[] = {0x001CC820, 0x03625CC0};
constexpr uint32_t kLongPoeCaps = 0x60;
constexpr size_t kLongestCapsName = 18;

// Advertised modes that a forced mode keeps, and the supported modes that autonegotiation advertises.
constexpr uint32_t kKeptAdvertising = 0x80016FC0;
constexpr uint32_t kNegotiable = 0x7FFE903F;
constexpr uint32_t kUnknownSupported = 0x80000000;

struct ForcedMode {
    uint16_t speed;
    uint8_t duplex;
    uint32_t advertised;
};
/// Indexed by the mode-and-speed value; 0 is autonegotiation, 5 to 7 are not forced modes of an ordinary PHY.
constexpr ForcedMode kForcedModes[] = {
    {},
    {SPEED_10, DUPLEX_HALF, ADVERTISED_10baseT_Half},
    {SPEED_10, DUPLEX_FULL, ADVERTISED_10baseT_Full},
    {SPEED_100, DUPLEX_HALF, ADVERTISED_100baseT_Half},
    {SPEED_100, DUPLEX_FULL, ADVERTISED_100baseT_Full},
    {},
    {},
    {},
    {SPEED_1000, DUPLEX_FULL, ADVERTISED_1000baseT_Full},
};
constexpr int kAutonegotiation = 0;
constexpr int kLongPoeModes[] = {5, 6};

constexpr char kWireless[] = "/proc/net/wireless";
constexpr char kStpSwitch[] = "/proc/stp_ctrl";

/// The ARP behaviour for a Wi-Fi link beside the wired one: answer only on the interface that owns the address.
constinit std::atomic<bool> arpSysctlsWritten = false;
/// The descriptor of the switch's spanning-tree file, open for the life of the process.
constinit std::atomic<int> stpSwitch = -1;

int failedQuery(const char* call)
{
    failCall(call);
    return kFailedQuery;
}

bool isLongPoeMode(int value)
{
    return value == kLongPoeModes[0] || value == kLongPoeModes[1];
}

/// The PHY identifier of registers 2 and 3; false when either read fails, after the warning of each.
bool phyIdentifier(const char* name, uint32_t& identifier)
{
    uint16_t high = 0;
    uint16_t low = 0;
    if (readPhyReg(name, MII_PHYSID1, &high) != 0) {
        logLine(Level::Warning, "WARN  : get phy reg2 fail \n");
        return false;
    }
    if (readPhyReg(name, MII_PHYSID2, &low) != 0) {
        logLine(Level::Warning, "WARN  : get phy reg3 fail \n");
        return false;
    }
    identifier = ((static_cast<uint32_t>(high) << 16) | low) & ~0xFU;
    return true;
}

bool isLongPoePhy(uint32_t identifier)
{
    return identifier == kLongPoePhys[0] || identifier == kLongPoePhys[1];
}

bool linkSettings(const NetSocket& socket, const char* name, unsigned command, ethtool_cmd& record)
{
    record.cmd = command;
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    return socket.request(SIOCETHTOOL, request) == 0;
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
    for (int port = 0; port < 3; ++port) {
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
    uint32_t state[2] = {};
    if (KEL_mcuGetNetLinkState(static_cast<McuObj*>(module->hMcu), state) != 0)
        return KEL_FAIL("KEL_mcuGetNetLinkState error\n");
    if (port >= 32)
        return 1;
    const uint32_t bit = 1U << port;
    return (state[0] & bit) && (state[1] & bit) ? 0 : 1;
}

int KEL_netLinkWlan(const char* name)
{
    char text[129]{};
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
            state &= port < 2 ? KEL_netLinkMcu(static_cast<uint32_t>(kOtherPort[port])) : 1;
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
    if (flag & 1)
        return unbuilt::Priph_getSwitchStatus();
    if (!name)
        return KEL_FAIL("ethname is NULL\n");
    const int ethIndex = EthNameValid(name, __func__);
    if (ethIndex < 0) {
        KEL_ERROR("ret = %d\n", ethIndex);
        return ethIndex;
    }
    return KEL_getNetlinkStatus(name);
}

int readPhyReg(const char* name, int reg, uint16_t* value)
{
    if (!name || !value)
        return KEL_FAIL("invalid ifname \n");
    const NetSocket socket{AF_UNIX};
    if (!socket) {
        logLine(Level::Warning, "WARN  : create socket fail \n");
        return -1;
    }
    ifreq request = interfaceRequest(name);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
    if (socket.request(SIOCGMIIPHY, request) < 0) {
        logLine(Level::Warning, "WARN  : get phy address fail \n");
        return -1;
    }
    mii->reg_num = static_cast<uint16_t>(reg);
    if (socket.request(SIOCGMIIREG, request) < 0) {
        logLine(Level::Warning, "WARN  : get phy register fail \n");
        return -1;
    }
    *value = mii->val_out;
    return 0;
}

namespace kel::net {

int Net_getNetLinkCaps(NetInterface* thiz, uint32_t* caps)
{
    const char* name = thiz ? static_cast<const char*>(thiz->priv) : nullptr;
    if (!name || strnlen(name, kLongestCapsName + 1) > kLongestCapsName || !caps) {
        logLine(Level::Error, "ERROR  : Eth name error\n");
        return -1;
    }
    uint32_t word = 0;
    {
        const NetSocket socket;
        if (!socket) {
            logLine(Level::Error, "ERROR  : Cannot get control socket\n");
            return -1;
        }
        ethtool_cmd current{};
        if (!linkSettings(socket, name, ETHTOOL_GSET, current)) {
            logLine(Level::Error, "ERROR  : Cannot get device settings");
            return -1;
        }
        static constexpr struct {
            uint32_t supported;
            uint32_t cap;
        } kCaps[] = {{SUPPORTED_Autoneg, 0x001},       {SUPPORTED_10baseT_Half, 0x002},
                     {SUPPORTED_10baseT_Full, 0x004},  {SUPPORTED_100baseT_Half, 0x008},
                     {SUPPORTED_100baseT_Full, 0x010}, {SUPPORTED_1000baseT_Full, 0x100}};
        for (const auto& cap : kCaps) {
            if (current.supported & cap.supported)
                word |= cap.cap;
        }
    }
    uint32_t identifier = 0;
    if (!phyIdentifier(name, identifier)) {
        KEL_WARN("getPhyID fail\n");
    } else if (isLongPoePhy(identifier)) {
        uint32_t longPoe = 0;
        if (NET_supportLongPoe(&longPoe) != 0)
            KEL_WARN("Fail to get long POE capability\n");
        else if (longPoe != 0)
            word |= kLongPoeCaps;
    }
    *caps = word;
    return 0;
}

int NET_setNetModeAndSpeed(NetInterface* /*thiz*/, int32_t value)
{
    // The board forces only eth0's PHY.
    constexpr char kName[] = "eth0";
    uint32_t identifier = 0;
    if (!phyIdentifier(kName, identifier)) {
        logLine(Level::Warning, "WARN  : getPhyID fail\n");
        return -1;
    }
    if (isLongPoePhy(identifier)) {
        if (!isLongPoeMode(value))
            return KEL_FAIL("invalid input modeAndSpeed=%d\n", value);
        uint32_t mode = static_cast<uint32_t>(value);
        if (KEL_miscIoctl(kMiscModeAndSpeed, &mode) < 0)
            return KEL_FAIL("Fail to set mode and speed, modeAndSpeed=%d\n", value);
        return 0;
    }

    const auto failed = [value](Caller caller = {}) {
        return fail(caller, "Fail to set mode and speed, modeAndSpeed=%d\n", value);
    };
    const NetSocket socket;
    if (!socket) {
        logLine(Level::Error, "ERROR  : Cannot get control socket\n");
        return failed();
    }
    const bool forced =
        value > kAutonegotiation && value < static_cast<int>(std::size(kForcedModes)) && kForcedModes[value].speed != 0;
    if (value != kAutonegotiation && !forced) {
        logLine(Level::Warning, "WARN  : invalid value \n");
        return failed();
    }
    ethtool_cmd current{};
    if (!linkSettings(socket, kName, ETHTOOL_GSET, current)) {
        logLine(Level::Error, "ERROR  : Cannot get current device settings \n");
        return failed();
    }
    if (value == kAutonegotiation) {
        current.autoneg = AUTONEG_ENABLE;
        current.advertising = (current.advertising & kKeptAdvertising) | (current.supported & kNegotiable);
        if (current.supported & kUnknownSupported)
            logLine(Level::Warning, "WARN  : Driver supports one or more unknown flags\n");
    } else {
        const ForcedMode& mode = kForcedModes[value];
        current.autoneg = AUTONEG_DISABLE;
        ethtool_cmd_speed_set(&current, mode.speed);
        current.duplex = mode.duplex;
        current.advertising = (current.advertising & kKeptAdvertising) | mode.advertised;
    }
    if (!linkSettings(socket, kName, ETHTOOL_SSET, current)) {
        logLine(Level::Error, "ERROR  : Cannot set new settings \n");
        return failed();
    }
    return 0;
}

int NET_getLinkSpeed(NetInterface* /*thiz*/, void* record)
{
    return record && KEL_miscIoctl(kMiscLinkSpeed, record) >= 0 ? 0 : -1;
}

int NET_setSTP(NetInterface* thiz, const NetStpRecord* stp)
{
    if (!thiz || !stp)
        return -1;
    int fd = stpSwitch;
    if (fd < 0) {
        Descriptor opened = Descriptor::open(kStpSwitch, O_RDWR);
        if (!opened)
            return -1;
        // A racing first call may have opened it too; one descriptor stays.
        int none = -1;
        fd = stpSwitch.compare_exchange_strong(none, opened.fd()) ? opened.release() : none;
    }
    KEL_INFO("mode:%d enable:%d\n", stp->mode, stp->enable);
    const char* state = stp->enable == 1 ? "on" : stp->enable == 0 ? "off" : nullptr;
    if (!state)
        return -1;
    return FileRef{fd}.writeAll(bytesOfText(state)) ? 0 : -1;
}

} // namespace kel::net

int NetGetSwitchPort(const char* name, const char* mac, int32_t check)
{
    if (!name || !mac || check < 0)
        return KEL_FAIL("para: pEthName or pEthMac is NULL!\n");
    SwitchPortRecord record{};
    unsigned octets[6] = {};
    if (sscanf(mac, "%02x:%02x:%02x:%02x:%02x:%02x", &octets[0], &octets[1], &octets[2], &octets[3], &octets[4],
               &octets[5]) != 6)
        return KEL_FAIL("bad MAC %s\n", mac);
    for (size_t index = 0; index < 6; ++index)
        record.mac[index] = static_cast<uint8_t>(octets[index]);
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket error\n");
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchPort, request) < 0)
        return -1;
    return static_cast<int>(record.port);
}

int NetGetSwitchLinkMask(const char* name, uint32_t* mask)
{
    if (!name || !mask)
        return KEL_FAIL("para: pEthName or pLinkMask is NULL!\n");
    const NetSocket socket;
    if (!socket)
        return KEL_FAIL("socket error\n");
    SwitchLinkRecord record{};
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchLink, request) < 0)
        return KEL_FAIL("SIOCGSWITCHLINK failed: %s\n", strerror(errno));
    *mask = record.linkMask;
    return 0;
}

int NetGetSwitchPortNum(const char* name, uint32_t* count)
{
    if (!name || !count)
        return -1;
    const NetSocket socket;
    if (!socket) {
        printf("socket error\n");
        return -1;
    }
    SwitchLinkRecord record{};
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&record);
    if (socket.request(kGetSwitchLink, request) < 0) {
        printf("SIOCGSWITCHLINK failed: %s\n", strerror(errno));
        return -1;
    }
    *count = record.ports;
    return 0;
}

int NetSetMediumPrefer(const char* name, uint32_t medium)
{
    if (!name)
        return -1;
    const NetSocket socket;
    if (!socket)
        return failCall("Socket error");
    ifreq request = interfaceRequest(name);
    // The driver takes the value in place of the data pointer.
    request.ifr_data = reinterpret_cast<char*>(static_cast<uintptr_t>(medium));
    if (socket.request(kSetMedium, request) < 0)
        return failCall("ioctl SIOCGMEDIASLECTION error");
    return 0;
}
