#include "tests/net/net_test.h"

#include <kel/boot_env.h>

namespace {

struct Listed {
    std::string name;
    int used;
    int kind;
    int extra;

    bool operator==(const Listed&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Listed& listed)
    {
        return out << listed.name << " used " << listed.used << " kind " << listed.kind << " extra " << listed.extra;
    }
};

std::vector<Listed> listed(const std::vector<NetDevice>& list)
{
    std::vector<Listed> entries;
    for (const NetDevice& device : list)
        entries.push_back({device.name, device.used, device.kind, device.extra});
    return entries;
}

/// The list, from a buffer whose bytes are 0xEE, so that untouched fields show.
std::vector<NetDevice> ethDevices(int max)
{
    std::vector<NetDevice> list(NET_MAX_DEVICES);
    memset(list.data(), 0xEE, list.size() * sizeof(NetDevice));
    const int count = NetGetEthDevice(list.data(), max);
    list.resize(std::max(count, 0));
    return list;
}

} // namespace

TEST(NetInterfaces, ListEveryEthDeviceThenTheWifiAndTheLinksPresentNow)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "eth2", "eth3", "eth12"});
    board.node(kMiscNode).answer(kMiscWifiCfg, Record{20}.u16(10, 0x1234)).answer(kMiscLongPoe, words({0x101}));
    board.boot();
    // Links that come after start-up are found afresh by every call.
    for (const auto& [name, peer] : std::vector<std::pair<std::string, std::string>>{
             {"ppp3", "side5"}, {"ppp6", "side6"}, {"lte1", "side7"}, {"wlan0", "side8"}})
        addNetLink(name, peer);

    const std::vector<Listed> expected = {{"eth0", 1, 0, 0},    {"eth1", 1, 0, 0},       {"eth3", 1, 0, 0},
                                          {"eth2", 1, 1, 0x34}, {"ppp3", 1, 0xEE, 0xEE}, {"ppp6", 1, 1, 0xEE},
                                          {"lte1", 1, 1, 0},    {"wlan0", 1, 1, 0}};
    EXPECT_EQ(listed(ethDevices(10)), expected) << "eth3 beside eth0 and eth1 is listed; eth12 has no entry";
    EXPECT_EQ(listed(ethDevices(1)), (std::vector<Listed>{expected[0]}));
    EXPECT_EQ(listed(ethDevices(4)), (std::vector<Listed>{expected.begin(), expected.begin() + 4}));
    NetDevice list[NET_MAX_DEVICES + 1];
    EXPECT_EQ(NetGetEthDevice(list, 11), -1);
    EXPECT_EQ(NetGetEthDevice(nullptr, 1), -1);

    NetInterfaceInfo infos[NET_MAX_DEVICES];
    memset(infos, 0xEE, sizeof infos);
    int32_t number = 10;
    ASSERT_EQ(getNetInterfaceList(infos, &number), 0);
    ASSERT_EQ(number, 8);
    EXPECT_EQ(bytesOf(infos[3]), Record{128}.put(0, text("eth2")).u8(32, 1).u8(33, 1).u8(41, 0x34).u8(42, 1));
    number = 11;
    EXPECT_EQ(getNetInterfaceList(infos, &number), -1);
    board.node(kMiscNode).refuse(kMiscLongPoe);
    number = 10;
    EXPECT_EQ(getNetInterfaceList(infos, &number), -1);
    EXPECT_EQ(board.logged("Fail to init long poe config"), 1);
}

TEST(NetInterfaces, NameTheEthAndMobileLinksInABoundedBuffer)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "ppp6", "ppp2"});
    board.boot();

    char names[64];
    int32_t count = 0;
    ASSERT_EQ(NetGetEthName(names, sizeof names, &count), 0);
    EXPECT_EQ(str(names), "eth0::eth1::ppp6::");
    EXPECT_EQ(count, 3);
    ASSERT_EQ(NetGetEthName(names, 10, &count), 0);
    EXPECT_EQ(str(names), "eth0::") << "a name that does not fit with its separator is left out";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NetGetEthName(names, 9, &count), -1);
}

TEST(NetInterfaces, LeaveOutTheWifiWithoutItsConfigurationAndASlaveChipsEth1)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "eth2"});
    board.part<Identity>().setItem(19, 1);
    board.run([] { ASSERT_EQ(setBootParameter("slave", "hi3516cv500"), 0); });
    board.boot();

    EXPECT_EQ(listed(ethDevices(10)), (std::vector<Listed>{{"eth0", 1, 0, 0}}));
}

TEST(NetInterfaces, GiveEachNameItsSettingsIndex)
{
    const Board board = Board::ipCamera();
    board.boot();

    const std::pair<const char*, int> cases[] = {
        {"eth0", 0},
        {"lo", 0},
        {"eth1", 1},
        {"eth2", 2},
        {"ppp5", 3},
        {"ppp7", 3},
        {"ppp2", -1},
        {"lte0", 5},
        {"br0", 6},
        {"wlan1", 7},
        {"PEX0", 0},
        {"intranet", 0},
        {"eth0:lan", 0},
        {"lo0", -1},
        {"wlan0", -1},
        {"eth3", -1},
        {"xppp1", -1},
        // ppp0 and ppp1 have settings only while routes are disabled, which an unreadable flag is not.
        {"ppp0", -1},
        {"ppp1", -1}};
    for (const auto& [name, index] : cases)
        EXPECT_EQ(EthNameValid(name, "test"), index) << name;
    EXPECT_EQ(EthNameValid(nullptr, "caller"), -1);
    EXPECT_EQ(board.logged("caller :pEthName==NULL"), 1);
    EXPECT_EQ(board.logged("Not support device lo0"), 1);
}

TEST(NetInterfaces, ReportTheWpsButtonFromTheMiscDeviceOrTheMcuLink)
{
    const Board board = Board::ipCamera();
    Node& misc = board.node(kMiscNode);
    misc.answer(kMiscWifiCfg, Record{20}).answer(kMiscWps, Record{8}.u32(0, 1).u16(4, 1));
    board.boot();

    EXPECT_EQ(WLanCheckPbc(), 1);
    EXPECT_EQ(KEL_checkWpsReset(), 0);
    misc.answer(kMiscWps, Record{8}.u32(0, 0));
    EXPECT_EQ(KEL_checkWpsReset(), -1);
    misc.answer(kMiscWifiCfg, Record{20}.u16(12, 0xFFFF));
    EXPECT_EQ(WLanCheckPbc(), 0) << "the MCU link has reported no press";
    misc.refuse(kMiscWifiCfg);
    EXPECT_EQ(WLanCheckPbc(), 0);
    EXPECT_EQ(board.logged("WARN  : get wifi cfg failed !!"), 1);
}
