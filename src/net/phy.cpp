// The PHY of an Ethernet port: its registers, the link modes it supports and forcing a speed and duplex. The PHY of
// eth0 to eth2 is not always visible to the kernel's driver on these boards, so the MII requests go by name.
#include "net/net.h"

#include <kel/misc.h>

#include <linux/ethtool.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

using namespace kel;
using namespace kel::net;

namespace {

constexpr unsigned kMiscLinkSpeed = 0xC0044D2E;
constexpr unsigned kMiscModeAndSpeed = 0xC0044D2F;

// PHY identifiers (registers 2 and 3, the revision cleared) of the long-PoE PHYs.
constexpr uint32_t kLongPoePhys[] = {0x001CC820, 0x03625CC0};
constexpr unsigned kRegisterBits = 16;
constexpr uint32_t kRevisionBits = 0xF;
constexpr size_t kLongestCapsName = 18;

// Advertised modes that a forced mode keeps, and the supported modes that autonegotiation advertises.
constexpr uint32_t kKeptAdvertising = 0x80016FC0;
constexpr uint32_t kNegotiable = 0x7FFE903F;
constexpr uint32_t kUnknownSupported = 0x80000000;

struct ForcedMode {
    uint16_t speed;
    uint8_t duplex;
    uint32_t advertised;
    uint32_t supported; ///< The PHY's supported-mode bit that offers it.
};
/// Indexed by the mode-and-speed value; 0 is autonegotiation, 5 to 7 are not forced modes of an ordinary PHY.
constexpr ForcedMode kForcedModes[] = {
    {},
    {SPEED_10, DUPLEX_HALF, ADVERTISED_10baseT_Half, SUPPORTED_10baseT_Half},
    {SPEED_10, DUPLEX_FULL, ADVERTISED_10baseT_Full, SUPPORTED_10baseT_Full},
    {SPEED_100, DUPLEX_HALF, ADVERTISED_100baseT_Half, SUPPORTED_100baseT_Half},
    {SPEED_100, DUPLEX_FULL, ADVERTISED_100baseT_Full, SUPPORTED_100baseT_Full},
    {},
    {},
    {},
    {SPEED_1000, DUPLEX_FULL, ADVERTISED_1000baseT_Full, SUPPORTED_1000baseT_Full},
};
constexpr int kAutonegotiation = 0;
constexpr int kLongPoeModes[] = {5, 6};

/// The capability word has bit n set for each mode-and-speed value n that the PHY takes.
constexpr uint32_t capabilityOf(int mode)
{
    return 1U << mode;
}
constexpr uint32_t kLongPoeCaps = capabilityOf(kLongPoeModes[0]) | capabilityOf(kLongPoeModes[1]);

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
        KEL_WARN_BARE("get phy reg2 fail \n");
        return false;
    }
    if (readPhyReg(name, MII_PHYSID2, &low) != 0) {
        KEL_WARN_BARE("get phy reg3 fail \n");
        return false;
    }
    identifier = ((static_cast<uint32_t>(high) << kRegisterBits) | low) & ~kRevisionBits;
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

} // namespace

int readPhyReg(const char* name, int reg, uint16_t* value)
{
    if (!name || !value)
        return KEL_FAIL("invalid ifname \n");
    const NetSocket socket{AF_UNIX};
    if (!socket) {
        KEL_WARN_BARE("create socket fail \n");
        return -1;
    }
    ifreq request = interfaceRequest(name);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
    if (socket.request(SIOCGMIIPHY, request) < 0) {
        KEL_WARN_BARE("get phy address fail \n");
        return -1;
    }
    mii->reg_num = static_cast<uint16_t>(reg);
    if (socket.request(SIOCGMIIREG, request) < 0) {
        KEL_WARN_BARE("get phy register fail \n");
        return -1;
    }
    *value = mii->val_out;
    return 0;
}

namespace kel::net {

int Net_getNetLinkCaps(NetInterface* thiz, uint32_t* caps)
{
    const char* name = interfaceNameOf(thiz);
    if (!name || strnlen(name, kLongestCapsName + 1) > kLongestCapsName || !caps) {
        KEL_ERROR_BARE("Eth name error\n");
        return -1;
    }
    uint32_t word = 0;
    {
        const NetSocket socket;
        if (!socket) {
            KEL_ERROR_BARE("Cannot get control socket\n");
            return -1;
        }
        ethtool_cmd current{};
        if (!linkSettings(socket, name, ETHTOOL_GSET, current)) {
            KEL_ERROR_BARE("Cannot get device settings");
            return -1;
        }
        if (current.supported & SUPPORTED_Autoneg)
            word |= capabilityOf(kAutonegotiation);
        for (int mode = 0; mode < static_cast<int>(std::size(kForcedModes)); ++mode) {
            if (current.supported & kForcedModes[mode].supported)
                word |= capabilityOf(mode);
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
        KEL_WARN_BARE("getPhyID fail\n");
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
        KEL_ERROR_BARE("Cannot get control socket\n");
        return failed();
    }
    const bool forced =
        value > kAutonegotiation && value < static_cast<int>(std::size(kForcedModes)) && kForcedModes[value].speed != 0;
    if (value != kAutonegotiation && !forced) {
        KEL_WARN_BARE("invalid value \n");
        return failed();
    }
    ethtool_cmd current{};
    if (!linkSettings(socket, kName, ETHTOOL_GSET, current)) {
        KEL_ERROR_BARE("Cannot get current device settings \n");
        return failed();
    }
    if (value == kAutonegotiation) {
        current.autoneg = AUTONEG_ENABLE;
        current.advertising = (current.advertising & kKeptAdvertising) | (current.supported & kNegotiable);
        if (current.supported & kUnknownSupported)
            KEL_WARN_BARE("Driver supports one or more unknown flags\n");
    } else {
        const ForcedMode& mode = kForcedModes[value];
        current.autoneg = AUTONEG_DISABLE;
        ethtool_cmd_speed_set(&current, mode.speed);
        current.duplex = mode.duplex;
        current.advertising = (current.advertising & kKeptAdvertising) | mode.advertised;
    }
    if (!linkSettings(socket, kName, ETHTOOL_SSET, current)) {
        KEL_ERROR_BARE("Cannot set new settings \n");
        return failed();
    }
    return 0;
}

int NET_getLinkSpeed(NetInterface* /*thiz*/, void* record)
{
    return record && KEL_miscIoctl(kMiscLinkSpeed, record) >= 0 ? 0 : -1;
}

} // namespace kel::net
