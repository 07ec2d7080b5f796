#include "tests/test.h"

#include <kel/crc.h>
#include <kel/fifo.h>
#include <kel/object.h>
#include <kel/utility.h>

TEST(Crc, GivesTheStandardCheckValues)
{
    Board::bare().boot();

    uint32_t crc = 0;
    EXPECT_EQ(KEL_calCrc32(&crc, "12345", 5), 0);
    EXPECT_EQ(KEL_calCrc32(&crc, "x", -1), 0);
    EXPECT_EQ(KEL_calCrc32(&crc, "6789", 4), 0);
    EXPECT_EQ(KEL_calCrc32(&crc, nullptr, 1), -1);
    EXPECT_EQ(crc, 0xCBF43926);

    uint32_t crc32 = ~0U;
    uint16_t crc16 = 0;
    uint8_t crc8 = 0;
    for (const uint8_t byte : text("123456789")) {
        crc32 = static_cast<uint32_t*>(exportedData("crc32_table"))[(crc32 ^ byte) & 0xff] ^ crc32 >> 8;
        crc16 = static_cast<uint16_t*>(exportedData("wCRC16Table"))[crc16 >> 8 ^ byte] ^ crc16 << 8;
        crc8 = static_cast<uint8_t*>(exportedData("crc8Table"))[crc8 ^ byte];
    }
    EXPECT_EQ(~crc32, 0xCBF43926);
    EXPECT_EQ(crc16, 0x31C3);
    EXPECT_EQ(crc8, 0xF4);
}

TEST(Fifo, WrapsItsBufferAndItsCounters)
{
    Board::bare().boot();
    Fifo* fifo = fifo_alloc(8);
    fifo->in = fifo->out = ~0U;

    char taken[17]{};
    EXPECT_EQ(__fifo_put(fifo, "abcdef", 6), 6U);
    EXPECT_EQ(__fifo_put(fifo, "ghij", 4), 2U);
    EXPECT_EQ(bytesAt(fifo->buffer, 8), text("bcdefgha"));
    EXPECT_EQ(__fifo_get(fifo, taken, 16), 8U);
    EXPECT_EQ(__fifo_get(fifo, taken, 16), 0U);
    EXPECT_STREQ(taken, "abcdefgh");
    fifo_free(fifo);
}

TEST(DeviceObject, IsCheckedUpToTheLevelAskedFor)
{
    const Board board = Board::bare();
    board.boot();
    int32_t closed[] = {1, 0, -1};
    int32_t open[] = {1, 0, 0};
    const DeviceObject objects[] = {{nullptr}, {closed}, {open}};

    const struct {
        const DeviceObject* object;
        int results[4];
    } cases[] = {
        {nullptr, {0, -1, -1, -1}}, {&objects[0], {0, 0, -2, -2}}, {&objects[1], {0, 0, 0, -3}}, {&objects[2]}};
    for (const auto& [object, results] : cases) {
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(verify_para_comm(object, level, "op"), results[level]) << level;
    }
    EXPECT_THAT(board.log().back(),
                testing::MatchesRegex(R"(\[libkel\] ERROR  \(verify_para_comm\|[0-9]+\): op: priv->common.fd )"));
}

TEST(Utility, WalksUpTheProcessTree)
{
    const Board board = Board::bare();
    board.writeFile("/proc/900/stat", "900 (child) R 800 77 0\n");
    board.writeFile("/proc/800/stat", "800 (init) S 0 66 0\n");
    board.writeFile("/proc/700/stat", "700 (orphan) S 600 55 0\n");
    board.boot();

    ProcStatInfo info{};
    ASSERT_EQ(getpid_info(900, &info, 0), 0);
    EXPECT_EQ(bytesOf(info), Record{44}.u32(0, 77).u32(4, 800).text(8, "(child)").text(40, "R"));
    ASSERT_EQ(getpid_info(900, &info, 5), 0);
    EXPECT_STREQ(info.command, "(init)");
    EXPECT_EQ(getpid_info(700, &info, 1), -1);
    EXPECT_EQ(getpid_info(600, &info, -1), 0);
}

TEST(Utility, LendsWorkingMemoryFunctions)
{
    Board::bare().boot();
    CustomMemoryOperator memory{};
    ASSERT_EQ(getCustomMemoryOperator(&memory), 0);

    void* copy = memory.copy(memory.alloc(3), "abc", 3);
    EXPECT_EQ(memory.compare(copy, "abc", 3), 0);
    memory.free(copy);
}
