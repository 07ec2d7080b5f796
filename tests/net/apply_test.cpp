/*
 * Drives the network settings calls on a board with chosen links and compares three views of the
 * result: what `ip` shows, what the settings files and RTC SRAM hold, and what the getters return.
 * The helpers in the unnamed namespace turn `ip` output and getter results into plain values for
 * those comparisons. A test names its links and boots the board before it relies on the settings
 * calls; the reboot test makes its settings in a callback first and boots afterwards. Several
 * tests change a link with `ip` directly, so that live and stored values differ and a getter
 * reading the wrong source is caught.
 */
#include "tests/net/net_test.h"

#include <regex>

namespace {

/// The IPv4 addresses of an interface, as `ip` shows them: "10.0.0.5/8".
std::vector<std::string> addressesOf(const std::string& name)
{
    const std::string shown = ipShows("-4 -o addr show dev " + name);
    std::vector<std::string> addresses;
    const std::regex inet{"inet ([0-9./]+)"};
    // The iterators refer to shown and inet instead of copying them, so both must be named objects
    // that outlive the loop.
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), inet); match != std::sregex_iterator(); ++match)
        addresses.push_back((*match)[1]);
    return addresses;
}

// The raw text is kept so that a comparison covers gateway, device, metric and the order of
// routes, down to the space `ip` prints before the line end. No default route gives an empty
// string.
std::string defaultRoutes()
{
    return ipShows("-4 route show default");
}

// `ip` prints the flags as "<BROADCAST,MULTICAST,UP,LOWER_UP>". The comma in the search keeps
// LOWER_UP from counting as UP.
bool isUp(const std::string& name)
{
    return ipShows("-o link show dev " + name).find(",UP") != std::string::npos;
}

// Gives the address the kernel holds now, or "failed" with an empty netmask, so one pair
// comparison covers result and failure. Sixteen bytes hold the longest dotted address, 15
// characters, and its null.
std::pair<std::string, std::string> liveAddress(const char* name)
{
    char address[16] = "";
    char netmask[16] = "";
    if (NET_getRealHostIP(name, address, sizeof address, netmask, sizeof netmask) != 0)
        return {"failed", ""};
    return {address, netmask};
}

// Same shape as liveAddress, but the answer comes from the stored settings, which may differ from
// the kernel's.
std::pair<std::string, std::string> storedAddress(const char* name)
{
    char address[16] = "";
    char netmask[16] = "";
    if (NetGetHostIPEx(name, address, sizeof address, netmask, sizeof netmask) != 0)
        return {"failed", ""};
    return {address, netmask};
}

std::string storedGateway(const char* name)
{
    char gateway[16] = "";
    return NetGetGatewayEx(name, gateway, sizeof gateway) == 0 ? gateway : "failed";
}

} // namespace

// Follows one address from the setter into the kernel, the settings file, its backup and RTC SRAM,
// then changes eth1 with `ip` alone to separate live from stored reads.
TEST(NetApply, SetsTheAddressAndNetmaskThatIpShowsAndReadsWhatIpSets)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    Rtc& rtc = board.part<Rtc>();
    board.boot();

    // The announcement that ends the call is not judged here.
    NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
    EXPECT_THAT(addressesOf("eth0"), ElementsAre("10.0.0.5/8"));
    EXPECT_TRUE(isUp("eth0"));
    // The address is written first and is followed by the " = = " line; the netmask is appended
    // after it. The exact text therefore also fixes the order of the two writes.
    EXPECT_EQ(board.readFile(kEth0File), "HOSTIP = 10.0.0.5\n = = \nSUBMASK = 255.0.0.0\n");
    EXPECT_EQ(board.readFile(kEth0Backup), board.readFile(kEth0File));
    EXPECT_EQ(slice(rtc.sram, 44, 8), hex("0a 00 00 05 ff 00 00 00"));
    EXPECT_EQ(NET_checkIpCrc(), 0);
    EXPECT_EQ(liveAddress("eth0"), std::make_pair(std::string{"10.0.0.5"}, std::string{"255.0.0.0"}));

    ipShows("addr add 172.16.5.9/20 dev eth1");
    // A /20 prefix is 8 + 8 + 4 bits, and four leading ones in the third octet make 240.
    EXPECT_EQ(liveAddress("eth1"), std::make_pair(std::string{"172.16.5.9"}, std::string{"255.255.240.0"}));
    EXPECT_EQ(storedAddress("eth1"), std::make_pair(std::string{"192.168.2.108"}, std::string{"255.255.255.0"}))
        << "the stored values are not the live ones";
    EXPECT_EQ(liveAddress("eth3").first, "failed");
    char shortBuffer[15];
    char netmask[16];
    EXPECT_EQ(NET_getRealHostIP("eth0", shortBuffer, sizeof shortBuffer, netmask, sizeof netmask), -1);
    EXPECT_EQ(board.logged("para: hlen=15, nlen=16"), 1);

    // An address of lo is kept in eth0's file and is not announced.
    EXPECT_EQ(NetSetHostIPEx("lo", "127.0.0.2", "255.0.0.0"), 0);
    EXPECT_THAT(addressesOf("lo"), Contains("127.0.0.2/8"));
    EXPECT_EQ(storedAddress("eth0").first, "127.0.0.2");

    // Taking the link down first means that the UP flag seen afterwards must come from the reset.
    ipShows("link set eth1 down");
    EXPECT_EQ(ResetNetCard("eth1"), 0);
    EXPECT_TRUE(isUp("eth1"));
}

TEST(NetApply, RefusesAMalformedOrBroadcastAddressAndChangesNothing)
{
    const Board board = cameraWithLinks({"eth0"});
    board.boot();

    // The first address has all host bits set under its /24 netmask, which makes it the broadcast
    // address. "10.1" is a short form that some parsers accept. The entry with a line break begins
    // with a valid address, so a parser that stops early would let it through and carry a second
    // setting into the file.
    const std::pair<const char*, const char*> cases[] = {{"192.168.1.255", "255.255.255.0"},
                                                         {"10.0.0.256", "255.0.0.0"},
                                                         {"10.0.0.5\nPRIO = 0", "255.0.0.0"},
                                                         {"10.0.0.5 ", "255.0.0.0"},
                                                         {"10.1", "255.0.0.0"},
                                                         {"ten", "255.0.0.0"},
                                                         {"", "255.0.0.0"},
                                                         {"255.255.255.255", "0.0.0.0"},
                                                         {nullptr, "255.0.0.0"}};
    for (const auto& [address, netmask] : cases) {
        EXPECT_EQ(NetSetHostIPEx("eth0", address, netmask), -1) << (address ? address : "null");
        EXPECT_THAT(addressesOf("eth0"), IsEmpty());
    }
    // With a null netmask the call fails only after the address step, so eth0 keeps an address and
    // the file has HOSTIP but no SUBMASK. The /8 is the prefix that classful addressing gives a
    // 10.x address.
    EXPECT_EQ(NetSetHostIPEx("eth0", "10.0.0.5", nullptr), -1);
    EXPECT_THAT(addressesOf("eth0"), ElementsAre("10.0.0.5/8")) << "the address goes before the netmask";
    EXPECT_EQ(board.readFile(kEth0File), "HOSTIP = 10.0.0.5\n = = \n");
    EXPECT_EQ(board.logged("The ip 192.168.1.255 is broadcast addr"), 1);
    EXPECT_EQ(SetEthAttr("eth0", 1, "255.255.255.255"), -1);
    EXPECT_EQ(SetEthAttr("eth0", 3, "0"), -1);
}

// A gateway must parse and lie in the stored subnet before the routes are touched; a refused one
// leaves both the live route and the stored gateway as they were.
TEST(NetApply, ReplacesTheDefaultRouteOnlyWithAGatewayThatParses)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    EXPECT_EQ(SetGateWay("eth0", "10.1.0.1"), -1) << "eth0's stored subnet is 192.168.1.0/24";
    EXPECT_EQ(board.logged("Gateway and ip are in different subnet"), 1);

    NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
    ipShows("addr add 172.16.5.9/20 dev eth1");
    ipShows("link set eth1 up");
    ipShows("route add default via 172.16.0.1 dev eth1");
    NetSetGatewayEx("eth0", "10.0.0.1");
    EXPECT_EQ(defaultRoutes(), "default via 10.0.0.1 dev eth0 \n") << "the old default route went";
    EXPECT_EQ(storedGateway("eth0"), "10.0.0.1");
    ASSERT_EQ(SetGateWay("eth0", "10.0.0.254"), 0);
    EXPECT_EQ(defaultRoutes(), "default via 10.0.0.254 dev eth0 \n");

    for (const char* gateway : {"10.0.0.x", "10.0.0.1\nPRIO = 0", "10.0.1", ""})
        EXPECT_EQ(NetSetGatewayEx("eth0", gateway), -1) << gateway;
    EXPECT_EQ(SetGateWay("eth7", "10.0.0.1"), -1) << "no such interface";
    EXPECT_EQ(SetGateWay("eth0", nullptr), -1);
    EXPECT_EQ(defaultRoutes(), "default via 10.0.0.254 dev eth0 \n");
    EXPECT_EQ(storedGateway("eth0"), "10.0.0.1");
    EXPECT_EQ(board.readFile(kEth0File), "HOSTIP = 10.0.0.5\n = = \nSUBMASK = 255.0.0.0\nGATEWAYIP = 10.0.0.1\n");
}

// Covers a failure that comes after the call's own checks have passed, when the old default routes
// have to survive.
TEST(NetApply, PutsTheOldDefaultRoutesBackWhenTheKernelRefusesTheNewOne)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
    ipShows("addr add 172.16.5.9/20 dev eth1");
    ipShows("link set eth1 up");
    ipShows("route add default via 10.0.0.1 dev eth0");
    // The kernel accepts a second default route beside the first only with a different metric,
    // hence metric 5.
    ipShows("route add default via 172.16.0.1 dev eth1 metric 5");
    // The snapshot is compared after the failed call, and the literal text further down proves
    // that it really held both routes.
    const std::string routes = defaultRoutes();
    // The stored subnet holds the gateway, but no network of the kernel's does, so the kernel refuses the route.
    SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "192.168.7.5");
    SaveEthAttr("eth0", ETH_ATTR_SUBMASK, "255.255.255.0");

    EXPECT_EQ(NetSetGatewayEx("eth0", "192.168.7.1"), -1);
    EXPECT_EQ(board.logged("SIOCADDRT"), 1);
    EXPECT_EQ(defaultRoutes(), routes);
    EXPECT_EQ(routes, "default via 10.0.0.1 dev eth0 \ndefault via 172.16.0.1 dev eth1 metric 5 \n");
    // The gateway is stored only once the route is in place, so a refused route leaves no
    // GATEWAYIP behind.
    EXPECT_THAT(board.readFile(kEth0File), Not(HasSubstr("GATEWAYIP")));
}

// For lte0 and ppp6 the gateway text is not parsed, so even "any text" and an empty string
// succeed. The route names the device with no "via", and the second call replaces the route of the
// first.
TEST(NetApply, GivesAMobileLinkARouteThroughTheDevice)
{
    const Board board = cameraWithLinks({"eth0", "lte0", "ppp6"});
    board.boot();
    // The kernel refuses a route through a device that is down, so both links are raised first.
    ipShows("link set lte0 up");
    ipShows("link set ppp6 up");

    ASSERT_EQ(SetGateWay("lte0", "any text"), 0);
    EXPECT_EQ(defaultRoutes(), "default dev lte0 scope link \n");
    ASSERT_EQ(SetGateWay("ppp6", ""), 0);
    EXPECT_EQ(defaultRoutes(), "default dev ppp6 scope link \n");
}

// Stored settings must survive a boot, but booting alone must not put them on the interfaces.
TEST(NetApply, ReadsStoredSettingsBackAfterARebootAndAppliesNoneAtLoad)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.run([] {
        NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
        NetSetGatewayEx("eth0", "10.0.0.1");
        NetSetHostIPEx("eth1", "172.16.5.9", "255.255.240.0");
    });
    // The kernel forgets its settings over a reboot; the files and RTC SRAM do not.
    ipShows("addr flush dev eth0");
    ipShows("addr flush dev eth1");
    board.boot();

    EXPECT_THAT(addressesOf("eth0"), IsEmpty());
    EXPECT_THAT(addressesOf("eth1"), IsEmpty());
    EXPECT_EQ(storedAddress("eth0"), std::make_pair(std::string{"10.0.0.5"}, std::string{"255.0.0.0"}));
    EXPECT_EQ(storedAddress("eth1"), std::make_pair(std::string{"172.16.5.9"}, std::string{"255.255.240.0"}));
    char address[16];
    char netmask[16];
    // The getters without an interface name answer for eth0 here.
    ASSERT_EQ(NetGetHostIP(address, sizeof address, netmask, sizeof netmask), 0);
    EXPECT_EQ(str(address), "10.0.0.5");
    char gateway[16];
    ASSERT_EQ(NetGetGateway(gateway, sizeof gateway), 0);
    EXPECT_EQ(str(gateway), "10.0.0.1");

    // The copies are removed one at a time to show the order of fallback: settings file, backup
    // copy, RTC SRAM. The answer must stay the same at each step.
    board.remove(kEth0File);
    EXPECT_EQ(storedAddress("eth0"), std::make_pair(std::string{"10.0.0.5"}, std::string{"255.0.0.0"}))
        << "from the backup copy";
    board.remove(kEth0Backup);
    EXPECT_EQ(storedAddress("eth0"), std::make_pair(std::string{"10.0.0.5"}, std::string{"255.0.0.0"}))
        << "from RTC SRAM";
    EXPECT_EQ(storedGateway("eth0"), "10.0.0.1");
}

// PRIO = 0 marks the default interface and PRIO = 1 the others, so choosing one has to rewrite the
// files of both.
TEST(NetApply, MarksOneDefaultInterfaceInTheFilesThatExist)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    char name[18];
    ASSERT_EQ(getDefaultNetInterface(name, sizeof name), 0);
    EXPECT_EQ(str(name), "eth0") << "without settings files";
    // Eighteen bytes are accepted and 17 refused, although "eth0" would fit in either.
    EXPECT_EQ(getDefaultNetInterface(name, 17), -1);

    board.writeFile(kEth0File, "HOSTIP = 10.0.0.5\n");
    board.writeFile(kEth1File, "HOSTIP = 172.16.5.9\n");
    ASSERT_EQ(setDefaultNetInterface("eth1"), 0);
    EXPECT_EQ(board.readFile(kEth0File), "HOSTIP = 10.0.0.5\nPRIO = 1\n");
    EXPECT_EQ(board.readFile(kEth1File), "HOSTIP = 172.16.5.9\nPRIO = 0\n");
    // The test wrote no backup, so this file starts with the new key alone, followed by the " = =
    // " line.
    EXPECT_EQ(board.readFile(kEth1Backup), "PRIO = 0\n = = \n");
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/network2"));
    ASSERT_EQ(getDefaultNetInterface(name, sizeof name), 0);
    EXPECT_EQ(str(name), "eth1");

    EXPECT_EQ(NetSetDefaultEth("eth2"), -1) << "not present";
    EXPECT_EQ(NetSetDefaultEth("side0"), -1) << "present, without settings";
    EXPECT_EQ(board.logged("eth2 is not exist!"), 1);
    ASSERT_EQ(NetSetDefaultEth("eth0"), 0);
    // This getter takes no size, so the caller must bring enough room; name has the 18 bytes that
    // the sized call demands.
    ASSERT_EQ(NetGetDefaultEth(name), 0);
    EXPECT_EQ(str(name), "eth0");
}

// The object is a set of function pointers that take the object itself as first argument, and its
// setters and getters must reach the same settings as the plain calls.
TEST(NetApply, TheInterfaceObjectForwardsToTheInterfaceItNames)
{
    const Board board = cameraWithLinks({"eth0"});
    board.boot();

    NetInterfaceDesc desc{"eth0"};
    NetInterface* object = nullptr;
    ASSERT_EQ(createNetInterface(&desc, &object), 0);
    ASSERT_NE(object, nullptr);
    object->setHostIP(object, "10.0.0.5", "255.0.0.0");
    char address[16];
    char netmask[16];
    ASSERT_EQ(object->getHostIP(object, address, sizeof address, netmask, sizeof netmask), 0);
    EXPECT_EQ(str(address), "10.0.0.5");
    object->setGateway(object, "10.0.0.1");
    EXPECT_EQ(defaultRoutes(), "default via 10.0.0.1 dev eth0 \n");
    char gateway[16];
    ASSERT_EQ(object->getGateway(object, gateway, sizeof gateway), 0);
    EXPECT_EQ(str(gateway), "10.0.0.1");
    // The last argument is accepted at 6 and refused at 7; a negative third argument is refused
    // too.
    EXPECT_EQ(object->bond(object, "eth1", 2, 6), 0);
    EXPECT_EQ(object->bond(object, "eth1", 2, 7), -1);
    EXPECT_EQ(object->bond(object, "eth1", -1, 0), -1);
    // Both outputs start with recognisable values, which shows that the call succeeds without
    // writing to either.
    int32_t count = 5;
    char members[64] = "untouched";
    EXPECT_EQ(object->getBondMembers(object, members, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(str(members), "untouched");

    // Every operation refuses a null object.
    EXPECT_EQ(object->addRef(nullptr), -1);
    EXPECT_EQ(object->up(nullptr), -1);
    EXPECT_EQ(object->down(nullptr), -1);
    EXPECT_EQ(object->arpCheck(nullptr), -1);
    EXPECT_EQ(object->unbond(nullptr), -1);
    EXPECT_EQ(object->setHostIP(nullptr, "10.0.0.6", "255.0.0.0"), -1);
    EXPECT_EQ(object->setGateway(nullptr, "10.0.0.2"), -1);
    EXPECT_EQ(object->getHostIP(nullptr, address, sizeof address, netmask, sizeof netmask), -1);
    EXPECT_EQ(object->getGateway(nullptr, gateway, sizeof gateway), -1);
    EXPECT_EQ(object->configBeenReset(nullptr), -1);
    EXPECT_EQ(object->release(nullptr), -1);
    // The null checks call through the object's own function pointers, so its release has to come
    // after them.
    EXPECT_EQ(object->release(object), 0);

    uint32_t most = 0;
    ASSERT_EQ(getNetInterfaceMaxNum(&most), 0);
    EXPECT_EQ(most, 10U);
    desc.name = "wlan0";
    ASSERT_EQ(createNetInterface(&desc, &object), 0) << "the name is checked where it is used";
    EXPECT_EQ(object->getGateway(object, gateway, sizeof gateway), -1);
    EXPECT_EQ(object->release(object), 0);
    // Eighteen characters need 19 bytes with the null, one more than the name buffers in these
    // tests hold. The refusal also resets object, which still held the released pointer.
    desc.name = "an-eighteen-chars!";
    EXPECT_EQ(createNetInterface(&desc, &object), -1);
    EXPECT_EQ(object, nullptr);
    desc.name = nullptr;
    EXPECT_EQ(createNetInterface(&desc, &object), -1);
    EXPECT_EQ(createNetInterface(nullptr, &object), -1);
}

// Repeats successful and refused calls alike, since an early return is where a descriptor is
// easily left open.
TEST(NetApply, LeavesNoDescriptorOpenInALoop)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
    // Counted after the first setting, so descriptors opened once during setup do not matter. One
    // left open in each round would add 100.
    const size_t before = openDescriptors();

    for (int round = 0; round < 100; ++round) {
        liveAddress("eth0");
        liveAddress("eth9");
        storedAddress("eth0");
        NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
        NetSetHostIPEx("eth0", "bad", "255.0.0.0");
        SetGateWay("eth0", "10.0.0.1");
        SetGateWay("eth0", "10.0.0.x");
        NetDevice list[NET_MAX_DEVICES];
        NetGetEthDevice(list, NET_MAX_DEVICES);
        char names[64];
        int32_t count = 0;
        NetGetEthName(names, sizeof names, &count);
        ResetNetCard("eth1");
        NetConfigBeenReset();
        char name[18];
        NetGetDefaultEth(name);
        NetSetDefaultEth("eth0");
    }
    EXPECT_EQ(openDescriptors(), before);
}
