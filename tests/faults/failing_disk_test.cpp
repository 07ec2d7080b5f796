// A disk that fills up, or fails, while a stored file is being replaced: the writer reports the failure, and the file
// stays as it was, with every value that it held, not truncated as a rewrite in place would leave it.
#include "sim/net/links.h"
#include "tests/faults/stored_files.h"

#include <kel/net_ip6.h>
#include <kel/video_input.h>

namespace {

using namespace stored;

/// A store, what stands in it before, and a change whose new file does not fit on the disk.
struct FailingDisk {
    std::string name;
    /// The files that the change would replace, with their content before it.
    std::vector<std::pair<std::string, std::string>> files;
    /// The new file that the disk has no room for.
    std::string failing;
    /// Where it fails. A writer that prints through stdio writes past the board's model of the file, so the disk
    /// fails its sync instead.
    FailingFile::At at = FailingFile::At::Write;
    std::function<int()> change;
    /// What the writer logs.
    std::string logged;
    /// What the change returns.
    int result = -1;
    /// Adds to the board what the change needs.
    std::function<void()> fit = [] {};
};

std::string withNew(const char* path)
{
    return std::string{path} + ".new";
}

const std::vector<FailingDisk> kStores{
    {
        .name = "a settings file of keys and values",
        .files = {{kSettings, "\tx=1\n\tcrcSum=239\n"}},
        .failing = withNew(kSettings),
        .change =
            [] {
                const KeyValueEntry entries[] = {entry("x", 2)};
                return KEL_saveKeysValue(kSettings, entries, 1);
            },
        .logged = "write /mnt/mtd/Config/SysConfig1 failed",
    },
    {
        .name = "a network settings file",
        .files = {{kEth1File, "USEDHCP = 0\nHOSTIP = 10.0.0.5\n"}},
        .failing = withNew(kEth1File),
        .change = [] { return save_Attr_file(kEth1File, "HOSTIP", "10.0.0.6"); },
        .logged = "open failed for HOSTIP",
    },
    {
        .name = "the IPv4 name servers",
        .files = {{kResolver, "nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 2001:db8::1\n\n"}},
        .failing = withNew(kResolver),
        .change = [] { return NetSetDNSAddress("192.0.2.53", "198.51.100.53"); },
        .logged = "write resolv.conf failed",
    },
    {
        .name = "the IPv6 name servers",
        .files = {{kResolver, "nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 2001:db8::1\n\n"}},
        .failing = withNew(kResolver),
        .change = [] { return NetSetDNSAddressip6("2001:db8::53", "2001:db8::54"); },
        .logged = "fopen resolv.conf failed",
    },
    {
        .name = "an IPv6 settings file",
        .files = {{kEth0Ip6, "HOSTIP = 2001:db8::5\nSUBPREFIX = 64\nPRIO = 1\n"}},
        .failing = withNew(kEth0Ip6),
        .at = FailingFile::At::Sync,
        .change = [] { return NetWorkSetConfig6(kEth0Ip6, "PRIO", "0"); },
        .logged = "fopen error:Input/output error",
    },
    {
        // A bridge is made even when its line cannot be stored.
        .name = "the bridge configuration",
        .files = {{kBridgeConfig, "bridgeprefix=\"br\"\nstp_state=2\nBRIDGES=\"0\"\nSSIF[0]=\"eth1\"\n"}},
        .failing = withNew(kBridgeConfig),
        .at = FailingFile::At::Sync,
        .change = [] { return makeBridge(); },
        .logged = "updateBrConfigFile slave fail",
        .result = 0,
        .fit = [] { addNetLink("eth0", "side0"); },
    },
    {
        .name = "the dynamic-DNS settings",
        .files = {{kDdns, "1\ncamera\nddns.example\n1"}},
        .failing = withNew(kDdns),
        .change =
            [] {
                const NetDdnsConfig config{.word1 = 2, .text1 = "ddns.example", .text2 = "camera", .word2 = 2};
                return NetSetDDNSConfig(&config);
            },
        .logged = "write /mnt/mtd/Config/ddns-server failed",
    },
    {
        // The account goes first: the switch stays as it was too.
        .name = "the PPPoE account",
        .files = {{kPapSecrets, "camera\nold-word\n"}, {kPppoeEnable, "0\n"}},
        .failing = withNew(kPapSecrets),
        .change =
            [] {
                const NetPppoeConfig config{.enable = 0, .user = "camera", .password = "new-word"};
                return NetSetPPPoEConfig(&config);
            },
        .logged = "write /mnt/mtd/Config/ppp/pap-secrets failed",
    },
    {
        .name = "the boot loader's memory setting",
        .files = {{kBootConfig, "mem=128M\n"}},
        .failing = withNew(kBootConfig),
        .change = [] { return setLinuxMemory(64); },
        .logged = "write /mnt/mtd/bootConfig failed",
    },
    {
        .name = "a saved panorama file",
        .files = {{kSavedAvs, "old panorama"}},
        .failing = withNew(kSavedAvs),
        .change =
            [] {
                const std::string data = "new panorama";
                AvsFileParam param{.name = "camera0.avs", .data = data.data(), .size = 12};
                return KEL_Videoin_saveAvsFileLocal(0, &param);
            },
        .logged = "write avs file -1 not equal 12",
    },
};

void PrintTo(const FailingDisk& store, std::ostream* out)
{
    *out << store.name;
}

class FailingDiskTest : public testing::TestWithParam<FailingDisk> {};

} // namespace

TEST_P(FailingDiskTest, FailsAndLeavesTheFileAsItWas)
{
    const FailingDisk& store = GetParam();
    const Board board = Board::ipCamera();
    for (const auto& [file, content] : store.files)
        board.writeFile(file, content);
    board.attach<FailingFile>(store.failing, store.at);
    store.fit();
    board.boot();

    EXPECT_EQ(store.change(), store.result);
    EXPECT_EQ(board.logged(store.logged), 1);
    for (const auto& [file, content] : store.files)
        EXPECT_EQ(board.readFile(file), content) << file;
    EXPECT_FALSE(board.exists(store.failing)) << "the new file that did not fit is gone";
}

INSTANTIATE_TEST_SUITE_P(Stores, FailingDiskTest, testing::ValuesIn(kStores), [](const auto& row) {
    std::string name;
    for (const char letter : row.param.name)
        name += std::isalnum(static_cast<unsigned char>(letter)) ? letter : '_';
    return name;
});
