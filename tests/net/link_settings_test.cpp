#include "tests/net/net_test.h"

#include <kel/boot_env.h>

#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kResolver[] = "/mnt/mtd/Config/resolv.conf";

std::pair<std::string, std::string> nameServers()
{
    char first[16] = "unchanged";
    char second[16] = "unchanged";
    if (NetGetDNSAddress(first, sizeof first, second, sizeof second) != 0)
        return {"failed", ""};
    return {first, second};
}

uint64_t statistic(const Board& board, const std::string& name, const std::string& counter)
{
    return std::stoull(board.readFile("/sys/class/net/" + name + "/statistics/" + counter));
}

/// Sends raw frames out of an interface; they reach its veth peer in the test's own namespace.
void sendFrames(const char* name, int count, size_t size)
{
    const int fd = socket(AF_PACKET, SOCK_RAW, 0);
    ASSERT_GE(fd, 0);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(if_nametoindex(name));
    to.sll_halen = 6;
    memset(to.sll_addr, 0xFF, 6);
    std::vector<uint8_t> frame(size, 0);
    memset(frame.data(), 0xFF, 6);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    for (int sent = 0; sent < count; ++sent)
        ASSERT_EQ(sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(size));
    close(fd);
}

} // namespace

TEST(NetNameServers, KeepTheIpv6LinesAndDropWhatFollows)
{
    const struct {
        const char* before;
        const char* after;
    } kCases[] = {
        {nullptr, "nameserver 192.0.2.53\nnameserver 198.51.100.53\n\n\n"},
        {"nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 2001:db8::1\nnameserver 2001:db8::2\nfifth\n",
         "nameserver 192.0.2.53\nnameserver 198.51.100.53\nnameserver 2001:db8::1\nnameserver 2001:db8::2\n"},
        // A last line without its line feed gets one.
        {"a\nb\nnameserver 2001:db8::1", "nameserver 192.0.2.53\nnameserver 198.51.100.53\nnameserver 2001:db8::1\n\n"},
    };
    for (const auto& example : kCases) {
        const Board board = camera();
        if (example.before)
            board.writeFile(kResolver, example.before);
        board.run([] { EXPECT_EQ(NetSetDNSAddress("192.0.2.53", "198.51.100.53"), 0); });
        EXPECT_EQ(board.readFile(kResolver), example.after) << (example.before ? example.before : "no file");
    }
}

TEST(NetNameServers, KeepLongLinesWholeAndRefuseALineFeed)
{
    const Board board = camera();
    const std::string server(300, '7');
    const std::string ipv6 = "nameserver " + std::string(900, '6') + "\n";
    board.writeFile(kResolver, "x\ny\n" + ipv6 + ipv6);
    board.boot();

    EXPECT_EQ(NetSetDNSAddress(server.c_str(), server.c_str()), 0);
    const std::string kept = "nameserver " + server + "\nnameserver " + server + "\n" + ipv6 + ipv6;
    EXPECT_EQ(board.readFile(kResolver), kept);

    EXPECT_EQ(NetSetDNSAddress("192.0.2.1\nnameserver 203.0.113.9", "192.0.2.2"), -1);
    EXPECT_EQ(NetSetDNSAddress(nullptr, "192.0.2.2"), -1);
    EXPECT_EQ(board.readFile(kResolver), kept);

    // A first line longer than the line reader's buffer still counts as one line at the next save.
    const std::string longer(2000, '8');
    EXPECT_EQ(NetSetDNSAddress(longer.c_str(), "192.0.2.2"), 0);
    EXPECT_EQ(NetSetDNSAddress("192.0.2.1", "192.0.2.2"), 0);
    EXPECT_EQ(board.readFile(kResolver), "nameserver 192.0.2.1\nnameserver 192.0.2.2\n" + ipv6 + ipv6);
}

TEST(NetNameServers, ReadBackTheDefaultOrTheStoredServers)
{
    const Board board = camera();
    board.boot();

    char first[15];
    char second[16];
    EXPECT_EQ(NetGetDNSAddress(first, sizeof first, second, sizeof second), -1);
    EXPECT_EQ(board.logged("iPlen = 15"), 1);

    EXPECT_EQ(nameServers(), std::make_pair(std::string{"8.8.8.8"}, std::string{"8.8.8.8"}));
    ASSERT_EQ(NetSetDNSAddress("192.0.2.53", "198.51.100.53"), 0);
    EXPECT_EQ(nameServers(), std::make_pair(std::string{"192.0.2.53"}, std::string{"198.51.100.53"}));

    // A line that names no server leaves its buffer as it was; a long one is cut to the buffer.
    board.writeFile(kResolver, "search example\nnameserver 123456789012345678901\n");
    EXPECT_EQ(nameServers(), std::make_pair(std::string{"unchanged"}, std::string{"123456789012345"}));

    NetInterfaceDesc desc{"eth0"};
    NetInterface* object = nullptr;
    ASSERT_EQ(createNetInterface(&desc, &object), 0);
    EXPECT_EQ(object->setDNSAddress(object, "192.0.2.7", "192.0.2.8"), 0);
    char one[16] = "";
    char two[16] = "";
    EXPECT_EQ(object->getDNSAddress(object, one, sizeof one, two, sizeof two), 0);
    EXPECT_EQ(str(one) + " " + two, "192.0.2.7 192.0.2.8");
    EXPECT_EQ(object->setDNSAddress(nullptr, "192.0.2.7", "192.0.2.8"), -1);
    object->release(object);
}

TEST(NetHostName, SetsTheSystemsName)
{
    const Board board = camera();
    board.boot();

    EXPECT_EQ(NetSetDNSHostName("door-station-7"), 0);
    char name[64] = "";
    ASSERT_EQ(gethostname(name, sizeof name), 0);
    EXPECT_EQ(str(name), "door-station-7");
    EXPECT_EQ(NetSetDNSHostName(std::string(80, 'h').c_str()), -1);
    EXPECT_EQ(NetSetDNSHostName(nullptr), -1);
    EXPECT_EQ(NetSetDNSDomain(nullptr), -1);
    EXPECT_EQ(NetSetDNSDomain("example.com"), 0);
}

TEST(NetMac, ReadsWhatIpSetAndStoresABootParameter)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "wlan0"});
    ipShows("link set eth0 address 00:12:34:ab:cd:ef");
    board.boot();

    char mac[18] = "";
    EXPECT_EQ(NetGetMAC("eth0", mac, sizeof mac), 0);
    EXPECT_EQ(str(mac), "00:12:34:ab:cd:ef");
    char cut[9] = "";
    EXPECT_EQ(NetGetMAC("eth0", cut, sizeof cut), 0);
    EXPECT_EQ(str(cut), "00:12:34");
    EXPECT_EQ(NetGetMAC("wlan0", mac, sizeof mac), -1);

    const struct {
        const char* name;
        const char* parameter;
    } kStored[] = {{"eth0", "ethaddr"}, {"eth1", "ethaddr1"}, {"eth2", "wifiaddr"}};
    for (const auto& stored : kStored) {
        ASSERT_EQ(NetSetMAC(stored.name, "02:00:00:00:00:0a"), 0) << stored.name;
        char value[32] = "";
        EXPECT_EQ(getBootParameter(stored.parameter, value, sizeof value), 0);
        EXPECT_EQ(str(value), "02:00:00:00:00:0a");
    }
    // The interface keeps its address until the next start.
    EXPECT_THAT(ipShows("link show dev eth0"), HasSubstr("00:12:34:ab:cd:ef"));

    EXPECT_EQ(NetSetMAC("br0", "02:00:00:00:00:0b"), -1);
    EXPECT_EQ(board.logged("not found device br0"), 1);
    EXPECT_EQ(NetSetMAC("eth0", "02:00:00:00:00:0c\nbootcmd=reset"), -1);
    EXPECT_EQ(NetSetMAC("eth0", nullptr), -1);
    char value[32] = "";
    EXPECT_EQ(getBootParameter("ethaddr", value, sizeof value), 0);
    EXPECT_EQ(str(value), "02:00:00:00:00:0a");
}

TEST(NetMtu, ReadsWhatIpSetAndSetsWhatIpShows)
{
    const Board board = cameraWithLinks({"eth0"});
    ipShows("link set eth0 mtu 1400");
    board.boot();

    uint32_t mtu = 0;
    EXPECT_EQ(NetGetMTU("eth0", &mtu), 0);
    EXPECT_EQ(mtu, 1400U);
    EXPECT_EQ(NetSetMTU("eth0", 1500), 0);
    EXPECT_THAT(ipShows("link show dev eth0"), HasSubstr("mtu 1500"));
    EXPECT_EQ(NetSetMTU("eth0", 1280), 0);
    EXPECT_EQ(NetSetMTU("eth0", 1501), -1);
    EXPECT_THAT(ipShows("link show dev eth0"), HasSubstr("mtu 1280"));
    EXPECT_EQ(NetGetMTU("eth0", &mtu), 0);
    EXPECT_EQ(mtu, 1280U);
    EXPECT_EQ(NetGetMTU("eth7", &mtu), -1);
    EXPECT_EQ(NetSetMTU("eth7", 1000), -1);

    NetInterfaceDesc desc{"eth0"};
    NetInterface* object = nullptr;
    ASSERT_EQ(createNetInterface(&desc, &object), 0);
    EXPECT_EQ(object->setMTU(object, 1492), 0);
    EXPECT_EQ(object->getMTU(object, &mtu), 0);
    EXPECT_EQ(mtu, 1492U);
    EXPECT_EQ(object->getMTU(nullptr, &mtu), -1);

    // Every call closes its socket.
    const size_t before = openDescriptors();
    for (int round = 0; round < 50; ++round) {
        NetGetMTU("eth0", &mtu);
        NetSetMTU("eth0", 1500);
        NetGetMTU("eth7", &mtu);
        char mac[18];
        NetGetMAC("eth0", mac, sizeof mac);
        NetSetDNSAddress("192.0.2.1", "192.0.2.2");
        NetGetDNSAddress(mac, sizeof mac, mac, sizeof mac);
    }
    EXPECT_EQ(openDescriptors(), before);
    object->release(object);
}

TEST(NetCounters, MatchWhatTheKernelCounted)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    // With IPv6 the kernel sends frames of its own on a link that comes up, between any two readings of its counters:
    // from either end.
    for (const char* end : {"eth1", "side1"})
        ASSERT_EQ(shell(std::string{"echo 1 > /proc/sys/net/ipv6/conf/"} + end + "/disable_ipv6").status, 0);
    ipShows("link set eth1 up");
    board.boot();
    sendFrames("eth1", 3, 100);

    NetDeviceState state{};
    EXPECT_EQ(NetGetDeviceState("eth1", &state), 1);
    EXPECT_EQ(state.txPackets, statistic(board, "eth1", "tx_packets"));
    EXPECT_EQ(state.txBytes, statistic(board, "eth1", "tx_bytes"));
    EXPECT_GE(state.txPackets, 3U);
    EXPECT_GE(state.txBytes, 300U);
    EXPECT_EQ(state.rxPackets, statistic(board, "eth1", "rx_packets"));
    EXPECT_EQ(state.rxBytes, statistic(board, "eth1", "rx_bytes"));

    NetDeviceState peer{};
    EXPECT_EQ(NetGetDeviceState("wlan0", &peer), -1);
    EXPECT_EQ(NetGetDeviceState("eth0", &peer), 0);
}
