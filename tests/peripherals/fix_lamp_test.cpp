#include "tests/test.h"

#include "sim/bytes.h"
#include "sim/clock.h"
#include "sim/node.h"
#include "sim/peripherals/lamp_board.h"
#include "sim/process.h"
#include "sim/sandbox.h"
#include "sim/serial/serial_line.h"
#include "sim/video/binder_peer.h"

#include <kel/lamps.h>

#include <atomic>
#include <filesystem>
#include <termios.h>

namespace {

constexpr char kPort[] = "/dev/ttyS0";
constexpr uint32_t kResetKey = 0xc0044d03;
constexpr uint32_t kAlarms = 0xc0044d01;

/// A lamp board that answers the handshake with these bytes and the lamp-type request with these.
LampBoardScript answering(Bytes handshake, Bytes lampType = {})
{
    return [handshake, lampType](ByteView payload) {
        if (payload.size() == 3 && payload[0] == 'S')
            return handshake;
        if (payload.size() == 3 && payload[0] == 'T')
            return lampType;
        return Bytes{};
    };
}

FixLampObj* createFixLamp()
{
    FixLampObj* lamp = nullptr;
    EXPECT_EQ(FIXLAMP_create(nullptr, &lamp), 0);
    return lamp;
}

std::string hexOf(ByteView bytes)
{
    std::string digits;
    for (const uint8_t byte : bytes) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", byte);
        digits += pair;
    }
    return digits;
}

/// python3-crcmod's CRC-8 judges the CRC of each frame, over its unescaped payload; it prints the frames it refuses
/// and the count of those it took.
std::string judgeCrcs(const Board& board, const std::vector<Bytes>& frames)
{
    std::string lines;
    for (const Bytes& frame : frames)
        lines += hexOf(frame) + "\n";
    board.writeFile("/tmp/frames", lines);
    board.writeFile("/tmp/judge.py", "import crcmod.predefined\n"
                                     "crc = crcmod.predefined.mkCrcFun('crc-8')\n"
                                     "good = 0\n"
                                     "for line in open('/tmp/frames'):\n"
                                     "    f = bytes.fromhex(line.strip())\n"
                                     "    c, i = [], 9\n"
                                     "    while i < 9 + f[8]:\n"
                                     "        if f[i] == 0xD0:\n"
                                     "            i += 1\n"
                                     "            c.append(f[i] ^ 0xE0)\n"
                                     "        else:\n"
                                     "            c.append(f[i])\n"
                                     "        i += 1\n"
                                     "    if len(f) == 9 + f[8] and crc(bytes(c[:-1])) == c[-1]:\n"
                                     "        good += 1\n"
                                     "    else:\n"
                                     "        print('refused', line.strip())\n"
                                     "print('good', good)\n");
    return shell("python3 /tmp/judge.py").output;
}

std::vector<Bytes> wire(const Board& board)
{
    std::vector<Bytes> writes;
    for (const auto& entry : lineAt(board, kPort).wire().entries())
        writes.push_back(entry.data);
    return writes;
}

} // namespace

TEST(FixLamp, SpeaksInFramesThatTheBoardAndTheCrcJudgeTake)
{
    const Board board = Board::ipCamera();
    fitLampBoard(board, answering(text("SYCOK"), lampBoardFrame('W', hex("02"))));
    board.boot();
    FixLampObj* lamp = createFixLamp();
    ASSERT_EQ(FIXLAMP_start(lamp), 0);
    const termios line = lineAt(board, kPort).settings();
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);

    uint8_t type = 0;
    ASSERT_EQ(FIXLAMP_GettLampType(lamp, &type), 0);
    EXPECT_EQ(type, 2);
    uint32_t led[3] = {0x1FC, 0xD0, 0x30102};
    EXPECT_EQ(FIXLAMP_ctrlLed(lamp, led), 0);
    EXPECT_EQ(FIXLAMP_setFixProgress(lamp, 200), 0);
    EXPECT_EQ(FIXLAMP_setLampLum(lamp, 0xFC), 0);
    uint8_t command[4] = {'A', 'B', 'C', 0xD0};
    EXPECT_EQ(FIXLAMP_sendCmd(lamp, command), 0);
    // An empty payload is its CRC alone.
    FixLampMsg empty{
        .payload = nullptr, .payloadLength = 0, .answer = nullptr, .answerSize = 0, .readFlag = 0, .reserved = 0};
    EXPECT_EQ(FIXLAMP_GetMsgBack(lamp, &empty), -1);

    const std::vector<Bytes> frames = wire(board);
    EXPECT_THAT(
        frames,
        ElementsAre(hex("FC 43 4F 4D 46 49 58 57 04 53 59 43 E6"), hex("FC 43 4F 4D 46 49 58 52 04 54 4D 50 8A"),
                    hex("FC 43 4F 4D 46 49 58 57 0A 43 4C 52 D0 1C D0 30 01 02 5F"),
                    join({hex("FC 43 4F 4D 46 49 58 57 05 50 45 52 48"), {lampBoardCrc(hex("50 45 52 48"))}}),
                    join({hex("FC 43 4F 4D 46 49 58 57 05 4C 55 4D 7C"), {lampBoardCrc(hex("4C 55 4D 7C"))}}),
                    join({hex("FC 43 4F 4D 46 49 58 57 06 41 42 43 D0 30"), {lampBoardCrc(hex("41 42 43 D0"))}}),
                    hex("FC 43 4F 4D 46 49 58 57 01 00")));
    EXPECT_EQ(judgeCrcs(board, frames), "good 7\n");
    EXPECT_EQ(FIXLAMP_end(lamp), 0);
    EXPECT_EQ(FIXLAMP_delete(lamp), 0);
}

TEST(FixLamp, TheHandshakeWantsSycokInARow)
{
    const struct {
        const char* name;
        Bytes answer;
        int result;
    } cases[] = {
        {"after noise", join({hex("00 FC 53 59 43 4F 00"), text("xSYxSYCOK")}), 0},
        {"an S after SY starts again", text("SYSYCOK"), -1},
        {"an S out of order starts again", text("SSYCOK"), -1},
        {"interrupted", text("SYCxOK"), -1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        fitLampBoard(board, answering(each.answer));
        board.run([&] {
            FixLampObj* lamp = createFixLamp();
            const Stopwatch watch;
            EXPECT_EQ(FIXLAMP_start(lamp), each.result);
            if (each.result != 0) {
                // Each of the 1000 reads that find nothing waits its 5 s, and 10 ms after it.
                EXPECT_GE(watch.elapsedMs(), 1000U * 5010 - 20 * 5010);
                EXPECT_LE(watch.elapsedMs(), 1000U * 5010 + 1000);
            } else {
                // The handshake leaves the port open; a port that stays open cannot be given back.
                EXPECT_EQ(FIXLAMP_end(lamp), 0);
            }
            EXPECT_EQ(FIXLAMP_delete(lamp), 0);
        });
        EXPECT_EQ(board.logged("ERROR  (FIXLAMP_start|") > 0, each.result != 0);
        EXPECT_EQ(board.logged("Fail to FIXLAMP_getSycAck!"), each.result != 0 ? 1 : 0);
    }
}

TEST(FixLamp, ASilentBoardFailsInItsTimeAndTheNextStartWorks)
{
    const Board board = Board::ipCamera();
    static std::atomic<int> handshakes = 0;
    fitLampBoard(board, [](ByteView payload) {
        if (payload.size() == 3 && payload[0] == 'S' && handshakes++ > 0)
            return text("SYCOK");
        return Bytes{};
    });
    board.boot();
    FixLampObj* lamp = createFixLamp();
    const Stopwatch watch;
    EXPECT_EQ(FIXLAMP_start(lamp), -1);
    EXPECT_THAT(watch.elapsedMs(), AllOf(Ge(1000U * 5010), Le(1000U * 5010 + 1000)));
    EXPECT_EQ(board.logged("ERROR  (FIXLAMP_getSycAck|"), 1000);
    EXPECT_EQ(FIXLAMP_start(lamp), 0);

    // A silent board gives no lamp type either: the first read that finds nothing fails the request.
    uint8_t type = 9;
    const Stopwatch asking;
    EXPECT_EQ(FIXLAMP_GettLampType(lamp, &type), -1);
    EXPECT_THAT(asking.elapsedMs(), AllOf(Ge(5010U), Le(5100U)));
    EXPECT_EQ(type, 9);
    EXPECT_EQ(board.logged("FIXLAMP_GetMsgBack error !"), 1);
    EXPECT_EQ(FIXLAMP_end(lamp), 0);
    EXPECT_EQ(FIXLAMP_delete(lamp), 0);
    EXPECT_EQ(FIXLAMP_delete(lamp), -1);
    EXPECT_EQ(board.logged("The iris interface has been deleted"), 1);
}

TEST(FixLamp, AnswersWithABadCrcOrNoiseAreReadAgain)
{
    // The first block fills the 60 bytes of a read, so that the board's repeat, without its start byte, comes next.
    const Bytes bad = lampBoardFrame('W', Bytes(51, 0x11), 0x00);
    const Bytes good = lampBoardFrame('W', hex("05"));
    const struct {
        const char* name;
        Bytes answer;
        int result;
        const char* line;
    } cases[] = {
        {"noise before the start byte", join({hex("00 11 22"), good}), 0, nullptr},
        {"a bad CRC, then the repeat", join({bad, Bytes(good.begin() + 1, good.end())}), 0, nullptr},
        {"a bad CRC and no repeat", bad, -1, "ERROR  (FIXLAMP_GetMsgBack|"},
        {"not a frame", join({hex("FC"), text("COMFIT W")}), -1, "recv buf error !"},
        {"a length beyond the block", join({hex("FC"), text("COMFIXW"), hex("09 05")}), -1, "recv buf error !"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        fitLampBoard(board, answering(text("SYCOK"), each.answer));
        board.run([&] {
            FixLampObj* lamp = createFixLamp();
            ASSERT_EQ(FIXLAMP_start(lamp), 0);
            uint8_t type = 0;
            EXPECT_EQ(FIXLAMP_GettLampType(lamp, &type), each.result);
            EXPECT_EQ(type, each.result == 0 ? 5 : 0);
            EXPECT_EQ(FIXLAMP_end(lamp), 0);
            EXPECT_EQ(FIXLAMP_delete(lamp), 0);
        });
        if (each.line) {
            EXPECT_EQ(board.logged(each.line), 1);
        }
    }
}

TEST(FixLamp, AHeldKeySendsOneAutoFixRequest)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    static std::atomic<int> polls = 0;
    // Polls 3 to 9 find the key down, and 13 to 14; alarm input 0 is active from the second press on.
    board.node("/dev/kemMisc").on(kResetKey, 0, [](void* argument) {
        const int poll = ++polls;
        *static_cast<uint32_t*>(argument) = (poll >= 3 && poll <= 9) || (poll >= 13 && poll <= 14);
        return 0;
    });
    board.node("/dev/kemMisc").on(kAlarms, 0, [](void* argument) {
        *static_cast<uint32_t*>(argument) = polls >= 13 ? 0x5 : 0x4;
        return 0;
    });
    fitLampBoard(board, answering(text("SYCOK")));
    board.boot();
    FixLampObj* lamp = createFixLamp();
    FixLampObj* again = createFixLamp();
    EXPECT_EQ(again, lamp);
    ASSERT_TRUE(waitUntil([] { return polls >= 20; }, 60'000));
    EXPECT_EQ(FIXLAMP_delete(again), 0);
    EXPECT_EQ(FIXLAMP_delete(lamp), 0);
    const int stopped = polls;
    sleepMs(1000);
    EXPECT_EQ(polls, stopped);

    const std::vector<BinderPeer::Request> sent = isp.requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].bytes, hex("00 00 00 00 01 30 00 00 01 00 00 00"));
    EXPECT_EQ(sent[1].bytes, hex("00 00 00 00 01 30 00 00 03 00 00 00"));
    for (const BinderPeer::Request& request : sent) {
        EXPECT_EQ(request.flags, 0);
        EXPECT_EQ(request.timeoutMs, 10000);
    }
    EXPECT_EQ(sent[1].atMs - sent[0].atMs, 10U * 200);
    EXPECT_EQ(board.logged("resetKey down,start autofix!"), 2);
}

TEST(FixLamp, LocksTheResultFilesWhereChattrRuns)
{
    for (const bool runnable : {true, false}) {
        SCOPED_TRACE(runnable);
        const Board board = Board::ipCamera();
        fitChattr(board, runnable);
        board.run([] {
            EXPECT_EQ(FIXLAMP_Lock(1), 0);
            EXPECT_EQ(FIXLAMP_Lock(0), 0);
        });
        if (runnable) {
            EXPECT_THAT(chattrRuns(board), ElementsAre("+i /mnt/afix/autoFix", "+i /mnt/afix/autoFixBackup",
                                                       "-i /mnt/afix/autoFix", "-i /mnt/afix/autoFixBackup"));
        } else {
            EXPECT_THAT(chattrRuns(board), IsEmpty());
        }
    }
}

TEST(FixLamp, CreateAndDeleteInALoopLeaveNothing)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    fitLampBoard(board, answering(text("SYCOK")));
    board.boot();
    const auto threads = [] { return std::ranges::distance(std::filesystem::directory_iterator{"/proc/self/task"}); };
    const auto cycle = [] {
        FixLampObj* lamp = createFixLamp();
        ASSERT_EQ(FIXLAMP_start(lamp), 0);
        ASSERT_EQ(FIXLAMP_end(lamp), 0);
        ASSERT_EQ(FIXLAMP_delete(lamp), 0);
    };
    cycle();
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    const auto running = threads();
    for (int i = 0; i < 20; ++i)
        cycle();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The board's clock may still hold a little for a thread that ended; a key thread left running would keep more.
    constexpr size_t kClockSlack = 2048;
    EXPECT_LE(heapInUse(), heap + kClockSlack);
    // An emulator may show an ended thread for a moment.
    EXPECT_TRUE(waitUntil([&] { return threads() <= running; }, 1000));
}
