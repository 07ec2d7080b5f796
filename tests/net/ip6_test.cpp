#include "tests/net/net_test.h"

#include <kel/net_ip6.h>
#include <kel/net_route.h>

namespace {

constexpr char kEth0Ip6[] = "/mnt/mtd/Config/networkip6";
constexpr char kEth0Ip6Backup[] = "/mnt/backup/Config/networkip6";
constexpr char kEth0Ip6Net[] = "/mnt/mtd/net/networkip6";
constexpr char kResolver[] = "/mnt/mtd/Config/resolv.conf";

Board cameraOnline(const std::vector<std::string>& names = {"eth0", "eth1"})
{
    const Board board = cameraWithLinks(names);
    board.boot();
    for (const std::string& name : names)
        ipShows("link set " + name + " up");
    return board;
}

std::string globalAddresses(const std::string& name)
{
    return ipShows("-6 -o addr show dev " + name + " scope global");
}

std::pair<std::string, std::string> stored(const char* name)
{
    char address[64] = "";
    char prefix[64] = "";
    if (NetGetHostIPEx6(name, address, sizeof address, prefix, sizeof prefix) != 0)
        return {"failed", ""};
    return {address, prefix};
}

} // namespace

TEST(NetIp6, TheAddressSetIsWhatIpShowsAndReplacesTheStoredOne)
{
    SKIP_WITHOUT_IPV6_REQUESTS();
    const Board board = cameraOnline();

    ASSERT_EQ(NetSetHostIPEx6("eth0", "2001:db8::5", "64"), 0);
    EXPECT_THAT(globalAddresses("eth0"), HasSubstr("inet6 2001:db8::5/64"));
    EXPECT_EQ(board.readFile(kEth0Ip6), "SUBPREFIX = 64\nHOSTIP = 2001:db8::5\n") << "a new key goes first";
    EXPECT_EQ(board.readFile(kEth0Ip6Backup), board.readFile(kEth0Ip6));
    EXPECT_EQ(board.readFile(kEth0Ip6Net), board.readFile(kEth0Ip6)) << "the folder of the third copy is made";

    ASSERT_EQ(NetSetHostIP6("2001:db8:1::6", nullptr), 0);
    EXPECT_THAT(globalAddresses("eth0"), AllOf(HasSubstr("inet6 2001:db8:1::6/64"), Not(HasSubstr("2001:db8::5"))));
    EXPECT_EQ(stored("eth0"), std::make_pair(std::string{"2001:db8:1::6"}, std::string{"64"}));

    // A malformed request changes neither the kernel nor the files.
    const std::pair<const char*, const char*> malformed[] = {
        {"2001:db8::zz", "64"},          {"2001:db8::7", "6a"}, {"2001:db8::7", "129"}, {"2001:db8::7", ""},
        {"2001:db8::7\nPRIO = 0", "64"}, {"10.0.0.5", "64"},    {nullptr, "64"}};
    for (const auto& [address, prefix] : malformed) {
        EXPECT_EQ(NetSetHostIPEx6("eth1", address, prefix), -1) << (address ? address : "null") << " " << prefix;
        EXPECT_EQ(globalAddresses("eth1"), "");
        EXPECT_FALSE(board.exists("/mnt/mtd/Config/networkip61"));
    }
    EXPECT_EQ(NetSetHostIPEx6("eth7", "2001:db8::7", "64"), -1) << "no such interface";

    // The kernel refuses an address on a link without IPv6; the address is still kept for later.
    ipShows("link add wlan1 type veth peer name sidew");
    ASSERT_EQ(shell("echo 1 > /proc/sys/net/ipv6/conf/wlan1/disable_ipv6").status, 0);
    EXPECT_EQ(NetSetHostIPEx6("wlan1", "2001:db8:9::1", "96"), 0);
    EXPECT_EQ(board.logged("Set ip failed"), 1);
    EXPECT_EQ(stored("wlan1"), std::make_pair(std::string{"2001:db8:9::1"}, std::string{"96"}));

    // After the stored address was cleared, the next set has nothing to remove.
    NetInterface* eth0 = nullptr;
    const NetInterfaceDesc desc{"eth0"};
    ASSERT_EQ(createNetInterface(&desc, &eth0), 0);
    const int skipped = board.logged("there no Config file or get error value");
    ASSERT_EQ(eth0->delIPaddr(eth0, "2001:db8:1::6/64"), 0);
    EXPECT_EQ(stored("eth0"), std::make_pair(std::string{""}, std::string{""}));
    ASSERT_EQ(eth0->setHostIPEx6(eth0, "2001:db8:1::7", "64"), 0);
    EXPECT_EQ(board.logged("there no Config file or get error value"), skipped + 1);
    EXPECT_THAT(globalAddresses("eth0"), AllOf(HasSubstr("inet6 2001:db8:1::7/64"), Not(HasSubstr("2001:db8:1::6"))));
    EXPECT_EQ(eth0->release(eth0), 0);

    ASSERT_EQ(NetSetHostIPEx6("eth1", "2001:db8:2::2", "0096"), 0) << "leading zeros are still digits";
    EXPECT_THAT(globalAddresses("eth1"), HasSubstr("inet6 2001:db8:2::2/96"));
    ASSERT_EQ(NetSetHostIPEx6("eth1", "2001:db8:2::1", "128"), 0);
    EXPECT_EQ(NetGetHostIPEx6("wlan7", nullptr, 0, nullptr, 0), -1);
    char address[20];
    char prefix[4];
    EXPECT_EQ(NetGetHostIPEx6("eth1", address, 13, prefix, sizeof prefix), -1);
    EXPECT_EQ(board.logged("Buffer length too short, must longer than 13"), 3) << "one for each copy";
}

TEST(NetIp6, SettingsFilesKeepTheirKnownKeysInOrder)
{
    const Board board = camera();
    board.boot();

    const struct {
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"HOSTIP = a\nSUBPREFIX = 64\nGATEWAYIP = b\nPRIO = 1\nWORKMODE = 2\n", "PRIO", "0",
         "HOSTIP = a\nSUBPREFIX = 64\nGATEWAYIP = b\nPRIO = 0\nWORKMODE = 2\n"},
        {"HOSTIP = a\n", "GATEWAYIP", "b", "GATEWAYIP = b\nHOSTIP = a\n"},
        {"# a comment\n", "HOSTIP", "a", "HOSTIP = a\n"},
        // A last line without its line feed keeps its own line.
        {"HOSTIP = a\nSUBPREFIX = 64", "PRIO", "1", "PRIO = 1\nHOSTIP = a\nSUBPREFIX = 64\n"},
        {nullptr, "HOSTIP", "a", "HOSTIP = a\n"},
    };
    const std::string path = "/mnt/mtd/Config/networkip6wlan0";
    for (const auto& test : cases) {
        if (test.before)
            board.writeFile(path, test.before);
        else
            board.remove(path);
        ASSERT_EQ(NetWorkSetConfig6(path.c_str(), test.key, test.value), 0) << test.key;
        EXPECT_EQ(board.readFile(path), test.after);
    }
    // What would not read back as it was written is refused.
    const std::string longest(63, 'w');
    for (const std::string& value : {std::string{"0\nHOSTIP = x"}, std::string{"2001:db8::1 x"}, longest + "w"}) {
        EXPECT_EQ(NetWorkSetConfig6(path.c_str(), "WORKMODE", value.c_str()), -1) << value;
        EXPECT_EQ(board.readFile(path), "HOSTIP = a\n");
    }
    EXPECT_EQ(NetWorkSetConfig6((path + "x").c_str(), "WORKMODE", (longest + "w").c_str()), -1);
    EXPECT_FALSE(board.exists(path + "x"));
    ASSERT_EQ(NetWorkSetConfig6(path.c_str(), "WORKMODE", longest.c_str()), 0);
    char whole[80];
    ASSERT_EQ(NetWorkGetConfig(path.c_str(), "WORKMODE", whole, sizeof whole), 0);
    EXPECT_EQ(str(whole), longest);
    board.writeFile(path, "HOSTIP = a\n");

    char value[20];
    board.writeFile(path, "HOSTIP = 2001:db8:0:0:1:2:3:4\n");
    EXPECT_EQ(NetWorkGetConfig(path.c_str(), "HOSTIP", value, 20), -1) << "a value of 20 characters needs 21 bytes";
    EXPECT_EQ(board.logged("Buffer length too short, must longer than 20"), 1);
    EXPECT_EQ(NetWorkGetConfig("/mnt/mtd/Config/none", "HOSTIP", value, 20), -2);
    EXPECT_EQ(NetWorkGetConfig(path.c_str(), "PRIO", value, 20), -1);

    char name[128];
    ASSERT_EQ(NetWorkGetConfigFileName6("eth1", name, 2), 0);
    EXPECT_EQ(str(name), "/mnt/mtd/net/networkip61");
    EXPECT_EQ(NetWorkGetConfigFileName6("lo", name, 0), -1);
    EXPECT_EQ(NetWorkGetConfigFileName6("eth0", name, 3), -1);
    EXPECT_EQ(NetWorkValidEthName("lo"), 0);
    EXPECT_EQ(NetWorkValidEthName("br0"), -1);
}

TEST(NetIp6, TheGatewayReplacesTheDefaultRoutesOnlyWhenTheRequestIsSound)
{
    SKIP_WITHOUT_IPV6_REQUESTS();
    const Board board = cameraOnline();
    ipShows("-6 addr add 2001:db8::5/64 dev eth0 nodad");
    ipShows("-6 route add default via 2001:db8::fe dev eth0");

    for (const char* gateway : {"2001:db8::zz", "2001:db8::1\nPRIO = 0", ""})
        EXPECT_EQ(NetSetGatewayEx6("eth0", gateway), -1) << gateway;
    EXPECT_EQ(NetSetGatewayEx6("eth7", "2001:db8::1"), -1);
    EXPECT_EQ(NetSetGatewayEx6("eth0", nullptr), -1);
    EXPECT_THAT(ipShows("-6 route show default"), HasSubstr("default via 2001:db8::fe dev eth0"))
        << "a refused request keeps the default route";
    EXPECT_FALSE(board.exists(kEth0Ip6));

    ASSERT_EQ(NetSetGateway6("2001:db8::1"), 0);
    EXPECT_EQ(ipShows("-6 route show default"), "default via 2001:db8::1 dev eth0 metric 1 pref medium\n");
    char gateway[64];
    ASSERT_EQ(NetGetGateway6(gateway, sizeof gateway), 0);
    EXPECT_EQ(str(gateway), "2001:db8::1");

    ASSERT_EQ(NET_disableRoute(1), 0);
    ASSERT_EQ(NetSetGatewayEx6("eth0", "2001:db8::2"), 0);
    EXPECT_EQ(ipShows("-6 route show default"), "default via 2001:db8::1 dev eth0 metric 1 pref medium\n")
        << "routes are disabled";
    ASSERT_EQ(NetGetGatewayEx6("eth0", gateway, sizeof gateway), 0);
    EXPECT_EQ(str(gateway), "2001:db8::2");
}

TEST(NetIp6, TheOldDefaultRoutesComeBackWhenTheKernelRefusesTheGateway)
{
    SKIP_WITHOUT_IPV6_REQUESTS();
    const Board board = cameraOnline();
    ipShows("-6 addr add 2001:db8::5/64 dev eth0 nodad");
    ipShows("-6 route add default via 2001:db8::fe dev eth0 metric 7");
    ipShows("-6 route add default via 2001:db8::fd dev eth0 metric 9");
    const std::string routes = ipShows("-6 route show default");

    EXPECT_EQ(NetSetGatewayEx6("eth0", "2001:db8:99::1"), -1) << "no network of eth0 holds the gateway";
    EXPECT_EQ(ipShows("-6 route show default"), routes);
    EXPECT_THAT(routes, AllOf(HasSubstr("via 2001:db8::fe dev eth0 metric 7"), HasSubstr("via 2001:db8::fd")));
    EXPECT_FALSE(board.exists(kEth0Ip6));
}

TEST(NetIp6, PerInterfaceRoutesAreWhatIpShows)
{
    SKIP_WITHOUT_IPV6_REQUESTS();
    [[maybe_unused]] const Board board = cameraOnline();
    ipShows("-6 route add default dev eth1");

    ASSERT_EQ(NetAddRouteEth6("eth1", "2001:db8:3::", 48), 0);
    ASSERT_EQ(NetAddRouteEth6("eth1", "2001:db8:4::1", 128), 0);
    EXPECT_THAT(ipShows("-6 route show dev eth1"),
                AllOf(HasSubstr("2001:db8:3::/48 metric 256"), HasSubstr("2001:db8:4::1 metric 256")));
    EXPECT_EQ(NetAddRouteEth6("eth1", "2001:db8:5::", -1), 0) << "refused without a request";
    EXPECT_THAT(ipShows("-6 route show dev eth1"), Not(HasSubstr("2001:db8:5::")));
    EXPECT_EQ(NetAddRouteEth6("eth1", "no-such-host", 64), -1);

    ASSERT_EQ(NetDelRouteEth6("eth1", "2001:db8:3::", 48), 0);
    EXPECT_THAT(ipShows("-6 route show dev eth1"), Not(HasSubstr("2001:db8:3::")));
    EXPECT_EQ(NetDelRouteEth6("eth1", "2001:db8:3::", 48), -1);

    ASSERT_EQ(NetDelRouteEth6("eth1", nullptr, 0), 0);
    const std::string left = ipShows("-6 route show dev eth1");
    EXPECT_THAT(left, AllOf(HasSubstr("default"), Not(HasSubstr("2001:db8:4::1")), Not(HasSubstr("fe80::/64"))));
}

TEST(NetIp6, NameServersAreLinesThreeAndFourOfTheResolverFile)
{
    const Board board = camera();
    board.boot();

    char first[64] = "x";
    char second[64] = "x";
    ASSERT_EQ(NetGetDNSAddressip6(first, sizeof first, second), 0);
    EXPECT_EQ(str(first), " ");
    EXPECT_EQ(str(second), " ");

    board.writeFile(kResolver, "nameserver 10.0.0.1\n");
    ASSERT_EQ(NetSetDNSAddressip6("2001:db8::53", "2001:db8::54"), 0);
    EXPECT_EQ(board.readFile(kResolver), "nameserver 10.0.0.1\n\nnameserver 2001:db8::53\nnameserver 2001:db8::54\n");
    board.writeFile(kResolver, "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver a\nnameserver b\nextra\n");
    ASSERT_EQ(NetSetDNSAddressip6("2001:db8::55", "2001:db8::56"), 0);
    EXPECT_EQ(board.readFile(kResolver),
              "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 2001:db8::55\nnameserver 2001:db8::56\n");
    ASSERT_EQ(NetGetDNSAddressip6(first, sizeof first, second), 0);
    EXPECT_EQ(str(first), "2001:db8::55");
    EXPECT_EQ(str(second), "2001:db8::56");

    EXPECT_EQ(NetSetDNSAddressip6("2001:db8::57\nnameserver 6.6.6.6", "2001:db8::58"), -1);
    EXPECT_EQ(NetSetDNSAddressip6(nullptr, "2001:db8::58"), -1);
    char small[8] = "";
    char smallSecond[8] = "";
    ASSERT_EQ(NetGetDNSAddressip6(small, sizeof small, smallSecond), 0) << "the outputs are bounded";
    EXPECT_EQ(str(small), "2001:db");
    EXPECT_EQ(str(smallSecond), "2001:db");
}

TEST(NetIp6, TheDefaultInterfaceIsMarkedInEveryListedInterface)
{
    const Board board = cameraOnline({"eth0", "eth1", "br0"});

    ASSERT_EQ(NetSetDefaultEth6("eth1"), 0);
    EXPECT_EQ(board.readFile(kEth0Ip6), "PRIO = 1\n");
    EXPECT_EQ(board.readFile("/mnt/mtd/Config/networkip61"), "PRIO = 0\n");
    EXPECT_EQ(NetSetDefaultEth6("br0"), -1);

    char name[18] = "";
    ASSERT_EQ(NetGetDefaultEth6(name), 0);
    EXPECT_EQ(str(name), "eth1");
    ASSERT_EQ(NetSetDefaultEth6("eth0"), 0);
    ASSERT_EQ(NetGetDefaultEth6(name), 0);
    EXPECT_EQ(str(name), "eth0");
}
