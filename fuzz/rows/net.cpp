// The network: the kernel's tables under /proc, the settings files under /mnt/mtd, and the names, addresses and texts
// that callers give.
#include "fuzz/answered.h"
#include "sim/net/links.h"
#include "sim/net/route_netlink.h"

#include <kel/net.h>
#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <filesystem>
#include <string>
#include <vector>

FUZZ_ROWS(kNetRows);

namespace {

namespace answers = sim::fuzzed;

constexpr int kRoom = 256;
constexpr int32_t kEntries = 16;

/// Makes the board's folder, which links to the kernel's, a folder of its own with links to the kernel's entries, so
/// that the input can write entries of its own there.
void ownFolder(const sim::Board& board, const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path own = board.path(folder);
    fs::remove(own);
    fs::create_directory(own);
    for (const fs::directory_entry& entry : fs::directory_iterator("/host" + folder))
        fs::create_symlink(entry.path(), own / entry.path().filename());
}

/// A wired camera with a /proc/net of its own, whose tables the input writes, beside links to the kernel's others.
sim::Board wiredCamera()
{
    const sim::Board board = *sim::Board::named("wired-camera");
    ownFolder(board, "/proc/net");
    return board;
}

/// The wired camera with a /sys/class/net of its own too, where the input writes the bridges' entries.
sim::Board bridgeCamera()
{
    const sim::Board board = wiredCamera();
    ownFolder(board, "/sys/class/net");
    return board;
}

void bridges(const sim::Board& /*board*/)
{
    const char* name = fuzz::value() % 2 == 0 ? "br0" : "br1";
    char members[8][128] = {};
    NetWorkGetBridgeDev(name, members);
    NetBridge* bridge = nullptr;
    const NetBridgeDesc desc{.name = name, .devs = nullptr, .num = 0};
    if (createNetBridge(&desc, &bridge) != 0 || !bridge)
        return;
    uint32_t mask = 0;
    bridge->getBridgeDevicesInfo(bridge, &mask);
    uint32_t count = 0;
    bridge->getBridgeDevices(bridge, members, &count);
    NetStpRecord stp{};
    bridge->getBridgeInfo(bridge, &stp);
    bridge->release(bridge);
}

/// The wired camera, whose rtnetlink answers come from the input.
sim::Board neighbourCamera()
{
    const sim::Board board = wiredCamera();
    board.part<sim::RouteNetlink>();
    return board;
}

void neighbours(const sim::Board& /*board*/)
{
    constexpr int32_t kMostNeighbours = 8;
    NetInterface* eth0 = nullptr;
    const NetInterfaceDesc desc{"eth0"};
    if (createNetInterface(&desc, &eth0) != 0 || !eth0)
        return;
    // The address that the answers name most often, or one that the input gives.
    NetNeighInfo query{};
    const std::string address = fuzz::value() % 4 == 0 ? fuzz::text(sizeof query.addr - 1) : "2001:db8::7";
    address.copy(query.addr, sizeof query.addr - 1);
    std::vector<NetNeighInfo> table(kMostNeighbours);
    int32_t count = static_cast<int32_t>(fuzz::value() % (kMostNeighbours + 1));
    eth0->getIPv6NeighborTableInfo(eth0, query, table.data(), &count);
    eth0->delIPaddr(eth0, fuzz::value() % 2 == 0 ? "2001:db8::5/64" : fuzz::text(48).c_str());
    eth0->release(eth0);
}

/// An interface that the board has, or one that the input names.
std::string interfaceName()
{
    constexpr const char* kNames[] = {"eth0", "eth2", "br0", "ppp5", "wlan0"};
    const uint32_t choice = fuzz::value();
    return choice % 4 == 0 ? fuzz::text(20) : kNames[choice % std::size(kNames)];
}

void tables(const sim::Board& /*board*/)
{
    std::vector<IPv4Route> v4(kEntries);
    int32_t count = kEntries;
    Route_GetIPv4Route(v4.data(), &count);
    std::vector<IPv6Route> v6(kEntries);
    count = kEntries;
    Route_GetIPv6Route(v6.data(), &count);
    std::vector<NetRoute> routes(kEntries);
    routes[0].type = fuzz::value() % 2;
    count = kEntries;
    RouteGetAllInfo(routes.data(), &count);
    std::vector<char[16]> names(kEntries);
    count = kEntries;
    GetAllInterfaceInfo(names.data(), &count);
    std::vector<NetDevice> devices(10);
    NetGetEthDevice(devices.data(), 10);
    std::vector<NetInterfaceInfo> interfaces(10);
    int32_t number = 10;
    getNetInterfaceList(interfaces.data(), &number);
    std::vector<char> text(kRoom);
    NetGetEthName(text.data(), kRoom, &count);
    NetControl* control = nullptr;
    // The object starts without a holder.
    if (createNetControl(nullptr, &control) == 0 && control && NetCtrl_AddRef(control) == 0) {
        std::vector<arpInfo> arp(kEntries);
        count = kEntries;
        KEL_getAllArpStaticEntry(control, arp.data(), &count);
        count = kEntries;
        getArpStaticInfoByIp(control, fuzz::text(40).c_str(), arp.data(), &count);
        KEL_netCtlRelease(control);
    }
    const std::string name = interfaceName();
    KEL_getNetlinkStatus(name.c_str());
    NetLinkCfg link{};
    KEL_getNetlinkCfg(&link);
    char bridge[8][128] = {};
    NetWorkGetBridgeDev(name.c_str(), bridge);
}

void settings(const sim::Board& /*board*/)
{
    const std::string name = interfaceName();
    std::vector<char> address(kRoom);
    std::vector<char> mask(kRoom);
    for (int type = 0; type < 12; ++type)
        GetEthAttr(name.c_str(), type, address.data(), kRoom);
    NetGetHostIPEx(name.c_str(), address.data(), kRoom, mask.data(), kRoom);
    NetGetHostIP(address.data(), kRoom, mask.data(), kRoom);
    NetGetGatewayEx(name.c_str(), address.data(), kRoom);
    NetGetDefaultEth(address.data());
    GetIPFromDhcp(fuzz::text(40).c_str(), static_cast<int>(fuzz::value() % 4), address.data(), kRoom);
    NetGetHostIPEx6(name.c_str(), address.data(), kRoom, mask.data(), kRoom);
    NetGetGatewayEx6(name.c_str(), address.data(), kRoom);
    NetGetDNSAddressip6(address.data(), kRoom, mask.data());
    NetGetDefaultEth6(address.data());
    NetDdnsConfig ddns{};
    NetGetDDNSConfig(&ddns);
    NetPppoeConfig pppoe{};
    NetGetPPPoEConfig(&pppoe);
    NetWifiCfg wifi{};
    Net_getWifiCfg(&wifi);
    NET_checkIpCrc();
    getIpResetFlagFile();
    NetConfigBeenReset();
    EthNameValid(name.c_str(), "fuzz");
    // What callers store: the same names and texts, from the input.
    const int type = static_cast<int>(fuzz::value() % 12);
    SaveEthAttr(name.c_str(), type, fuzz::text(40).c_str());
    NetWorkSaveAttributes(name.c_str(), type, fuzz::text(40).c_str());
    char key[64] = {};
    NetWorkGetKeyNameFromType(type, key);
    std::vector<char> path(kRoom);
    NetWorkGetConfigFileName6(name.c_str(), path.data(), static_cast<int>(fuzz::value() % 2));
    NetWorkGetConfig(path.data(), fuzz::text(20).c_str(), address.data(), kRoom);
    routeStr2Str(fuzz::text(40).c_str(), static_cast<int32_t>(fuzz::value() % 40), address.data(), kRoom);
    string_to_ip(fuzz::text(20).c_str());
}

/// The wired camera with a second interface, which the calls configure as the input says.
sim::Board linkedCamera()
{
    const sim::Board board = wiredCamera();
    sim::addNetLink("eth1", "side1");
    return board;
}

/// An address, netmask or gateway: one that the interfaces can take most of the time, or a text from the input.
std::string address(const char* usual)
{
    return fuzz::value() % 4 == 1 ? fuzz::text(48) : usual;
}

/// The setters that take a caller's record, whole from the input.
void records()
{
    NetControl* control = nullptr;
    if (createNetControl(nullptr, &control) == 0 && control && NetCtrl_AddRef(control) == 0) {
        const auto route = fuzz::given<NetRoute>();
        NetCtrl_AddRoute(control, route.get());
        NetCtrl_DelRoute(control, route.get());
        const auto arp = fuzz::given<arpInfo>();
        KEL_addArpStaticEntry(control, arp.get());
        KEL_delArpStaticEntry(control, arp.get());
        KEL_netCtlRelease(control);
    }
    NetSetPPPoEConfig(fuzz::given<NetPppoeConfig>().get());
    NetSetDDNSConfig(fuzz::given<NetDdnsConfig>().get());
}

/// The setters, and the object's operations, with names, addresses and values that callers give.
void apply(const sim::Board& /*board*/)
{
    // Once the input is used up, the calls go on configuring eth0.
    std::string name = interfaceName();
    if (name.empty())
        name = "eth0";
    NetSetHostIPEx(name.c_str(), address("10.0.0.5").c_str(), address("255.0.0.0").c_str());
    NetSetGatewayEx(name.c_str(), address("10.0.0.1").c_str());
    Network_segment(name.c_str(), address("10.0.0.1").c_str(), address("255.255.0.0").c_str());
    SetEthAttr(name.c_str(), static_cast<int>(fuzz::value() % 12), fuzz::text(40).c_str());
    NetSetMAC(name.c_str(), address("02:00:00:00:00:05").c_str());
    NetSetMTU(name.c_str(), fuzz::value() % 2 == 0 ? 1500 : fuzz::value());
    NetSetDNSAddress(address("10.0.0.2").c_str(), address("10.0.0.3").c_str());
    NetSetDNSDomain(fuzz::text(40).c_str());
    NetSetDNSHostName(fuzz::text(40).c_str());
    NetSetHostIPEx6(name.c_str(), address("2001:db8::5").c_str(), address("64").c_str());
    NetSetGatewayEx6(name.c_str(), address("2001:db8::1").c_str());
    NetSetDefaultEth(interfaceName().c_str());
    NetAttrRecover(name.c_str());
    RouteAddIPv4(address("192.168.8.0").c_str(), address("10.0.0.1").c_str(), address("255.255.255.0").c_str(),
                 name.c_str());
    RouteDelIPv4(address("192.168.8.0").c_str(), address("10.0.0.1").c_str(), address("255.255.255.0").c_str(),
                 name.c_str());
    RouteAddIPv6(address("2001:db8:8::").c_str(), address("2001:db8::1").c_str(), address("48").c_str(), name.c_str());
    RouteDelIPv6(address("2001:db8:8::").c_str(), address("2001:db8::1").c_str(), address("48").c_str(), name.c_str());

    NetInterface* object = nullptr;
    const NetInterfaceDesc desc{name.c_str()};
    if (createNetInterface(&desc, &object) != 0 || !object)
        return;
    std::vector<char> first(kRoom);
    std::vector<char> second(kRoom);
    object->setHostIP(object, address("10.0.0.6").c_str(), address("255.0.0.0").c_str());
    object->getHostIP(object, first.data(), kRoom, second.data(), kRoom);
    object->setGateway(object, address("10.0.0.1").c_str());
    object->getGateway(object, first.data(), kRoom);
    NetDeviceState state{};
    object->getDeviceState(object, &state);
    object->getMAC(object, first.data(), kRoom);
    object->setDNSAddress(object, address("10.0.0.2").c_str(), address("10.0.0.3").c_str());
    object->getDNSAddress(object, first.data(), kRoom, second.data(), kRoom);
    uint32_t mtu = 0;
    object->getMTU(object, &mtu);
    object->setMTU(object, fuzz::value());
    object->addRouteEth(object, address("192.168.7.0").c_str(), address("255.255.255.0").c_str());
    object->delRouteEth(object, address("192.168.7.0").c_str(), address("255.255.255.0").c_str());
    object->setHostIPEx6(object, address("2001:db8::6").c_str(), address("64").c_str());
    object->getHostIPEx6(object, first.data(), kRoom, second.data(), kRoom);
    object->setGatewayEx6(object, address("2001:db8::1").c_str());
    object->getGatewayEx6(object, first.data(), kRoom);
    object->setDNSAddressip6(object, address("2001:db8::2").c_str(), address("2001:db8::3").c_str());
    object->getDNSAddressip6(object, first.data(), kRoom, second.data(), kRoom);
    object->getLinkLocalAddress(object, first.data(), kRoom);
    const int prefix = static_cast<int>(fuzz::value() % 130);
    object->addRouteIpv6(object, address("2001:db8:7::").c_str(), prefix);
    object->delRouteIpv6(object, address("2001:db8:7::").c_str(), prefix);
    int32_t members = 8;
    object->getBondMembers(object, first.data(), &members);
    uint32_t caps = 0;
    object->getNetLinkCaps(object, &caps);
    object->setNetModeAndSpeed(object, static_cast<int32_t>(fuzz::value() % 10));
    object->setSTP(object, fuzz::given<NetStpRecord>().get());
    object->delIPaddr(object, address("2001:db8::6/64").c_str());
    object->release(object);
    records();
}

} // namespace

const std::initializer_list<fuzz::Row> kNetRows = {
    {.name = "net_tables",
     .board = wiredCamera,
     .answers = answers::NodeRecords,
     .files = {"/proc/net/route", "/proc/net/ipv6_route", "/proc/net/dev", "/proc/net/arp", "/proc/net/wireless",
               "/mnt/mtd/Config/rsbridgeinit.conf"},
     .calls = tables},
    {.name = "net_settings",
     .board = wiredCamera,
     .files = {"/mnt/mtd/Config/network", "/mnt/backup/Config/network", "/mnt/mtd/Config/network1",
               "/mnt/mtd/Config/network2", "/mnt/mtd/Config/networkip6", "/mnt/mtd/Config/resolv.conf",
               "/mnt/mtd/Config/ppp/pppoe-enable", "/mnt/mtd/Config/ddns-server", "/mnt/mtd/Config/dial-ip",
               "/mnt/mtd/Config/ipSetFlag", "/mnt/mtd/Config/resetFlag", "/var/tmp/ethaddr"},
     .calls = settings},
    {.name = "bridge_sysfs",
     .board = bridgeCamera,
     .files = {"/sys/class/net/br0/carrier", "/sys/class/net/br0/brif/eth0", "/sys/class/net/br0/brif/eth1",
               "/sys/class/net/br1/carrier", "/sys/class/net/br1/brif/eth2", "/mnt/mtd/Config/rsbridgeinit.conf"},
     .calls = bridges},
    {.name = "neighbours", .board = neighbourCamera, .answers = answers::NetlinkAnswers, .calls = neighbours},
    {.name = "net_apply",
     .board = linkedCamera,
     .files = {"/mnt/mtd/Config/network", "/mnt/backup/Config/network", "/mnt/mtd/Config/network1",
               "/mnt/mtd/Config/networkip6", "/mnt/mtd/Config/resolv.conf", "/proc/net/route", "/proc/net/ipv6_route"},
     .calls = apply},
};
