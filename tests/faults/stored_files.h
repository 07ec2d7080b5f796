// The stored files that the fault tests change, and short ways to change them.
#pragma once

#include "tests/test.h"

#include <kel/key_value.h>
#include <kel/net.h>
#include <kel/system.h>

namespace stored {

inline constexpr char kSettings[] = "/mnt/mtd/Config/SysConfig1";
inline constexpr char kEth1File[] = "/mnt/mtd/Config/network1";
inline constexpr char kResolver[] = "/mnt/mtd/Config/resolv.conf";
inline constexpr char kEth0Ip6[] = "/mnt/mtd/Config/networkip6";
inline constexpr char kDdns[] = "/mnt/mtd/Config/ddns-server";
inline constexpr char kPapSecrets[] = "/mnt/mtd/Config/ppp/pap-secrets";
inline constexpr char kPppoeEnable[] = "/mnt/mtd/Config/ppp/pppoe-enable";
inline constexpr char kBootConfig[] = "/mnt/mtd/bootConfig";
inline constexpr char kSavedAvs[] = "/mnt/appdata/avsp/camera0.avs";
inline constexpr char kBridgeConfig[] = "/mnt/mtd/Config/rsbridgeinit.conf";

inline KeyValueEntry entry(const char* key, int32_t value)
{
    KeyValueEntry made{};
    snprintf(made.key, sizeof made.key, "%s", key);
    made.value = value;
    return made;
}

/// The memory that the boot loader gives Linux, through the system object; its result, or -2 without the object.
inline int setLinuxMemory(uint32_t megabytes)
{
    static const uint32_t desc = 0;
    SystemWrapper* system = nullptr;
    if (createSystemWrapper(&desc, &system) != 0)
        return -2;
    const SystemBootConfig config{.type = 0, .value = megabytes};
    return system->setBootConfig(system, &config);
}

/// Makes the bridge br1 of eth0, hands it to `use` and releases it; the result of createNetBridge.
inline int makeBridge(const std::function<void(NetBridge*)>& use = {})
{
    const char* members[] = {"eth0"};
    NetBridgeDesc desc{"br1", members, 0};
    NetBridge* bridge = nullptr;
    const int made = createNetBridge(&desc, &bridge);
    if (!bridge)
        return made;
    if (use)
        use(bridge);
    EXPECT_EQ(bridge->release(bridge), 0);
    return made;
}

} // namespace stored
