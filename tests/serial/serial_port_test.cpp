/*
 * Drives the serial port calls against simulated lines and checks both ends: what the caller gets
 * back, and what reaches the line and the driver. A port is created, opened, used, closed and
 * deleted, in that order, and several holders can share one port. The simulated line keeps the
 * termios settings and the bytes with their times, while the misc node records the requests for
 * direction and mode. Opening a port makes such requests too, so tests clear the records just
 * before the step they measure. Identity items and the product name are set before a board runs,
 * because they change which node, console port and direction line a port gets.
 */
#include "tests/serial/serial_test.h"

#include <kel/power.h>
#include <kel/serial_map.h>

namespace {

// Gives -1 for a port that is not open, for which nodeOf() then returns an empty path.
int descriptorOf(ComObj* port)
{
    ComPrivInfo info{};
    EXPECT_EQ(KEL_comGetPriv(port, &info), 0);
    return info.fd;
}

// What the FIFO behind a line holds before it refuses a writer.
constexpr size_t kFifoSize = 65536;

// The field is passed as a pointer to member, so that one helper serves the control, input, output
// and local flags. The mask keeps unrelated bits out of the comparison.
tcflag_t flagsOf(const termios& settings, tcflag_t termios::*field, tcflag_t mask)
{
    return settings.*field & mask;
}

} // namespace

TEST(SerialPort, EachLineSettingReachesTheLineAndReadsBack)
{
    const Board board = Board::ipCamera();
    board.boot();
    const SerialLine& line = lineAt(board, "/dev/ttyS1");
    ComObj* port = openPort(1);

    // Parity 1 is odd and 2 is even; stop bits 0 means one and 2 means two. So 2400, 7, 1, 2 must
    // give B2400, CS7, PARENB with PARODD, and CSTOPB. The order matters at the end: the last row
    // is what the line still holds when the unknown values are tried below.
    const struct {
        ComAttribute attribute;
        speed_t speed;
        tcflag_t size, parity, stop;
    } cases[] = {
        {attribute(1200, 8, 0, 0), B1200, CS8, 0, 0},
        {attribute(2400, 7, 1, 2), B2400, CS7, PARENB | PARODD, CSTOPB},
        {attribute(4800, 6, 2, 0), B4800, CS6, PARENB, 0},
        {attribute(9600, 5, 0, 2), B9600, CS5, 0, CSTOPB},
        {attribute(19200, 8, 1, 0), B19200, CS8, PARENB | PARODD, 0},
        {attribute(38400, 7, 2, 2), B38400, CS7, PARENB, CSTOPB},
        {attribute(57600, 8, 0, 0), B57600, CS8, 0, 0},
        {attribute(115200, 8, 2, 0), B115200, CS8, PARENB, 0},
        {attribute(230400, 6, 1, 2), B230400, CS6, PARENB | PARODD, CSTOPB},
    };
    for (const auto& [set, speed, size, parity, stop] : cases) {
        ASSERT_EQ(KEL_comSetAttribute(port, &set, 0), 0);
        const termios settings = line.settings();
        EXPECT_TRUE(cfgetospeed(&settings) == speed && cfgetispeed(&settings) == speed) << set.baudRate;
        EXPECT_EQ(flagsOf(settings, &termios::c_cflag, CSIZE | PARENB | PARODD | CSTOPB), size | parity | stop)
            << set.baudRate;
        // Input parity checking has to follow the parity setting, so a row without parity must
        // also clear what the row before it set.
        EXPECT_EQ(flagsOf(settings, &termios::c_iflag, INPCK), parity ? INPCK : 0) << set.baudRate;

        ComAttribute read{};
        ASSERT_EQ(KEL_comGetAttribute(port, &read), 0);
        EXPECT_EQ(bytesOf(read),
                  Record{8}.u32(0, set.baudRate).u8(4, set.dataBits).u8(5, set.parity).u8(6, set.stopBits));
    }

    // Values that the line has not leave their settings, but for the character size, which was cleared.
    const ComAttribute unknown = attribute(1000, 9, 3, 1);
    ASSERT_EQ(KEL_comSetAttribute(port, &unknown, 0), 0);
    const termios settings = line.settings();
    EXPECT_EQ(cfgetospeed(&settings), B230400);
    // CS5 is zero within CSIZE, so a size that was cleared and not set again reads as five bits.
    // CSTOPB is gone as well, although the last row had set it; speed and odd parity are what
    // remains of that row.
    EXPECT_EQ(flagsOf(settings, &termios::c_cflag, CSIZE | PARENB | PARODD | CSTOPB), CS5 | PARENB | PARODD);
    for (const char* warning :
         {"unsupported baudrate 1000", "unsupported parity 3", "unsupported data bits 9", "unsupported stop bits 1"})
        EXPECT_EQ(board.logged(warning), 1) << warning;

    EXPECT_EQ(KEL_comClose(port), 0);
    // A closed port has no line to ask, so both attribute calls fail until it is opened again,
    // while the delete needs the port closed.
    EXPECT_EQ(KEL_comSetAttribute(port, &unknown, 0), -1);
    ComAttribute read{};
    EXPECT_EQ(KEL_comGetAttribute(port, &read), -1);
    EXPECT_EQ(KEL_comDelete(port), 0);
}

TEST(SerialPort, TheConsoleLineGoesRawFromTheShellAndBackAsItWas)
{
    const Board board = Board::ipCamera();
    board.boot();
    const SerialLine& line = lineAt(board, "/dev/ttyS0");
    const termios cooked = line.settings();
    Node& misc = board.node(kMiscNode);
    // Compared again after three rounds, so that a descriptor left open by any open or close shows
    // up.
    const int descriptors = openDescriptorCount();

    for (int round = 0; round < 3; ++round) {
        misc.forgetCalls();
        ComObj* console = openPort(0);
        const termios raw = line.settings();
        EXPECT_EQ(flagsOf(raw, &termios::c_lflag, ECHO | ICANON | ISIG | IEXTEN), 0U);
        EXPECT_EQ(flagsOf(raw, &termios::c_iflag, ICRNL | IXON), 0U);
        EXPECT_EQ(flagsOf(raw, &termios::c_oflag, OPOST), 0U);
        // A read waits for at least one byte and then returns without a timer between bytes.
        EXPECT_TRUE(raw.c_cc[VMIN] == 1 && raw.c_cc[VTIME] == 0);
        const int fd = descriptorOf(console);
        EXPECT_EQ(nodeOf(fd), "/dev/ttyS0");

        ASSERT_EQ(KEL_comClose(console), 0);
        // The whole structure is compared, so the close must put back every setting, not just the
        // flags checked above.
        EXPECT_EQ(bytesOf(line.settings()), bytesOf(cooked));
        // The open writes "fd N" and the close adds "fd -1" directly behind it, with no separator.
        // As the text accumulates, the file is emptied at the end of each round.
        EXPECT_EQ(board.readFile("/proc/BootInfo/bootpara"), "fd " + std::to_string(fd) + "fd -1");
        // Both requests carry 1 here, where the port is created without rs485Ctl. With rs485Ctl
        // set, as in the product table further down, the second one carries 0.
        EXPECT_THAT(misc.calls(kModeRequest), ElementsAre(words({0, 1}), words({0, 1})));
        EXPECT_EQ(KEL_comDelete(console), 0);
        board.writeFile("/proc/BootInfo/bootpara", "");
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(SerialPort, AHalfDuplexPortTransmitsOnlyWhileItsBytesAreOnTheLine)
{
    const Board board = Board::ipCamera();
    SerialLine& line = lineAt(board, "/dev/ttyS1");
    // Opens a fresh port for one write of 64 bytes and returns the result of that write, having
    // compared the times of the direction requests with the time the bytes went out.
    const auto writeOnce = [&](int timeout) {
        ComObj* port = openPort(1, 1, 1);
        const ComAttribute nineSix = attribute(9600);
        EXPECT_EQ(KEL_comSetAttribute(port, &nineSix, 0), 0);
        // The open has already sent a direction request of its own, which would spoil the count of
        // two below.
        board.node(kMiscNode).forgetCalls();
        line.wire().clear();

        Bytes data = noise(64);
        ComIoParam io{.buffer = data.data(), .length = 64, .timeoutMs = timeout};
        const int result = KEL_comWrite(port, &io);

        const auto directions = board.node(kMiscNode).journal().entries();
        const auto sent = line.wire().entries();
        EXPECT_EQ(directions.size(), 2U);
        EXPECT_EQ(sent.size(), 1U);
        // The checks above do not stop the function, so the entries are only indexed once their
        // number is known. ASSERT_EQ cannot be used here because the lambda returns a value.
        if (directions.size() == 2 && sent.size() == 1) {
            EXPECT_EQ(directions[0].data, words({1, 1}));
            EXPECT_EQ(directions[1].data, words({1, 0}));
            EXPECT_EQ(sent[0].data, data);
            EXPECT_LT(directions[0].timeMs, sent[0].timeMs);
            // 64 characters of 10 bits at 9600 baud.
            EXPECT_EQ(sent[0].tag / 1000, 66U);
            // 640 bits at 9600 baud take 66.7 ms. A write that succeeds must hold the direction
            // line until then, or the last characters would be cut off. A write that times out
            // releases it while characters are still leaving.
            if (result == 0)
                EXPECT_THAT(directions[1].timeMs, AboutMs(sent[0].timeMs + 66));
            else
                EXPECT_LT(directions[1].timeMs, sent[0].timeMs + 66);
        }
        EXPECT_EQ(KEL_comClose(port), 0);
        EXPECT_EQ(KEL_comDelete(port), 0);
        return result;
    };

    // A driver that drains, one that reports its shift register, and one that should but refuses.
    board.run([&] { EXPECT_EQ(writeOnce(-1), 0); });
    // Item 5 is the soc number. On this one the time-out limits the wait for the line to empty: -1
    // sets no limit, 1000 ms is more than the 66 ms needed, and 20 ms is less and gives -2.
    board.part<Identity>().setItem(5, 26);
    board.run([&] {
        EXPECT_EQ(writeOnce(-1), 0);
        EXPECT_EQ(writeOnce(1000), 0);
        EXPECT_EQ(writeOnce(20), -2);
    });
    EXPECT_EQ(board.logged("wait timeout! fd = "), 1);
    // The same 20 ms no longer ends the wait once the line status is refused. The result of 0 also
    // makes writeOnce() check that the direction was held for the full 66 ms.
    line.withoutLineStatus();
    board.run([&] { EXPECT_EQ(writeOnce(20), 0); });
}

TEST(SerialPort, ReadsAndWritesWithTheirTimeOuts)
{
    const Board board = Board::ipCamera();
    SerialLine& line = lineAt(board, "/dev/ttyS1");
    line.onReceive([](SerialLine& self, ByteView received) {
        if (received.size() == 1 && received[0] == '?')
            self.send(text("ok"));
    });
    board.boot();
    ComObj* port = openPort(1);

    uint8_t buffer[16]{};
    // With nothing to read, a time-out of 0 fails at once with -1, while a positive one waits and
    // gives -2. A time-out of -1 waits without limit, and anything lower is refused for reads and
    // writes alike.
    ComIoParam io{.buffer = buffer, .length = sizeof buffer, .timeoutMs = 0};
    EXPECT_EQ(KEL_comRead(port, &io), -1);
    io = {buffer, sizeof buffer, 1000};
    const Stopwatch watch;
    EXPECT_EQ(KEL_comRead(port, &io), -2);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(1000));
    EXPECT_EQ(io.length, 0);
    // The read that timed out has set the length to 0, so the parameters are filled in again.
    io = {buffer, sizeof buffer, -2};
    EXPECT_EQ(KEL_comRead(port, &io), -1);
    EXPECT_EQ(KEL_comWrite(port, &io), -1);
    EXPECT_EQ(board.logged("para: timeout invalid"), 2);

    uint8_t question = '?';
    io = {&question, 1, 0};
    ASSERT_EQ(KEL_comWrite(port, &io), 0);
    // The read does not wait for a full buffer: it returns with the two bytes of the answer and
    // sets the length to 2.
    io = {buffer, sizeof buffer, -1};
    ASSERT_EQ(KEL_comRead(port, &io), 0);
    EXPECT_EQ(bytesAt(buffer, io.length), text("ok"));

    // Waiting for the line takes as long as the bytes take at 9600 baud; without waiting, one write is all.
    const ComAttribute nineSix = attribute(9600);
    ASSERT_EQ(KEL_comSetAttribute(port, &nineSix, 0), 0);
    // Forgets the question mark, which must not count among the two writes expected below.
    line.wire().clear();
    // 96 characters of 10 bits are 960 bits, which is 100 ms at 9600 baud.
    Bytes data = noise(96);
    io = {data.data(), 96, -1};
    const Stopwatch drained;
    ASSERT_EQ(KEL_comWrite(port, &io), 0);
    EXPECT_THAT(drained.elapsedMs(), AboutMs(100));
    io = {data.data(), 96, 0};
    ASSERT_EQ(KEL_comWrite(port, &io), 0);
    EXPECT_EQ(io.length, 96);
    EXPECT_EQ(line.wire().entries().size(), 2U);
    EXPECT_EQ(line.received(), join({data, data}));

    // The values are choices and not flags to combine: 1 suspends output, 2 suspends input, 8
    // succeeds without a flow action, and 3 is refused although it equals 1 | 2.
    EXPECT_EQ(KEL_comPurge(port, 1), 0);
    EXPECT_EQ(KEL_comPurge(port, 2), 0);
    EXPECT_EQ(KEL_comPurge(port, 8), 0);
    EXPECT_EQ(KEL_comPurge(port, 3), -1);
    EXPECT_THAT(line.flowActions(), ElementsAre(TCOOFF, TCIOFF));

    // A line that takes nothing more: the wait for it runs out, and a write that does not wait still goes.
    line.send(Bytes(kFifoSize));
    // Nobody reads the bytes just sent, so the FIFO stays full and the 50 ms run out before
    // anything is written.
    io = {data.data(), 96, 50};
    const Stopwatch blocked;
    EXPECT_EQ(KEL_comWrite(port, &io), -2);
    EXPECT_THAT(blocked.elapsedMs(), AboutMs(50));
    EXPECT_EQ(board.logged("select wait timeout! fd = "), 1);
    io = {data.data(), 96, 0};
    EXPECT_EQ(KEL_comWrite(port, &io), 0);
}

TEST(SerialPort, CreatesAreCountedAndAnOpenPortIsShared)
{
    const Board board = Board::ipCamera();
    board.boot();

    // Both creates return the same handle but count as two holders, so the first delete leaves the
    // port in place.
    ComObj* first = createPort(2);
    ComObj* second = createPort(2, 1, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(KEL_comDelete(first), 0);
    // The other holder still has the port, with the duplex that it asked for.
    ComPrivInfo info{};
    ASSERT_EQ(KEL_comGetPriv(second, &info), 0);
    EXPECT_EQ(bytesOf(info), words({2, static_cast<uint32_t>(-1)}));
    fitSerialLine(board, "/dev/ttyS2");
    ASSERT_EQ(KEL_comOpen(second), 0);
    EXPECT_EQ(board.node(kMiscNode).calls(kDirectionRequest).back(), words({2, 0}));

    const ComCreateDesc desc{.id = 2};
    ComObj* third = nullptr;
    // Creating a port that is open returns -1 but still hands out the handle and adds a holder.
    // That is why the delete of third succeeds, while the next one, by the last holder, is refused
    // until the port is closed.
    EXPECT_EQ(KEL_comCreate(&third, &desc), -1);
    EXPECT_EQ(third, second);
    EXPECT_EQ(KEL_comDelete(third), 0);
    EXPECT_EQ(KEL_comDelete(second), -1);
    EXPECT_EQ(board.logged("Com2 isn't closed!"), 1);
    EXPECT_EQ(KEL_comClose(second), 0);

    // A holder that joins a closed port without a direction line takes it away from the next open.
    fitSerialLine(board, "/dev/ttyS7");
    ComObj* driven = openPort(7, 1, 1);
    ASSERT_EQ(KEL_comClose(driven), 0);
    // The same port as driven, so the rs485Ctl of 0 given here applies to both holders. The two
    // creates need the two deletes below.
    ComObj* plain = createPort(7, 1, 0);
    ASSERT_EQ(KEL_comOpen(plain), 0);
    board.node(kMiscNode).forgetCalls();
    uint8_t byte = 0x55;
    ComIoParam io{.buffer = &byte, .length = 1, .timeoutMs = 0};
    ASSERT_EQ(KEL_comWrite(plain, &io), 0);
    EXPECT_TRUE(board.node(kMiscNode).calls(kDirectionRequest).empty());
    EXPECT_EQ(KEL_comClose(plain), 0);
    EXPECT_EQ(KEL_comDelete(plain), 0);
    EXPECT_EQ(KEL_comDelete(driven), 0);

    EXPECT_EQ(KEL_comDelete(second), 0);
    // The handle can still be read after the last delete: its record stays, with the number back
    // at 0 and no descriptor.
    ASSERT_EQ(KEL_comGetPriv(second, &info), 0);
    EXPECT_EQ(bytesOf(info), words({0, static_cast<uint32_t>(-1)}));
    // One delete too many clears only its own record, not that of the number that the record now holds.
    ComObj* other = createPort(9);
    // The cleared record of port 2 now reads as number 0, which is the console's. A delete that
    // went by that number would clear the open console.
    ComObj* console = openPort(0);
    const int consoleFd = descriptorOf(console);
    EXPECT_EQ(KEL_comDelete(second), 0);
    ASSERT_EQ(KEL_comGetPriv(other, &info), 0);
    EXPECT_EQ(info.id, 9U);
    EXPECT_GT(consoleFd, 0);
    EXPECT_EQ(descriptorOf(console), consoleFd);

    // Port numbers run from 0 to 9, so 10 is the first to be refused.
    const ComCreateDesc outOfRange{.id = 10};
    EXPECT_EQ(KEL_comCreate(&third, &outOfRange), -1);
    EXPECT_EQ(KEL_comCreate(nullptr, &desc), -1);
    EXPECT_EQ(KEL_comOpen(nullptr), -1);
}

TEST(SerialPort, NamesEachPortsTtyAsTheBoardWiresIt)
{
    const Board board = Board::ipCamera();
    // The soc number sets the naming scheme, and the product name, category or subcategory can
    // override it. Port 2 is /dev/ttyS1 on soc 54 but /dev/ttyS5 on soc 52, and soc 40 moves it to
    // /dev/ttyS1 for one product name. The last row fails although /dev/ttyS3 is fitted, so the
    // refusal comes from the naming and not from an absent node.
    const struct {
        uint16_t soc, category, subCategory;
        const char* product;
        uint32_t port;
        const char* node; // Empty: the open fails.
    } cases[] = {
        {40, 2, 0, "DEMO-IP-CAMERA", 3, "/dev/ttyS3"},
        {9, 2, 0, "DEMO-IP-CAMERA", 1, "/dev/ttyO1"},
        {9, 2, 0, "DEMO-PORT-CARD", 3, "/dev/ttyM1"},
        {27, 2, 0, "DEMO-IP-CAMERA", 1, "/dev/ttyAMA1"},
        {26, 2, 0, "DEMO-PORT2-AMA1", 2, "/dev/ttyAMA1"},
        {40, 2, 0, "DEMO-PORT2-S1", 2, "/dev/ttyS1"},
        {54, 4, 0, "DEMO-IP-CAMERA", 2, "/dev/ttyS1"},
        {52, 4, 0, "DEMO-IP-CAMERA", 2, "/dev/ttyS5"},
        {52, 4, 1, "DEMO-IP-CAMERA", 1, "/dev/ttyS2"},
        {52, 4, 0, "DEMO-IP-CAMERA", 4, "/dev/ttyS2"},
        {52, 4, 0, "DEMO-IP-CAMERA", 6, "/dev/ttyAMA6"},
        {76, 2, 0, "DEMO-IP-CAMERA", 1, "/dev/ttyS2"},
        {76, 2, 0, "DEMO-IP-CAMERA", 3, ""},
    };
    // /dev/ttyS1 needs no fitting, as the board comes with it.
    for (const char* node :
         {"/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS5", "/dev/ttyO1", "/dev/ttyM1", "/dev/ttyAMA1", "/dev/ttyAMA6"})
        fitSerialLine(board, node);
    for (const auto& wired : cases) {
        board.part<Identity>().setName(wired.product).setItem(5, wired.soc).setItem(19, wired.category);
        board.part<Identity>().setItem(20, wired.subCategory);
        board.run([&] {
            ComObj* port = createPort(wired.port);
            EXPECT_EQ(KEL_comOpen(port), *wired.node ? 0 : -1) << wired.node;
            EXPECT_EQ(nodeOf(descriptorOf(port)), wired.node) << wired.product << " " << wired.port;
        });
    }

    // The map can name the node itself.
    setSerialMap(board, {{.port = 1, .ttyIndex = 5}});
    board.run([] { EXPECT_EQ(nodeOf(descriptorOf(openPort(1))), "/dev/ttyS5"); });
}

TEST(SerialPort, AUsbAdapterThatDroppedOffIsPoweredRoundAndWrittenTo)
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 4, .function = 34, .busType = 8, .ttyIndex = 0, .usbResettable = 1},
                         {.port = 5, .function = 3, .busType = 8, .ttyIndex = 1, .usbResettable = 1}});
    SerialLine& adapter = fitSerialLine(board, "/dev/ttyUSB0");
    fitSerialLine(board, "/dev/ttyUSB1");
    // The first word is the power state. The adapter comes back only when power is switched on, so
    // a reset that merely switched it off would leave the write without a line.
    board.node(kPowerNode).on(0xc004501e, 8, [&adapter](void* argument) {
        if (*static_cast<uint32_t*>(argument) == 1)
            adapter.plugIn();
        return 0;
    });
    board.boot();

    ComObj* port = createPort(4);
    ASSERT_EQ(KEL_comOpen_usb(port), 0);
    // The adapter's own speed, and raw mode, which leaves the character to the caller.
    const termios settings = adapter.settings();
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(flagsOf(settings, &termios::c_lflag, ICANON | ECHO), 0U);

    // The port still holds its old descriptor here. The write has to notice the loss, switch the
    // power off and on about 10 ms apart, open the node again and send the data, all within one
    // call.
    adapter.unplug();
    board.node(kPowerNode).forgetCalls();
    Bytes data = text("after the reset");
    ComIoParam io{.buffer = data.data(), .length = static_cast<int32_t>(data.size()), .timeoutMs = 0};
    ASSERT_EQ(KEL_comWrite(port, &io), 0);

    EXPECT_EQ(adapter.received(), data);
    const auto steps = board.node(kPowerNode).journal().entries();
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].data, words({0, 0}));
    EXPECT_EQ(steps[1].data, words({1, 0}));
    EXPECT_THAT(steps[1].timeMs - steps[0].timeMs, AboutMs(10));
    EXPECT_EQ(board.logged("Ttyusb_Reset_success"), 1);
    EXPECT_EQ(board.logged("once_file"), 1);

    // An adapter whose power the board cannot switch stays away.
    ComObj* other = createPort(5);
    ASSERT_EQ(KEL_comOpen_usb(other), 0);
    lineAt(board, "/dev/ttyUSB1").unplug();
    EXPECT_EQ(KEL_comWrite(other, &io), -1);
    EXPECT_EQ(board.logged("Fail to Ttyusb_Reset !"), 1);
    EXPECT_EQ(descriptorOf(other), -1);
}

TEST(SerialPort, TheProductDecidesTheConsolePortAndTheDirectionLine)
{
    const Board board = Board::ipCamera();
    fitSerialLine(board, "/dev/ttyS3");
    // The requests expected from the open alone, each as port and value. One product moves the
    // console from port 0 to port 3, and the mode requests move with it. Another sends none for
    // port 0, and the last sends no direction request even though rs485Ctl is set.
    const struct {
        const char* product;
        uint32_t port;
        std::vector<Bytes> modes, directions;
    } cases[] = {
        {"DEMO-IP-CAMERA", 0, {words({0, 1}), words({0, 0})}, {words({0, 0})}},
        {"DEMO-IP-CAMERA", 3, {}, {words({3, 0})}},
        {"DEMO-CONSOLE-PORT3", 3, {words({3, 1}), words({3, 0})}, {words({3, 0})}},
        {"DEMO-CONSOLE-PORT3", 0, {}, {words({0, 0})}},
        {"DEMO-FIXED-CONSOLE", 0, {}, {words({0, 0})}},
        {"DEMO-HALF-DUPLEX", 1, {}, {}},
    };
    for (const auto& [product, port, modes, directions] : cases) {
        board.part<Identity>().setName(product);
        board.run([&] {
            // Drops what the start of the board recorded, so that the lists hold the requests of
            // this open.
            board.node(kMiscNode).forgetCalls();
            ASSERT_NE(openPort(port, 1, 1), nullptr);
            EXPECT_EQ(board.node(kMiscNode).calls(kModeRequest), modes) << product << " " << port;
            EXPECT_EQ(board.node(kMiscNode).calls(kDirectionRequest), directions) << product << " " << port;
        });
    }

    // A port switched to RS-485 frames its writes with the direction line.
    board.part<Identity>().setName("DEMO-IP-CAMERA");
    board.run([&] {
        ComObj* port = openPort(3, 0, 1);
        ASSERT_EQ(KEL_setComType(port, 3, COM_MODE_RS485), 0);
        board.node(kMiscNode).forgetCalls();
        uint8_t byte = 0x55;
        ComIoParam io{.buffer = &byte, .length = 1, .timeoutMs = 0};
        ASSERT_EQ(KEL_comWrite(port, &io), 0);
        EXPECT_THAT(board.node(kMiscNode).calls(kDirectionRequest), ElementsAre(words({3, 1}), words({3, 0})));
        // The port type is changed through a mode request, so a driver that refuses it makes the
        // call fail.
        board.node(kMiscNode).refuse(kModeRequest);
        EXPECT_EQ(KEL_setComType(port, 3, COM_MODE_RS232), -1);
    });
}

TEST(SerialPort, HandsTheConsoleOverThroughTheBootInfoCopyWhereThereIsOne)
{
    const Board board = Board::ipCamera();
    // An empty file is enough: its presence sends the text here, and the one under /proc stays
    // untouched.
    board.writeFile("/var/tmp/BootInfo/bootpara", "");
    board.boot();

    // The result is the number of characters written: 4 for "fd 7" and 5 for "fd -1". The second
    // call writes -1 whatever descriptor it is given.
    EXPECT_EQ(KEL_shellTty(0, 0, 7), 4);
    EXPECT_EQ(KEL_shellTty(0, 1, 7), 5);
    EXPECT_EQ(board.readFile("/var/tmp/BootInfo/bootpara"), "fd 7fd -1");
    EXPECT_EQ(board.readFile("/proc/BootInfo/bootpara"), "");
    // Only 0 and 1 are valid as the second argument, and the port must be below MAX_COMM_NUM.
    EXPECT_EQ(KEL_shellTty(0, 2, 7), -1);
    EXPECT_EQ(KEL_shellTty(MAX_COMM_NUM, 0, 7), -1);
}
