/*
 * Tests the link to the lens micro-controller from both ends: the KEL_commlen calls on one side,
 * and a simulated controller on the serial line on the other. A write sends one framed request
 * and, if an answer is wanted, puts it into the caller's own message. A read waits for the next
 * frame of one command code. A write can return 0 without an answer, so the tests look at the
 * payload and the wire to learn what happened.
 */
#include "sim/serial/link_peers.h"
#include "tests/serial/serial_test.h"

#include <kel/lens_link.h>
#include <kel/sem_lock.h>

#include <thread>

namespace {

// This must stay the line behind port 3 in the map below, the one with function 22.
constexpr char kLensTty[] = "/dev/ttyS3";

/// A camera whose port 3 leads to the lens micro-controller.
Board lensCamera()
{
    const Board board = Board::ipCamera();
    setSerialMap(board, {{.port = 0}, {.port = 1, .function = 1, .rs485 = true}, {.port = 3, .function = 22}});
    return board;
}

void* openLink()
{
    void* handle = nullptr;
    // A failed create leaves the handle null, so callers check the result before they use it.
    EXPECT_EQ(KEL_commlenCreate(nullptr, &handle), 0);
    return handle;
}

// The length is narrowed to one byte and the copy has no bound of its own, so the payload must fit
// the message's array.
CommLenMsg message(uint8_t code, const Bytes& payload, uint32_t answerWanted = 0, uint32_t timeoutMs = 100)
{
    CommLenMsg msg{.commandCode = code,
                   .length = static_cast<uint8_t>(payload.size()),
                   .payload = {},
                   .timeoutMs = timeoutMs,
                   .answerWanted = answerWanted};
    std::ranges::copy(payload, msg.payload);
    return msg;
}

Bytes payloadOf(const CommLenMsg& msg)
{
    return Bytes(msg.payload, msg.payload + msg.length);
}

std::vector<Bytes> frames(const SerialLine& line)
{
    // Whole frames are compared with single wire entries, which also shows that each request goes
    // out as one piece.
    std::vector<Bytes> all;
    for (const auto& entry : line.wire().entries())
        all.push_back(entry.data);
    return all;
}

} // namespace

TEST(LensLink, RequestsCarryTheirSequenceAndTheAnswerReachesItsSender)
{
    const Board board = lensCamera();
    LensMcu mcu{board, kLensTty};
    mcu.answer(0x21, hex("0a0b0c"));
    board.boot();
    void* link = openLink();
    ASSERT_NE(link, nullptr);
    const termios settings = mcu.line().settings();
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);

    CommLenMsg asked = message(0x21, hex("0102"), 1);
    ASSERT_EQ(KEL_commlenWrite(link, &asked), 0);
    // The answer replaces the request's payload and length in the same message.
    EXPECT_TRUE(asked.commandCode == 0x21 && payloadOf(asked) == hex("0a0b0c"));
    CommLenMsg empty = message(0x30, {});
    ASSERT_EQ(KEL_commlenWrite(link, &empty), 0);
    // The fourth byte is the payload length plus 2, and the byte before 55 is the sum of all
    // before it: aa + 10 + 01 + 04 + 21 + 01 + 02 = e3.
    EXPECT_THAT(frames(mcu.line()), ElementsAre(hex("aa10 01 04 21 0102 e3 55"), hex("aa10 02 02 30 ee 55")));

    // An unanswered request waits its time-out and keeps its own bytes; its late answer changes nothing.
    mcu.line().wire().clear();
    CommLenMsg unanswered = message(0x40, hex("07"), 1, 300);
    const Stopwatch watch;
    ASSERT_EQ(KEL_commlenWrite(link, &unanswered), 0);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(300));
    EXPECT_TRUE(unanswered.commandCode == 0x40 && payloadOf(unanswered) == hex("07"));
    // Sequence 3 is the one that the timed-out request used, so this frame would have matched it
    // in time.
    mcu.send(LensMcu::frame(3, 0x40, hex("99")));
    sleepMs(5);
    EXPECT_EQ(payloadOf(unanswered), hex("07"));

    // Sequences run to 254 and start again at 1; the sender that reuses a sequence waits its own answer.
    for (int i = 4; i <= 254; ++i) {
        CommLenMsg next = message(0x30, {});
        ASSERT_EQ(KEL_commlenWrite(link, &next), 0);
    }
    // Sequence 1 belonged to the answered request at the top. Waiting the full 200 ms shows that
    // its old answer is not handed to the new sender.
    const Stopwatch reused;
    CommLenMsg wrapped = message(0x40, {}, 1, 200);
    ASSERT_EQ(KEL_commlenWrite(link, &wrapped), 0);
    EXPECT_THAT(reused.elapsedMs(), AboutMs(200));
    const std::vector<Bytes> sent = frames(mcu.line());
    // One unanswered request, 251 from the loop and the wrapped one make 253.
    ASSERT_EQ(sent.size(), 253U);
    EXPECT_EQ(sent[1][2], 4);
    EXPECT_EQ(sent[251][2], 254);
    EXPECT_EQ(sent[252], hex("aa10 01 02 40 fd 55"));

    // The length byte counts two more than the payload, and 254 + 2 = 256 does not fit in it.
    CommLenMsg tooLong = message(0x30, Bytes(254));
    EXPECT_EQ(KEL_commlenWrite(link, &tooLong), -1);
    EXPECT_EQ(KEL_commlenWrite(nullptr, &tooLong), -1);
    uint32_t notALink = 0;
    EXPECT_EQ(KEL_commlenWrite(&notALink, &tooLong), -1);
    EXPECT_EQ(board.logged("magicNum is error"), 1);
}

TEST(LensLink, TheReceiverTakesSplitAndJoinedFramesAndRecoversAfterNoise)
{
    const Board board = lensCamera();
    LensMcu mcu{board, kLensTty};
    board.boot();
    void* link = openLink();
    ASSERT_NE(link, nullptr);

    const auto readersOf = [&](int count, uint8_t code) {
        std::vector<CommLenMsg> taken(count, message(code, {}));
        // Results start at 1, so a reader that never stored its result cannot pass for a success.
        std::vector<int> results(count, 1);
        std::vector<std::thread> readers;
        for (int i = 0; i < count; ++i)
            readers.emplace_back(
                [link, msg = &taken[i], result = &results[i]] { *result = KEL_commlenRead(link, msg); });
        // The threads hold pointers into both vectors. Moving a vector keeps its elements where
        // they are, while a copy would leave the threads writing to freed memory.
        return std::tuple{std::move(taken), std::move(results), std::move(readers)};
    };

    // Two readers of code 3 both take the next frame of code 3, split over two reads after noise and a false start.
    {
        auto [taken, results, readers] = readersOf(2, 3);
        // The readers must be waiting before the frame arrives, since a frame that nobody waits
        // for is dropped.
        sleepMs(5);
        const Bytes frame = LensMcu::frame(0, 3, hex("112233"));
        // The first aa is the false start and the second is the frame's own first byte, as the
        // slice begins at index 1. Bytes 0 to 4 go out here and the rest, from the payload on, in
        // the second send.
        mcu.send(join({noise(9), hex("aa aa"), slice(frame, 1, 4)}));
        sleepMs(5);
        mcu.send(slice(frame, 5, frame.size() - 5));
        for (auto& reader : readers)
            reader.join();
        EXPECT_THAT(results, Each(0));
        for (const CommLenMsg& msg : taken)
            EXPECT_TRUE(msg.commandCode == 3 && payloadOf(msg) == hex("112233"));
    }

    // A damaged frame, a wrong end byte and a frame of a code nobody reads are dropped; the good frame joined to
    // them is taken.
    {
        auto [taken, results, readers] = readersOf(1, 2);
        sleepMs(5);
        Bytes badSum = LensMcu::frame(0, 2, hex("01"));
        // With a one-byte payload, index 6 is the checksum.
        badSum[6] ^= 1;
        Bytes badEnd = LensMcu::frame(0, 2, hex("02"));
        badEnd.back() = 0x56;
        // All four frames come in one send with the good one last, so the receiver has to find its
        // place again after each bad one.
        mcu.send(join({badSum, badEnd, LensMcu::frame(0, 9, hex("03")), LensMcu::frame(0, 2, hex("04"))}));
        readers[0].join();
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(payloadOf(taken[0]), hex("04"));
        EXPECT_EQ(board.logged("READ_IDLE"), 1);
        EXPECT_EQ(board.logged("read  PROTOC_END error"), 1);
    }

    // A reader with nobody sending gives up after 2 s; a late frame then wakes nobody.
    CommLenMsg alone = message(4, {});
    const Stopwatch watch;
    EXPECT_NE(KEL_commlenRead(link, &alone), 0);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(2000));
    mcu.send(LensMcu::frame(0, 4, hex("05")));
    sleepMs(5);
    const Stopwatch next;
    // Waiting the full 2 s again shows that the late frame was not kept for the next reader.
    EXPECT_NE(KEL_commlenRead(link, &alone), 0);
    EXPECT_THAT(next.elapsedMs(), AboutMs(2000));
    CommLenMsg code9 = message(9, {});
    EXPECT_EQ(KEL_commlenRead(link, &code9), -1);
}

TEST(LensLink, WhileTheLockIsHeldNothingReachesTheController)
{
    const Board board = lensCamera();
    LensMcu mcu{board, kLensTty};
    mcu.answer(0x21, hex("0a"));
    board.addProcess("lensTool", [] {
        ASSERT_EQ(KEL_commlenSemLock(), 0);
        sleepMs(3000);
        ASSERT_EQ(KEL_commlenSemUnlock(), 0);
    });
    board.boot();
    void* link = openLink();
    ASSERT_NE(link, nullptr);
    // This gives the other process time to take the lock before the first write.
    sleepMs(100);

    CommLenMsg asked = message(0x21, hex("01"), 1);
    // The write returns 0 even though nothing was sent; only the empty line and the unchanged
    // payload tell.
    EXPECT_EQ(KEL_commlenWrite(link, &asked), 0);
    EXPECT_TRUE(frames(mcu.line()).empty());
    EXPECT_EQ(payloadOf(asked), hex("01"));

    // The lock is held for about 3 s from the start of the other process, so it is free after this
    // sleep.
    sleepMs(4000);
    // The message still holds its request, because no answer overwrote it, and can be sent again
    // as it is.
    EXPECT_EQ(KEL_commlenWrite(link, &asked), 0);
    EXPECT_EQ(payloadOf(asked), hex("0a"));
}

TEST(LensLink, ACreateWithoutItsPortFailsAndALaterOneTriesAgain)
{
    const Board board = lensCamera();
    LensMcu mcu{board, kLensTty};
    mcu.answer(0x21, hex("0a"));
    // The line is unplugged before the boot, so the first create finds no port to open.
    mcu.line().unplug();
    board.boot();

    // The handle of a link that no create has opened yet sends nothing, and waits its time-out.
    CommLenMsg early = message(0x21, hex("01"), 1);
    EXPECT_EQ(KEL_commlenWrite(exportedData("commObj"), &early), 0);
    EXPECT_EQ(payloadOf(early), hex("01"));
    void* handle = nullptr;
    EXPECT_EQ(KEL_commlenCreate(nullptr, &handle), -1);
    EXPECT_EQ(handle, nullptr);
    // The failed create starts no reader thread; the later one starts the only one.
    EXPECT_EQ(board.logged("CreateReadDataThread ok"), 0);
    mcu.line().plugIn();
    void* link = openLink();
    ASSERT_NE(link, nullptr);
    CommLenMsg asked = message(0x21, hex("01"), 1);
    EXPECT_EQ(KEL_commlenWrite(link, &asked), 0);
    EXPECT_EQ(payloadOf(asked), hex("0a"));
    EXPECT_EQ(board.logged("CreateReadDataThread ok"), 1);
}

TEST(LensLink, ABoardWithoutTheLinkRefusesEveryCall)
{
    const Board board = Board::ipCamera();
    board.boot();

    void* handle = nullptr;
    EXPECT_EQ(KEL_commlenCreate(nullptr, &handle), -1);
    EXPECT_EQ(board.logged("can not find commlen cfg"), 1);
    CommLenMsg msg = message(1, {});
    // The same exported object is accepted before any create on a board whose map has the link;
    // here it fails the magic number check.
    EXPECT_EQ(KEL_commlenWrite(exportedData("commObj"), &msg), -1);
    EXPECT_EQ(KEL_commlenRead(exportedData("commObj"), &msg), -1);
    EXPECT_EQ(board.logged("magicNum is error"), 2);
}
