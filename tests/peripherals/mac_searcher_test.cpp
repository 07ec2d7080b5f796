#include "tests/test.h"

#include "sim/peripherals/wifi_module.h"

#include <kel/wifi_collector.h>

#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

constexpr char kUsbState[] = "/proc/osa_root/usb/usbData";
constexpr uint32_t kCollectorPresent = 0xC0044D2A;

MacSearcher* create()
{
    const int desc = 0;
    MacSearcher* searcher = nullptr;
    EXPECT_EQ(createMacSearcher(&desc, &searcher), 0);
    return searcher;
}

Bytes macPacket(uint32_t first)
{
    Record body{172};
    body.put(0, wireWords({first})).text(28, "a4:4e:5d:5c:00:09");
    return wifiPacket(1, join({wireWords({0x4D414300}), body}));
}

int entriesOf(const char* folder)
{
    int count = 0;
    if (DIR* listing = opendir(folder)) {
        while (readdir(listing))
            ++count;
        closedir(listing);
    }
    return count;
}

int mappingsOfTheNode()
{
    std::ostringstream read;
    read << std::ifstream{"/proc/self/maps"}.rdbuf();
    const std::string maps = read.str();
    int count = 0;
    for (size_t at = maps.find("usbcdev"); at != maps.npos; at = maps.find("usbcdev", at + 1))
        ++count;
    return count;
}

} // namespace

TEST(MacSearcher, RefusesNullArgumentsAndAModuleThatIsAbsent)
{
    const Board board = *Board::named("wifi-camera");
    board.node("/dev/kemMisc").answer(kCollectorPresent, words({0}));
    board.boot();
    MacSearcher* searcher = nullptr;
    const int desc = 0;
    EXPECT_EQ(createMacSearcher(nullptr, &searcher), -3);
    EXPECT_EQ(createMacSearcher(&desc, nullptr), -3);
    EXPECT_EQ(board.logged("please ensure your input para"), 2);
    EXPECT_EQ(board.logged("wifi collect not enable"), 0);
    EXPECT_EQ(createMacSearcher(&desc, &searcher), -2);
    EXPECT_EQ(searcher, nullptr);
    EXPECT_EQ(board.logged("wifi collect not enable"), 1);
}

TEST(MacSearcher, ItsSlotsReachTheCollectorAndItsStatusFollowsTheFile)
{
    const Board board = *Board::named("wifi-camera");
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    driver.reportOnChain({});
    board.boot();
    MacSearcher* searcher = create();
    ASSERT_NE(searcher, nullptr);
    EXPECT_EQ(searcher->start(searcher), 0);
    EXPECT_EQ(searcher->stop(searcher), 0);

    driver.send(macPacket(41));
    ASSERT_TRUE(driver.waitHandled());
    std::vector<WifiDevMacInfo> table(WIFI_MAC_RECORDS);
    uint32_t count = 0;
    ASSERT_EQ(searcher->getMacInfo(searcher, table.data(), &count), 0);
    ASSERT_EQ(count, 1U);
    EXPECT_STREQ(table[0].mac, "a4:4e:5d:5c:00:09");
    std::vector<WifiDevVirtualInfo> virtuals(WIFI_VIRTUAL_RECORDS);
    EXPECT_EQ(searcher->getVirtualInfo(searcher, virtuals.data(), &count), 0);
    EXPECT_EQ(count, 0U);
    EXPECT_EQ(searcher->setCollectionChain(searcher, 2, 3), 0);
    EXPECT_EQ(driver.wire().entries().size(), 1U);

    const struct {
        const char* file;
        int32_t status;
    } states[] = {
        {"usbState:1\nusbDisconFlg:0\n", 0},
        {"usbState:0\nusbDisconFlg:1\n", -2},
        {"usbDisconFlg:1\nusbDisconFlg:0\n", 0},
        {"usbState:1\n", 0},
        {"usbDisconFlg:3\n", -2},
    };
    for (const auto& row : states) {
        board.writeFile(kUsbState, row.file);
        int32_t status = 99;
        EXPECT_EQ(searcher->getMacStatus(searcher, &status), 0);
        EXPECT_EQ(status, row.status) << row.file;
    }
    EXPECT_EQ(board.logged("Mac disconned"), 2);

    const struct {
        int result;
        const char* what;
    } refusals[] = {
        {searcher->getMacInfo(searcher, nullptr, &count), "table"},
        {searcher->getVirtualInfo(searcher, virtuals.data(), nullptr), "count"},
        {searcher->getMacStatus(searcher, nullptr), "status"},
        {searcher->getMacStatus(nullptr, nullptr), "object"},
        {searcher->setCollectionChain(nullptr, 1, 1), "object"},
        {searcher->start(nullptr), "object"},
        {searcher->addRef(nullptr), "object"},
    };
    for (const auto& row : refusals)
        EXPECT_EQ(row.result, -1) << row.what;
    EXPECT_EQ(board.logged("your para is null"), 7);

    // A second reference keeps the object; the last release frees it, and the collector goes on.
    EXPECT_EQ(searcher->addRef(searcher), 0);
    EXPECT_EQ(searcher->release(searcher), 0);
    EXPECT_EQ(searcher->getMacInfo(searcher, table.data(), &count), 0);
    EXPECT_EQ(searcher->release(searcher), 0);
    driver.send(macPacket(42));
    ASSERT_TRUE(driver.waitHandled());
    ASSERT_EQ(KEL_getWifiDevMacInfo(table.data(), &count), 0);
    ASSERT_EQ(count, 1U);
    EXPECT_EQ(table[0].word0, 42U);
}

TEST(MacSearcher, WithoutTheStateFileTheStatusStays)
{
    const Board board = *Board::named("wifi-camera");
    board.remove(kUsbState);
    board.boot();
    MacSearcher* searcher = create();
    ASSERT_NE(searcher, nullptr);
    EXPECT_EQ(board.logged("Can't get usb devices state."), 1);
    int32_t status = 5;
    EXPECT_EQ(searcher->getMacStatus(searcher, &status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(searcher->release(searcher), 0);
}

TEST(MacSearcher, CreatesReleasesAndFailedStartsLeakNothing)
{
    const Board board = *Board::named("wifi-camera");
    UsbPipeDriver& driver = usbPipeDriverOf(board);
    board.boot();
    // A refused receive pipe fails each start in the middle.
    driver.refuseCreate(19);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    const int mappings = mappingsOfTheNode();
    const int threads = entriesOf("/proc/self/task");
    const int desc = 0;
    for (int i = 0; i < 20; ++i) {
        MacSearcher* searcher = nullptr;
        EXPECT_EQ(createMacSearcher(&desc, &searcher), -2);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(mappingsOfTheNode(), mappings);
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    EXPECT_THAT(heapInUse(), Le(heap + 1024));

    driver.refuseCreate(19, false);
    MacSearcher* first = create();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->release(first), 0);
    // The running collector keeps its node, its mappings and its thread; the objects after it add nothing.
    const int runningDescriptors = openDescriptorCount();
    const size_t runningHeap = heapInUse();
    const int runningMappings = mappingsOfTheNode();
    const int runningThreads = entriesOf("/proc/self/task");
    for (int i = 0; i < 50; ++i) {
        MacSearcher* searcher = create();
        ASSERT_NE(searcher, nullptr);
        EXPECT_EQ(searcher->addRef(searcher), 0);
        EXPECT_EQ(searcher->release(searcher), 0);
        EXPECT_EQ(searcher->release(searcher), 0);
    }
    EXPECT_EQ(openDescriptorCount(), runningDescriptors);
    EXPECT_EQ(mappingsOfTheNode(), runningMappings);
    EXPECT_EQ(entriesOf("/proc/self/task"), runningThreads);
    EXPECT_THAT(heapInUse(), Le(runningHeap + 1024));
    EXPECT_EQ(driver.createdPipes().size(), 2U);
}
