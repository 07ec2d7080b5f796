/*
 * Checks how the library turns the driver's serial port map into port counts, types, tty details
 * and a list of codes. A test gives the simulated board a map, boots it and queries the library,
 * while handlers on the misc node decide how the driver answers. The list goes by the map alone,
 * but the count also asks for the live status of an RS-485 port, and a shorter count cuts off
 * later entries in a lookup.
 */
#include "sim/serial/serial_ports.h"
#include "tests/test.h"

#include <kel/serial_map.h>

namespace {

constexpr uint32_t kMapRequest = 0xc0044d08;
constexpr uint32_t kStatusRequest = 0xc0044d29;

/// Answers the RS-485 status request with a status for each port.
void setStatus(const Board& board, std::map<uint32_t, uint32_t> statuses)
{
    board.node(kMiscNode).on(kStatusRequest, 4, [statuses](void* argument) {
        // The word is both question and answer: it comes in as a port number and leaves as that
        // port's status.
        auto* word = static_cast<uint32_t*>(argument);
        if (!statuses.contains(*word))
            return -EIO;
        *word = statuses.at(*word);
        return 0;
    });
}

struct Listed {
    uint32_t code, port;
};

std::vector<Listed> listOf(int expected)
{
    CommMapInfoItem items[COMM_MAP_LIST_SIZE]{};
    // The 99 marks entries that the call did not write; zero could not, since 0 is a code the list
    // really uses.
    for (CommMapInfoItem& item : items)
        item = {.apiCode = 99, .portNumber = 99};
    EXPECT_EQ(getCommMapInfoList(items), expected);
    std::vector<Listed> listed;
    for (const CommMapInfoItem& item : items) {
        if (item.apiCode != 99)
            listed.push_back({item.apiCode, item.portNumber});
    }
    return listed;
}

} // namespace

TEST(SerialMap, AnRs485PortCountsWhileItsStatusIsUpAndHidesThePortsAfterIt)
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 0, .function = 20},
                         {.port = 3, .function = 6, .rs485 = true, .statusLine = 1, .has485Status = 1},
                         {.port = 5, .function = 4, .busType = 8, .commType = 9, .ttyIndex = 7, .usbResettable = 1},
                         {.port = 6, .function = 29, .statusLine = 1, .commType = 4}});
    setStatus(board, {{3, 0}});
    board.boot();

    uint32_t type = 0;
    // Port 3 is down, so three of the four entries count. Port 5 stands third and is still found,
    // while port 6 stands fourth and is not.
    EXPECT_EQ(getCommPortCount(), 3U);
    EXPECT_EQ(COMM_getCommType(6, &type), -1);
    ComTtyInfo info{};
    ASSERT_EQ(getComTtyInfo(&info, 5), 0);
    EXPECT_EQ(bytesOf(info), words({7, 1, 8, 4, 1}));
    EXPECT_EQ(getComTtyInfo(&info, 4), -1);
    EXPECT_EQ(getComTtyInfo(nullptr, 5), -1);
    EXPECT_EQ(board.logged("s2lm portInfo: level=0,comcount=1"), 2);

    setStatus(board, {{3, 1}});
    EXPECT_EQ(getCommPortCount(), 4U);
    ASSERT_EQ(COMM_getCommType(6, &type), 0);
    EXPECT_EQ(type, 4U);

    // With no status for port 3 the request fails, which counts the same as a status of 0.
    setStatus(board, {});
    EXPECT_EQ(getCommPortCount(), 3U);
    EXPECT_EQ(board.logged("get485Status FAILED!!"), 1);
    EXPECT_EQ(board.node(kMiscNode).calls(kStatusRequest).back(), words({3}));

    // The list still has all four entries although the count is now 3. Port 0 is listed as 255.
    const std::vector<Listed> listed = listOf(0);
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_TRUE(listed[0].code == 1 && listed[0].port == 255);
    EXPECT_TRUE(listed[1].code == 12 && listed[1].port == 3);
    EXPECT_TRUE(listed[2].code == 11 && listed[2].port == 5);
    EXPECT_TRUE(listed[3].code == 20 && listed[3].port == 6);
}

TEST(SerialMap, AnEmptyMapHasNoPortsAndAnUnknownFunctionStopsTheList)
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {});
    board.run([] {
        uint32_t type = 0;
        ComTtyInfo info{};
        EXPECT_EQ(getCommPortCount(), 0U);
        EXPECT_EQ(COMM_getCommType(0, &type), -1);
        EXPECT_EQ(getComTtyInfo(&info, 0), -1);
        EXPECT_TRUE(listOf(0).empty());
    });

    setSerialMap(board, {{.port = 2, .function = 27}, {.port = 4, .function = 7}, {.port = 1}});
    board.boot();
    // Function 7 ends the list with -1. The entry before it stays written, and port 1 after it is
    // never reached.
    const std::vector<Listed> listed = listOf(-1);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_TRUE(listed[0].code == 0 && listed[0].port == 2);
    EXPECT_EQ(board.logged("Unknown Com MapItem!!"), 1);
}

TEST(SerialMap, WithoutTheDriversMapEveryQueryReadsAZeroMap)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).refuse(kMapRequest);
    board.boot();

    EXPECT_EQ(board.logged("KEL_comInit execute Error and return OSA_EFAIL"), 1);
    // The port map's own start-up and the lens link's each ask once.
    EXPECT_EQ(board.logged("Fail to Get ComMapInfo"), 2);
    // Every entry of a zero map is an RS-485 port 0 without a status line.
    EXPECT_EQ(getCommPortCount(), 10U);
    ComMapInfo map{};
    EXPECT_EQ(KEL_comGetMapInfo(&map), -1);

    board.node(kMiscNode).answer(kMapRequest, serialMap({{.port = 1, .function = 22}}));
    ASSERT_EQ(KEL_comGetMapInfo(&map), 0);
    EXPECT_EQ(map.entries[0].function, 22U);
    // Unused entries carry port 10, one past the highest number that a create accepts.
    EXPECT_EQ(map.entries[1].portNumber, 10U);
}
