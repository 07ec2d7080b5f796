#include "sim/serial/mcu_chip.h"
#include "tests/serial/mcu_holders.h"
#include "tests/serial/ptz_test.h"
#include "tests/serial/serial_test.h"

#include <kel/comm_port.h>
#include <kel/mcu.h>
#include <kel/uart.h>

#include <array>

namespace {

CommPort* makePort(uint32_t number)
{
    const CommPortDesc desc{.port = number};
    CommPort* port = nullptr;
    EXPECT_EQ(createCommPort(&desc, &port), 0) << number;
    return port;
}

Bytes capsOf(CommPort* port)
{
    CommCaps caps{};
    memset(&caps, 0xEE, sizeof caps);
    EXPECT_EQ(port->getCaps(port, &caps), 0);
    return bytesOf(caps);
}

Bytes caps(uint32_t is485, uint32_t is232, uint8_t type)
{
    return Record{12}.u32(0, is485).u32(4, is232).u8(8, type);
}

/// One port of each kind that a test can reach without a dome, and the hardware behind them.
struct EveryKind {
    EveryKind()
    {
        setSerialMap(board, {
                                {.port = 0},
                                {.port = 2, .function = 5, .busType = 8},
                                {.port = 3, .busType = 3, .rs485 = true},
                                {.port = 4, .busType = 4},
                                {.port = 5, .busType = 1},
                                {.port = 6, .function = 3, .busType = 8, .ttyIndex = 0},
                            });
        fitSerialLine(board, "/dev/ttyS2");
        fitSerialLine(board, "/dev/ttyUSB0");
        board.node("/dev/kemScm");
    }

    Board board = Board::ipCamera();
    Uart& uart = fitUart(board, 3);
    McuChip& mcu = fitMcuChip(board);
};

Bytes joined(const Journal& wire)
{
    Bytes all;
    for (const Journal::Entry& entry : wire.entries())
        all.insert(all.end(), entry.data.begin(), entry.data.end());
    return all;
}

} // namespace

TEST(CommPort, EachKindOfPortWritesToItsOwnHardware)
{
    const EveryKind fixture;
    const Board& board = fixture.board;
    board.boot();
    const Bytes data = noise(40);

    const struct {
        uint32_t port;
        std::function<Bytes()> written;
        bool hasReadWithTimeOut, hasSetComType;
    } kinds[] = {
        {0, [&] { return lineAt(board, "/dev/ttyS0").received(); }, true, true},
        // A USB bus with a function that no adapter serves is an on-chip tty.
        {2, [&] { return lineAt(board, "/dev/ttyS2").received(); }, true, true},
        {3, [&] { return joined(fixture.uart.wire()); }, false, false},
        {4, [&] { return joined(fixture.mcu.wire()); }, true, false},
        {5, [&] { return text(board.readFile("/dev/kemScm")); }, false, false},
        {6, [&] { return lineAt(board, "/dev/ttyUSB0").received(); }, true, true},
    };
    for (const auto& kind : kinds) {
        CommPort* port = makePort(kind.port);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->readWithTimeOut != nullptr, kind.hasReadWithTimeOut) << kind.port;
        EXPECT_EQ(port->setComType != nullptr, kind.hasSetComType) << kind.port;
        ASSERT_EQ(port->open(port), 0) << kind.port;
        EXPECT_EQ(port->write(port, data.data(), 40), 40) << kind.port;
        EXPECT_EQ(kind.written(), data) << kind.port;
        EXPECT_EQ(port->close(port), 0) << kind.port;
        EXPECT_EQ(port->release(port), 0) << kind.port;
    }
    // The micro-controller's channel is the port's number.
    EXPECT_EQ(fixture.mcu.wire().entries().at(0).tag, 4U);
}

TEST(CommPort, ADummyPortDoesNothingAndAnUnusablePortIsRefused)
{
    const Board board = Board::ipCamera();
    // The last port's RS-485 status reads 0, so it is not usable.
    setSerialMap(board, {{.port = 0}, {.port = 3}, {.port = 2, .rs485 = true, .statusLine = 1, .has485Status = 1}});
    board.node(kMiscNode).on(0xc0044d29, 4, [](void* argument) {
        *static_cast<uint32_t*>(argument) = 0;
        return 0;
    });
    board.boot();

    CommPort* dummy = makePort(COMM_PORT_DUMMY);
    ASSERT_NE(dummy, nullptr);
    uint8_t buffer[4]{};
    EXPECT_EQ(dummy->open(dummy), 0);
    EXPECT_EQ(dummy->read(dummy, buffer, 4), 0);
    EXPECT_EQ(dummy->write(dummy, buffer, 4), 0);
    EXPECT_EQ(dummy->setComType, nullptr);
    EXPECT_EQ(capsOf(dummy), hex("ee ee ee ee ee ee ee ee ee ee ee ee"));
    EXPECT_EQ(dummy->close(dummy), 0);
    EXPECT_EQ(dummy->release(dummy), 0);

    for (const uint32_t number : {2U, 9U}) {
        const CommPortDesc desc{.port = number};
        CommPort* port = dummy;
        EXPECT_EQ(createCommPort(&desc, &port), -1) << number;
        EXPECT_EQ(port, nullptr);
    }
    EXPECT_EQ(board.logged("port invalid: 2"), 1);
    CommPort* port = nullptr;
    EXPECT_EQ(createCommPort(nullptr, &port), -1);
    EXPECT_EQ(dummy->open(nullptr), -1);
    EXPECT_EQ(board.logged("Para: thiz or thiz->priv is NULL!"), 1);
}

TEST(CommPort, PortsMadeOpenedClosedAndReleasedAgainAndAgainLeakNothing)
{
    const EveryKind fixture;
    const Board& board = fixture.board;
    board.boot();
    const int descriptors = openDescriptorCount();
    const int holders = mcuHolders();
    CommPort* released = nullptr;

    for (int round = 0; round < 5; ++round) {
        for (const uint32_t number : {0U, 3U, 4U, 5U, 6U}) {
            CommPort* port = makePort(number);
            ASSERT_NE(port, nullptr);
            if (number == 0)
                released = port;
            ASSERT_EQ(port->open(port), 0) << number;
            EXPECT_EQ(port->close(port), 0) << number;
            EXPECT_EQ(port->release(port), 0) << number;
            // The object stays allocated; what carried it is gone, and a second close or release touches nothing.
            uint8_t byte = 0;
            EXPECT_EQ(port->write(port, &byte, 1), -1) << number;
            EXPECT_EQ(port->close(port), number == 4 ? 0 : -1) << number;
            EXPECT_EQ(port->release(port), number == 5 || number == 4 ? 0 : -1) << number;
        }
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // Each port's backing record is free again: its next holder is the only one.
    ComObj* tty = createPort(0);
    // A released object no longer reaches the record that the port's next holder has.
    EXPECT_EQ(released->release(released) & released->close(released), -1);
    ComPrivInfo info{};
    ASSERT_EQ(KEL_comGetPriv(tty, &info), 0);
    EXPECT_EQ(info.id, 0U);
    EXPECT_EQ(KEL_comDelete(tty), 0);
    ASSERT_EQ(KEL_comGetPriv(tty, &info), 0);
    EXPECT_EQ(info.id, 0xFFFFFFFFU);
    const UartCreateDesc desc{.id = 3};
    UartObj* uart = nullptr;
    ASSERT_EQ(KEL_uartCreate(&uart, &desc), 0);
    ASSERT_EQ(KEL_uartOpen(uart), 0);
    EXPECT_EQ(KEL_uartDelete(uart), -1);
    EXPECT_EQ(KEL_uartClose(uart), 0);
    EXPECT_EQ(KEL_uartDelete(uart), 0);
    EXPECT_EQ(mcuHolders(), holders);
}

TEST(CommPort, TheMapOrTheProductSaysWhatAPortCanBe)
{
    const Board board = Board::ipCamera();
    const struct {
        const char* product;
        uint16_t category, soc;
        MapPort entry;
        Bytes caps;
    } cases[] = {
        // The map's own RS-485 ports, with and without a status line.
        {"DEMO-IP-CAMERA", 2, 40, {.port = 1, .rs485 = true}, caps(1, 0, 1)},
        {"DEMO-IP-CAMERA", 2, 40, {.port = 1, .rs485 = true, .statusLine = 3}, caps(0, 0, 4)},
        {"DEMO-IP-CAMERA", 2, 40, {.port = 2}, caps(0, 0, 0)},
        {"DEMO-IP-CAMERA", 2, 40, {.port = 2, .usbRs485 = 1}, caps(1, 0, 1)},
        {"DEMO-PORT-CARD-3", 2, 40, {.port = 3}, caps(1, 0, 1)},
        {"DEMO-PORT-CARD", 2, 40, {.port = 2}, caps(1, 0, 1)},
        {"DEMO-PORT-CARD-6", 2, 40, {.port = 4}, caps(0, 1, 0)},
        {"DEMO-PORT-CARD-6", 2, 40, {.port = 7}, caps(1, 0, 1)},
        // The card's rule is final: the map's USB flag does not count.
        {"DEMO-PORT-CARD-6", 2, 40, {.port = 2, .usbRs485 = 1}, caps(0, 0, 0)},
        {"DEMO-ALARM-BOX-2", 2, 40, {.port = 5}, caps(0, 1, 0)},
        {"DEMO-ALARM-BOX-2", 2, 40, {.port = 4}, caps(1, 0, 1)},
        {"DEMO-NO-CAPS-PORT5", 2, 40, {.port = 5}, caps(0, 0, 0)},
        {"DEMO-RS485-PORT5", 2, 40, {.port = 5}, caps(1, 0, 1)},
        {"DEMO-IP-CAMERA", 1, 45, {.port = 5}, caps(1, 0, 1)},
        {"DEMO-IP-CAMERA", 2, 45, {.port = 5}, caps(0, 0, 0)},
        {"DEMO-RS485-PORTS45", 2, 40, {.port = 4}, caps(1, 0, 1)},
        {"DEMO-RS485-PORT2", 2, 40, {.port = 2}, caps(1, 0, 1)},
        {"DEMO-RS485-PORT2", 2, 40, {.port = 3}, caps(0, 0, 0)},
        {"DEMO-NO-PORT5-X", 2, 45, {.port = 5, .usbRs485 = 1}, caps(1, 0, 1)},
    };
    for (const auto& [product, category, soc, entry, expected] : cases) {
        board.part<Identity>().setName(product).setItem(19, category).setItem(5, soc);
        setSerialMap(board, {entry});
        board.run([&] {
            CommPort* port = makePort(entry.port);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(capsOf(port), expected) << product << " port " << entry.port;
        });
    }
}

TEST(CommPort, TheMicroControllersChannelsCarryTheirBytesAndSettings)
{
    const Board board = Board::ipCamera();
    setSerialMap(
        board,
        {{.port = 0, .busType = 4}, {.port = 1, .busType = 4}, {.port = 2, .busType = 5}, {.port = 4, .busType = 4}});
    McuChip& mcu = fitMcuChip(board);
    board.boot();
    CommPort* can = makePort(1);
    CommPort* uart = makePort(2);
    CommPort* upgrade = makePort(0);
    for (CommPort* port : {can, uart, upgrade})
        ASSERT_EQ(port->open(port), 0);

    // Writes: CAN on port 1, a UART on the others; port 0 only while the upgrade shares it.
    EXPECT_EQ(can->write(can, "ab", 2), 2);
    EXPECT_EQ(uart->write(uart, "cde", 3), 3);
    EXPECT_EQ(upgrade->write(upgrade, "f", 1), -1);
    const auto sent = mcu.wire().entries();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].tag, 1U);
    EXPECT_EQ(sent[0].data, text("ab"));
    EXPECT_EQ(sent[1].tag, 2U);

    // Reads gather until the length has come; an empty poll ends a UART read.
    mcu.send(1, text("wxyz"), true);
    char got[8]{};
    EXPECT_EQ(can->read(can, got, 4), 4);
    EXPECT_STREQ(got, "wxyz");
    EXPECT_EQ(uart->read(uart, got, 4), -1);
    // The smart-home channel keeps the micro-controller's settings, and its read ends with the first bytes that come.
    CommPort* smartHome = makePort(4);
    ASSERT_EQ(smartHome->open(smartHome), 0);
    const ComAttribute anySettings = attribute(115200);
    EXPECT_EQ(smartHome->setAttribute(smartHome, &anySettings), 0);
    EXPECT_TRUE(mcu.settings().entries().empty());
    mcu.send(4, text("hi"));
    EXPECT_EQ(smartHome->read(smartHome, got, 8), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    // With a time-out, a read waits for the node to have something, and takes what the channel has.
    EXPECT_EQ(uart->readWithTimeOut(uart, got, 8, 0, 100), 0);
    // This driver's request gives the count delivered.
    mcu.node().on(0xc0044d0c, 12, [](void* argument) {
        auto* data = static_cast<McuUartData*>(argument);
        memcpy(data->data, "12", 2);
        data->length = 2;
        return 2;
    });
    feed(board, kMcuNode, text("!"));
    EXPECT_EQ(uart->readWithTimeOut(uart, got, 8, 0, 100), 2);
    EXPECT_EQ(mcu.node().calls(0xc0044d0c).back(), words({0, 2, 8}));
    EXPECT_EQ(std::string(got, 2), "12");

    // Settings go to the micro-controller as its own record.
    const ComAttribute settings = attribute(19200, 7, 2, 2);
    EXPECT_EQ(uart->setAttribute(uart, &settings), 0);
    ASSERT_EQ(mcu.settings().entries().size(), 1U);
    EXPECT_EQ(mcu.settings().entries()[0].tag, 2U);
    EXPECT_EQ(mcu.settings().entries()[0].data, hex("02 08 02 02 02 00 01"));
    const ComAttribute unknown = attribute(300);
    EXPECT_EQ(uart->setAttribute(uart, &unknown), -1);
    EXPECT_EQ(board.logged("unsupport serial baudrate 300."), 1);
    EXPECT_EQ(uart->purge(uart, 8), 0);
    EXPECT_EQ(slice(mcu.lastArgument(0x25), 0, 4), words({2}));
}

TEST(CommPort, ADomesLinesGoThroughThePtzCommandChannel)
{
    const Board board = Board::ipCamera();
    setSerialMap(board,
                 {{.port = 0}, {.port = 6, .function = 4, .busType = 7}, {.port = 7, .function = 24, .busType = 7}});
    ViscaCommHandle* channel = bootAndCreate(board);
    CommPort* general = makePort(7);
    CommPort* gps = makePort(6);
    ASSERT_TRUE(general && gps);
    ASSERT_EQ(general->open(general), 0);
    ASSERT_EQ(gps->open(gps), 0);

    EXPECT_EQ(general->write(general, "hello", 5), 5);
    PtzCmdRecord taken{};
    ASSERT_EQ(KEL_commViscaGet(channel, &taken), 0);
    EXPECT_EQ(slice(bytesOf(taken), 0, 25), Record{25}.u32(0, 117).u32(8, 20'000).u32(16, 5).text(20, "hello"));
    // The GPS line takes nothing, and neither line can discard.
    EXPECT_EQ(gps->write(gps, "x", 1), 0);
    EXPECT_EQ(KEL_commViscaGet(channel, &taken), -1);
    EXPECT_EQ(general->purge(general, 8) & gps->purge(gps, 8), -1);

    // A line closed and opened again keeps the one handle that it has.
    const size_t heap = heapInUse();
    for (int round = 0; round < 3; ++round)
        ASSERT_THAT((std::array{general->close(general), general->open(general), gps->close(gps), gps->open(gps)}),
                    Each(0));
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(general->write(general, "again", 5), 5);

    // A released line's handle is gone: a second release or a write after it touches nothing.
    for (CommPort* port : {general, gps}) {
        EXPECT_EQ(port->close(port), 0);
        EXPECT_EQ(port->release(port), 0);
        EXPECT_EQ(port->release(port), -1);
    }
    EXPECT_EQ(general->write(general, "late", 4), -1);
}

TEST(CommPort, AMicroControllerChannelSharedWithTheUpgradeTakesTheConsoleFromTheShell)
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 0, .busType = 4}});
    McuChip& mcu = fitMcuChip(board);
    board.node(kMiscNode).answer(0xc0044d44, words({1}));
    board.boot();

    CommPort* port = makePort(0);
    ASSERT_EQ(port->open(port), 0);
    EXPECT_EQ(board.readFile("/proc/BootInfo/bootpara"), "fd 0");
    EXPECT_EQ(port->write(port, "up", 2), 2);
    EXPECT_EQ(mcu.wire().entries().at(0).tag, 0U);
    mcu.send(0, text("ok"));
    char got[4]{};
    EXPECT_EQ(port->read(port, got, sizeof got), 2);
    EXPECT_EQ(port->close(port), 0);
    // The node takes each write as a command of its own.
    EXPECT_EQ(board.readFile("/proc/BootInfo/bootpara"), "fd -1");

    // A board whose keyboard line is off keeps the console.
    board.writeFile("/proc/BootInfo/bootpara", "qx_keyboard:0");
    EXPECT_EQ(port->open(port), -1);
    EXPECT_EQ(board.logged("qx_keyboard is set to zero, not support 433 func!"), 1);
    EXPECT_EQ(port->release(port), 0);
}
