#include "tests/peripherals/python_crc.h"
#include "tests/test.h"

#include "sim/peripherals/wifi_module.h"
#include "sim/sandbox.h"

#include <kel/wifi_collector.h>

#include <sys/ipc.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kCollectorPresent = 0xC0044D2A;
constexpr uint32_t kCreatePipe = 0x80047509;
constexpr uint32_t kSend = 0x8004750E;
constexpr uint32_t kMacType = 0x4D414300;
constexpr uint32_t kVirtualType = 0x56494400;
constexpr size_t kBlockSize = 182540;
constexpr size_t kMacRingAt = 140;
constexpr size_t kMacSize = 172;

Board wifiCamera()
{
    return *Board::named("wifi-camera");
}

WifiInfoObj& collector()
{
    return *static_cast<WifiInfoObj*>(exportedData("gWifiInfoObj"));
}

const uint8_t* block()
{
    return static_cast<const uint8_t*>(collector().shared);
}

uint32_t blockWord(size_t offset)
{
    uint32_t word = 0;
    memcpy(&word, block() + offset, 4);
    return word;
}

/// A MAC record as the module sends it, its type word in front.
Bytes macRecord(uint32_t first, std::string_view mac = "a4:4e:5d:5c:00:01", uint32_t word1 = 1)
{
    Record body{kMacSize};
    body.put(0, wireWords({first, word1, 0x1234567, 0xABCD05, 0x44, 0x55, 0x66}));
    body.text(28, mac).text(46, "11:22:33:44:55:66").text(64, "first-device");
    return join({wireWords({kMacType}), body});
}

Bytes virtualRecord(uint32_t first)
{
    Record body{448};
    body.put(0, wireWords({first, 2, 3, 4, 5, 6})).u8(24, 0xA1).u8(25, 0xB2);
    body.text(26, "01:02:03:04:05:06").text(44, "0a:0b:0c:0d:0e:0f").text(62, "virtual-text-1").text(430, "nine");
    return join({wireWords({kVirtualType}), body});
}

std::vector<WifiDevMacInfo> macs()
{
    std::vector<WifiDevMacInfo> table(WIFI_MAC_RECORDS);
    uint32_t count = 0;
    EXPECT_EQ(KEL_getWifiDevMacInfo(table.data(), &count), 0);
    table.resize(count);
    return table;
}

/// The System V segments that `ipcs -m` lists: key and size.
std::vector<std::pair<std::string, size_t>> segments()
{
    const ShellResult listed = shell("ipcs -m");
    std::vector<std::pair<std::string, size_t>> found;
    char key[32];
    unsigned long id = 0;
    char owner[64];
    unsigned perms = 0;
    size_t bytes = 0;
    const char* line = listed.output.c_str();
    while (line && *line) {
        // Other modules keep blocks of their own.
        if (sscanf(line, "%31s %lu %63s %o %zu", key, &id, owner, &perms, &bytes) == 5 && strncmp(key, "0x", 2) == 0 &&
            bytes == kBlockSize)
            found.emplace_back(key, bytes);
        line = strchr(line, '\n');
        line = line ? line + 1 : nullptr;
    }
    return found;
}

/// Where this process maps the node's file at that offset.
uint32_t mappedAt(uint32_t offset)
{
    char wanted[16];
    snprintf(wanted, sizeof wanted, " %08x ", offset);
    FILE* maps = fopen("/proc/self/maps", "re");
    char line[512];
    uint32_t start = 0;
    while (maps && fgets(line, sizeof line, maps)) {
        if (strstr(line, "usbcdev") && strstr(line, wanted))
            start = static_cast<uint32_t>(strtoul(line, nullptr, 16));
    }
    if (maps)
        fclose(maps);
    return start;
}

std::string keyText(int32_t key)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(key));
    return text;
}

} // namespace

TEST(WifiCollector, ADisabledModuleOpensNothing)
{
    const Board board = wifiCamera();
    board.node(kMiscNode).answer(kCollectorPresent, words({0}));
    board.boot();
    EXPECT_EQ(KEL_WifiCollectInit(), -1);
    EXPECT_EQ(board.logged("(KEL_WifiCollectInit|"), 1);
    EXPECT_EQ(board.logged("wifi collect not enable"), 1);
    EXPECT_THAT(usbPipeDriverOf(board).calls(), IsEmpty());
    EXPECT_THAT(segments(), IsEmpty());
    EXPECT_THAT(shell("ipcs -s").output, Not(HasSubstr("0x030d00c6")));
    EXPECT_FALSE(board.exists("/var/tmp/wififile"));
    EXPECT_EQ(collector().running, 0U);
    // A disabled collector hands out nothing and leaves the count.
    std::vector<WifiDevMacInfo> table(WIFI_MAC_RECORDS);
    uint32_t count = 77;
    EXPECT_EQ(KEL_getWifiDevMacInfo(table.data(), &count), 0);
    EXPECT_EQ(count, 77U);
    EXPECT_EQ(KEL_setWifiCollectChain(5, 0), -1);
    EXPECT_EQ(board.logged("pusb is null"), 1);
}

TEST(WifiCollector, ANewBlockGetsBothPipesAfterTheLinkIsReady)
{
    const Board board = wifiCamera();
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    driver.notReady(2);
    board.boot();
    const uint64_t start = nowMs();
    ASSERT_EQ(KEL_WifiCollectInit(), 0);
    // Asked every 2000 ms until the link is ready.
    EXPECT_THAT(nowMs() - start, AllOf(Ge(4000U), Le(4100U)));
    EXPECT_EQ(board.logged("USB system no ready......"), 2);
    EXPECT_THAT(driver.createdPipes(), ElementsAre(19U, 15U));
    const std::vector<Bytes> creates = driver.calls(kCreatePipe);
    ASSERT_EQ(creates.size(), 2U);
    EXPECT_EQ(slice(creates[0], 0, 20), words({19, 0, 0, 0, 0}));
    EXPECT_EQ(slice(creates[1], 0, 20), words({15, 1, 0xC0000, 0, 2}));
    EXPECT_EQ(board.logged("Do not mmap!"), 1);
    EXPECT_EQ(board.logged("pCreChn->mapLength=0xc0000"), 1);
    EXPECT_EQ(board.logged("wifi info collect init sucessful"), 1);
    EXPECT_EQ(board.logged("[libkel] create pCreChn->chnId:19\n"), 1);
    EXPECT_EQ(board.logged("[libkel] create pCreChn->chnId:15\n"), 1);

    // The send pipe's buffer is mapped; the record names where.
    const uint32_t sendBuffer = mappedAt(UsbPipeDriver::kPipeBufferAt[1]);
    EXPECT_NE(sendBuffer, 0U);
    Record expected{140};
    expected.u32(0, 15).u32(8, sendBuffer).u32(12, 0xC0000).u32(24, 0xC0000).u32(28, 0x1A2B3C4D);
    expected.u32(48, 19).u32(76, 0x1A2B3C4D).u32(96, 0x5E6F7081).u32(100, 0x1A2B3C4D);
    EXPECT_EQ(bytesAt(block(), 140), expected);

    const int32_t key = ftok("/var/tmp/wififile", 2);
    EXPECT_EQ(collector().key, key);
    EXPECT_THAT(segments(), ElementsAre(std::pair{keyText(key), kBlockSize}));
    EXPECT_EQ(collector().running, 1U);
    EXPECT_NE(collector().region[0], nullptr);
    EXPECT_EQ(collector().region[1], nullptr);

    // A start while it runs changes nothing.
    EXPECT_EQ(KEL_WifiCollectInit(), 0);
    EXPECT_EQ(driver.createdPipes().size(), 2U);
}

TEST(WifiCollector, WithoutTheKeyFileTheFixedKeysServe)
{
    const Board board = wifiCamera();
    board.remove("/var/tmp");
    board.writeFile("/var/tmp", "not a folder");
    // Nor does this driver offer to map a pipe's buffer.
    usbPipeDriverOf(board).offerMapping(false);
    // An enable word other than 1 is kept as the misc device gave it.
    board.node(kMiscNode).answer(kCollectorPresent, words({5}));
    board.boot();
    ASSERT_EQ(KEL_WifiCollectInit(), 0);
    EXPECT_EQ(collector().running, 5U);
    EXPECT_EQ(board.logged("Do not mmap!"), 2);
    EXPECT_EQ(blockWord(8), 0U);
    EXPECT_THAT(shell("ipcs -s").output, HasSubstr("0x030d00c6"));
    EXPECT_GE(board.logged("ERROR  : OSA_fileOpen fail"), 1);
    EXPECT_EQ(board.logged("KEL_wifiFileInit fail"), 1);
    EXPECT_THAT(segments(), ElementsAre(std::pair{std::string{"0x040d00c6"}, kBlockSize}));
}

TEST(WifiCollector, AnAbsentNodeIsAskedForEachSecondForThirtySeconds)
{
    const Board board = wifiCamera();
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    driver.absentFor(-1);
    board.boot();
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_WifiCollectInit(), -1);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(30'000U), Le(31'100U)));
    EXPECT_THAT(board.logged("Can't open file, fd:-1!"), AllOf(Ge(31), Le(32)));
    EXPECT_EQ(board.logged("open /dev/usbcdev time out!"), 1);
    EXPECT_EQ(board.logged("fail to open wifi usb"), 1);
    EXPECT_THAT(segments(), IsEmpty());
    EXPECT_EQ(collector().shared, nullptr);

    // A node that comes within the time is taken; a failed start is tried again.
    const int descriptors = openDescriptorCount();
    driver.absentFor(5'000);
    const uint64_t again = nowMs();
    EXPECT_EQ(KEL_WifiCollectInit(), 0);
    EXPECT_THAT(nowMs() - again, AllOf(Ge(5'000U), Le(6'100U)));
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
}

TEST(WifiCollector, ARefusedSendPipeTakesTheReceivePipeAndTheBlockAway)
{
    const Board board = wifiCamera();
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    driver.refuseCreate(15);
    board.boot();
    const int descriptors = openDescriptorCount();
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(KEL_WifiCollectInit(), -1);
    EXPECT_EQ(board.logged("USB_create fail!"), 3);
    EXPECT_EQ(board.logged("Fail to init"), 3);
    EXPECT_EQ(board.logged("KEL_WifiInit fail"), 3);
    EXPECT_THAT(driver.deletedPipes(), ElementsAre(19U, 19U, 19U));
    EXPECT_THAT(segments(), IsEmpty());
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(collector().running, 0U);
    EXPECT_EQ(collector().shared, nullptr);
    EXPECT_EQ(KEL_setWifiCollectChain(1, 0), -1);

    // The next start makes a whole block.
    driver.refuseCreate(15, false);
    EXPECT_EQ(KEL_WifiCollectInit(), 0);
    EXPECT_EQ(blockWord(0), 15U);
}

TEST(WifiCollector, ASecondProcessAttachesTheBlockAndMakesNoPipe)
{
    const Board board = wifiCamera();
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    const Signal first;
    const Signal second;
    board.addProcess("second", [&] {
        first.wait();
        // A link set-up that fails on the block that exists fails the start, which leaves the block to the others.
        driver.refuseSetUp();
        EXPECT_EQ(KEL_WifiCollectInit(), -1);
        EXPECT_EQ(collector().shared, nullptr);
        EXPECT_EQ(KEL_setWifiCollectChain(1, 0), -1);
        driver.refuseSetUp(false);
        EXPECT_EQ(KEL_WifiCollectInit(), 0);
        EXPECT_EQ(blockWord(0), 15U);
        // Records of the module reach this process's rings too.
        EXPECT_EQ(macs().size(), 1U);
        second.raise();
    });
    board.boot();
    ASSERT_EQ(KEL_WifiCollectInit(), 0);
    driver.sendPacket(1, macRecord(1));
    ASSERT_TRUE(driver.waitHandled());
    first.raise();
    ASSERT_TRUE(second.wait(20'000));
    EXPECT_EQ(driver.createdPipes().size(), 2U);
    EXPECT_EQ(board.logged("READ pInitBuf->phyAddr = 10000, Length = 200000pInitBuf->phyAddr1 = 0, Length = 0"), 2);
    EXPECT_EQ(board.logged("KEL_WifiInit fail"), 1);
    EXPECT_THAT(segments(), ElementsAre(std::pair{keyText(collector().key), kBlockSize}));
    EXPECT_EQ(macs().size(), 0U);
}

class WifiReceive : public testing::Test {
protected:
    void SetUp() override
    {
        driver.regions(2);
        board.boot();
        ASSERT_EQ(KEL_WifiCollectInit(), 0);
    }

    void deliver(ByteView packet, UsbPipeDriver::Delivery delivery = {})
    {
        driver.send(packet, delivery);
        ASSERT_TRUE(driver.waitHandled());
    }

    void TearDown() override
    {
        EXPECT_EQ(driver.wrongGiveBacks(), 0);
        EXPECT_EQ(driver.givenBack(), driver.sent());
    }

    const Board board = wifiCamera();
    UsbPipeDriver& driver = usbPipeDriverOf(board);
};

TEST_F(WifiReceive, HandsOutRecordsFieldByField)
{
    deliver(wifiPacket(1, join({macRecord(7), virtualRecord(9), macRecord(8, "a4:4e:5d:5c:00:02", 2)})), {.region = 1});
    EXPECT_EQ(blockWord(120), 2U);
    EXPECT_EQ(blockWord(124), 1U);
    // The ring keeps the words in host order.
    EXPECT_EQ(bytesAt(block() + kMacRingAt, 28), words({7, 1, 0x1234567, 0xABCD05, 0x44, 0x55, 0x66}));

    const std::vector<WifiDevMacInfo> table = macs();
    ASSERT_EQ(table.size(), 2U);
    Record first{128};
    first.text(0, "first-device").text(36, "a4:4e:5d:5c:00:01").u32(56, 7).u8(64, 0x05).u8(69, 1).u8(70, 0x67);
    first.text(71, "11:22:33:44:55:66").u32(92, 0x44).u32(96, 0x55);
    EXPECT_EQ(bytesOf(table[0]), first);
    EXPECT_EQ(table[1].word1, 0U); // The module's 2 is handed out as 0.
    EXPECT_STREQ(table[1].mac, "a4:4e:5d:5c:00:02");

    std::vector<WifiDevVirtualInfo> virtuals(WIFI_VIRTUAL_RECORDS);
    uint32_t count = 0;
    ASSERT_EQ(KEL_getWifiDevVirtualInfo(virtuals.data(), &count), 0);
    ASSERT_EQ(count, 1U);
    Record virtualInfo{512};
    virtualInfo.put(0, words({9, 2, 3, 4, 5, 6})).u8(24, 0xA1).u8(25, 0xB2);
    virtualInfo.text(26, "01:02:03:04:05:06")
        .text(44, "0a:0b:0c:0d:0e:0f")
        .text(64, "virtual-text-1")
        .text(432, "nine");
    EXPECT_EQ(bytesOf(virtuals[0]), virtualInfo);

    // Each call empties the ring.
    EXPECT_THAT(macs(), IsEmpty());
    EXPECT_EQ(KEL_getWifiDevMacInfo(nullptr, &count), -1);
    EXPECT_EQ(board.logged("input para is error"), 1);
    EXPECT_EQ(KEL_getWifiDevVirtualInfo(virtuals.data(), nullptr), -1);
    EXPECT_EQ(board.logged("you para is error"), 1);
}

TEST_F(WifiReceive, MappedWordOneAndTextsCutAtTheirLength)
{
    Bytes record = macRecord(1, "", 3);
    // Texts that fill their fields to the end, with no terminating zero.
    std::fill_n(record.begin() + 4 + 28, 17, 'm');
    std::fill_n(record.begin() + 4 + 46, 18, 's');
    std::fill_n(record.begin() + 4 + 64, 108, 't');
    deliver(wifiPacket(1, record));
    const std::vector<WifiDevMacInfo> table = macs();
    ASSERT_EQ(table.size(), 1U);
    EXPECT_EQ(table[0].word1, 3U);
    EXPECT_EQ(std::string(table[0].mac), std::string(17, 'm'));
    EXPECT_EQ(std::string(table[0].secondMac), std::string(17, 's'));
    EXPECT_EQ(std::string(table[0].text), std::string(35, 't'));
}

TEST_F(WifiReceive, DropsDamagedPacketsAndGivesEachBack)
{
    const Bytes good = wifiPacket(1, macRecord(1));
    Bytes badCrc = good;
    badCrc[15] ^= 1;
    Bytes badToken = good;
    badToken[0] = 'X';
    Bytes tooLong = good;
    const Bytes length = wireWords({0xC0001});
    std::copy(length.begin(), length.end(), tooLong.begin() + 8);
    const struct {
        Bytes packet;
        UsbPipeDriver::Delivery delivery;
        const char* logged;
    } cases[] = {
        {badCrc, {}, "mac data crc err"},
        {badToken, {}, "KEL_WifiInfolargeRcv token="},
        {tooLong, {}, "pack len is exceed"},
        // A payload longer than what the driver says it filled.
        {good, {.bytesUsed = static_cast<uint32_t>(good.size() - 1)}, "pack len is exceed"},
        // A buffer beyond the region, and one in a region the link does not have.
        {good, {.offset = UsbPipeDriver::kRegionSize - 8}, "bytesUsed="},
        {good, {.offset = 0xFFFFFFF0}, "bytesUsed="},
        {good, {.bytesUsed = 8}, "bytesUsed="},
        {wifiPacket(1, slice(macRecord(1), 0, 4 + kMacSize - 1)), {}, nullptr},
        {wifiPacket(1, join({wireWords({0x41424300}), macRecord(2)})), {}, "NO this type of data"},
        {wifiPacket(3, wireWords({2})), {}, nullptr},
        {wifiPacket(2, {}), {}, "get heart msg"},
    };
    for (const auto& row : cases) {
        const int before = row.logged ? board.logged(row.logged) : 0;
        deliver(row.packet, row.delivery);
        if (row.logged) {
            EXPECT_EQ(board.logged(row.logged), before + 1) << row.logged;
        }
    }
    EXPECT_THAT(macs(), IsEmpty());
    EXPECT_EQ(blockWord(128), 0U);
    // Reading goes on.
    deliver(good, {.region = 1});
    EXPECT_EQ(macs().size(), 1U);
}

TEST_F(WifiReceive, AFullRingDropsItsOldestRecord)
{
    Bytes payload;
    for (uint32_t i = 1; i <= 801; ++i) {
        const Bytes record = macRecord(i);
        payload.insert(payload.end(), record.begin(), record.end());
    }
    deliver(wifiPacket(1, payload));
    EXPECT_EQ(blockWord(120), 800U);
    EXPECT_EQ(blockWord(108), 1U);
    const std::vector<WifiDevMacInfo> table = macs();
    ASSERT_EQ(table.size(), 800U);
    for (uint32_t i = 0; i < 800; ++i)
        ASSERT_EQ(table[i].word0, i + 2);
    deliver(wifiPacket(1, macRecord(900)));
    const std::vector<WifiDevMacInfo> next = macs();
    ASSERT_EQ(next.size(), 1U);
    EXPECT_EQ(next[0].word0, 900U);
}

TEST_F(WifiReceive, IndexesFromTheBlockAreBroughtInsideTheRing)
{
    auto* shared = static_cast<uint8_t*>(collector().shared);
    const uint32_t wild[] = {5000, 0xFFFFFFFF, 5000, 7000, 9999, 9999};
    memcpy(shared + 104, wild, sizeof wild);
    deliver(wifiPacket(1, join({macRecord(3), virtualRecord(4)})));
    EXPECT_EQ(macs().size(), 800U);
    std::vector<WifiDevVirtualInfo> virtuals(WIFI_VIRTUAL_RECORDS);
    uint32_t count = 0;
    ASSERT_EQ(KEL_getWifiDevVirtualInfo(virtuals.data(), &count), 0);
    EXPECT_EQ(count, 100U);
    deliver(wifiPacket(1, macRecord(5)));
    const std::vector<WifiDevMacInfo> table = macs();
    ASSERT_EQ(table.size(), 1U);
    EXPECT_EQ(table[0].word0, 5U);
}

TEST_F(WifiReceive, SendsTheCollectChain)
{
    driver.reportOnChain({});
    EXPECT_EQ(KEL_setWifiCollectChain(5, 0), 0);
    const Bytes expected = hex("55 45 49 78 00 00 00 03 00 00 00 0c a4 4e 5d 5c 00 00 00 01 00 00 00 05 00 00 00 00");
    const std::vector<Journal::Entry> sent = driver.wire().entries();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].data, expected);
    EXPECT_EQ(pythonCrc(slice(expected, 16, 12)), 0xa44e5d5cU);
    // And the CRCs that the library checks: a packet that python's CRC seals is taken.
    const Bytes payload = macRecord(61);
    deliver(join({wireWords({0x55454978, 1, static_cast<uint32_t>(payload.size()), pythonCrc(payload)}), payload}));
    EXPECT_EQ(macs().size(), 1U);
    // The send record: the send pipe, the data, its length and no time-out.
    const std::vector<Bytes> sends = driver.calls(kSend);
    ASSERT_EQ(sends.size(), 1U);
    EXPECT_EQ(u32At(sends[0], 0), 15U);
    EXPECT_EQ(slice(sends[0], 12, 8), words({28, 0xFFFFFFFF}));

    const struct {
        int driver;
        int result;
    } results[] = {{-EIO, -1}, {7, 7}, {0, 0}};
    for (const auto& row : results) {
        driver.sendResult(row.driver);
        EXPECT_EQ(KEL_setWifiCollectChain(1, 2), row.result);
    }
    EXPECT_EQ(board.logged("fail to set chain!"), 1);
    EXPECT_EQ(board.logged("USB_write fail!"), 1);
    EXPECT_EQ(board.logged("fail to send by usb"), 2);
    EXPECT_EQ(KEL_WifiUsbMassSend(nullptr, expected.data(), 28, -1), -1);
    EXPECT_EQ(board.logged("hUsbChn is NULL!"), 1);
}

TEST_F(WifiReceive, TakesTheModulesUpgradeAnswers)
{
    const struct {
        Bytes payload;
        uint32_t status;
    } cases[] = {
        {wireWords({2, 4}), 1}, {wireWords({2, 7}), 1}, {wireWords({1, 5}), 1},
        {wireWords({2, 5}), 4}, {wireWords({2, 6}), 3}, {wireWords({2}), 3},
    };
    for (const auto& row : cases) {
        deliver(wifiPacket(3, row.payload));
        EXPECT_EQ(blockWord(128), row.status);
    }
    EXPECT_EQ(board.logged("recv upgrade ack, start to upgrade"), 1);
}
