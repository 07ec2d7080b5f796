/*
 * Creates, changes and deletes network bridges and checks them against `ip`, the settings file of
 * each member and the shared bridge configuration. Creating a bridge moves its members' addresses
 * away and records the membership; the last release of an object, or deletion by name, removes the
 * bridge and restores the members from their stored settings. That is why tests which check
 * restored addresses set them before the bridge is created. Helpers read membership both from `ip`
 * and through the object, so the two can be compared.
 */
#include "sim/net/programs.h"
#include "tests/net/net_test.h"

namespace {

constexpr char kBridgeConfig[] = "/mnt/mtd/Config/rsbridgeinit.conf";
constexpr char kBr0File[] = "/mnt/mtd/Config/network_br0";

// An interface without an IPv4 address gives an empty string, which is how the tests see that a
// member has lost its address.
std::string inet(const std::string& name)
{
    return ipShows("-4 -o addr show dev " + name);
}

/// The members as `ip` lists them.
std::string members(const std::string& bridge)
{
    // Names come out in the order of the fixed list below, not in the order of joining, and a link
    // outside that list is not reported.
    std::string names;
    const std::string shown = ipShows("-o link show master " + bridge);
    for (const char* name : {"eth0", "eth1", "eth2", "lte0", "wlan1"}) {
        // The ": " before and the "@" after the name pin it at both ends, as in "5: eth0@if4:", so
        // a longer name that contains it does not match.
        if (shown.find(std::string{": "} + name + "@") != std::string::npos)
            names += std::string{names.empty() ? "" : " "} + name;
    }
    return names;
}

// The colon ends the name in the listing, so "br0" does not match a bridge called br01.
bool bridgeExists(const std::string& name)
{
    return ipShows("-o link show type bridge").find(name + ":") != std::string::npos;
}

// Turns any failure into a null pointer. The list is taken by value because the descriptor needs a
// pointer to writable elements, and the count is derived from it, so a mismatched count has to be
// built by hand.
NetBridge* create(const char* name, std::vector<const char*> devs)
{
    NetBridgeDesc desc{name, devs.data(), static_cast<int32_t>(devs.size())};
    NetBridge* bridge = nullptr;
    return createNetBridge(&desc, &bridge) == 0 ? bridge : nullptr;
}

// Asks the bridge object for its members, with room for three names of up to 127 characters. The
// count set by the call decides how many rows are read.
std::string liveMembers(NetBridge* bridge)
{
    char list[3][128]{};
    uint32_t count = 0;
    if (bridge->getBridgeDevices(bridge, list, &count) != 0)
        return "failed";
    std::string names;
    for (uint32_t index = 0; index < count; ++index)
        names += std::string{index ? " " : ""} + list[index];
    return names;
}

} // namespace

// Checks a new bridge in the kernel and in the files, then changes its members with `ip` to show
// that the member queries report the live state, not the recorded one.
TEST(NetBridge, JoinsTheMembersAsIpShowsAndRecordsThem)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "eth2"});
    board.boot();

    NetBridge* bridge = create("br0", {"eth0", "eth1"});
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(members("br0"), "eth0 eth1");
    EXPECT_THAT(ipShows("-o link show dev br0"), HasSubstr(",UP"));
    EXPECT_EQ(inet("eth0"), "");
    EXPECT_EQ(inet("eth1"), "");
    // Nothing in this test sets an address for br0, so this is the one a bridge gets without
    // settings of its own.
    EXPECT_THAT(inet("br0"), HasSubstr("inet 192.168.0.108/16"));
    EXPECT_THAT(board.readFile(kEth0File), AllOf(HasSubstr("BRIDGEEDED = 1\n"), HasSubstr("BRIDGENAME = br0\n")));
    EXPECT_THAT(board.readFile(kEth1File), AllOf(HasSubstr("BRIDGEEDED = 1\n"), HasSubstr("BRIDGENAME = br0\n")));
    EXPECT_THAT(board.readFile(kBr0File), HasSubstr("PRIO = 0\n"));
    // The number in br0 becomes the entry in BRIDGES and the index of SSIF, whose value lists the
    // members separated by spaces. stp_state stays empty until a mode is stored.
    EXPECT_EQ(board.readFile(kBridgeConfig), "bridgeprefix=\"br\"\nstp_state=\nBRIDGES=\"0\"\nSSIF[0]=\"eth0 eth1\"\n");
    EXPECT_EQ(liveMembers(bridge), "eth0 eth1");

    // A second object of a live bridge leaves the members as they are.
    NetBridge* second = create("br0", {"eth2"});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(members("br0"), "eth0 eth1");
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/network2"));

    // What ip changes, the live lists report.
    ipShows("link set eth2 master br0");
    EXPECT_EQ(liveMembers(second), "eth0 eth1 eth2");
    uint32_t mask = 0;
    EXPECT_EQ(bridge->getBridgeDevicesInfo(bridge, &mask), 0);
    // Bit 0 stands for eth0, bit 1 for eth1 and bit 2 for eth2: 1 + 2 + 4 is 7, and without eth1 1
    // + 4 leaves 5.
    EXPECT_EQ(mask, 0x7U);
    ipShows("link set eth1 nomaster");
    EXPECT_EQ(bridge->getBridgeDevicesInfo(bridge, &mask), 0);
    EXPECT_EQ(mask, 0x5U);

    const size_t before = openDescriptors();
    for (int round = 0; round < 50; ++round) {
        liveMembers(bridge);
        bridge->getBridgeDevicesInfo(bridge, &mask);
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(bridge->isEdgePort(bridge, 1), 0);
    EXPECT_EQ(bridge->edgePortCtrl(bridge, 1), 0);
    // The two objects do not share a reference count: releasing the second deletes the bridge
    // while the first is still held. The release of the first then returns 0 with the bridge
    // already gone.
    EXPECT_EQ(second->release(second), 0);
    EXPECT_FALSE(bridgeExists("br0"));
    EXPECT_EQ(bridge->release(bridge), 0);
}

// Each row must fail with its own message and leave a null object, no bridge, no configuration
// file and empty member settings.
TEST(NetBridge, RefusesBadNamesAndMembersBeforeAnythingChanges)
{
    const Board board = cameraWithLinks({"eth0"});
    board.boot();

    const char* member = "eth0";
    // The count is kept apart from the list so that the two can disagree, as in the rows with one
    // name and -1, or no names and 1. "eth0123456789abc" has 16 characters, one more than Linux
    // allows in an interface name.
    const struct {
        const char* name;
        std::vector<const char*> devs;
        int32_t num;
        const char* logged;
    } kCases[] = {
        {"bridge0", {}, 0, "get bridge bridge0 index fail"},
        {nullptr, {}, 0, "bad param"},
        {"br12", {}, 0, "Bad parameter!"},
        {"br0/../x", {}, 0, "Bad parameter!"},
        {"br-1", {}, 0, "get id wrong id=-1"},
        {"br0", {member, member, member, member}, 4, "Bad parameter!, dev"},
        {"br0", {member}, -1, "Bad parameter!, dev"},
        {"br0", {}, 1, "Bad parameter!, dev"},
        {"br0", {"eth 0"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth0/x"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth\"0"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth'0"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth0\n"}, 1, "Bad parameter!, dev"},
        {"br0", {"$(reboot)"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth0`id`"}, 1, "Bad parameter!, dev"},
        {"br0", {"eth0;x"}, 1, "Bad parameter!, dev"},
        {"br0", {""}, 1, "Bad parameter!, dev"},
        {"br0", {"eth0123456789abc"}, 1, "Bad parameter!, dev"},
        {"br0", {member, nullptr}, 2, "Bad parameter!, dev"},
    };
    for (const auto& example : kCases) {
        // Many rows share a message and the log keeps growing, so each row is compared with the
        // count taken just before it.
        const int before = board.logged(example.logged);
        // An empty list is passed as a null pointer, so the row with no names and a count of 1
        // also covers a missing list.
        NetBridgeDesc desc{example.name, example.devs.empty() ? nullptr : const_cast<const char**>(example.devs.data()),
                           example.num};
        NetBridge* bridge = nullptr;
        EXPECT_EQ(createNetBridge(&desc, &bridge), -1) << (example.name ? example.name : "null");
        EXPECT_EQ(bridge, nullptr);
        EXPECT_EQ(board.logged(example.logged), before + 1) << example.logged;
    }
    NetBridgeDesc desc{"br0", nullptr, 0};
    EXPECT_EQ(createNetBridge(&desc, nullptr), -1);
    EXPECT_EQ(createNetBridge(nullptr, nullptr), -1);
    EXPECT_FALSE(bridgeExists("br0"));
    EXPECT_FALSE(board.exists(kBridgeConfig));
    EXPECT_EQ(board.readFile(kEth0File), "");
}

// eth1 can join but eth9 is not on the board, so creation fails halfway and the step already done
// must be undone.
TEST(NetBridge, ALateFailureDeletesTheBridgeAndGivesTheMembersTheirAddressesBack)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    NetSetHostIPEx("eth1", "10.1.0.5", "255.255.0.0");

    EXPECT_EQ(create("br0", {"eth1", "eth9"}), nullptr);
    EXPECT_EQ(board.logged("Bridge_addInterface failed"), 1);
    EXPECT_EQ(board.logged("CreateNetBridge fail"), 1);
    EXPECT_FALSE(bridgeExists("br0"));
    EXPECT_THAT(inet("eth1"), HasSubstr("inet 10.1.0.5/16"));
    // The file has no bridge keys at all, unlike after a normal release, which leaves BRIDGEEDED =
    // 0.
    EXPECT_THAT(board.readFile(kEth1File), Not(HasSubstr("BRIDGE")));
}

// The addresses set here are stored before the members join, and the last release needs them to
// restore eth0 and eth1.
TEST(NetBridge, TheLastReleaseDeletesTheBridgeAndRestoresTheMembers)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    NetSetHostIPEx("eth0", "10.0.0.5", "255.0.0.0");
    NetSetHostIPEx("eth1", "10.1.0.5", "255.255.0.0");

    NetBridge* bridge = create("br0", {"eth0", "eth1"});
    ASSERT_NE(bridge, nullptr);
    ASSERT_EQ(bridge->addRef(bridge), 0);
    // After addRef the object has two references. The first release lowers the count to 1, returns
    // -1 and keeps the bridge; the second returns 0 and deletes it.
    EXPECT_EQ(bridge->release(bridge), -1);
    EXPECT_EQ(board.logged("Release failed, br0 refcnt = 1"), 1);
    EXPECT_TRUE(bridgeExists("br0"));

    EXPECT_EQ(bridge->release(bridge), 0);
    EXPECT_FALSE(bridgeExists("br0"));
    EXPECT_THAT(inet("eth0"), HasSubstr("inet 10.0.0.5/8"));
    EXPECT_THAT(inet("eth1"), HasSubstr("inet 10.1.0.5/16"));
    EXPECT_THAT(board.readFile(kEth0File), HasSubstr("BRIDGEEDED = 0\n"));
    EXPECT_THAT(board.readFile(kEth1File), HasSubstr("BRIDGEEDED = 0\n"));
    // PRIO is 0 while the bridge is live and turns to 1 when it is deleted.
    EXPECT_THAT(board.readFile(kBr0File), HasSubstr("PRIO = 1\n"));
    EXPECT_EQ(board.logged("Release NetBridge success"), 1);
}

// wlan1 is the fourth link of the board but the only member, so it is reported in row 0 and must
// still be found when addresses are restored.
TEST(NetBridge, AMemberListedFourthGetsItsSettingsBack)
{
    const Board board = cameraWithLinks({"eth0", "eth1", "lte0", "wlan1"});
    board.boot();
    NetSetHostIPEx("wlan1", "10.7.0.9", "255.255.0.0");

    NetBridge* bridge = create("br0", {"wlan1"});
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(inet("wlan1"), "");
    char list[3][128]{};
    EXPECT_EQ(NetWorkGetBridgeDev("br0", list), 1);
    EXPECT_EQ(str(list[0]), "wlan1");

    // Deletion goes by name and leaves the object alone, so the object still needs its own
    // release, which succeeds although the bridge is gone.
    EXPECT_EQ(destoryNetBridge("br0"), 0);
    EXPECT_FALSE(bridgeExists("br0"));
    EXPECT_THAT(inet("wlan1"), HasSubstr("inet 10.7.0.9/16"));
    EXPECT_THAT(board.readFile("/mnt/mtd/Config/network_wlan1"), HasSubstr("BRIDGEEDED = 0\n"));
    EXPECT_EQ(destoryNetBridge("bridge"), -1);
    EXPECT_EQ(board.logged("the wrong bridge name"), 1);
    EXPECT_EQ(bridge->release(bridge), 0);
}

// A name must match in full: the first three only begin with "br0", and "ab0br" has similar parts
// in another order.
TEST(NetBridge, ANameThatOnlyLooksLikeTheBridgeDeletesNothing)
{
    const Board board = cameraWithLinks({"eth0", "eth1"});
    board.boot();
    NetBridge* bridge = create("br0", {"eth1"});
    ASSERT_NE(bridge, nullptr);

    for (const char* name : {"br01", "br0x", "br0/", "ab0br"}) {
        EXPECT_EQ(destoryNetBridge(name), -1) << name;
        EXPECT_EQ(Bridge_deleteBridge(name), -1) << name;
    }
    // Four names through two functions make eight messages.
    EXPECT_EQ(board.logged("the wrong bridge name"), 8);
    EXPECT_EQ(members("br0"), "eth1");
    EXPECT_THAT(board.readFile(kEth1File), HasSubstr("BRIDGEEDED = 1\n"));
    EXPECT_EQ(bridge->release(bridge), 0);
    EXPECT_FALSE(bridgeExists("br0"));
}

// Mode 0 switches the kernel's own spanning tree, and mode 1 leaves it to the program at
// /sbin/bridge, which is replaced here by one that records its runs.
TEST(NetBridge, SwitchesSpanningTreeAndStoresItsMode)
{
    const Board board = cameraWithLinks({"eth0"});
    addRecordingProgram(board, "/sbin/bridge");
    board.boot();
    NetBridge* bridge = create("br0", {"eth0"});
    ASSERT_NE(bridge, nullptr);

    NetStpRecord stp{};
    // No mode has been stored yet, so there is nothing to report and the call fails.
    EXPECT_EQ(bridge->getBridgeInfo(bridge, &stp), -1);

    NetStpRecord kernel{.enable = 1, .mode = 0};
    EXPECT_EQ(bridge->bridgeCtrl(bridge, &kernel), 0);
    // `ip` shows the delay in hundredths of a second, so 200 is two seconds.
    EXPECT_THAT(ipShows("-d link show dev br0"), AllOf(HasSubstr("stp_state 1"), HasSubstr("forward_delay 200")));
    EXPECT_THAT(board.readFile(kBridgeConfig), HasSubstr("\nstp_state=0\n"));
    // Starting from 9 proves that the call writes both fields. The mode comes back as stored,
    // while enable reads 0 although stp_state is 1.
    stp = {.enable = 9, .mode = 9};
    EXPECT_EQ(bridge->getBridgeInfo(bridge, &stp), 0);
    EXPECT_EQ(stp.mode, 0);
    EXPECT_EQ(stp.enable, 0);

    NetStpRecord service{.enable = 0, .mode = 1};
    EXPECT_EQ(bridge->bridgeCtrl(bridge, &service), 0);
    EXPECT_THAT(ipShows("-d link show dev br0"), HasSubstr("stp_state 0"));
    EXPECT_THAT(programRuns(board), ElementsAre("bridge stop"));
    EXPECT_EQ(bridge->getBridgeInfo(bridge, &stp), 0);
    EXPECT_EQ(stp.mode, 1);

    // An unsupported mode is logged but still returns 0, so the return value alone does not reveal
    // it.
    NetStpRecord none{.enable = 1, .mode = 2};
    EXPECT_EQ(bridge->bridgeCtrl(bridge, &none), 0);
    EXPECT_EQ(board.logged("NOT SUPPORT"), 1);
    EXPECT_EQ(bridge->bridgeCtrl(nullptr, &none), -1);
    EXPECT_EQ(bridge->release(bridge), 0);
}

// The file exists before the bridge does. Creation must add to it, keep the known keys and their
// values, and drop "other=1".
TEST(NetBridge, AddsEachBridgeOnceToTheConfigurationAndDropsForeignLines)
{
    const Board board = cameraWithLinks({"eth0"});
    board.writeFile(kBridgeConfig, "bridgeprefix=\"br\"\nother=1\nstp_state=2\nBRIDGES=\"0\"\n");
    board.boot();

    NetBridge* bridge = create("br1", {});
    ASSERT_NE(bridge, nullptr);
    // br1 adds its number behind the existing 0 and gets an SSIF entry with index 1, empty because
    // it has no members.
    const std::string updated = "bridgeprefix=\"br\"\nstp_state=2\nBRIDGES=\"0 1\"\nSSIF[1]=\"\"\n";
    EXPECT_EQ(board.readFile(kBridgeConfig), updated);
    EXPECT_EQ(updateBrConfigFile(bridge, "BRIDGES", "0"), 0);
    EXPECT_EQ(updateBrConfigFile(bridge, "BRIDGES", "1"), 0);
    // The line break and quotes in this value would end the SSIF entry and start a second BRIDGES
    // line, so it is refused and the file stays unchanged.
    EXPECT_EQ(updateBrConfigFile(bridge, "SSIF", "eth0\nBRIDGES=\"7\""), -1);
    EXPECT_EQ(updateBrConfigFile(bridge, nullptr, "1"), -1);
    EXPECT_EQ(board.readFile(kBridgeConfig), updated);
    // The index comes from the bridge object, not the key: "SSIF" on br1 replaces the value of
    // SSIF[1].
    EXPECT_EQ(updateBrConfigFile(bridge, "SSIF", "eth0"), 0);
    EXPECT_EQ(board.readFile(kBridgeConfig), "bridgeprefix=\"br\"\nstp_state=2\nBRIDGES=\"0 1\"\nSSIF[1]=\"eth0\"\n");
    EXPECT_EQ(bridge->release(bridge), 0);
}
