#include "tests/serial/serial_test.h"

#include <kel/uart.h>

#include <array>

namespace {

UartObj* createUart(uint32_t id, uint32_t halfDuplex = 0, uint8_t rs485Ctl = 0)
{
    const UartCreateDesc desc{.id = id, .halfDuplex = halfDuplex, .rs485Ctl = rs485Ctl};
    UartObj* handle = nullptr;
    EXPECT_EQ(KEL_uartCreate(&handle, &desc), 0);
    return handle;
}

} // namespace

TEST(Uart, KeepsTheDriversSettingsAndGivesThemBackAtTheClose)
{
    const Board board = Board::ipCamera();
    Uart& uart = fitUart(board, 3);
    board.boot();
    const Bytes found = uart.attributes();

    UartObj* port = createUart(3);
    ASSERT_EQ(KEL_uartOpen(port), 0);
    ComAttribute set = attribute(19200, 7, 2, 2);
    ASSERT_EQ(KEL_uartSetAttribute(port, &set), 0);
    EXPECT_EQ(uart.attributes(), Record{8}.u32(0, 19200).u8(4, 7).u8(5, 2).u8(6, 2));
    ComAttribute read{};
    ASSERT_EQ(KEL_uartGetAttribute(port, &read), 0);
    EXPECT_EQ(bytesOf(read), uart.attributes());

    uart.send(text("abc"));
    uint8_t buffer[8]{};
    ComIoParam io{.buffer = buffer, .length = sizeof buffer, .timeoutMs = -1};
    ASSERT_EQ(KEL_uartRead(port, &io), 0);
    EXPECT_EQ(bytesAt(buffer, io.length), text("abc"));
    EXPECT_EQ(io.timeoutMs, 50);
    io = {buffer, sizeof buffer, -1};
    const Stopwatch watch;
    EXPECT_EQ(KEL_uartRead(port, &io), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(50));
    io = {buffer, sizeof buffer, -2};
    EXPECT_EQ(KEL_uartWrite(port, &io), -1);

    EXPECT_THAT(
        (std::array{KEL_uartPurge(port, 1), KEL_uartPurge(port, 2), KEL_uartPurge(port, 4), KEL_uartPurge(port, 8)}),
        Each(0));
    EXPECT_EQ(KEL_uartPurge(port, 5), -1);
    for (const uint32_t request : {0xc0044d76U, 0xc0044d78U, 0xc0044d75U, 0xc0044d74U})
        EXPECT_EQ(uart.node().calls(request), std::vector<Bytes>{words({0})}) << request;

    ASSERT_EQ(KEL_uartClose(port), 0);
    EXPECT_EQ(uart.attributes(), found);
    EXPECT_EQ(KEL_uartSetAttribute(port, &set), -1);
    EXPECT_EQ(KEL_uartDelete(port), 0);

    const UartCreateDesc twelve{.id = 12};
    EXPECT_EQ(KEL_uartCreate(&port, &twelve), -1);
    EXPECT_EQ(KEL_UartExit(12), -1);
}

TEST(Uart, AHalfDuplexWriteSwitchesBackToReceiveWhateverTheDrainGives)
{
    const Board board = Board::ipCamera();
    Uart& uart = fitUart(board, 1);
    board.boot();
    Node& misc = board.node(kMiscNode);
    // A second create of a port that nobody opened shares it and takes the new duplex; the first holder may leave.
    UartObj* early = createUart(1);
    UartObj* port = createUart(1, 1, 1);
    EXPECT_EQ(early, port);
    EXPECT_EQ(KEL_uartDelete(early), 0);
    ASSERT_EQ(KEL_uartOpen(port), 0);
    EXPECT_THAT(misc.calls(kDirectionRequest), ElementsAre(words({1, 0})));

    Bytes data = noise(20);
    ComIoParam io{.buffer = data.data(), .length = 20, .timeoutMs = 0};
    ASSERT_EQ(KEL_uartWrite(port, &io), 0);
    EXPECT_EQ(uart.wire().entries().at(0).data, data);
    uart.node().refuse(0xc0044d05);
    EXPECT_EQ(KEL_uartWrite(port, &io), -1);
    EXPECT_THAT(misc.calls(kDirectionRequest),
                ElementsAre(words({1, 0}), words({1, 1}), words({1, 0}), words({1, 1}), words({1, 0})));
    EXPECT_EQ(board.logged("Fail to ioctl  KEM_UART_TCDRAIN uart"), 1);

    // Only the last holder may free the port, and not while it is open.
    UartObj* shared = nullptr;
    const UartCreateDesc again{.id = 1};
    EXPECT_EQ(KEL_uartCreate(&shared, &again), -1);
    EXPECT_EQ(shared, port);
    EXPECT_EQ(KEL_uartDelete(shared), 0);
    EXPECT_EQ(KEL_uartDelete(port), -1);
    EXPECT_EQ(board.logged("Uart1 isn't closed!"), 1);
}

TEST(Scm, ReadsAndWritesTheChannel)
{
    const Board board = Board::ipCamera();
    board.writeFile("/dev/kemScm", "in");
    board.node("/dev/kemScm");
    board.boot();

    ScmObj* scm = nullptr;
    EXPECT_EQ(KEL_scmCreate(nullptr, nullptr), -1);
    ASSERT_EQ(KEL_scmCreate(nullptr, &scm), 0);
    char buffer[4]{};
    EXPECT_EQ(KEL_scmRead(scm, buffer, sizeof buffer), 2);
    EXPECT_EQ(KEL_scmWrite(scm, "out", 3), 3);
    EXPECT_EQ(board.readFile("/dev/kemScm"), "inout");
    EXPECT_EQ(KEL_scmWrite(scm, "out", 0), -1);
    EXPECT_EQ(KEL_scmDelete(scm), 0);

    board.remove("/dev/kemScm");
    EXPECT_EQ(KEL_scmCreate(nullptr, &scm), -1);
}

TEST(Rs485, HasNoDeviceSoWritesAndSettingsFail)
{
    const Board board = Board::ipCamera();
    board.boot();
    const ComAttribute set = attribute(9600);
    EXPECT_EQ(rs485_open(), 0);
    EXPECT_EQ(rs485_read(), 0);
    EXPECT_EQ(rs485_close(), 0);
    EXPECT_EQ(rs485_setattribute(&set), -1);
    EXPECT_EQ(rs485_write("x", 1), -1);
    EXPECT_EQ(rs485_write(nullptr, 1), -1);
    EXPECT_EQ(board.logged("write data error"), 1);
}
