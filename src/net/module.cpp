// The network module's state, the interface lists and the settings index of an interface name.
#include "base/buffer.h"
#include "base/sync.h"
#include "base/text.h"
#include "net/net.h"
#include "unbuilt.h"

#include <kel/boot_env.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/product.h>
#include <kel/ptz_state.h>

using namespace kel;
using namespace kel::net;

static_assert(sizeof(NetDevice) == 40 && offsetof(NetDevice, name) == 8);
static_assert(sizeof(NetInterfaceInfo) == 128 && offsetof(NetInterfaceInfo, extra) == 41 &&
              offsetof(NetInterfaceInfo, longPoe) == 42 && offsetof(NetInterfaceInfo, stp) == 44);
static_assert(sizeof(NetWifiCfg) == 20 && offsetof(NetWifiCfg, config) == 10 && offsetof(NetWifiCfg, wpsViaMcu) == 12 &&
              offsetof(NetWifiCfg, configIgnored) == 18);

constinit NetModule* gpNetObj = nullptr;

namespace {

constexpr char kProcNetDev[] = "/proc/net/dev";
constexpr unsigned kMiscWifiCfg = 0xC0044D09;
constexpr unsigned kMiscWps = 0xC0044D0A;
constexpr unsigned kMiscLongPoe = 0xC0044D30;
constexpr int kMostEthDevices = 9;
constexpr int kWifiEth = 2;
constexpr int kSlaveEth = 1;
/// NetDevice::kind.
constexpr uint8_t kWiredKind = 0;
constexpr uint8_t kWirelessKind = 1;
/// ppp0 and ppp1 dial PPPoE over the wire; ppp5 to ppp8 are the mobile links.
constexpr int kPppoeLinks[] = {0, 1};
constexpr int kFirstMobilePpp = 5;
constexpr int kLastMobilePpp = 8;
/// NetWifiCfg::wpsViaMcu of a board whose WPS push button the MCU link reports.
constexpr uint16_t kWpsViaMcu = 0xFFFF;

struct WpsRecord {
    uint32_t pushButton;
    uint16_t resetPending;
    uint8_t reserved[2];
};

using Line = char[128];

bool isPppoe(int number)
{
    return number == kPppoeLinks[0] || number == kPppoeLinks[1];
}

/// The number that follows the first `prefix` in the text; false when there is none.
bool numberAfter(const char* text, const char* prefix, int& number)
{
    const char* found = strstr(text, prefix);
    return found && sscanf(found + strlen(prefix), "%d", &number) == 1;
}

void recordEthDevices(NetModule& module)
{
    TextFile stream = TextFile::borrowing(module.procNetDev);
    Line line;
    while (stream.readWhole(line)) {
        int number = -1;
        if (!numberAfter(line, "eth", number) || number < 0 || number >= NET_MAX_DEVICES)
            continue;
        // The Wi-Fi eth2 is listed by NetGetEthDevice(), and a traffic camera's eth1 may belong to its slave chip.
        if (number == kWifiEth || (number == kSlaveEth && module.skipSlaveEth1))
            continue;
        NetDevice& device = module.devices[number];
        formatText(device.name, "eth%d", number);
        device.used = 1;
        device.kind = kWiredKind;
        if (++module.netNum > kMostEthDevices - 1) {
            KEL_WARN("netNum = %d\n", module.netNum);
            break;
        }
    }
}

/// Adds the entry of one /proc/net/dev line that names an interface found afresh at each call.
bool addPresent(const NetModule& module, const char* line, bool& wifiAdded, NetDevice& entry)
{
    int number = 0;
    if (module.wifiPresent && !wifiAdded && contains(line, "eth2")) {
        wifiAdded = true;
        copyText(entry.name, "eth2");
        entry.used = 1;
        entry.kind = kWirelessKind;
        entry.extra = static_cast<uint8_t>(module.wifiConfig);
        return true;
    }
    if (contains(line, "ppp")) {
        if (!numberAfter(line, "ppp", number))
            return false;
        formatText(entry.name, "ppp%d", number);
        entry.used = 1;
        if (isPppoe(number))
            entry.kind = kWiredKind;
        else if (number >= kFirstMobilePpp && number <= kLastMobilePpp)
            entry.kind = kWirelessKind;
        return true;
    }
    static constexpr struct {
        const char* prefix;
        uint8_t kind;
    } kFound[] = {{"lte", kWirelessKind}, {"br", kWiredKind}, {"wlan", kWirelessKind}};
    for (const auto& found : kFound) {
        if (contains(line, found.prefix)) {
            if (!numberAfter(line, found.prefix, number))
                return false;
            formatText(entry.name, "%s%d", found.prefix, number);
            entry.used = 1;
            entry.kind = found.kind;
            entry.extra = 0;
            return true;
        }
    }
    return false;
}

} // namespace

int Net_getWifiCfg(NetWifiCfg* cfg)
{
    if (!cfg)
        return KEL_FAIL("para: is NULL!\n");
    return KEL_miscIoctl(kMiscWifiCfg, cfg) < 0 ? -1 : 0;
}

int KEL_netInit()
{
    FILE* stream = fopen(kProcNetDev, "re");
    if (!stream)
        return KEL_FAIL("open %s failed\n", kProcNetDev);
    Buffer<NetModule> made{1};
    if (!made) {
        fclose(stream);
        return KEL_FAIL("OSA_memCalloc pNetObj failed!\n");
    }
    NetModule& module = *made;
    module.procNetDev = stream;

    NetWifiCfg wifi{};
    if (Net_getWifiCfg(&wifi) == 0) {
        module.wifiConfig = wifi.configIgnored == 0 ? wifi.config : 0;
        module.wifiPresent = 1;
    }
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    char slave[32];
    if (category == PRODUCT_TRAFFIC_CAMERA && getBootParameter("slave", slave, sizeof slave) == 0 &&
        contains(slave, "hi3516"))
        module.skipSlaveEth1 = static_cast<uint16_t>(category);
    recordEthDevices(module);

    McuObj* mcu = nullptr;
    if (KEL_mcuCreate(0, &mcu) == 0) {
        module.hMcu = mcu;
    } else {
        KEL_INFO("KEL_mcuCreate fail\n");
        module.hMcu = nullptr;
    }
    gpNetObj = made.release();
    return 0;
}

int KEL_netDeInit()
{
    if (!gpNetObj) {
        KEL_WARN("gpNetObj is null\n");
        return 0;
    }
    if (!gpNetObj->hMcu) {
        KEL_INFO("hMcu is null\n");
        return 0;
    }
    return KEL_mcuDelete(static_cast<McuObj*>(std::exchange(gpNetObj->hMcu, nullptr)));
}

int NET_supportLongPoe(uint32_t* capability)
{
    if (!capability)
        return KEL_FAIL("para: is NULL!\n");
    return KEL_miscIoctl(kMiscLongPoe, capability) < 0 ? -1 : 0;
}

int NetGetEthDevice(NetDevice* list, int32_t max)
{
    if (!list || max > NET_MAX_DEVICES || max < 0)
        return KEL_FAIL("pNetDev is NULL or iMax = %d > 10\n", max);
    const NetModule* module = gpNetObj;
    if (!module)
        return KEL_FAIL("gpNetObj is NULL\n");

    int written = 0;
    // Every recorded device, also one numbered beyond the count (eth3 beside eth0 and eth1).
    for (const NetDevice& device : module->devices) {
        if (written == max)
            return written;
        if (device.used)
            list[written++] = device;
    }
    // The kernel builds the table when it is opened, so a fresh stream sees the interfaces present now.
    TextFile stream{kProcNetDev};
    Line line;
    bool wifiAdded = false;
    while (written < max && stream.readWhole(line)) {
        if (addPresent(*module, line, wifiAdded, list[written]))
            ++written;
    }
    return written;
}

int NetGetEthName(char* buffer, int32_t length, int32_t* count)
{
    constexpr int kShortest = 10;
    if (!buffer || !count)
        return KEL_FAIL("para: is NULL!\n");
    if (length < kShortest)
        return KEL_FAIL("EthNameLen=%d is too short(least is %d)!\n", length, kShortest);
    const std::span<char> names{buffer, static_cast<size_t>(length)};
    TextFile stream{kProcNetDev};
    if (!stream) {
        KEL_ERROR("ERR: open file %s failed!\n", kProcNetDev);
        copyText(names, "eth0");
        *count = 1;
        return 0;
    }
    buffer[0] = '\0';
    size_t used = 0;
    int found = 0;
    char line[255];
    while (stream.readWhole(line)) {
        const char* name = strstr(line, "eth");
        if (!name) {
            name = strstr(line, "ppp");
            const char digit = name ? name[strlen("ppp")] : '\0';
            if (digit < '0' + kFirstMobilePpp || digit > '0' + kLastMobilePpp)
                continue;
        }
        const char* end = strchr(name, ':');
        if (!end)
            continue;
        const size_t size = static_cast<size_t>(end - name);
        if (used + size + 2 + 1 > names.size())
            continue;
        memcpy(buffer + used, name, size);
        memcpy(buffer + used + size, "::", 3);
        used += size + 2;
        ++found;
    }
    if (found == 0) {
        copyText(names, "eth0::");
        found = 1;
    }
    *count = found;
    return 0;
}

int getNetInterfaceList(NetInterfaceInfo* list, int32_t* number)
{
    if (!list || !number)
        return KEL_FAIL("list or pnum is NULL\n");
    NetDevice devices[NET_MAX_DEVICES]{};
    const int count = NetGetEthDevice(devices, *number);
    if (count < 0)
        return KEL_FAIL("NetGetEthDevice failed!\n");
    uint32_t longPoe = 0;
    if (NET_supportLongPoe(&longPoe) != 0)
        return KEL_FAIL("Fail to init long poe config\n");
    const uint32_t stp = exists(kStpSwitch) ? 1 : 0;
    *number = count;
    for (int index = 0; index < count; ++index) {
        const NetDevice& device = devices[index];
        NetInterfaceInfo& info = list[index];
        info = {};
        info.extra = device.extra;
        copyText(info.name, textIn(device.name));
        info.kind = device.kind;
        info.longPoe = static_cast<uint8_t>(longPoe);
        info.used = device.used;
        info.stp = stp;
    }
    return 0;
}

int EthNameValid(const char* name, const char* caller)
{
    if (!name)
        return KEL_FAIL("%s :pEthName==NULL", caller ? caller : "");
    const std::string_view text{name};
    static constexpr struct {
        const char* name;
        int index;
    } kExact[] = {{"eth0", ETH_INDEX_ETH0}, {"lo", ETH_INDEX_ETH0}, {"eth1", ETH_INDEX_ETH1}, {"eth2", ETH_INDEX_ETH2}};
    for (const auto& exact : kExact) {
        if (text == exact.name)
            return exact.index;
    }
    if (contains(text, "ppp")) {
        int number = -1;
        if (sscanf(name, "ppp%d", &number) != 1)
            return -1;
        if (number >= kFirstMobilePpp)
            return ETH_INDEX_PPP_MOBILE;
        if (isPppoe(number) && NET_routeCheck() == 1)
            return number == 0 ? ETH_INDEX_PPPOE : ETH_INDEX_PPPOE1;
        return -1;
    }
    static constexpr struct {
        const char* part;
        int index;
    } kContained[] = {{"lte0", ETH_INDEX_LTE0}, {"br0", ETH_INDEX_BR0},       {"wlan1", ETH_INDEX_WLAN1},
                      {"PEX", ETH_INDEX_ETH0},  {"intranet", ETH_INDEX_ETH0}, {"eth0:lan", ETH_INDEX_ETH0}};
    for (const auto& part : kContained) {
        if (contains(text, part.part))
            return part.index;
    }
    KEL_INFO("Not support device %s\n", name);
    return -1;
}

int KEL_checkWpsReset()
{
    WpsRecord wps{};
    if (KEL_miscIoctl(kMiscWps, &wps) < 0)
        return -1;
    return wps.resetPending != 0 ? 0 : -1;
}

int WLanCheckPbc()
{
    NetWifiCfg wifi{};
    if (Net_getWifiCfg(&wifi) != 0) {
        KEL_WARN_BARE("get wifi cfg failed !!\n");
        return 0;
    }
    if (wifi.wpsViaMcu == kWpsViaMcu)
        return KEL_wpsFuncGet();
    WpsRecord wps{};
    return KEL_miscIoctl(kMiscWps, &wps) < 0 ? 0 : static_cast<int>(wps.pushButton);
}
