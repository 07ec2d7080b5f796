/*
 * Follows network settings through their copies: a main file, a backup file and, for eth0's
 * addresses, RTC SRAM. Tests prepare the copies on a board, save with SaveEthAttr or read through
 * stored, and compare the exact bytes left behind. A save succeeds when at least one copy takes
 * the value; a read falls back from lease to files to SRAM to built-in values. The path, key and
 * number helpers under these calls are tested directly as well.
 */
#include "tests/net/net_test.h"

#include <zlib.h>

namespace {

std::string stored(const char* name, int type)
{
    char value[32] = "unread";
    const int result = GetEthAttr(name, type, value, sizeof value);
    return std::to_string(result) + " " + value;
}

// A write to flash is followed by sync, so an unchanged count stands for no write.
int syncs(const Board& board)
{
    return static_cast<int>(std::ranges::count(board.systemCalls(), "sync"));
}

/// The CRC-32 over eth0's copy as zlib computes it, little-endian.
Bytes checkWord(ByteView settings)
{
    const uint32_t crc = crc32(0, settings.data(), static_cast<uInt>(settings.size()));
    return words({crc});
}

} // namespace

TEST(NetSettingsFile, MakesBothCopiesAndWritesNothingForAnUnchangedValue)
{
    const Board board = camera();
    board.boot();

    ASSERT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.5"), 0);
    // A newly created file gets a second line without key or value. Files that exist already gain
    // just the setting's own line, as the next test shows.
    EXPECT_EQ(board.readFile(kEth1File), "HOSTIP = 10.0.0.5\n = = \n");
    EXPECT_EQ(board.readFile(kEth1Backup), "HOSTIP = 10.0.0.5\n = = \n");
    const int before = syncs(board);
    ASSERT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.5"), 0);
    EXPECT_EQ(syncs(board), before) << "an unchanged value costs no write";
    // A null value counts as nothing to save, and not as an error.
    EXPECT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, nullptr), 0);
    EXPECT_EQ(SaveEthAttr("wlan0", ETH_ATTR_HOSTIP, "10.0.0.5"), -1);
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/network_wlan1"));
    // A missing file holds no value: an empty one is stored already, and no file appears for it.
    EXPECT_EQ(SaveEthAttr("eth2", ETH_ATTR_BRIDGENAME, ""), 0);
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/network2"));
    EXPECT_FALSE(board.exists("/mnt/backup/Config/network2"));
}

TEST(NetSettingsFile, ReplacesTheKeysLineAndKeepsTheLinesOfOtherPrograms)
{
    const Board board = camera();
    Rtc& rtc = board.part<Rtc>();
    // The key stands twice and the last line has no line feed. Both lines of the key are
    // rewritten, so it does not matter which one a reader finds first.
    board.writeFile(kEth0File, "USEDHCP = 0\nSUBMASK = 255.0.0.0\nSUBMASK = 255.0.0.0\nDNS = 8.8.8.8");
    board.writeFile(kEth0Backup, "DNS = 8.8.8.8");
    board.boot();

    ASSERT_EQ(SaveEthAttr("eth0", ETH_ATTR_SUBMASK, "255.255.0.0"), 0);
    EXPECT_EQ(board.readFile(kEth0File), "USEDHCP = 0\nSUBMASK = 255.255.0.0\nSUBMASK = 255.255.0.0\nDNS = 8.8.8.8\n");
    EXPECT_EQ(board.readFile(kEth0Backup), "DNS = 8.8.8.8\nSUBMASK = 255.255.0.0\n")
        << "the new line does not join a last line without its line feed";
    // The SRAM record holds the check word at 40, then address, netmask and gateway at 44, 48 and
    // 52. The check word covers the 12 bytes from 44 to 55 and has to follow each change.
    EXPECT_EQ(slice(rtc.sram, 48, 4), hex("ff ff 00 00"));
    EXPECT_EQ(slice(rtc.sram, 40, 4), checkWord(slice(rtc.sram, 44, 12)));
    EXPECT_EQ(NET_checkIpCrc(), 0);

    // Lines of 48 to 50 bytes are added until the text reaches 6040 bytes at KEY122, so a save
    // that kept a small fixed part of the file would lose lines.
    std::string longer;
    for (int line = 0; longer.size() < 6000; ++line)
        longer += "KEY" + std::to_string(line) + " = " + std::string(40, 'v') + "\n";
    board.writeFile(kEth1File, longer);
    ASSERT_EQ(SaveEthAttr("eth1", ETH_ATTR_GATEWAYIP, "10.0.0.1"), 0);
    EXPECT_EQ(board.readFile(kEth1File), longer + "GATEWAYIP = 10.0.0.1\n") << "a long file is kept whole";
}

TEST(NetSettingsFile, RefusesAValueThatWouldAddALine)
{
    const Board board = camera();
    Rtc& rtc = board.part<Rtc>();
    board.writeFile(kEth1File, "HOSTIP = 10.0.0.5\n");
    board.boot();

    // Written as it stands, this value would give the file a PRIO line that nobody saved. The
    // whole value is refused, not cut at the line feed.
    EXPECT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.6\nPRIO = 0"), -1);
    EXPECT_EQ(save_Attr_file(kEth1File, "PRIO", "0\n"), -1);
    EXPECT_EQ(board.readFile(kEth1File), "HOSTIP = 10.0.0.5\n");
    EXPECT_FALSE(board.exists(kEth1Backup));
    // eth0's third copy refuses it too, though the address in front of the line feed would convert.
    EXPECT_EQ(SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "10.0.0.6\nPRIO = 0"), -1);
    // Check word and all three addresses are still zero, so the refusal came before the record was
    // changed.
    EXPECT_EQ(slice(rtc.sram, 40, 16), Bytes(16, 0));
    EXPECT_FALSE(board.exists(kEth0File));
}

TEST(NetSettingsFile, ReportsASaveThatReachedNoCopy)
{
    const Board board = camera();
    // A folder where the file should be: neither updated nor created.
    board.makeFolder(kEth1File);
    board.makeFolder(kEth1Backup);
    board.makeFolder(kEth0File);
    board.makeFolder(kEth0Backup);
    board.boot();

    EXPECT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.5"), -1);
    EXPECT_EQ(save_Attr_file(kEth1File, "HOSTIP", "10.0.0.5"), -1);
    // PRIO has no place in the SRAM record, so with both paths blocked nothing can hold it. The
    // address on the next line succeeds for the opposite reason.
    EXPECT_EQ(SaveEthAttr("eth0", ETH_ATTR_PRIO, "0"), -1);
    EXPECT_EQ(SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "10.0.0.5"), 0) << "RTC SRAM holds eth0's address";
    // With the folder gone the backup file can be created, and this one copy is enough for success
    // while the main path stays blocked.
    board.remove(kEth1Backup);
    EXPECT_EQ(SaveEthAttr("eth1", ETH_ATTR_HOSTIP, "10.0.0.5"), 0) << "the backup copy was written";
}

TEST(NetSettingsFile, ReadsTheLeaseThenTheCopiesThenTheBuiltInValues)
{
    const struct {
        const char* primary;
        const char* backup;
        const char* name;
        int type;
        std::string expected;
    } cases[] = {
        {"USEDHCP = 1\nDHCPHAVEIP = 1\nDHCPIP = 10.1.1.7\nHOSTIP = 10.0.0.5\n", nullptr, "eth0", 0, "0 10.1.1.7"},
        {"USEDHCP = 1\nDHCPHAVEIP = 0\nDHCPIP = 10.1.1.7\nHOSTIP = 10.0.0.5\n", nullptr, "eth0", 0, "0 10.0.0.5"},
        {"USEDHCP = 1\nDHCPHAVEIP = 1\nPRIO = 1\n", nullptr, "eth0", ETH_ATTR_PRIO, "0 1"},
        {"USEDHCP = 1\nDHCPHAVEIP = 1\nDHCPIP = 10.1.1.7\nHOSTIP = 10.0.0.5\n", nullptr, "eth1", 0, "0 10.0.0.5"},
        {"SUBMASK = 255.0.0.0\n", "HOSTIP = 10.0.0.9\n", "eth1", 0, "0 10.0.0.9"},
        {"BRIDGENAME = br0\n", nullptr, "eth1", ETH_ATTR_BRIDGENAME, "0 br0"},
        {"HOSTIP = 10.0.0.5 = \n", nullptr, "eth1", 0, "0 10.0.0.5"},
        {nullptr, nullptr, "eth1", 0, "0 192.168.2.108"},
        {nullptr, nullptr, "eth1", 1, "0 255.255.255.0"},
        {nullptr, nullptr, "eth1", 2, "0 192.168.2.1"},
        {nullptr, nullptr, "eth1", 3, "0 1"},
        {nullptr, nullptr, "eth1", ETH_ATTR_BRIDGEEDED, "0 "},
        {nullptr, nullptr, "eth2", 1, "0 255.255.0.0"},
        {nullptr, nullptr, "eth0", ETH_ATTR_PRIO, "-1 0"},
        {nullptr, nullptr, "eth0", 4, "-1 unread"},
    };
    // A new board per row keeps files and SRAM of one case out of the next.
    for (const auto& each : cases) {
        const Board board = camera();
        // eth2 falls to eth1's paths here, which does no harm because its row writes neither file.
        const char* primary = std::string_view{each.name} == "eth0" ? kEth0File : kEth1File;
        const char* backup = std::string_view{each.name} == "eth0" ? kEth0Backup : kEth1Backup;
        if (each.primary)
            board.writeFile(primary, each.primary);
        if (each.backup)
            board.writeFile(backup, each.backup);
        board.run([&] { EXPECT_EQ(stored(each.name, each.type), each.expected) << each.name << " " << each.type; });
    }
}

TEST(NetSettingsFile, LogsWhyNoLeaseIsUsedAndRefusesAShortBuffer)
{
    const Board board = camera();
    board.writeFile(kEth0File, "USEDHCP = 1\nDHCPHAVEIP = 0\nHOSTIP = 10.0.0.5\n");
    board.boot();

    EXPECT_EQ(stored("eth0", 0), "0 10.0.0.5");
    EXPECT_EQ(board.logged("can not get IP by DHCP, use IP save in NETWORK"), 1);
    // One byte short of a full dotted address with its terminator.
    char value[15];
    EXPECT_EQ(GetEthAttr("eth0", 0, value, sizeof value), -1);
    EXPECT_EQ(board.logged("str_length too short"), 1);
}

TEST(NetSettingsFile, TakesEth0FromRtcSramWhenBothFilesAreLost)
{
    const Board board = camera();
    Rtc& rtc = board.part<Rtc>();
    // The save runs and ends before the files are removed, so the later start finds the address in
    // SRAM alone.
    board.run([] { ASSERT_EQ(SaveEthAttr("eth0", ETH_ATTR_HOSTIP, "10.0.0.5"), 0); });
    EXPECT_EQ(slice(rtc.sram, 44, 4), hex("0a 00 00 05"));
    board.remove(kEth0File);
    board.remove(kEth0Backup);
    board.boot();

    EXPECT_EQ(stored("eth0", 0), "0 10.0.0.5");
    EXPECT_EQ(stored("eth0", 1), "0 255.255.255.0") << "a zero word keeps the built-in value";

    // A damaged copy gives the built-in value, and is set back to the built-in values and marked as reset.
    rtc.sram[44] ^= 1;
    // Flipping one bit turns 0a into 0b, and the check word no longer matches. The read itself
    // repairs the record, so the bytes below are checked after it.
    EXPECT_EQ(stored("eth0", 0), "0 192.168.1.108");
    EXPECT_EQ(rtc.sram[39], 'f');
    const Bytes defaults = hex("c0 a8 01 6c ff ff ff 00 c0 a8 01 01");
    EXPECT_EQ(slice(rtc.sram, 44, 12), defaults);
    EXPECT_EQ(slice(rtc.sram, 40, 4), checkWord(defaults));
}

TEST(NetSettingsFile, RefusesBuffersThatThePathOrKeyDoesNotFit)
{
    const Board board = camera();
    board.boot();

    char buffer[64];
    // Success returns the index, failure -1. The path of index 0 has 23 characters and is accepted
    // from 25 bytes on; that of index 8 has 29 and is accepted from 30. Indexes 9 and -1 are
    // outside the range whatever the room.
    const struct {
        int ethIndex;
        int length;
        int result;
        const char* path;
    } paths[] = {{0, 24, -1, ""}, {0, 25, 0, "/mnt/mtd/Config/network"},
                 {8, 29, -1, ""}, {8, 30, 8, "/mnt/mtd/Config/networkpppOE1"},
                 {9, 64, -1, ""}, {-1, 64, -1, ""}};
    for (const auto& each : paths) {
        EXPECT_EQ(GetFileName(each.ethIndex, buffer, each.length), each.result) << each.ethIndex << " " << each.length;
        // After a refusal the buffer is compared with itself, so its content is left open and just
        // the result counts.
        EXPECT_EQ(str(buffer), each.result < 0 ? std::string{buffer} : each.path);
    }
    // BRIDGEEDED has ten letters and needs an eleventh byte for the terminator. PRIO would fit
    // into 9 bytes and is refused all the same, while 10 are enough for HOSTIP.
    const struct {
        int type;
        int length;
        int result;
    } keys[] = {{ETH_ATTR_HOSTIP, 10, 0},
                {ETH_ATTR_BRIDGEEDED, 10, -1},
                {ETH_ATTR_BRIDGEEDED, 11, 0},
                {4, 16, -1},
                {ETH_ATTR_PRIO, 9, -1}};
    for (const auto& each : keys)
        EXPECT_EQ(FormParamName(each.type, buffer, each.length), each.result) << each.type << " " << each.length;
}

TEST(NetSettingsFile, ReadsAddressTexts)
{
    const Board board = camera();
    board.boot();

    uint32_t address = string_to_ip("10.1.300.4");
    // 300 is 0x12c, of which 2c remains.
    EXPECT_EQ(bytesAt(&address, 4), hex("0a 01 2c 04")) << "each number keeps its low 8 bits";
    address = string_to_ip("192.168");
    // Numbers missing from the text become zero bytes at the end.
    EXPECT_EQ(bytesAt(&address, 4), hex("c0 a8 00 00"));
    EXPECT_EQ(string_to_ip(nullptr), 0U);
    char text[16];
    EXPECT_EQ(str(IP2Str(string_to_ip("172.16.5.9"), text)), "172.16.5.9");
    // Base 0 takes the base from the prefix: 0x1f is 31 and 017 is 15. "0x" without a digit is
    // read as the single digit 0, so the end lies after one character. An explicit 16 accepts the
    // prefix or its absence.
    const std::tuple<const char*, unsigned, unsigned long, size_t> numbers[] = {
        {"0x1f", 0, 31, 4},   {"017", 0, 15, 3},  {"0x", 0, 0, 1},   {"19z", 0, 19, 2},
        {"0xff", 16, 255, 4}, {"ff", 16, 255, 2}, {"777", 8, 511, 3}};
    for (const auto& [digits, base, value, used] : numbers) {
        char* end = nullptr;
        EXPECT_EQ(simple_strtoul(digits, &end, base), value) << digits;
        EXPECT_EQ(static_cast<size_t>(end - digits), used) << digits;
    }
}

TEST(NetSettingsFile, SavesOfOneFileFromTwoProcessesLoseNothing)
{
    const Board board = camera();
    constexpr int kKeys = 40;
    // The letter keeps the two key sets apart, so each process adds 40 lines to one file. A save
    // reads the file and writes it back; without exclusion between the processes, one would
    // overwrite lines that the other had just added.
    const auto saveKeys = [](char prefix) {
        for (int key = 0; key < kKeys; ++key) {
            const std::string name = prefix + std::to_string(key) + "KEY";
            ASSERT_EQ(save_Attr_file(kEth1File, name.c_str(), "1"), 0);
        }
    };
    const Process first = board.start([&] { saveKeys('A'); });
    const Process second = board.start([&] { saveKeys('B'); });
    first.join();
    second.join();

    // Read after both processes have ended, when all 80 lines have to be there.
    const std::string file = board.readFile(kEth1File);
    for (const char prefix : {'A', 'B'}) {
        for (int key = 0; key < kKeys; ++key)
            EXPECT_THAT(file, HasSubstr(prefix + std::to_string(key) + "KEY = 1\n"));
    }
}
