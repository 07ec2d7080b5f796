#include "sim/net/ethernet_driver.h"
#include "tests/net/net_test.h"

#include <net/if.h>

#include <filesystem>

namespace {

Bytes wordsOf(const std::vector<uint32_t>& values)
{
    Bytes bytes;
    for (const uint32_t value : values)
        bytes.insert(bytes.end(), {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
    return bytes;
}

constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr uint32_t kMiscLinkSpeed = 0xC0044D2E;
constexpr uint32_t kMiscModeAndSpeed = 0xC0044D2F;
constexpr uint32_t kMiscRtl8367 = 0xC0044D40;
constexpr uint32_t kMiscLinkSources = 0xC0044D42;
constexpr uint32_t kMiscRtl8364 = 0xC0044D4E;
constexpr uint32_t kMcuLinkState = 0xC0044D1B;
constexpr uint32_t kLinkFlag = 0x89FF;
constexpr uint32_t kSwitchPort = 0x89F7;
constexpr uint32_t kSwitchLink = 0x89F5;
constexpr uint32_t kMedium = 0x89F2;
// Where the link-source table says a port's link state comes from.
constexpr uint32_t kEthtoolSource = 0;
constexpr uint32_t kMcuReport = 1;
constexpr uint32_t kMcuPhySource = 2;
constexpr uint32_t kWifiSource = 3;
constexpr uint32_t kRtl8367Source = 4;
constexpr uint32_t kRtl8364Source = 5;

/// An ordinary PHY, and one of the long-PoE PHYs (its revision in the low bits).
constexpr uint16_t kPlainPhy[] = {0x0022, 0x1622};
constexpr uint16_t kLongPoePhy[] = {0x001C, 0xC825};

/// A camera whose misc device answers the link-source table with these words. It has eth0 and eth1 unless the links
/// of the test's namespace were made already.
Board linkedCamera(std::vector<uint32_t> sources, bool makeLinks = true)
{
    const Board board = makeLinks ? cameraWithLinks({"eth0", "eth1"}) : camera();
    if (sources.empty())
        board.node(kMiscNode).refuse(kMiscLinkSources);
    else
        board.node(kMiscNode).answer(kMiscLinkSources, wordsOf(sources));
    return board;
}

/// The net interface object of eth0, released at the end of the scope.
struct Eth0Object {
    NetInterface* object = nullptr;
    Eth0Object()
    {
        NetInterfaceDesc desc{"eth0"};
        EXPECT_EQ(createNetInterface(&desc, &object), 0);
    }
    ~Eth0Object() { object->release(object); }
};

} // namespace

TEST(NetLinkStatus, WithoutATableEthtoolSeesTheKernelsCarrier)
{
    const Board board = linkedCamera({});
    board.boot();

    EXPECT_EQ(KEL_getNetlinkStatus("eth1"), -1);
    ipShows("link set eth1 up");
    EXPECT_EQ(KEL_getNetlinkStatus("eth1"), 0);
    ipShows("link set side1 down");
    EXPECT_EQ(KEL_getNetlinkStatus("eth1"), -1);
    EXPECT_EQ(KEL_getNetlinkStatus("eth7"), -2);
    EXPECT_EQ(mii_diag("eth1"), -1);
    EXPECT_EQ(mii_diag("wlan0"), -1);
    EXPECT_EQ(mii_diag(nullptr), -1);
    EXPECT_EQ(board.logged("ethname is NULL"), 1);
}

TEST(NetLinkStatus, TakesEachPortFromItsSource)
{
    const struct {
        const char* product;
        std::vector<uint32_t> sources;
        std::vector<uint32_t> mcu;
        const char* name;
        int result;
        std::vector<uint32_t> pushed; ///< What the driver's link flag received; none when empty.
    } kCases[] = {
        // The MCU says port 0 is up and ethtool agrees.
        {"DEMO-IP-CAMERA", {1, 0, kMcuReport}, {1, 1}, "eth0", 0, {1}},
        // Up in only one of the two words: down.
        {"DEMO-IP-CAMERA", {1, 0, kMcuReport}, {1, 0}, "eth0", 1, {0}},
        // Port 0 down and port 1 up: down, unless the MCU reports one link on both ports.
        {"DEMO-IP-CAMERA", {1, 0, kMcuReport}, {2, 2}, "eth0", 1, {0}},
        {"DEMO-DUAL-PORT-LINK-2", {1, 0, kMcuReport}, {2, 2}, "eth0", 0, {1}},
        {"DEMO-DUAL-PORT-LINK-2", {1, 0, kMcuReport}, {0, 0}, "eth0", 1, {0}},
        // The first entry of the port counts; a count of 0 leaves ethtool.
        {"DEMO-IP-CAMERA", {2, 1, kEthtoolSource, 1, kMcuReport}, {0, 0}, "eth1", 0, {}},
        {"DEMO-IP-CAMERA", {0, 1, kMcuReport}, {0, 0}, "eth1", 0, {}},
        {"DEMO-IP-CAMERA", {1, 1, 6}, {}, "eth1", -1, {}},
        {"DEMO-IP-CAMERA", {1, 1, kMcuReport}, {1, 1}, "wlan0", -1, {}},
    };
    addNetLink("eth0", "side0");
    addNetLink("eth1", "side1");
    for (const auto& example : kCases) {
        const Board board = linkedCamera(example.sources, false);
        board.part<Identity>().setName(example.product);
        board.node(kMcuNode).answer(kMcuLinkState, wordsOf(example.mcu));
        EthernetDriver& driver = board.part<EthernetDriver>();
        for (const char* name : {"eth0", "eth1"})
            driver.link(name, true).onPrivate(name, kLinkFlag, 4, [](ifreq&) { return 0; });
        board.run([&] {
            EXPECT_EQ(KEL_getNetlinkStatus(example.name), example.result) << example.product << " " << example.name;
            std::vector<Bytes> pushed;
            for (const uint32_t word : example.pushed)
                pushed.push_back(words({word}));
            EXPECT_EQ(driver.calls(example.name, kLinkFlag), pushed) << example.product;
        });
    }
}

TEST(NetLinkStatus, AsksTheSwitchChipsThroughTheMiscDevice)
{
    const Board board = linkedCamera({2, 0, kRtl8367Source, 1, kRtl8364Source});
    board.node(kMiscNode).answer(kMiscRtl8367, words({1})).answer(kMiscRtl8364, words({0}));
    board.boot();

    EXPECT_EQ(KEL_getNetlinkStatus("eth0"), 0);
    EXPECT_EQ(KEL_getNetlinkStatus("eth1"), -1);
    uint32_t state = 0;
    EXPECT_EQ(NET_getRtl8367Status(&state), 0);
    EXPECT_EQ(state, 1U);
    board.node(kMiscNode).refuse(kMiscRtl8367);
    EXPECT_EQ(KEL_netLinkSwitchspecial(), -1);
    EXPECT_EQ(board.logged("NET_getRtl8367Status fail"), 1);
    EXPECT_EQ(KEL_getNetlinkStatus("wlan0"), -1);
    EXPECT_EQ(board.logged("ethname is not matched !"), 1);
}

TEST(NetLinkStatus, ThePhyStatusOfTheMcuLinkIsPushedIntoTheDriver)
{
    const Board board = linkedCamera({1, 0, kMcuPhySource});
    board.part<EthernetDriver>().link("eth0", true).onPrivate("eth0", kLinkFlag, 4, [](ifreq&) { return -EIO; });
    board.boot();

    // With no PHY status noted the link counts as up; the driver refuses the flag, which is only logged.
    EXPECT_EQ(KEL_getNetlinkStatus("eth0"), 0);
    EXPECT_EQ(board.part<EthernetDriver>().calls("eth0", kLinkFlag), std::vector<Bytes>{words({1})});
    EXPECT_EQ(board.logged("Fail to set FlagsSocket status"), 1);
    EXPECT_EQ(KEL_setFlagsSocket("eth1", 0), -2);
}

TEST(NetLinkCaps, AreBuiltFromTheSupportedModesAndTheLongPoePhy)
{
    const struct {
        const uint16_t* phy;
        uint32_t supported;
        uint32_t longPoe;
        uint32_t caps;
    } kCases[] = {
        {kPlainPhy, 0x4F, 1, 0x1F},   {kPlainPhy, 0x6F, 1, 0x11F}, {kLongPoePhy, 0x4F, 1, 0x7F},
        {kLongPoePhy, 0x4F, 0, 0x1F}, {nullptr, 0x43, 1, 0x07},
    };
    addNetLink("eth0", "side0");
    for (const auto& example : kCases) {
        const Board board = camera();
        board.node(kMiscNode).answer(kMiscLongPoe, words({example.longPoe}));
        EthernetDriver& driver = board.part<EthernetDriver>();
        driver.settings("eth0", example.supported, 0);
        if (example.phy)
            driver.phy("eth0", example.phy[0], example.phy[1]);
        board.run([&] {
            const Eth0Object eth0;
            uint32_t caps = 0;
            EXPECT_EQ(eth0.object->getNetLinkCaps(eth0.object, &caps), 0);
            EXPECT_EQ(caps, example.caps) << std::hex << example.supported;
        });
    }
    const Board board = camera();
    board.boot();
    uint16_t value = 0;
    EXPECT_EQ(readPhyReg("eth0", 2, &value), -1);
    EXPECT_EQ(board.logged("get phy address fail"), 1);
}

TEST(NetModeAndSpeed, ForcesOrdinaryPhysThroughEthtool)
{
    const Board board = cameraWithLinks({"eth0"});
    EthernetDriver& driver = board.part<EthernetDriver>();
    driver.settings("eth0", 0x8000006F, 0xFFFFFFFF).phy("eth0", kPlainPhy[0], kPlainPhy[1]);
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, 7), -1);
    EXPECT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, 5), -1);
    EXPECT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, -1), -1);
    EXPECT_EQ(board.logged("invalid value"), 3);
    EXPECT_THAT(driver.written("eth0"), IsEmpty());

    ASSERT_EQ(eth0.object->setNetModeAndSpeed(nullptr, 4), 0);
    ASSERT_EQ(driver.written("eth0").size(), 1U);
    const Bytes forced = driver.written("eth0")[0];
    // cmd, supported, advertising (kept bits and 100 Mb/s full), speed 100, duplex full; autoneg off, speed_hi 0.
    EXPECT_EQ(slice(forced, 0, 16), hex("02000000 6f000080 c86f0180 6400 01 00"));
    EXPECT_EQ(slice(forced, 18, 1), hex("00"));
    EXPECT_EQ(slice(forced, 22, 2), hex("0000"));

    ASSERT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, 0), 0);
    const Bytes negotiated = driver.written("eth0")[1];
    EXPECT_EQ(slice(negotiated, 8, 4), hex("ef6f0180"));
    EXPECT_EQ(slice(negotiated, 18, 1), hex("01"));
    EXPECT_EQ(board.logged("Driver supports one or more unknown flags"), 1);
}

TEST(NetModeAndSpeed, GoesToTheMiscDeviceForALongPoePhy)
{
    const Board board = cameraWithLinks({"eth0"});
    board.node(kMiscNode).accept(kMiscModeAndSpeed, 4);
    board.part<EthernetDriver>().settings("eth0", 0x4F, 0).phy("eth0", kLongPoePhy[0], kLongPoePhy[1]);
    board.boot();
    const Eth0Object eth0;

    EXPECT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, 4), -1);
    EXPECT_EQ(board.logged("invalid input modeAndSpeed=4"), 1);
    EXPECT_EQ(eth0.object->setNetModeAndSpeed(eth0.object, 5), 0);
    EXPECT_EQ(board.node(kMiscNode).calls(kMiscModeAndSpeed), std::vector<Bytes>{words({5})});
    EXPECT_THAT(board.part<EthernetDriver>().written("eth0"), IsEmpty());
}

TEST(NetSwitch, AsksTheDriverForPortsAndLinks)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    EthernetDriver& driver = board.part<EthernetDriver>();
    driver
        .onPrivate("eth0", kSwitchPort, 20,
                   [](ifreq& request) {
                       const uint32_t port = 3;
                       memcpy(request.ifr_data + 8, &port, sizeof port);
                       return 0;
                   })
        .onPrivate("eth0", kSwitchLink, 20,
                   [](ifreq& request) {
                       const uint32_t answer[2] = {5, 0x13};
                       memcpy(request.ifr_data, answer, sizeof answer);
                       return 0;
                   })
        .onPrivate("eth0", kMedium, 0, [](ifreq&) { return 0; });
    board.boot();

    EXPECT_EQ(NetGetSwitchPort("eth0", "00:11:22:aa:bb:cc", 0), 3);
    EXPECT_EQ(driver.calls("eth0", kSwitchPort),
              std::vector<Bytes>{hex("0000000000000000 00000000 001122aabbcc 0000")});
    EXPECT_EQ(NetGetSwitchPort("eth0", "00:11:22:aa:bb:cc", -1), -1);
    EXPECT_EQ(NetGetSwitchPort("eth0", "00:11:22", 0), -1);
    EXPECT_EQ(NetGetSwitchPort("eth1", "00:11:22:aa:bb:cc", 0), -1);

    const Eth0Object eth0;
    uint32_t value = 0;
    EXPECT_EQ(eth0.object->getSwitchLinkMask(eth0.object, &value), 0);
    EXPECT_EQ(value, 0x13U);
    EXPECT_EQ(eth0.object->getSwitchPortNum(eth0.object, &value), 0);
    EXPECT_EQ(value, 5U);
    EXPECT_EQ(NetGetSwitchLinkMask("eth1", &value), -1);
    EXPECT_EQ(board.logged("SIOCGSWITCHLINK failed"), 1);
    EXPECT_EQ(NetGetSwitchPortNum("eth1", &value), -1);

    EXPECT_EQ(eth0.object->setMediumPrefer(eth0.object, 7), 0);
    EXPECT_EQ(driver.calls("eth0", kMedium), std::vector<Bytes>{words({7})});
    EXPECT_EQ(NetSetMediumPrefer("eth1", 7), -1);

    const size_t before = openDescriptors();
    for (int round = 0; round < 50; ++round) {
        NetGetSwitchPort("eth0", "00:11:22:aa:bb:cc", 0);
        NetGetSwitchLinkMask("eth1", &value);
        KEL_getNetlinkStatus("eth1");
        readPhyReg("eth1", 2, reinterpret_cast<uint16_t*>(&value));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(NetStp, WritesTheSwitchFileAndPassesTheSpeedRecord)
{
    const Board board = cameraWithLinks({"eth0"});
    board.writeFile("/proc/stp_ctrl", "");
    board.node(kMiscNode).answer(kMiscLinkSpeed, words({100, 1}), 8);
    board.boot();
    const Eth0Object eth0;

    NetStpRecord stp{.enable = 1, .mode = 3};
    EXPECT_EQ(eth0.object->setSTP(eth0.object, &stp), 0);
    stp.enable = 2;
    EXPECT_EQ(eth0.object->setSTP(eth0.object, &stp), -1);
    stp.enable = 0;
    EXPECT_EQ(eth0.object->setSTP(eth0.object, &stp), 0);
    EXPECT_EQ(eth0.object->setSTP(eth0.object, nullptr), -1);
    EXPECT_EQ(board.readFile("/proc/stp_ctrl"), "onoff");
    EXPECT_EQ(board.logged("mode:3 enable:1"), 1);

    uint32_t speed[2] = {};
    EXPECT_EQ(eth0.object->getLinkSpeed(nullptr, speed), 0);
    EXPECT_EQ(speed[0], 100U);
    EXPECT_EQ(speed[1], 1U);
}

namespace {

/// Gives the board a /proc/net of its own, with the kernel's tables and this Wi-Fi table.
void setWirelessTable(const Board& board, const std::string& table)
{
    namespace fs = std::filesystem;
    const fs::path own = board.path("/proc/net");
    fs::remove(own);
    fs::create_directory(own);
    for (const fs::directory_entry& entry : fs::directory_iterator("/host/proc/net")) {
        if (entry.path().filename() != "wireless")
            fs::create_symlink(entry.path(), own / entry.path().filename());
    }
    board.writeFile("/proc/net/wireless", table);
}

std::string sysctl(const Board& board, const std::string& name)
{
    return board.readFile("/proc/sys/net/ipv4/conf/" + name);
}

} // namespace

TEST(NetLinkStatus, AWifiLinkSetsTheArpRulesOnce)
{
    const Board board = linkedCamera({1, 2, kWifiSource}, false);
    addNetLink("eth0", "side0");
    addNetLink("eth2", "side2");
    const std::string header = "Inter-| sta-|   Quality        |   Discarded packets\n face | tus | link level noise\n";
    setWirelessTable(board, header + " eth2: 0001   70.  -40.  -256        0      0      0      0      0        0\n");
    board.boot();

    EXPECT_EQ(KEL_getNetlinkStatus("eth2"), 0);
    EXPECT_EQ(sysctl(board, "eth0/arp_ignore"), "1\n");
    EXPECT_EQ(sysctl(board, "eth2/arp_announce"), "2\n");
    ipShows("link set eth0 down");
    board.writeFile("/proc/sys/net/ipv4/conf/eth0/arp_ignore", "0");
    EXPECT_EQ(KEL_getNetlinkStatus("eth2"), 0);
    EXPECT_EQ(sysctl(board, "eth0/arp_ignore"), "0\n");

    const struct {
        const char* line;
        int result;
    } kCases[] = {
        {" eth2: 0000   70.  -40.  -256\n", -1},
        {" eth2: 0002   70.  -40.  -256\n", 0},
        {" eth2: off\n", -2},
        {" wlan0: 0001   70.  -40.  -256\n", -1},
    };
    for (const auto& example : kCases) {
        board.writeFile("/proc/net/wireless", header + example.line);
        EXPECT_EQ(KEL_netLinkWlan("eth2"), example.result) << example.line;
    }
    EXPECT_EQ(board.logged("sscanf failed: raw ="), 1);
}
