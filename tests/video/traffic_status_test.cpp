// The traffic camera's status: the copy that the status thread keeps of the ISP's published block, the ISP's own
// answer while there is none, and the video daemon's input status.
#include "tests/video/video_input_test.h"

#include "sim/clock.h"
#include "sim/process.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_traffic.h>

#include <filesystem>

namespace {

constexpr uint32_t kStatusQuery = 0x2011;
constexpr uint32_t kInputStatusQuery = 0x8004;
constexpr char kThreadStarted[] = "[libkel] videoin_autoHandle_thread\n";

/// Channels 0 and 1 of the traffic camera, each with the status slots.
Board twoChannelCamera()
{
    const Board board = trafficCameraBoard();
    setChannelMap(board, {{0, 0, 40, 0, 1}, {1, 0, 40, 1, 1}});
    // These are capability bits. 0x4000 in the word at 16 calls for getStatus, and 0x1 in the word
    // at 20 for getVideoInPutStatus; the slot table in the assembly tests lists the same bits.
    // Without them the tests below would find the slots empty.
    board.part<VideoConfig>().input(0).words.u32(16, 0x4000).u32(20, 0x1);
    return board;
}

/// The ISP's answer to a status query: the request's head, then bytes that tell the channel that asked.
Answers statusReply(ByteView request)
{
    // The first 8 bytes repeat the request's channel and id, since a reply with another type is
    // refused. The rest depends on both position and channel: byte 8 is 24 for channel 0 and 25
    // for channel 1.
    Record reply{140};
    reply.put(0, slice(request, 0, 8));
    for (size_t at = 8; at < 140; ++at)
        reply.u8(at, uint8_t(at * 3 + request[0]));
    return {BinderPeer::Answer{reply}};
}

// The 0xEE fill lets a test see which bytes were written. The call's own result goes to `result`,
// so that a failing call can still have its untouched buffer compared.
Bytes getStatus(VideoInput* input, int& result)
{
    Bytes status(128, 0xEE);
    result = input->getStatus(input, reinterpret_cast<VideoInStatus*>(status.data()));
    return status;
}

// The folder has one entry for each thread of the process, so this counts the library's threads
// together with the test's own.
size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator{"/proc/self/task"})
        ++count;
    return count;
}

} // namespace

TEST(TrafficStatus, AsksTheIspEachTimeWhileTheThreadHasNoBlock)
{
    const struct {
        const char* name;
        int soc;
        size_t blockSize; ///< 0 for none.
        // Channel 1 asks in each case, so a 0 here means that the library replaced the channel
        // before it sent the query.
        uint8_t channelSent;
    } cases[] = {
        {"no block", 40, 0, 1},
        {"a block too small for the words read", 40, 64, 1},
        {"the SoC whose channels share channel 0's ISP", 16, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = twoChannelCamera();
        board.part<Identity>().setItem(5, test.soc);
        board.part<IspStatusBlock>().size(test.blockSize);
        const BinderPeer isp = board.part<TrafficPeers>().isp;
        isp.answer(statusReply);
        board.run([&] {
            // Channel 0 comes last: until then the thread has no context to copy into.
            VideoInput* input = create(1);
            ASSERT_NE(input, nullptr);
            int result = -1;
            // Two rounds, because one would not tell a fresh query from an answer kept from the
            // first. The request count below settles it.
            for (int round = 0; round < 2; ++round) {
                const Bytes status = getStatus(input, result);
                ASSERT_EQ(result, 0);
                Record expected{128};
                // The caller gets the reply without its 8-byte head, so status byte 0 is reply
                // byte 8: 8 * 3 + 1 = 25 for channel 1. The sum wraps at 256, as in the reply
                // itself.
                for (size_t at = 0; at < 128; ++at)
                    expected.u8(at, uint8_t((at + 8) * 3 + test.channelSent));
                EXPECT_EQ(status, expected);
            }
            ASSERT_NE(create(0), nullptr);
            // This leaves the thread time to try for the block after channel 0 has its context.
            // The read that follows must still go to the ISP, which makes it the third request.
            sleepMs(3000);
            EXPECT_EQ(getStatus(input, result).size(), 128U);
            EXPECT_EQ(result, 0);
        });
        const std::vector<Bytes> requests = isp.received();
        ASSERT_EQ(requests.size(), 3U);
        for (const Bytes& request : requests)
            EXPECT_EQ(request, Record{140}.u32(0, test.channelSent).u32(4, kStatusQuery));
        // The thread announces itself once it has a usable block, so with none, or one too small,
        // the line must be absent even though the thread was started.
        EXPECT_EQ(board.logged(kThreadStarted), 0);
        // One thread, started by channel 1's assembly, which tries at most once for each assembly once channel 0 has
        // a context: channel 0's assembly may take long enough for the thread to try before it asks.
        EXPECT_THAT(board.logged(test.blockSize ? "is too small" : "ftok error"), AllOf(Ge(1), Le(2)));
    }
}

TEST(TrafficStatus, FailsOnAFailedQueryAndLeavesTheRecord)
{
    const struct {
        const char* name;
        BinderPeer::Script script;
        const char* line;
    } cases[] = {
        {"refused",
         [](ByteView) {
             return Answers{{{}, -1}};
         },
         "Fail to send message!"},
        {"another type", [](ByteView request) { return Answers{BinderPeer::echo(request, 4, 0x2012, true)}; },
         "The data type 8210 isn't correct!"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = twoChannelCamera();
        // With a block present the thread's copy could answer, and the ISP's faulty reply would
        // not be reached.
        board.part<IspStatusBlock>().none();
        board.part<TrafficPeers>().isp.answer(test.script);
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            int result = 0;
            // A failed query must not touch the caller's buffer, not even with part of a reply.
            EXPECT_EQ(getStatus(input, result), Bytes(128, 0xEE));
            EXPECT_EQ(result, -1);
            EXPECT_EQ(input->getStatus(input, nullptr), -1);
            // Both pointers are null here, yet "status is NULL" is counted once below: the object
            // is checked before the status pointer, and each call logs one line.
            EXPECT_EQ(input->getStatus(nullptr, nullptr), -1);
        });
        EXPECT_EQ(board.logged(test.line), 1);
        EXPECT_EQ(board.logged("status is NULL"), 1);
        EXPECT_EQ(board.logged("Parameter thiz or thiz->priv is NULL!"), 1);
    }
}

TEST(TrafficStatus, HandsEveryChannelChannel0sCopyOfTheBlock)
{
    const Board board = twoChannelCamera();
    // Pairs of byte offset in the block and value. Many values are wider than the field they end
    // up in, to show the cut: 0x1A1 at 252 gives the byte 0xA1, and 0x12345678 at 268 gives
    // 0x5678. The word at 0 shows up nowhere in the expected status.
    const std::pair<uint32_t, uint32_t> words[] = {
        {252, 0x1A1},      {124, 0x1B2},      {232, 0x1C3},      {104, 0x1D4},      {228, 40000},
        {100, 0xFFFFFFFF}, {260, 7},          {264, 0x155},      {160, 0x166},      {32, 0x177},
        {164, 10},         {168, 13},         {36, 0xFFFFFFFF},  {40, 3},           {172, 0x188},
        {44, 0x199},       {268, 0x12345678}, {140, 0xABCDEF01}, {276, 0x01020304}, {148, 0x05060708},
        {292, 0x090A0B0C}, {284, 0x0D0E0F10}, {288, 1500},       {256, 0x2AA},      {156, 0x2BB},
        {0, 0x99999999},
    };
    IspStatusBlock& block = board.part<IspStatusBlock>();
    for (const auto& [offset, value] : words)
        block.set(offset, value);
    // Only these two words change, so the second comparison must differ in two bytes: 0x3FF is cut
    // to 0xFF at byte 0, and the 0 at 260 turns byte 12 from 2 to 0.
    block.changeAfter(5000, 252, 0x3FF).changeAfter(5000, 260, 0);
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.run([&] {
        VideoInput* input = create(1);
        ASSERT_NE(input, nullptr);
        ASSERT_NE(create(0), nullptr);
        ASSERT_TRUE(waitUntil([&] { return board.logged(kThreadStarted) == 1; }));
        // The thread copies once it has announced itself.
        sleepMs(1500);

        Record expected{128};
        expected.u8(0, 0xA1).u8(1, 0xB2).u8(2, 0xC3).u8(3, 0xD4);
        // Thousandths become floats: 40000 gives 40.0, and 1500 further down gives 1.5. The word
        // of all ones is taken as unsigned, or the next value would be negative.
        expected.u32(4, 0x42200000); // 40.0
        expected.u32(8, 0x4A83126F); // 4294967.295
        expected.u8(12, 2).u8(13, 0x55).u8(14, 0x66).u8(15, 0x77);
        // Byte 16 is the mean of the words at 164 and 168, rounded down: (10 + 13) >> 1 = 11. Byte
        // 17 does the same with the words at 36 and 40, where the sum wraps to 2 before the shift.
        expected.u8(16, 11).u8(17, 1); // (0xFFFFFFFF + 3) >> 1 in 32 bits
        expected.u8(18, 0x88).u8(19, 0x99).u16(20, 0x5678).u16(22, 0xEF01);
        expected.u32(24, 0x01020304).u32(28, 0x05060708).u32(32, 0x090A0B0C).u32(36, 0x0D0E0F10);
        expected.u32(40, 0x3FC00000); // 1.5
        expected.u8(44, 0xAA).u8(45, 0xBB);
        int result = -1;
        EXPECT_EQ(getStatus(input, result), expected);
        EXPECT_EQ(result, 0);

        sleepMs(5000);
        expected.u8(0, 0xFF).u8(12, 0);
        EXPECT_EQ(getStatus(input, result), expected);
    });
    // No request at all: both reads were served from the copy, and neither assembly asked for a
    // status.
    EXPECT_THAT(isp.received(), IsEmpty());
}

TEST(TrafficStatus, RunsOneThreadWhateverTheAssembliesAndReleases)
{
    const Board board = twoChannelCamera();
    board.part<IspStatusBlock>().set(252, 0x42);
    board.run([&] {
        // An ASSERT inside this lambda leaves the lambda and not the test, so a failed cycle is
        // reported while the rounds go on.
        const auto cycle = [](unsigned channel) {
            VideoInput* object = create(channel);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->release(object), 0);
        };
        cycle(0);
        ASSERT_TRUE(waitUntil([&] { return board.logged(kThreadStarted) == 1; }));
        // Taken after the thread has announced itself, so the count includes it. Twenty more
        // assemblies and releases must leave the number as it is.
        const size_t threads = threadCount();
        for (int round = 0; round < 10; ++round) {
            cycle(0);
            cycle(1);
        }
        EXPECT_EQ(threadCount(), threads);
        // Started directly, the body finds the thread running and ends.
        EXPECT_EQ(videoin_autoHandle_thread(nullptr), nullptr);

        // Channel 0 has been released by now and is not assembled again, yet channel 1 must still
        // read the block's 0x42. The thread and the context it copies into have to survive the
        // releases.
        VideoInput* input = create(1);
        ASSERT_NE(input, nullptr);
        sleepMs(1500);
        int result = -1;
        EXPECT_EQ(getStatus(input, result)[0], 0x42);
        EXPECT_EQ(result, 0);
    });
    EXPECT_EQ(board.logged(kThreadStarted), 1);
}

TEST(TrafficInputStatus, PassesTheDaemonsSixtyFourBytesOn)
{
    const struct {
        const char* name;
        BinderPeer::Script script;
        int result;
        const char* line;
    } cases[] = {
        {"answered", {}, 0, nullptr},
        {"a reply of 264 bytes",
         [](ByteView request) { return Answers{{Bytes(request.begin(), request.begin() + 264)}}; }, -1,
         "Fail to get data!"},
        {"another command", [](ByteView request) { return Answers{BinderPeer::echo(request, 4, 0x8005, true)}; }, -1,
         "The data type 32773 isn't correct!"},
        {"refused",
         [](ByteView) {
             return Answers{{{}, -1}};
         },
         -1, "Fail to send message!"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = twoChannelCamera();
        const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
        // A case without a script gets the regular answer: the request sent back with bytes 8 to
        // 79 numbered. That is 72 telling bytes, 8 more than may be passed on, so copying too much
        // would show.
        daemon.answer([&test](ByteView request) {
            if (test.script)
                return test.script(request);
            Record reply{request.size()};
            reply.put(0, request);
            for (size_t at = 8; at < 80; ++at)
                reply.u8(at, uint8_t(at));
            return Answers{{reply}};
        });
        board.run([&] {
            VideoInput* input = create(1);
            ASSERT_NE(input, nullptr);
            ASSERT_NE(input->getVideoInPutStatus, nullptr);
            // Eight bytes longer than what the call writes. They must keep 0xEE on success, and
            // all 72 must on failure.
            Bytes status(72, 0xEE);
            EXPECT_EQ(input->getVideoInPutStatus(input, status.data()), test.result);
            Bytes expected(72, 0xEE);
            if (test.result == 0)
                for (size_t at = 0; at < 64; ++at)
                    expected[at] = uint8_t(at + 8);
            EXPECT_EQ(status, expected);
            EXPECT_EQ(input->getVideoInPutStatus(input, nullptr), -1);
        });
        // One request shows that the call with the null buffer was refused before anything was
        // sent.
        ASSERT_EQ(daemon.received().size(), 1U);
        EXPECT_EQ(daemon.received()[0], Record{2124}.u32(0, 1).u32(4, kInputStatusQuery));
        if (test.line) {
            EXPECT_EQ(board.logged(test.line), 1);
        }
    }
}
