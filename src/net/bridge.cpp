// Bridges of up to three interfaces. The kernel's bridge requests and sysfs entries make and switch them; the
// members' settings files and rsbridgeinit.conf record them for the next start.
#include "base/counted.h"
#include "base/text.h"
#include "net/bridge_config.h"
#include "net/bridge_kernel.h"
#include "net/net.h"

#include <linux/sockios.h>

#include <algorithm>
#include <cctype>
#include <new>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetBridge) == 32 * 4 && offsetof(NetBridge, getBridgeDevices) == 8 * 4);
static_assert(sizeof(NetBridgeDesc) == 12 && offsetof(NetBridgeDesc, num) == 8);

namespace {

constexpr size_t kLongestMemberName = 15;
// STP through the kernel, or written to sysfs for the device's bridge service.
constexpr uint8_t kKernelStp = 0;
constexpr uint8_t kServiceStp = 1;
constexpr uint8_t kNoStp = 2;
/// The bridge's forward delay with kernel STP, in the hundredths of a second that sysfs takes.
constexpr char kForwardDelay[] = "200";

struct Bridge {
    NetBridge table{};
    char name[32]{};
    uint32_t refs = 1;
    Mutex mutex;
};

/// Word 0 points to the name, which the count follows, so the object has no place for `Counted`'s record. A release
/// that leaves holders gives -1, and one at 0 gives 0; the object's mutex guards the count.
constexpr CountPolicy kBridgeCounts{.releaseTooMany = 0};

References<kBridgeCounts> holdersOf(Bridge& bridge)
{
    return References<kBridgeCounts>{bridge.refs};
}

Bridge* bridgeOf(NetBridge* thiz)
{
    return thiz && thiz->priv ? reinterpret_cast<Bridge*>(thiz) : nullptr;
}

/// "br" and one digit, nothing more: the name goes into sysfs paths and the configuration file, and the digit alone
/// picks the bridge, so "br12" or "br0x" would delete another bridge and leave its members without an address.
bool isBridgeName(const char* name)
{
    return name && strncmp(name, "br", 2) == 0 && isdigit(static_cast<unsigned char>(name[2])) && name[3] == '\0';
}

/// An interface name that the kernel takes whole. The members go into the quoted lists of a configuration file that
/// the bridge service reads as shell, so only the characters of interface names pass, whether the bridge exists or not.
bool isMemberName(const char* name)
{
    if (!name)
        return false;
    const size_t length = strnlen(name, kLongestMemberName + 1);
    if (length == 0 || length > kLongestMemberName)
        return false;
    return std::all_of(name, name + length, [](char character) {
        return isalnum(static_cast<unsigned char>(character)) || character == '.' || character == '_' ||
               character == '-' || character == ':';
    });
}

/// Address aliases share their interface's settings and never carry the membership keys.
bool isAlias(const char* name)
{
    for (const char* alias : {"eth0:1", "eth1:1", "eth2:1"}) {
        if (strncmp(name, alias, strlen(alias)) == 0)
            return true;
    }
    return false;
}

int bridgeIndex(const char* name, Caller caller = {})
{
    int index = -1;
    if (sscanf(name, "br%d", &index) != 1) {
        logError(caller, "get bridge %s index fail\n", name);
        return -1;
    }
    return index;
}

// The slots.

int KEL_netBridgeAddRef(NetBridge* thiz)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge)
        return KEL_FAIL("invalid param\n");
    const Lock counting{bridge->mutex};
    return holdersOf(*bridge).addRef();
}

int KEL_netBridgeRelease(NetBridge* thiz)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge)
        return KEL_FAIL("invalid param\n");
    {
        const Lock counting{bridge->mutex};
        switch (holdersOf(*bridge).drop()) {
        case Dropped::TooMany:
            KEL_WARN("NetBridge has been released\n");
            return kBridgeCounts.releaseTooMany;
        case Dropped::Held:
            KEL_WARN("Release failed, %s refcnt = %u\n", bridge->name, holdersOf(*bridge).held());
            return -1;
        case Dropped::Last:
            break;
        }
    }
    destoryNetBridge(bridge->name);
    delete bridge;
    KEL_INFO("Release NetBridge success\n");
    return 0;
}

int KEL_getBridgeDevicesInfo(NetBridge* thiz, uint32_t* mask)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge || !mask)
        return KEL_FAIL("invalid param\n");
    if (!isBridgeName(bridge->name))
        return KEL_FAIL("the wrong bridge name\n");
    char members[kMostMembers][kMemberNameSize]{};
    const int count = liveMembers(bridge->name, members);
    uint32_t found = 0;
    for (int index = 0; index < count; ++index) {
        int number = -1;
        if (sscanf(members[index], "eth%d", &number) == 1 && number >= 0 && number < 32)
            found |= 1U << number;
    }
    if (found == 0)
        return -1;
    *mask = found;
    return 0;
}

int KEL_isEdgePort(NetBridge* /*thiz*/, ...)
{
    return 0;
}

int KEL_edgePortCtrl(NetBridge* /*thiz*/, ...)
{
    return 0;
}

int KEL_getBridgeInfo(NetBridge* thiz, NetStpRecord* stp)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge || !stp)
        return KEL_FAIL("NULL param\n");
    const Lock reading{bridge->mutex};
    TextFile file{kBridgeConfig};
    if (!file)
        return KEL_FAIL("fopen %s fail\n", kBridgeConfig);
    char line[kBridgeConfigLineSize];
    while (file.readWhole(line)) {
        if (!contains(line, "stp_state"))
            continue;
        KEL_INFO("line get: %s\n", line);
        int mode = 0;
        if (sscanf(line, "stp_state=%d", &mode) != 1)
            return KEL_FAIL("sscanf fail: %s\n", line);
        KEL_INFO("stp mode : %d\n", mode);
        stp->enable = 0;
        stp->mode = static_cast<uint8_t>(mode);
        return 0;
    }
    return -1;
}

int KEL_bridgeCtrl(NetBridge* thiz, const NetStpRecord* stp)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge || !stp)
        return KEL_FAIL("NULL param\n");
    KEL_INFO("STPInfo: mode %d, enable %d\n", stp->mode, stp->enable);
    const FixedText<8> mode{"%d", stp->mode};
    if (updateBrConfigFile(thiz, "stp_state", mode.c_str()) != 0)
        return KEL_FAIL("updateBrConfigFile %s fail\n", "stp_state");
    const bool on = stp->enable == 1;
    // The results are not checked: the stored mode is what the next start applies.
    if (stp->mode == kKernelStp) {
        writeSysfs(bridge->name, "stp_state", on ? "1" : "0");
        if (on)
            writeSysfs(bridge->name, "forward_delay", kForwardDelay);
    } else if (stp->mode == kServiceStp) {
        writeSysfs(bridge->name, "stp_state", on ? "2" : "0");
        if (on)
            setUp(bridge->name, true);
        const char* const service[] = {"bridge", on ? "start" : "stop", nullptr};
        runCommand(service);
    } else if (stp->mode == kNoStp) {
        KEL_WARN("NOT SUPPORT\n");
    } else {
        KEL_ERROR("unknonw mode %d\n", stp->mode);
    }
    return 0;
}

int KEL_getBridgeDevices(NetBridge* thiz, MemberList list, uint32_t* count)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge || !list || !count)
        return KEL_FAIL("invalid param\n");
    if (!isBridgeName(bridge->name))
        return KEL_FAIL("the wrong bridge name\n");
    const int found = liveMembers(bridge->name, list);
    if (found <= 0)
        return -1;
    *count = static_cast<uint32_t>(found);
    return 0;
}

} // namespace

int createNetBridge(const NetBridgeDesc* desc, NetBridge** out)
{
    if (!desc || !out)
        return KEL_FAIL("NULL param\n");
    if (!desc->name) {
        KEL_ERROR("NULL param\n");
        return KEL_FAIL("bad param\n");
    }
    const int index = bridgeIndex(desc->name);
    if (index < 0) {
        KEL_ERROR("get id wrong id=%d", index);
        return KEL_FAIL("bad param\n");
    }
    const auto refused = [](Caller caller = {}) { return fail(caller, "CreateNetBridge fail\n"); };
    const char* name = desc->name;
    // The name goes into sysfs paths and the configuration file, and the members into the file's quoted lists.
    if (!isBridgeName(name)) {
        KEL_ERROR("Bad parameter!\n");
        return refused();
    }
    const bool membersValid = desc->num >= 0 && desc->num <= kMostMembers && (desc->num == 0 || desc->devs) &&
                              std::all_of(desc->devs, desc->devs + (desc->devs ? desc->num : 0), isMemberName);
    if (!membersValid) {
        KEL_ERROR("Bad parameter!, dev %p, num %d\n", static_cast<const void*>(desc->devs), desc->num);
        return refused();
    }
    const std::span<const char* const> members{desc->devs, desc->devs ? static_cast<size_t>(desc->num) : 0};

    if (!bridgeExists(index)) {
        KEL_INFO("bridge %s is not created, create it\n", name);
        if (!makeBridge(name, members))
            return refused();
        for (const char* member : members) {
            if (isAlias(member))
                continue;
            SaveEthAttr(member, ETH_ATTR_BRIDGEEDED, "1");
            SaveEthAttr(member, ETH_ATTR_BRIDGENAME, name);
        }
        SaveEthAttr(name, ETH_ATTR_PRIO, "0");
        if (NetAttrRecover(name) != 0)
            KEL_ERROR("recover the %s fialed\n", name);
        KEL_INFO("bridge %s is created\n", name);
    }

    auto* bridge = new (std::nothrow) Bridge;
    if (!bridge)
        return KEL_FAIL("malloc failed\n");
    copyText(bridge->name, name);
    bridge->table = {.priv = bridge->name,
                     .addRef = KEL_netBridgeAddRef,
                     .release = KEL_netBridgeRelease,
                     .getBridgeDevicesInfo = KEL_getBridgeDevicesInfo,
                     .isEdgePort = KEL_isEdgePort,
                     .edgePortCtrl = KEL_edgePortCtrl,
                     .getBridgeInfo = KEL_getBridgeInfo,
                     .bridgeCtrl = KEL_bridgeCtrl,
                     .getBridgeDevices = KEL_getBridgeDevices,
                     .reserved = {}};
    *out = &bridge->table;

    char joined[kMostMembers * (kLongestMemberName + 1)] = "";
    size_t used = 0;
    for (const char* member : members)
        used += static_cast<size_t>(snprintf(joined + used, sizeof joined - used, "%s%s", used ? " " : "", member));
    const FixedText<8> number{"%d", index};
    if (updateBrConfigFile(*out, "BRIDGES", number.c_str()) != 0 || updateBrConfigFile(*out, "SSIF", joined) != 0)
        KEL_WARN("updateBrConfigFile slave fail\n");
    return 0;
}

int Bridge_deleteBridge(const char* name)
{
    if (!isBridgeName(name))
        return KEL_FAIL("the wrong bridge name\n");
    if (!bridgeExists(name[2] - '0'))
        return KEL_FAIL("delete not exist bridge %s\n", name);
    const FixedText<16> bridge{"br%c", name[2]};
    if (!setUp(bridge.c_str(), false))
        return KEL_FAIL("run_sys(%s) failed\n", "down");
    char members[kMostMembers][kMemberNameSize]{};
    const int count = NetWorkGetBridgeDev(bridge.c_str(), members);
    for (int member = 0; member < count; ++member) {
        // A recorded member that somebody took out already would keep the bridge alive.
        const FixedText<64> port{"/sys/class/net/%s/brif/%s", bridge.c_str(), members[member]};
        if (exists(port.c_str()) && !memberRequest(SIOCBRDELIF, bridge.c_str(), members[member]))
            return KEL_FAIL("Bridge_addInterface failed\n");
    }
    if (!writeSysfs(bridge.c_str(), "stp_state", "0"))
        return KEL_FAIL("run_sys(%s) failed\n", "stp off");
    usleep(10 * 1000);
    if (!bridgeRequest(SIOCBRDELBR, bridge.c_str()))
        return KEL_FAIL("run_sys(%s) failed\n", "delbr");
    return 0;
}

int NetWorkGetBridgeDev(const char* name, MemberList list)
{
    if (!name || !list)
        return KEL_FAIL("Invalid parameter\n");
    // Every interface: a member listed late must get its settings back too.
    NetDevice devices[NET_MAX_DEVICES]{};
    const int listed = NetGetEthDevice(devices, NET_MAX_DEVICES);
    if (listed == 0)
        return KEL_FAIL("NetIntfGetEthDevice failed\n");
    int count = 0;
    for (int index = 0; index < listed; ++index) {
        const char* member = devices[index].name;
        if (contains(member, "br"))
            continue;
        char bridged[16] = "";
        if (GetEthAttr(member, ETH_ATTR_BRIDGEEDED, bridged, sizeof bridged) != 0) {
            KEL_INFO("get br config failed, set it to 0\n");
            if (!isAlias(member) && SaveEthAttr(member, ETH_ATTR_BRIDGEEDED, "0") != 0) {
                if (strchr(member, ':'))
                    KEL_INFO("set %s br config failed, ingore it\n", member);
                else
                    KEL_ERROR("set %s br config failed\n", member);
            }
            continue;
        }
        int value = 0;
        char bridge[32] = "";
        if (count < kMostMembers && sscanf(bridged, "%d", &value) == 1 && value == 1 &&
            GetEthAttr(member, ETH_ATTR_BRIDGENAME, bridge, sizeof bridge) == 0 && strcmp(bridge, name) == 0)
            copyText(list[count++], member);
    }
    return count;
}

int destoryNetBridge(const char* name)
{
    if (!isBridgeName(name))
        return KEL_FAIL("the wrong bridge name\n");
    if (Bridge_deleteBridge(name) != 0)
        KEL_WARN("Bridge_deleteBridge fail\n");
    SaveEthAttr(name, ETH_ATTR_PRIO, "1");
    char members[kMostMembers][kMemberNameSize]{};
    const int count = NetWorkGetBridgeDev(name, members);
    if (count <= 0)
        return 0;
    const char* names[kMostMembers] = {};
    for (int member = 0; member < count; ++member) {
        names[member] = members[member];
        if (!isAlias(members[member]))
            SaveEthAttr(members[member], ETH_ATTR_BRIDGEEDED, "0");
    }
    recoverMembers({names, static_cast<size_t>(count)});
    return 0;
}

int updateBrConfigFile(NetBridge* thiz, const char* key, const char* value)
{
    Bridge* bridge = bridgeOf(thiz);
    if (!bridge || !key || !value)
        return KEL_FAIL("Invalid NULL parameter\n");
    // One line a key: a line feed would add lines that the bridge service reads as its own.
    if (strchr(key, '\n') || strchr(value, '\n'))
        return KEL_FAIL("Invalid parameter with a line feed\n");
    const Lock updating{bridge->mutex};
    BridgeConfig config;
    if (!readBridgeConfig(config))
        return -1;
    if (config.count == 0)
        return KEL_FAIL("find no content in config file, config error\n");
    const int index = bridgeIndex(bridge->name);
    if (index < 0)
        return -1;
    return writeBridgeConfig(config, index, key, value);
}
