/*
 * Drives the routing calls against the kernel's tables and compares the outcome with what ip
 * prints. Most tests start from cameraOnline, change routes through the library and read them back
 * with routesOf or ipShows, so a good return value alone does not pass. ipv4Route and ipv6Route
 * build the binary records that a NetControl object takes, while NetAddRouteEth and its relatives
 * take text. The remaining tests look at request records byte by byte, at the text helpers, the
 * interface calls, the stored disable flag and the number of open descriptors. IPv6 requests to
 * the kernel run where ipv6RequestsReachTheKernel allows them.
 */
#include "tests/net/net_test.h"

#include <kel/flag_file.h>
#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <arpa/inet.h>

namespace {

/// eth0 and eth1 up with an address each, as a camera has them after its start.
Board cameraOnline()
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    ipShows("addr add 10.0.0.5/8 dev eth0");
    ipShows("link set eth0 up");
    ipShows("addr add 172.16.5.9/20 dev eth1");
    ipShows("link set eth1 up");
    return board;
}

// The family is ip's own option, "-4" or "-6". The text comes back as ip prints it, with the blank
// before a line feed, and the exact comparisons rely on that.
std::string routesOf(const std::string& family, const std::string& name)
{
    return ipShows(family + " route show dev " + name);
}

NetRoute ipv4Route(const char* dst, const char* gw, const char* mask, const char* dev)
{
    NetRoute route{};
    route.type = NET_ROUTE_IPV4;
    inet_pton(AF_INET, dst, route.dst);
    inet_pton(AF_INET, gw, route.gw);
    inet_pton(AF_INET, mask, &route.mask);
    strcpy(route.dev, dev);
    return route;
}

// For this family the mask field holds the prefix length as a plain number, such as 48, and not a
// netmask in network order as in ipv4Route.
NetRoute ipv6Route(const char* dst, const char* gw, uint32_t prefix, const char* dev)
{
    NetRoute route{};
    route.type = NET_ROUTE_IPV6;
    inet_pton(AF_INET6, dst, route.dst);
    inet_pton(AF_INET6, gw, route.gw);
    route.mask = prefix;
    strcpy(route.dev, dev);
    return route;
}

// Expects four bytes in network order. The returned string is built from the local array before
// that array goes away.
std::string dottedAt(const uint8_t* bytes)
{
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, bytes, text, sizeof text);
}

} // namespace

TEST(NetRoute, PerInterfaceRoutesAreWhatIpShows)
{
    const Board board = cameraOnline();

    // The third argument is a netmask when the target is an address, and a gateway when the target
    // is "default".
    ASSERT_EQ(NetAddRouteEth("eth0", "10.1.0.0", "255.255.0.0"), 0);
    // A host address with a netmask stands for its network.
    ASSERT_EQ(NetAddRouteEth("eth0", "10.2.3.4", "255.255.255.0"), 0);
    ASSERT_EQ(NetAddRouteEth("eth0", "default", "10.0.0.1"), 0);
    EXPECT_EQ(routesOf("-4", "eth0"), "default via 10.0.0.1 \n10.0.0.0/8 proto kernel scope link src 10.0.0.5 \n"
                                      "10.1.0.0/16 scope link \n10.2.3.0/24 scope link \n");

    // A target that is no address would become a route to its netmask.
    for (const char* target : {"10.1.0", "ten", "10.1.0.0\n", ""})
        EXPECT_EQ(NetAddRouteEth("eth0", target, "255.255.0.0"), -1) << target;
    EXPECT_EQ(NetAddRouteEth("eth0", "10.3.0.0", "255.0.255.0"), -1);
    EXPECT_EQ(board.logged("fake netmask 255.0.255.0"), 1);
    EXPECT_EQ(NetAddRouteEth("eth9", "10.3.0.0", "255.255.0.0"), -1);
    EXPECT_EQ(NetAddRouteEth("eth0", "10.3.0.0", nullptr), -1);
    EXPECT_EQ(NetAddRouteEth("eth0", "default", "default"), -1);

    // Deletion names the network address, since that is what the kernel stored for the target
    // 10.2.3.4.
    ASSERT_EQ(NetDelRouteEth("eth0", "10.2.3.0", "255.255.255.0"), 0);
    EXPECT_EQ(NetDelRouteEth("eth0", nullptr, "255.255.255.0"), -1);
    ipShows("route add 192.168.7.0/24 dev eth1");
    // With neither target nor netmask the call clears the device's routes, the kernel's connected
    // one included, and spares the default route. The route just added on eth1 shows that other
    // devices are left alone. A null target together with a netmask was refused above.
    ASSERT_EQ(NetDelRouteEth("eth0", nullptr, nullptr), 0);
    EXPECT_EQ(routesOf("-4", "eth0"), "default via 10.0.0.1 \n") << "all but the default route go";
    EXPECT_EQ(routesOf("-4", "eth1"),
              "172.16.0.0/20 proto kernel scope link src 172.16.5.9 \n192.168.7.0/24 scope link \n");
}

TEST(NetRoute, HostNamesAreAnsweredFromTheBoardsHostsFile)
{
    const Board board = cameraOnline();
    board.writeFile("/etc/hosts", "10.0.0.1 router\n2001:db8:7:: branch-net\n");
    // Where the C library asks when it has no resolver file: a question that arrives there left the files.
    ipShows("link set lo up");
    const int nameServer = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(53);
    port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(nameServer, reinterpret_cast<const sockaddr*>(&port), sizeof port), 0);

    ASSERT_EQ(NetAddRouteEth("eth0", "default", "router"), 0);
    EXPECT_EQ(routesOf("-4", "eth0"), "default via 10.0.0.1 \n10.0.0.0/8 proto kernel scope link src 10.0.0.5 \n");
    // A failed lookup is the case most likely to move on from the hosts file to a name server, so
    // it has to run before the socket is read.
    EXPECT_EQ(NetAddRouteEth("eth0", "default", "elsewhere"), -1) << "a name that the file lacks";
    if (ipv6RequestsReachTheKernel()) {
        ASSERT_EQ(NetAddRouteEth6("eth1", "branch-net", 48), 0);
        EXPECT_THAT(routesOf("-6", "eth1"), HasSubstr("2001:db8:7::/48 metric 256"));
    }
    char question[512];
    // An empty non-blocking socket gives -1 at once, while a question sent to port 53 would give
    // its length.
    EXPECT_LT(recv(nameServer, question, sizeof question, 0), 0) << "a lookup asked a name server";
    close(nameServer);
}

TEST(NetRoute, NetControlAddsReadsAndDeletesRoutesOfBothFamilies)
{
    const Board board = cameraOnline();
    NetControl* control = nullptr;
    ASSERT_EQ(createNetControl(nullptr, &control), 0);

    const NetRoute viaGateway = ipv4Route("192.168.50.0", "10.0.0.1", "255.255.255.0", "eth0");
    ASSERT_EQ(control->addRoute(control, &viaGateway), 0);
    // The second call finds the route in the table, logs that it exists and reports success. A
    // plain repeat of the request would be refused by the kernel as a duplicate.
    EXPECT_EQ(control->addRoute(control, &viaGateway), 0) << "a route that exists is not asked for again";
    EXPECT_EQ(board.logged("this route is exist.[192.168.50.0,10.0.0.1,255.255.255.0,eth0]"), 1);
    // A full netmask makes a host route, which ip lists without a prefix length. The zero gateway
    // means that the target is on the link.
    const NetRoute host = ipv4Route("10.9.9.9", "0.0.0.0", "255.255.255.255", "eth1");
    ASSERT_EQ(control->addRoute(control, &host), 0);
    EXPECT_EQ(ipShows("-4 route show 192.168.50.0/24"), "192.168.50.0/24 via 10.0.0.1 dev eth0 \n");
    EXPECT_EQ(ipShows("-4 route show 10.9.9.9"), "10.9.9.9 dev eth1 scope link \n");

    // What ip adds after an earlier read is seen by the next one.
    NetRoute table[8]{};
    // The count goes in as the room in the table and comes back as the number of entries filled,
    // so it has to be set again before another call.
    int32_t count = 8;
    ASSERT_EQ(control->getAllRouteInfo(control, table, &count), 0);
    // Two connected routes from cameraOnline and the two routes added above make 4. The route
    // added by ip next makes 5.
    EXPECT_EQ(count, 4);
    ipShows("route add 10.20.0.0/16 via 172.16.0.1 dev eth1");
    count = 8;
    ASSERT_EQ(control->getAllRouteInfo(control, table, &count), 0);
    ASSERT_EQ(count, 5);
    // Searches by destination, so the test does not depend on the place at which the kernel lists
    // the new route.
    const NetRoute* added =
        std::find_if(table, table + count, [](const NetRoute& route) { return dottedAt(route.dst) == "10.20.0.0"; });
    ASSERT_NE(added, table + count);
    const NetRoute& last = *added;
    EXPECT_EQ(last.type, 0U);
    EXPECT_EQ(dottedAt(last.gw), "172.16.0.1");
    EXPECT_EQ(dottedAt(reinterpret_cast<const uint8_t*>(&last.mask)), "255.255.0.0");
    EXPECT_EQ(str(last.dev), "eth1");
    // A table smaller than the list is filled as far as it goes: with room for 2 of the 5 routes
    // the call succeeds and returns 2. Room for none is an error.
    count = 2;
    ASSERT_EQ(control->getAllRouteInfo(control, table, &count), 0);
    EXPECT_EQ(count, 2);
    count = 0;
    EXPECT_EQ(control->getAllRouteInfo(control, table, &count), -1);

    ASSERT_EQ(control->delRoute(control, &viaGateway), 0);
    EXPECT_EQ(ipShows("-4 route show 192.168.50.0/24"), "");
    EXPECT_EQ(control->delRoute(control, &viaGateway), -1) << "the kernel has no such route";
    const NetRoute absent = ipv4Route("192.168.51.0", "0.0.0.0", "255.255.255.0", "eth5");
    EXPECT_EQ(control->addRoute(control, &absent), -1);
    // A copy of a valid route, so the type is the one thing that can make the call fail.
    NetRoute unknown = viaGateway;
    unknown.type = 2;
    EXPECT_EQ(control->addRoute(control, &unknown), -1);
    EXPECT_EQ(board.logged("invalid param, need fill type, IPv4 or IPv6"), 1);

    if (ipv6RequestsReachTheKernel()) {
        const NetRoute six = ipv6Route("2001:db8:5::", "::", 48, "eth0");
        ASSERT_EQ(control->addRoute(control, &six), 0);
        EXPECT_EQ(ipShows("-6 route show 2001:db8:5::/48"), "2001:db8:5::/48 dev eth0 metric 1024 pref medium\n");
        NetRoute six_table[8]{};
        // The type in the first entry tells the call which family to list. A table left at zero,
        // as in the reads above, gets IPv4 routes.
        six_table[0].type = NET_ROUTE_IPV6;
        count = 8;
        ASSERT_EQ(control->getAllRouteInfo(control, six_table, &count), 0);
        bool seen = false;
        // The kernel may list IPv6 routes of its own as well, so the test looks for one entry that
        // matches in type, prefix length, destination and device together.
        for (int32_t i = 0; i < count; ++i)
            seen |= six_table[i].type == 1 && six_table[i].mask == 48 && memcmp(six_table[i].dst, six.dst, 16) == 0 &&
                    str(six_table[i].dev) == "eth0";
        EXPECT_TRUE(seen);
        ASSERT_EQ(control->delRoute(control, &six), 0);
        EXPECT_EQ(ipShows("-6 route show 2001:db8:5::/48"), "");
        // An IPv6 prefix ends at 128, so 129 is the first length to refuse.
        NetRoute tooLong = six;
        tooLong.mask = 129;
        EXPECT_EQ(control->addRoute(control, &tooLong), -1);
        // A prefix that is no number must not become ::/0, the default route.
        for (const char* prefix : {"", "4x", " 48", "-1", "129", "1288"})
            EXPECT_EQ(Route_AddIPv6Route("2001:db8:6::", "::", prefix, "eth0"), 0) << prefix;
        // Route_AddIPv6Route returned 0 even for the prefixes it did not use, so the kernel's
        // table has to show that neither a default route nor one to 2001:db8:6:: came from them.
        EXPECT_EQ(ipShows("-6 route show default"), "");
        EXPECT_THAT(ipShows("-6 route show dev eth0"), Not(HasSubstr("2001:db8:6::")));
    }

    // The private data: a lock's word, the count, and the two route tables, which the object holds open.
    const auto* record = static_cast<const uint32_t*>(control->priv);
    EXPECT_EQ(record[1], 0U);
    EXPECT_NE(record[2], 0U);
    EXPECT_NE(record[3], 0U);
    // The count starts at 0: a release at once fails and keeps the object.
    EXPECT_EQ(control->release(control), -1);
    // Taking a reference raises the count from 0 to 1, which gives the following release something
    // to drop.
    ASSERT_EQ(control->addRef(control), 0);
    EXPECT_EQ(record[1], 1U);
    EXPECT_EQ(control->release(control), 0);
}

TEST(NetRoute, RequestRecordsCarryTheFlagsAndAddressesAtTheirOffsets)
{
    [[maybe_unused]] const Board board = cameraOnline();

    // Left uninitialised on purpose for the checks below: the zero bytes expected for the gateway
    // have to be written by the call itself.
    rtentry route;
    ASSERT_EQ(Route_FillRtentry("10.9.9.9", "0.0.0.0", "255.255.255.255", "eth0:poe", &route), 1);
    const Bytes bytes = bytesOf(route);
    // Each address field takes 16 bytes: family 2 in the first two, a port of zero, then the four
    // address bytes. Destination, gateway and netmask therefore start at 4, 20 and 36, and the
    // flags follow at 52.
    EXPECT_EQ(slice(bytes, 4, 8), hex("02 00 00 00 0a 09 09 09"));
    EXPECT_EQ(slice(bytes, 20, 8), hex("00 00 00 00 00 00 00 00")) << "no gateway";
    EXPECT_EQ(slice(bytes, 36, 8), hex("02 00 00 00 ff ff ff ff"));
    // 0x0005 is RTF_UP (1) with RTF_HOST (4), because the netmask is full and there is no gateway.
    // The default route below has 0x0003, RTF_UP with RTF_GATEWAY (2).
    EXPECT_EQ(slice(bytes, 52, 2), hex("05 00"));
    // The request carries the real device, so the alias part from the colon on is cut off.
    EXPECT_EQ(str(route.rt_dev), "eth0");
    ASSERT_EQ(Route_FillRtentry("0.0.0.0", "10.0.0.1", "0.0.0.0", "eth0", &route), 1);
    EXPECT_EQ(slice(bytesOf(route), 20, 8), hex("02 00 00 00 0a 00 00 01"));
    EXPECT_EQ(slice(bytesOf(route), 52, 2), hex("03 00"));
    EXPECT_EQ(Route_FillRtentry("10.9.9", "0.0.0.0", "0.0.0.0", "eth0", &route), 1) << "inet_aton takes the short form";
    EXPECT_EQ(Route_FillRtentry("10.9.9.x", "0.0.0.0", "0.0.0.0", "eth0", &route), 0);

    in6_rtmsg route6;
    ASSERT_EQ(Route_FillIn6_rtmsg("2001:db8::1", "::", 128, "eth1", &route6), 1);
    const Bytes bytes6 = bytesOf(route6);
    EXPECT_EQ(slice(bytes6, 0, 16), hex("20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 01"));
    EXPECT_EQ(slice(bytes6, 32, 16), Bytes(16, 0));
    // The prefix length is a 16-bit field, and 128 is 80 00 in little-endian order.
    EXPECT_EQ(slice(bytes6, 52, 2), hex("80 00"));
    // A length of 128 names a single host, hence RTF_UP with RTF_HOST. With the gateway fe80::1
    // and length 64 the value becomes 3, RTF_UP with RTF_GATEWAY.
    EXPECT_EQ(slice(bytes6, 64, 4), hex("05 00 00 00"));
    EXPECT_EQ(route6.rtmsg_ifindex, Net6_GetInterfaceIndex("eth1"));
    ASSERT_EQ(Route_FillIn6_rtmsg("2001:db8::", "fe80::1", 64, "eth1", &route6), 1);
    EXPECT_EQ(slice(bytesOf(route6), 64, 4), hex("03 00 00 00"));
    EXPECT_EQ(Route_FillIn6_rtmsg("2001:db8::", "::", 129, "eth1", &route6), 0);
    EXPECT_EQ(Net6_GetInterfaceIndex("eth7"), -1);
}

TEST(NetRoute, TextHelpersFollowTheTablesFormats)
{
    const Board board = camera();
    board.boot();

    // The kernel's route table prints an address as a little-endian number, so 0101A8C0 is read
    // from its end: C0 A8 01 01, or 192.168.1.1. Eight upper-case digits or an empty text are
    // taken; lower case, a letter beyond F and other lengths fail.
    const struct {
        const char* hex;
        int result;
        const char* dotted;
    } words[] = {{"0101A8C0", 0, "192.168.1.1"}, {"00000000", 0, "0.0.0.0"}, {"", 0, "0.0.0.0"},
                 {"0101a8C0", -1, ""},           {"0101A8CG", -1, ""},       {"0101A8C", -1, ""},
                 {"0101A8C0FF", -1, ""}};
    for (const auto& word : words) {
        char dotted[16] = "";
        EXPECT_EQ(routeStr2Str(word.hex, static_cast<int32_t>(strlen(word.hex)), dotted, sizeof dotted), word.result)
            << word.hex;
        if (word.result == 0) {
            EXPECT_EQ(str(dotted), word.dotted);
        }
    }
    char small[15];
    EXPECT_EQ(routeStr2Str("0101A8C0", 8, small, sizeof small), -1);
    EXPECT_EQ(board.logged("src[i]'s value is error!"), 1);

    char name[16];
    // The name ends at the colon and leading blanks are dropped. Loopback, a name too long for the
    // buffer and a line without a colon all give 0.
    EXPECT_EQ(getNetIfName("  eth0: 123 4 5", name, sizeof name), 1);
    EXPECT_EQ(str(name), "eth0");
    EXPECT_EQ(getNetIfName("    lo: 1 2 3", name, sizeof name), 0);
    EXPECT_EQ(getNetIfName("eth0_with_a_long_name: 1", name, sizeof name), 0);
    EXPECT_EQ(getNetIfName("eth0 1 2", name, sizeof name), 0);

    const char list[] = "eth0,eth1,";
    // A word has to fill the whole space between separators, so the prefix "eth" is not found. The
    // result points into the list itself: "eth0," has five characters, so eth1 starts at 5.
    EXPECT_EQ(FindWordInLine(list, "eth", ','), nullptr);
    EXPECT_EQ(FindWordInLine(list, "eth1", ','), list + 5);
    EXPECT_EQ(FindWordInLine(list, "", ','), nullptr);
}

TEST(NetRoute, CheckEthExistAcceptsPresentNamesAndTheirAliases)
{
    [[maybe_unused]] const Board board = cameraOnline();
    // The part before the colon decides for an alias, so eth0:1 counts as present because eth0 is.
    // One absent name fails the whole list.
    const char* present[] = {"eth0", "eth1", "eth0:1"};
    EXPECT_EQ(CheckEthExist(present, 3), 1);
    const char* absent[] = {"eth0", "eth2"};
    EXPECT_EQ(CheckEthExist(absent, 2), 0);
    const char* loopback[] = {"lo"};
    EXPECT_EQ(CheckEthExist(loopback, 1), 0);

    char table[4][16]{};
    int32_t count = 4;
    ASSERT_EQ(GetAllInterfaceInfo(table, &count), 1);
    // Loopback is not counted, which agrees with CheckEthExist refusing it.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(str(table[0]), "eth0");
    EXPECT_EQ(IsSwitch("eth0"), 0) << "a veth link is no switch";

    // ip takes the link down first, so the up state seen next must come from InterfaceUp.
    ipShows("link set eth1 down");
    EXPECT_EQ(InterfaceUp("eth1"), 1);
    // The comma keeps the match to the flag UP itself, since LOWER_UP in the same list would
    // satisfy a plain "UP".
    EXPECT_THAT(ipShows("-o link show dev eth1"), HasSubstr(",UP"));
    EXPECT_EQ(InterfaceDown("eth1"), 1);
    EXPECT_THAT(ipShows("-o link show dev eth1"), Not(HasSubstr(",UP")));
    EXPECT_EQ(InterfaceUp("eth8"), 0);
}

TEST(NetRoute, RouteDisableFlagIsFlagZeroOfTheFlagFile)
{
    const Board board = camera();
    board.boot();
    EXPECT_EQ(NET_routeCheck(), 0);
    ASSERT_EQ(NET_disableRoute(1), 0);
    EXPECT_EQ(NET_routeCheck(), 1);
    uint8_t flag = 0;
    // Reads the flag through the general interface, which shows that both names reach the same
    // stored value.
    ASSERT_EQ(KEL_getFlieFlag(0, &flag), 0);
    EXPECT_EQ(flag, 1);
    // Values other than 0 and 1 are refused and leave the stored 1 as it was.
    EXPECT_EQ(NET_disableRoute(2), -1);
    EXPECT_EQ(NET_disableRoute(-1), -1);
    EXPECT_EQ(NET_routeCheck(), 1);
    EXPECT_EQ(disableRoute(0), 0);
    EXPECT_EQ(NET_routeCheck(), 0);
}

TEST(NetRoute, CallsInALoopLeakNoDescriptor)
{
    const Board board = cameraOnline();
    NetControl* control = nullptr;
    ASSERT_EQ(createNetControl(nullptr, &control), 0);
    // Without this reference the count would be 0 and the release at the end would fail.
    ASSERT_EQ(control->addRef(control), 0);
    NetInterface* eth0 = nullptr;
    const NetInterfaceDesc desc{"eth0"};
    ASSERT_EQ(createNetInterface(&desc, &eth0), 0);
    board.makeFolder("/mnt/mtd/net");
    // Counted after both objects exist, because a NetControl keeps its route tables open for its
    // whole life. The count includes the descriptor that the counting itself opens, which cancels
    // out in the comparison.
    const size_t before = openDescriptors();
    const NetRoute route = ipv4Route("192.168.60.0", "0.0.0.0", "255.255.255.0", "eth0");
    for (int i = 0; i < 50; ++i) {
        NetRoute table[4]{};
        int32_t count = 4;
        EXPECT_EQ(control->getAllRouteInfo(control, table, &count), 0);
        // Added and deleted within the same round, so the next round sends a real request again
        // instead of stopping at the route that exists.
        EXPECT_EQ(control->addRoute(control, &route), 0);
        EXPECT_EQ(control->delRoute(control, &route), 0);
        EXPECT_EQ(NetAddRouteEth("eth0", "10.7.0.0", "255.255.0.0"), 0);
        EXPECT_EQ(NetDelRouteEth("eth0", nullptr, nullptr), 0);
        EXPECT_EQ(IsSwitch("eth1"), 0);
        arpInfo entries[2]{};
        count = 2;
        EXPECT_EQ(control->getAllArpStaticEntry(control, entries, &count), 0);
        if (ipv6RequestsReachTheKernel()) {
            NetNeighInfo neighbours[2]{};
            NetNeighInfo query{};
            strcpy(query.addr, "2001:db8::7");
            count = 2;
            EXPECT_EQ(eth0->getIPv6NeighborTableInfo(eth0, query, neighbours, &count), 0);
            EXPECT_EQ(NetSetHostIPEx6("eth1", "2001:db8::5", "64"), 0);
            // The address was not set, so this runs the failure path, which has to close its
            // descriptor as well.
            EXPECT_EQ(eth0->delIPaddr(eth0, "2001:db8::9/64"), -1);
            EXPECT_EQ(NetSetGatewayEx6("eth1", "2001:db8::1"), 0);
            EXPECT_EQ(NetAddRouteEth6("eth1", "2001:db8:3::", 48), 0);
            EXPECT_EQ(NetDelRouteEth6("eth1", nullptr, 0), 0);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(control->release(control), 0);
    EXPECT_EQ(eth0->release(eth0), 0);
}
