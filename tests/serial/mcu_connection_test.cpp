/*
 * Drives a serial conversation with a micro-controller over a simulated line. The library picks
 * the port, runs the caller's receive function on a thread of its own and sends the first command;
 * shutdown ends that thread and gives the descriptors back. The receive function and the test body
 * share one atomic counter. The other tests cover maps that yield no port, and a port that accepts
 * no bytes.
 */
#include "tests/serial/serial_test.h"

#include <kel/mcu_connection.h>
#include <kel/serial_map.h>

#include <osa.h>

#include <atomic>

namespace {

std::atomic<int> receivedBytes{0};

/// The caller's receive function: reads from the port until the thread is ended, and stores under the context's lock.
/// It holds the lock only where it cannot be ended.
int receive(void* argument)
{
    auto* conn = static_cast<ComMcuConn*>(argument);
    for (;;) {
        uint8_t buffer[16];
        const int count = conn->commPort->read(conn->commPort, buffer, sizeof buffer);
        // A thread ended while it owned this mutex would leave it locked for everyone else who
        // uses the context.
        OSA_mutexLock(conn->mutex);
        // A failed read may give a negative count, which would lower the sum.
        if (count > 0)
            receivedBytes += count;
        OSA_mutexUnlock(conn->mutex);
    }
}

} // namespace

TEST(McuConnection, TalksToTheMicroControllerOnPortOneOfAnIpCamera)
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = 3}});
    SerialLine& line = lineAt(board, "/dev/ttyS1");
    line.onReceive([](SerialLine& self, ByteView received) {
        // Only a three-byte delivery is answered: "cmd" brings "ack", and the later "more" brings
        // nothing.
        if (received.size() == 3)
            self.send(text("ack"));
    });
    board.boot();
    const int descriptors = openDescriptorCount();

    ComMcuConn conn{};
    // All rounds use the same context, so each shutdown must leave it fit for the next start.
    for (int round = 0; round < 3; ++round) {
        receivedBytes = 0;
        ASSERT_EQ(KEL_comCommunicationWithMCU(&conn, receive, "cmd", 3), 0);
        EXPECT_EQ(conn.port, 1U);
        const termios settings = line.settings();
        EXPECT_EQ(cfgetospeed(&settings), B9600);
        EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
        sleepMs(100);
        EXPECT_EQ(receivedBytes, 3);
        EXPECT_EQ(COM_SendCommand(&conn, "more", 4), 0);
        ASSERT_EQ(KEL_comShutdownCommunicationWithMCU(&conn), 0);
        EXPECT_EQ(conn.thread, nullptr);
    }
    EXPECT_EQ(line.received(), text("cmdmorecmdmorecmdmore"));
    EXPECT_EQ(board.logged("CreateReadCommDataThread ok"), 3);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(McuConnection, FindsNoPortWhereTheMapOrTheProductHasNone)
{
    const Board board = Board::ipCamera();
    // The first pair keeps function 3, with which port 1 was found above, but sets category 3; the
    // second has category 2 and function 1. Either way no port is opened.
    const struct {
        uint16_t category;
        uint32_t function; // Of port 1.
    } cases[] = {{3, 3}, {2, 1}};
    for (const auto& [category, function] : cases) {
        board.part<Identity>().setItem(19, category);
        setSerialMap(board, {{.port = 0}, {.port = 1, .function = function}});
        board.run([] {
            ComMcuConn conn{};
            EXPECT_EQ(KEL_comCommunicationWithMCU(&conn, receive, "cmd", 3), -1);
            EXPECT_EQ(conn.commPort, nullptr);
        });
    }
    EXPECT_EQ(board.logged("Can't open comm connect to MCU!"), 2);
}

TEST(McuConnection, ACommandNotWrittenWholeFails)
{
    const Board board = Board::ipCamera();
    board.boot();
    // A dummy port writes nothing and purges with success.
    const CommPortDesc desc{.port = COMM_PORT_DUMMY};
    ComMcuConn conn{};
    ASSERT_EQ(createCommPort(&desc, &conn.commPort), 0);
    EXPECT_EQ(COM_SendCommand(&conn, "cmd", 3), -1);
    // Writing none of zero bytes counts as whole, so this succeeds where three bytes fail.
    EXPECT_EQ(COM_SendCommand(&conn, "", 0), 0);
    EXPECT_EQ(board.logged("purge failed!"), 0);
}
