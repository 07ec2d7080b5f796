#include "sim/serial/boot_loaders.h"
#include "tests/test.h"
#include "tests/upgrade/xmodem_judge.h"

#include <kel/serial_upgrade.h>

namespace {

constexpr char kLine[] = "/dev/ttyS1";

// The start frames, byte by byte as the controllers take them.
const Bytes kStm8StartMode2 = hex("bb 51 58 52 53 01 00 01 ff ff 10 00 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00"
                                  "00 00 00 00 00 dd bc");
const Bytes kPowerModuleStart = hex("bb 51 58 52 53 04 00 01 00 06 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                    "00 00 00 00 00 00 fa bc");
const Bytes kXmodemStart = hex("bb 51 58 52 53 05 00 02 00 08 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                               "00 00 00 00 d4 bc");

/// A controller on port 1 that keeps what it is sent and answers each write with what `reply` gives for it.
struct Controller {
    explicit Controller(std::function<Bytes(ByteView)> replies = {}) : reply{std::move(replies)}
    {
        board.boot();
        lineAt(board, kLine).onReceive([this](SerialLine& line, ByteView received) {
            if (reply)
                line.send(reply(received));
        });
        const CommPortDesc desc{.port = 1};
        EXPECT_EQ(createCommPort(&desc, &port), 0);
        if (port) {
            EXPECT_EQ(port->open(port), 0);
        }
    }

    std::vector<Bytes> writes() const
    {
        std::vector<Bytes> all;
        for (const Journal::Entry& entry : lineAt(board, kLine).wire().entries())
            all.push_back(entry.data);
        return all;
    }

    speed_t speed() const
    {
        const termios settings = lineAt(board, kLine).settings();
        return cfgetospeed(&settings);
    }

    Board board = Board::ipCamera();
    std::function<Bytes(ByteView)> reply;
    CommPort* port = nullptr;
};

PeripheralUpgradeInfo info(uint32_t mode = 0, uint32_t size = 0)
{
    PeripheralUpgradeInfo record{};
    record.deviceType = 6;
    record.target = 1;
    record.location = size;
    record.mode = mode;
    return record;
}

/// An STM8 loader on port 1, which acknowledges each block and the end.
struct Stm8Fixture {
    Controller controller;
    Stm8Loader loader{controller.board, kLine};
    const Board& board = controller.board;
    CommPort* port = controller.port;

    std::vector<Bytes> writes() const { return controller.writes(); }
};

} // namespace

TEST(Stm8Upgrade, SendsTheImageInNumberedBlocksThatAnXmodemReceiverTakes)
{
    const Stm8Fixture stm8;
    PeripheralUpgradeInfo record = info(2);
    uint32_t size = 0;
    ASSERT_EQ(KEL_stm8UpgradeGaps(&size), 0);
    EXPECT_EQ(size, 128U);

    const Bytes image = noise(256);
    uint64_t start = nowMs();
    ASSERT_EQ(KEL_stm8UpgradeStart(stm8.port, &record), 0);
    EXPECT_THAT(nowMs() - start, Ge(1000U));
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, image.data(), 128), 132);
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, image.data() + 128, 128), 132);
    EXPECT_EQ(KEL_stm8UpgradeEnd(), 0);

    std::vector<Bytes> sent = stm8.writes();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[0], kStm8StartMode2);
    EXPECT_EQ(slice(sent[1], 0, 3), hex("01 01 fe"));
    EXPECT_EQ(slice(sent[2], 0, 3), hex("01 02 fd"));
    EXPECT_EQ(sent[3], hex("04"));
    EXPECT_EQ(receivedByRx({sent[1], sent[2]}), image);

    // A mode out of range keeps the last one; a short block is filled with zeros that the sum leaves out; the
    // numbering starts again.
    lineAt(stm8.board, kLine).wire().clear();
    record.mode = 7;
    ASSERT_EQ(KEL_stm8UpgradeStart(stm8.port, &record), 0);
    const Bytes three = hex("10 20 30");
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, three.data(), 3), 132);
    sent = stm8.writes();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0], kStm8StartMode2);
    Bytes block = hex("01 01 fe 10 20 30");
    block.resize(131, 0);
    block.push_back(0x60);
    EXPECT_EQ(sent[1], block);
}

TEST(Stm8Upgrade, AnUnacknowledgedBlockFailsAndKeepsItsNumber)
{
    bool answers = false;
    const Controller stm8{[&](ByteView received) {
        if (received.size() != 132)
            return Bytes{};
        return answers ? Bytes{0x06} : Bytes(60, 0x15);
    }};
    PeripheralUpgradeInfo record = info();
    ASSERT_EQ(KEL_stm8UpgradeStart(stm8.port, &record), 0);
    const Bytes data = noise(128);

    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, data.data(), 128), -1);
    answers = true;
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, data.data(), 128), 132);
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, data.data(), 128), 132);
    const std::vector<Bytes> sent = stm8.writes();
    ASSERT_EQ(sent.size(), 4U);
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(sent[3][1], 2);

    // A silent controller: three EOTs, and the end fails.
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_stm8UpgradeEnd(), -1);
    EXPECT_THAT(nowMs() - start, Le(2000U));
    EXPECT_EQ(stm8.writes().size(), 7U);
}

TEST(Stm8Upgrade, RefusesBadBlocksAndCallsBeforeStartWithoutSending)
{
    const Stm8Fixture stm8;
    PeripheralUpgradeInfo record = info();
    const Bytes data(1100, 0xAA);

    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, data.data(), 16), -1);
    EXPECT_EQ(KEL_stm8UpgradeEnd(), -1);
    EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, data.data(), 16), -1);
    EXPECT_EQ(KEL_Xmoderm1KUpgradeEnd(&record), -1);
    EXPECT_EQ(KEL_stm8UpgradeStart(nullptr, &record), -1);
    EXPECT_EQ(KEL_powerModuleUpgradeStart(nullptr), -1);
    EXPECT_THAT(stm8.writes(), IsEmpty());

    ASSERT_EQ(KEL_stm8UpgradeStart(stm8.port, &record), 0);
    ASSERT_EQ(KEL_Xmoderm1KUpgradeStart(&record, stm8.port), 0);
    lineAt(stm8.board, kLine).wire().clear();
    for (int length : {-1, 129})
        EXPECT_EQ(KEL_stm8UpgradeWrite(&record, data.data(), length), -1) << length;
    EXPECT_EQ(KEL_stm8UpgradeWrite(&record, nullptr, 1), -1);
    for (int length : {-1, 1025})
        EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, data.data(), length), -1) << length;
    EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, nullptr, 1), -1);
    EXPECT_THAT(stm8.writes(), IsEmpty());
}

TEST(Stm8Upgrade, ReadsTheVersionFromTheReplyFrame)
{
    Bytes reply(35, 0);
    reply[17] = '1';
    reply[18] = '2';
    size_t length = 35;
    const Controller stm8{[&](ByteView) { return Bytes(reply.begin(), reply.begin() + static_cast<long>(length)); }};

    char version[8] = "xxxxxxx";
    uint32_t size = 0;
    ASSERT_EQ(KEL_stm8UpgradeGetVer(stm8.port, version, &size), 0);
    EXPECT_STREQ(version, "12");
    EXPECT_EQ(size, 2U);
    EXPECT_THAT(stm8.writes(), ElementsAre(hex("bb 51 58 52 53 01 00 01 00 07 10 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                               "00 00 00 00 00 00 00 00 00 dd bc")));

    length = 20;
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_stm8UpgradeGetVer(stm8.port, version, &size), -1);
    EXPECT_THAT(nowMs() - start, Ge(1200U));
    EXPECT_EQ(stm8.board.logged("read ver timeout, ackLen=20"), 1);
}

TEST(PowerModuleUpgrade, SendsItsStartFrame)
{
    const Controller module;
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_powerModuleUpgradeStart(module.port), 0);
    EXPECT_THAT(nowMs() - start, Ge(1000U));
    EXPECT_THAT(module.writes(), ElementsAre(kPowerModuleStart));
}

namespace {

/// An XMODEM-1K module: NAK after the start frame, and an ACK for each packet and the end while it answers.
struct XmodemModule {
    Controller module;
    Xmodem1KLoader loader{module.board, kLine};

    void answer(Manner manner) { loader.answers().set(manner); }
};

} // namespace

TEST(Xmodem1KUpgrade, SendsSummedBlocksAndEndsWithItsTag)
{
    XmodemModule fixture;
    const Controller& module = fixture.module;
    uint32_t size = 0;
    ASSERT_EQ(KEL_Xmoderm1KUpgradeGaps(&size), 0);
    EXPECT_EQ(size, 1024U);
    std::vector<int> descriptors;

    for (int round = 0; round < 3; ++round) {
        lineAt(module.board, kLine).wire().clear();
        ASSERT_EQ(module.port->open(module.port), 0);
        const ComAttribute fast{.baudRate = 115200, .dataBits = 8, .parity = 0, .stopBits = 0};
        ASSERT_EQ(module.port->setAttribute(module.port, &fast), 0);
        PeripheralUpgradeInfo record = info(0, 1024 + 3);
        ASSERT_EQ(KEL_Xmoderm1KUpgradeStart(&record, module.port), 0);
        EXPECT_EQ(module.speed(), static_cast<speed_t>(B9600));

        const Bytes ones(1024, 0xFF);
        const Bytes three = hex("01 02 03");
        EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, ones.data(), 1024), 1029);
        EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, three.data(), 3), 1029);
        record.location = 1024;
        EXPECT_EQ(KEL_Xmoderm1KUpgradeEnd(&record), -1);
        EXPECT_EQ(module.board.logged("write Xmoderm1K filesize error"), round + 1);
        record.location = 1027;
        EXPECT_EQ(KEL_Xmoderm1KUpgradeEnd(&record), 0);

        const std::vector<Bytes> sent = module.writes();
        ASSERT_EQ(sent.size(), 4U);
        EXPECT_EQ(sent[0], kXmodemStart);
        EXPECT_EQ(slice(sent[1], 0, 3), hex("02 00 ff"));
        EXPECT_EQ(slice(sent[1], 3, 1024), ones);
        EXPECT_EQ(slice(sent[1], 1027, 2), hex("00 fc"));
        Bytes second = hex("02 01 fe 01 02 03");
        second.resize(1027, 0);
        second.push_back(0x06);
        second.push_back(0x00);
        EXPECT_EQ(sent[2], second);
        EXPECT_EQ(sent[3], join({hex("04"), text("qxled")}));
        descriptors.push_back(openDescriptorCount());
    }
    EXPECT_THAT(descriptors, Each(descriptors[0]));
    EXPECT_EQ(module.board.logged("Fail to close the port"), 0);
}

TEST(Xmodem1KUpgrade, ResendsOnlyTheFirstBlockAndFailsWhenUnanswered)
{
    XmodemModule fixture;
    fixture.answer(Manner::Silent);
    const Controller& module = fixture.module;
    PeripheralUpgradeInfo record = info(0, 2048);
    ASSERT_EQ(KEL_Xmoderm1KUpgradeStart(&record, module.port), 0);
    const Bytes data = noise(1024);

    uint64_t start = nowMs();
    EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, data.data(), 1024), -1);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(12000U), Le(12000U + 2 * 1100)));
    EXPECT_EQ(module.writes().size(), 3U);

    fixture.answer(Manner::Promptly);
    EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, data.data(), 1024), 1029);
    fixture.answer(Manner::Silent);
    lineAt(module.board, kLine).wire().clear();
    start = nowMs();
    EXPECT_EQ(KEL_Xmoderm1KUpgradeWrite(&record, data.data(), 1024), -1);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(6000U), Le(6000U + 1100)));
    const std::vector<Bytes> sent = module.writes();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(slice(sent[0], 0, 3), hex("02 01 fe"));

    // Every block sent counts towards the size. A module that refuses the end fails it after six tries; one that
    // falls silent, at once.
    record.location = 3072;
    fixture.answer(Manner::Refusing);
    lineAt(module.board, kLine).wire().clear();
    EXPECT_EQ(KEL_Xmoderm1KUpgradeEnd(&record), -1);
    EXPECT_THAT(module.writes(), Each(join({hex("04"), text("qxled")})));
    EXPECT_EQ(module.writes().size(), 6U);
    fixture.answer(Manner::Silent);
    lineAt(module.board, kLine).wire().clear();
    EXPECT_EQ(KEL_Xmoderm1KUpgradeEnd(&record), -1);
    EXPECT_EQ(module.writes().size(), 1U);
    EXPECT_EQ(module.board.logged("read Xmoderm1K ack error"), 1);
}

TEST(Xmodem1KUpgrade, GoesOnWithoutTheModulesNak)
{
    const Controller module;
    PeripheralUpgradeInfo record = info();
    const uint64_t start = nowMs();
    EXPECT_EQ(KEL_Xmoderm1KUpgradeStart(&record, module.port), 0);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(6000U), Le(6100U)));
    EXPECT_EQ(module.board.logged("read times is too much"), 1);
}
