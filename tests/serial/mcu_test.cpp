/*
 * Checks the function interface to the micro-controller's device node against a simulated node
 * that records each request's argument. Callers create and delete holds on one shared object; the
 * node is opened for the first hold and closed with the last. In between, command codes are
 * translated into driver requests, and structures are laid out as 32-byte records. Waiting calls
 * depend on the node becoming readable, while the attribute call works on a tty and needs no node.
 */
#include "tests/serial/serial_test.h"

#include <kel/mcu.h>
#include <kel/net.h>

namespace {

constexpr char kMcuNode[] = "/dev/kemMcu";

McuObj* createMcu()
{
    McuObj* mcu = nullptr;
    EXPECT_EQ(KEL_mcuCreate(0, &mcu), 0);
    return mcu;
}

/// Takes every request, and records the first 32 bytes of its argument (8 of the power switch's), or the word 0xdead
/// for none.
Node& fitMcu(const Board& board)
{
    Node& node = fitWaitableNode(board, kMcuNode);
    // Each request returns its own number, so the result of a library call tells which request it
    // reached. A test can replace a single handler afterwards.
    for (uint32_t number = 0; number <= 0x25; ++number) {
        // The power switch passes only 8 bytes; recording 32 would read past the end of its
        // argument.
        const size_t size = number == 0x16 ? 8 : 32;
        node.on(0xc0044d00 | number, 0, [&node, number, size](void* argument) {
            node.journal().append(number, argument ? bytesAt(argument, size) : words({0xdead}));
            return static_cast<int>(number);
        });
    }
    return node;
}

// Gives the first recorded argument with this number, not the latest, and empty bytes if there is
// none. A test that issues one request twice sees the earlier argument.
Bytes argumentOf(const Node& node, uint32_t number)
{
    for (const Journal::Entry& entry : node.journal().entries()) {
        if (entry.tag == number)
            return entry.data;
    }
    return {};
}

} // namespace

TEST(Mcu, OneNodeIsSharedByEveryHolder)
{
    const Board board = Board::ipCamera();
    fitMcu(board);
    board.boot();
    // The network module holds the node from start-up: let it go, so that this test's holders are the only ones.
    ASSERT_EQ(KEL_netDeInit(), 0);
    // Counted after the network module has let go, so that one open node shows as exactly one
    // descriptor more.
    const int descriptors = openDescriptorCount();

    McuObj* first = createMcu();
    McuObj* second = createMcu();
    EXPECT_EQ(first, second);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(KEL_mcuDelete(first), 0);
    // One of the two holds is still there, so shutting the link down is refused and the node stays
    // open. After the second delete the same call succeeds.
    EXPECT_EQ(KEL_mcuDeinit(), -1);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(KEL_mcuDelete(second), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(KEL_mcuDelete(second), -1);
    EXPECT_EQ(board.logged("The mcu interface has been deleted"), 1);
    EXPECT_EQ(KEL_mcuDeinit(), 0);

    // With no holder left the next create has to open the node again, and so notices that it is
    // gone.
    board.remove(kMcuNode);
    McuObj* none = nullptr;
    EXPECT_EQ(KEL_mcuCreate(0, &none), -1);
    EXPECT_EQ(board.logged("Can't open /dev/kemMcu"), 1);
}

TEST(Mcu, EachCommandReachesItsRequestWithItsRecord)
{
    const Board board = Board::ipCamera();
    Node& node = fitMcu(board);
    board.boot();
    McuObj* mcu = createMcu();
    Bytes record = Record{32}.u32(0, 0x11223344).u8(4, 0x55).u32(8, 7);

    // The index is the command code and the value is the driver request it leads to. Codes 9 and
    // 10 lead to none, and their zeros only keep the later codes in place. There are 18 entries,
    // so 18 is the first code past the end; together these three make up the three log messages.
    const uint32_t sendRequests[] = {0x00, 0x01, 0x09, 0x0a, 0x0b, 0x0d, 0x11, 0x16, 0x17,
                                     0,    0,    0x02, 0x1a, 0x1e, 0x1c, 0x1f, 0x20, 0x1d};
    for (uint32_t cmd = 0; cmd < std::size(sendRequests); ++cmd) {
        // Earlier commands did reach the node, so its calls are cleared to let the emptiness check
        // speak for this command alone.
        node.forgetCalls();
        const int result = KEL_mcuSendInfo(mcu, cmd, record.data());
        if (cmd == 9 || cmd == 10) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(node.calls().empty());
            continue;
        }
        EXPECT_EQ(result, static_cast<int>(sendRequests[cmd])) << cmd;
        // The shutdown passes no record, and the power switch's byte goes as a word.
        const Bytes expected = cmd == 2 ? words({0xdead}) : cmd == 7 ? words({0x11223344, 0x55}) : slice(record, 0, 8);
        EXPECT_EQ(slice(argumentOf(node, sendRequests[cmd]), 0, expected.size()), expected) << cmd;
    }
    EXPECT_EQ(KEL_mcuSendInfo(mcu, 18, record.data()), -1);
    EXPECT_EQ(board.logged("Unknow  KEL_MCU_SEND_CMD!"), 3);

    // Again the index is the command code; 13 entries make 13 the first unknown one.
    const uint32_t getRequests[] = {0x03, 0x04, 0x0c, 0x0e, 0x0f, 0x12, 0x13, 0x14, 0x15, 0x05, 0x19, 0x22, 0x23};
    for (uint32_t cmd = 0; cmd < std::size(getRequests); ++cmd)
        EXPECT_EQ(KEL_McuGetInfo(mcu, cmd, record.data()), static_cast<int>(getRequests[cmd])) << cmd;
    EXPECT_EQ(KEL_McuGetInfo(mcu, 13, record.data()), -1);
    EXPECT_EQ(board.logged("Unknow  KEL_MCU_GET_CMD!"), 1);

    // A failure gives the driver's result, or -1 for some, and names the request.
    node.refuse(0xc0044d0b, EBUSY).refuse(0xc0044d14);
    // Send code 4 leads to request 0x0b and get code 7 to 0x14, the two requests just refused.
    EXPECT_EQ(KEL_mcuSendInfo(mcu, 4, record.data()), -1);
    EXPECT_EQ(KEL_McuGetInfo(mcu, 7, record.data()), -1);
    EXPECT_EQ(board.logged("KEM_MCU_UART_SEND, failed"), 1);
    EXPECT_EQ(board.logged("CMD_MCU_GET_4TO20MA, failed"), 1);

    EXPECT_EQ(KEL_mcuSendInfo(nullptr, 0, record.data()), -1);
    EXPECT_EQ(KEL_McuGetInfo(nullptr, 0, record.data()), -1);
    EXPECT_EQ(KEL_McuCloseThr(nullptr), -1);
    EXPECT_EQ(KEL_mcuDelete(mcu), 0);
}

TEST(Mcu, UpgradeRequestsSendNoAddressAndRawTransfersDo)
{
    const Board board = Board::ipCamera();
    Node& node = fitMcu(board);
    board.boot();
    McuObj* mcu = createMcu();
    uint8_t block[4]{};
    const McuUpgradeData data{.target = 2, .address = 0x8000, .length = 4, .data = block, .extra = 9};
    // The driver's record keeps an address in 32 bits, so the expected value is cut to the same
    // width.
    const auto pointerWord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));

    // The first three calls turn the driver's positive results 7, 8 and 0x24 into 0, while write
    // and read pass on 6 and 5 as they are.
    EXPECT_EQ(KEL_McuUpgradeStart(mcu, &data), 0);
    EXPECT_EQ(KEL_McuUpgradeEnd(mcu, &data), 0);
    EXPECT_EQ(KEL_upgradeWirelessMcu(mcu, &data), 0);
    EXPECT_EQ(KEL_McuWrite(mcu, &data), 6);
    EXPECT_EQ(KEL_McuRead(mcu, &data), 5);
    // The word at byte 4 stays zero for these requests, although the caller's structure has 0x8000
    // there; the raw transfers below carry it.
    for (const uint32_t number : {0x07U, 0x08U, 0x24U})
        EXPECT_EQ(argumentOf(node, number), Record{32}.u32(0, 2).u32(8, 4).u32(12, pointerWord).u32(16, 9)) << number;
    for (const uint32_t number : {0x05U, 0x06U})
        EXPECT_EQ(argumentOf(node, number),
                  Record{32}.u32(0, 2).u32(4, 0x8000).u32(8, 4).u32(12, pointerWord).u32(16, 9));

    node.refuse(0xc0044d07).refuse(0xc0044d06);
    EXPECT_EQ(KEL_McuUpgradeStart(mcu, &data), -1);
    EXPECT_EQ(KEL_McuWrite(mcu, &data), -1);
    EXPECT_EQ(board.logged("KEM_MCU_UPGRADE_START, failed"), 1);
    EXPECT_EQ(board.logged("KEM_MCU_RAW_WRITE, failed"), 1);

    node.answer(0xc0044d10, noise(64)).answer(0xc0044d1b, words({1, 0}));
    // One byte more than the 64 the driver fills; the last one must keep its 0xee.
    Bytes caps(65, 0xee);
    EXPECT_EQ(KEL_McuGetGaps(mcu, caps.data()), 0);
    EXPECT_EQ(caps, join({noise(64), hex("ee")}));
    uint32_t state[2]{};
    EXPECT_EQ(KEL_mcuGetNetLinkState(mcu, state), 0);
    EXPECT_EQ(bytesOf(state), words({1, 0}));
    EXPECT_EQ(KEL_mcuDelete(mcu), 0);
}

TEST(Mcu, WaitsForItsUartsDataAndEvents)
{
    const Board board = Board::ipCamera();
    Node& node = fitMcu(board);
    // Replaces the general handler: it shortens the length to 2, as a driver would that had two
    // bytes to give.
    node.on(0xc0044d0c, 16, [](void* argument) {
        auto* data = static_cast<McuUartData*>(argument);
        data->length = 2;
        return 2;
    });
    board.boot();
    McuObj* mcu = createMcu();
    uint8_t buffer[8]{};
    McuUartData data{.channel = 1, .length = sizeof buffer, .data = buffer};

    const Stopwatch watch;
    // A timeout of 0 still waits about 300 ms. When nothing comes the call gives -2 and clears the
    // length, which is why the length is set again before the next try.
    EXPECT_EQ(KEL_readMcuUartData(mcu, 0, &data), -2);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(300));
    EXPECT_EQ(data.length, 0U);
    data.length = sizeof buffer;
    EXPECT_EQ(KEL_readMcuUartData(mcu, -3, &data), -1);
    EXPECT_EQ(board.logged("para: timeout invalid"), 1);

    feed(board, kMcuNode, noise(4));
    // Unlike -3, -1 is a valid timeout. The driver sees the offered length of 8 before its answer
    // replaces it with 2.
    EXPECT_EQ(KEL_readMcuUartData(mcu, -1, &data), 2);
    EXPECT_EQ(node.calls(0xc0044d0c).back(), bytesOf(McuUartData{.channel = 1, .length = 8, .data = buffer}));
    uint8_t event[MCU_EVENT_SIZE]{};
    // The UART read only waited for the node to become readable and got its data by request, so
    // the four bytes fed above are still there for the event.
    EXPECT_EQ(KEL_McuGetEvent(mcu, event), 0);
    EXPECT_EQ(bytesAt(event, 4), noise(4));
    EXPECT_EQ(KEL_McuGetEvent(mcu, nullptr), -1);

    const Stopwatch idle;
    // The event took those bytes, so the node is idle again: the call waits about four seconds,
    // logs, and still gives 0.
    EXPECT_EQ(KEL_McuGetData(mcu, buffer), 0);
    EXPECT_THAT(idle.elapsedMs(), AboutMs(4000));
    EXPECT_EQ(board.logged("do nothing"), 1);
    EXPECT_EQ(KEL_mcuDelete(mcu), 0);
}

TEST(Mcu, SetsUpTheTtyOfASharedChannel)
{
    const Board board = Board::ipCamera();
    board.boot();
    // The call checks the handle only for null and does not look into the object, so any other
    // value will do.
    McuObj* mcu = reinterpret_cast<McuObj*>(1);
    const int descriptors = openDescriptorCount();

    // The unsupported speed falls back to 9600 with a log message, while the other settings are
    // applied: seven data bits, odd parity and two stop bits. The call as a whole succeeds.
    const ComAttribute fast = attribute(230400, 7, 1, 2);
    ASSERT_EQ(KEL_mcuSetAttribute(mcu, 1, &fast), 0);
    const termios settings = lineAt(board, "/dev/ttyS1").settings();
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), CS7 | PARENB | PARODD | CSTOPB);
    EXPECT_EQ(board.logged("unsupported baudrate 230400"), 1);
    // The tty is opened for the change only and closed before the call returns.
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(KEL_mcuSetAttribute(mcu, 7, &fast), -1);
    EXPECT_EQ(KEL_mcuSetAttribute(nullptr, 1, &fast), -1);
}
