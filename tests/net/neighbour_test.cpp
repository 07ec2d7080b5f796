#include "tests/net/net_test.h"

#include <kel/net_ip6.h>
#include <kel/net_route.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>

namespace {

Board cameraOnline(const std::vector<std::string>& names = {"eth0", "eth1"})
{
    const Board board = cameraWithLinks(names);
    board.boot();
    for (const std::string& name : names)
        ipShows("link set " + name + " up");
    ipShows("addr add 10.0.0.5/8 dev eth0");
    return board;
}

arpInfo entry(const char* dev, const char* ip, const char* mac)
{
    arpInfo record{};
    strcpy(record.dev, dev);
    strcpy(record.ip, ip);
    strcpy(record.mac, mac);
    return record;
}

struct Control {
    Control()
    {
        EXPECT_EQ(createNetControl(nullptr, &object), 0);
        EXPECT_EQ(object->addRef(object), 0);
    }
    ~Control() { object->release(object); }
    NetControl* operator->() const { return object; }
    int add(const arpInfo& record) const { return object->addArpStaticEntry(object, &record); }
    int del(const arpInfo& record) const { return object->delArpStaticEntry(object, &record); }

    NetControl* object = nullptr;
};

/// A packet socket on the far end of a link, which sees every ARP frame that the board sends on it.
class Listener {
public:
    explicit Listener(const char* peer) : fd_{socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ARP))}
    {
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ARP);
        address.sll_ifindex = static_cast<int>(if_nametoindex(peer));
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Listener() { close(fd_); }

    Bytes frame() const
    {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 2000) != 1)
            return {};
        Bytes bytes(128);
        const ssize_t length = recv(fd_, bytes.data(), bytes.size(), 0);
        bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return bytes;
    }

private:
    int fd_;
};

NetNeighInfo query(const char* address)
{
    NetNeighInfo record{};
    strcpy(record.addr, address);
    return record;
}

} // namespace

TEST(NetArp, StaticEntriesAreWhatIpShowsAndIpsEntriesAreListed)
{
    const Board board = cameraOnline();
    const Control control;

    ASSERT_EQ(control.add(entry("eth0", "10.0.0.7", "00:11:22:33:44:55")), 0);
    ASSERT_EQ(control.add(entry("eth0", "10.0.0.8", "00:11:22:33:44:66")), 0);
    EXPECT_EQ(ipShows("-4 neigh show 10.0.0.7"), "10.0.0.7 dev eth0 lladdr 00:11:22:33:44:55 PERMANENT \n");
    ipShows("neigh add 10.0.0.9 lladdr 00:11:22:33:44:77 dev eth0 nud permanent");
    ipShows("neigh add 10.0.0.10 lladdr 00:11:22:33:44:88 dev eth0 nud reachable");

    arpInfo table[4]{};
    int32_t count = 2;
    ASSERT_EQ(control->getAllArpStaticEntry(control.object, table, &count), 0);
    EXPECT_EQ(count, 2);
    count = 4;
    ASSERT_EQ(control->getAllArpStaticEntry(control.object, table, &count), 0);
    ASSERT_EQ(count, 3) << "the reachable entry is no static one";
    std::vector<std::string> listed;
    for (int32_t i = 0; i < count; ++i)
        listed.push_back(str(table[i].ip) + " " + table[i].mac + " " + table[i].dev);
    EXPECT_THAT(listed,
                testing::UnorderedElementsAre("10.0.0.7 00:11:22:33:44:55 eth0", "10.0.0.8 00:11:22:33:44:66 eth0",
                                              "10.0.0.9 00:11:22:33:44:77 eth0"));

    count = 4;
    ASSERT_EQ(control->getArpStaticInfoByIp(control.object, "10.0.0.10", table, &count), 0);
    ASSERT_EQ(count, 1) << "whatever its flags";
    EXPECT_EQ(str(table[0].mac), "00:11:22:33:44:88");
    count = 4;
    ASSERT_EQ(control->getArpStaticInfoByIp(control.object, "10.0.0.77", table, &count), 0);
    EXPECT_EQ(count, 0);
    count = 0;
    EXPECT_EQ(control->getArpStaticInfoByIp(control.object, "10.0.0.7", table, &count), -1);

    ASSERT_EQ(control.del(entry("eth0", "10.0.0.7", "")), 0);
    EXPECT_EQ(ipShows("-4 neigh show 10.0.0.7"), "");

    const arpInfo refused[] = {entry("eth0", "10.0.0.11", "00:11:22:33:44"),
                               entry("eth0", "10.0.0", "00:11:22:33:44:55"),
                               entry("eth7", "10.0.0.11", "00:11:22:33:44:55")};
    for (const arpInfo& record : refused)
        EXPECT_EQ(control->addArpStaticEntry(control.object, &record), -1) << record.ip << " " << record.mac;
    EXPECT_EQ(board.logged("mac error"), 1);
    EXPECT_EQ(control.del(entry("", "10.0.0.8", "")), -1);
    EXPECT_EQ(ipShows("-4 neigh show 10.0.0.8"), "10.0.0.8 dev eth0 lladdr 00:11:22:33:44:66 PERMANENT \n");
    EXPECT_EQ(ipShows("-4 neigh show 10.0.0.11"), "");
}

TEST(NetArp, TheGratuitousReplyArrivesOnThePeerLinkByteForByte)
{
    [[maybe_unused]] const Board board = cameraOnline({"eth0"});
    const Listener peer{"side0"};
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

    ASSERT_EQ(llip_sendGratuitousArps("eth0", inet_addr("192.168.1.108"), mac), 0);
    EXPECT_EQ(peer.frame(), hex("ff ff ff ff ff ff 00 11 22 33 44 55 08 06"
                                " 00 01 08 00 06 04 00 02 00 11 22 33 44 55 c0 a8 01 6c"
                                " 00 00 00 00 00 00 c0 a8 01 6c"
                                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(llip_sendGratuitousArps(nullptr, 0, mac), -1);
    EXPECT_EQ(llip_sendGratuitousArps("eth4", 0, mac), -1);
}

TEST(NetNeighbour, AQueryGivesOneRecordForEachInterfaceThatKnowsTheAddress)
{
    SKIP_WITHOUT_IPV6_REQUESTS();
    [[maybe_unused]] const Board board = cameraOnline({"eth0", "wlan0"});
    ipShows("-6 neigh add 2001:db8::7 lladdr 02:00:00:00:00:07 dev eth0 nud permanent");
    ipShows("-6 neigh add 2001:db8::7 lladdr 02:00:00:00:00:17 dev wlan0 nud reachable");
    ipShows("-6 neigh add 2001:db8::8 lladdr 02:00:00:00:00:08 dev eth0 nud permanent");
    ipShows("-6 neigh add 2001:db8::9 lladdr 02:00:00:00:00:09 dev eth0 nud noarp");
    NetInterface* eth0 = nullptr;
    const NetInterfaceDesc desc{"eth0"};
    ASSERT_EQ(createNetInterface(&desc, &eth0), 0);

    NetNeighInfo table[4]{};
    int32_t count = 4;
    ASSERT_EQ(eth0->getIPv6NeighborTableInfo(eth0, query("2001:db8::7"), table, &count), 0);
    ASSERT_EQ(count, 2);
    std::vector<std::string> found{str(table[0].addr) + " " + table[0].dev + " " + table[0].lladdr,
                                   str(table[1].addr) + " " + table[1].dev + " " + table[1].lladdr};
    EXPECT_THAT(found, testing::UnorderedElementsAre("2001:db8::7 eth0 02:00:00:00:00:07",
                                                     "2001:db8::7 wlan0 02:00:00:00:00:17"));
    count = 1;
    ASSERT_EQ(eth0->getIPv6NeighborTableInfo(eth0, query("2001:db8::7"), table, &count), 0);
    EXPECT_EQ(count, 1);
    count = 4;
    ASSERT_EQ(eth0->getIPv6NeighborTableInfo(eth0, query("2001:db8::9"), table, &count), 0);
    EXPECT_EQ(count, 0) << "entries without ARP are not neighbours that were learnt";
    EXPECT_EQ(eth0->getIPv6NeighborTableInfo(eth0, query("2001:db8::7"), nullptr, &count), -1);
    EXPECT_EQ(eth0->release(eth0), 0);
}

TEST(NetNeighbour, DeletingAnAddressRemovesItFromTheKernelAndClearsItsSettings)
{
    const Board board = cameraOnline({"eth0", "wlan0"});
    board.makeFolder("/mnt/mtd/net");
    const std::string stored = "HOSTIP = 2001:db8::5\nSUBPREFIX = 64\nGATEWAYIP = 2001:db8::1\n";
    for (const char* copy :
         {"/mnt/mtd/Config/networkip6wlan0", "/mnt/backup/Config/networkip6wlan0", "/mnt/mtd/net/networkip6wlan0"})
        board.writeFile(copy, stored);
    ipShows("-6 addr add 2001:db8::5/64 dev wlan0 nodad");
    NetInterface* wlan0 = nullptr;
    const NetInterfaceDesc desc{"wlan0"};
    ASSERT_EQ(createNetInterface(&desc, &wlan0), 0);

    for (const char* malformed : {"2001:db8::5/129", "2001:db8::zz", "2001:db8::5/", "default", ""})
        EXPECT_EQ(wlan0->delIPaddr(wlan0, malformed), -1) << malformed;
    EXPECT_EQ(wlan0->delIPaddr(wlan0, nullptr), -1);
    EXPECT_EQ(wlan0->delIPaddr(wlan0, "2001:db8::6/64"), -1) << "the kernel has no such address";
    EXPECT_EQ(board.readFile("/mnt/mtd/Config/networkip6wlan0"), stored);

    ASSERT_EQ(wlan0->delIPaddr(wlan0, "2001:db8::5/64"), 0);
    EXPECT_THAT(ipShows("-6 addr show dev wlan0"), Not(HasSubstr("2001:db8::5")));
    for (const char* copy :
         {"/mnt/mtd/Config/networkip6wlan0", "/mnt/backup/Config/networkip6wlan0", "/mnt/mtd/net/networkip6wlan0"})
        EXPECT_EQ(board.readFile(copy), "HOSTIP = \nSUBPREFIX = \nGATEWAYIP = \n") << copy;
    EXPECT_EQ(wlan0->release(wlan0), 0);
}
