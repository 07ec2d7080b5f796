// What the IP camera asks of the ISP: the requests that reach it, and what its replies give back to the caller.
#include "tests/video/video_input_test.h"

#include <functional>

namespace {

constexpr size_t kMsg = 136;
constexpr uint8_t kUntouched = 0xee;

Record isp(uint32_t type)
{
    Record msg{kMsg};
    msg.u32(4, type);
    return msg;
}

/// The ISP's replies, each of a type of its own, with fields that differ from each other.
Record statusReply()
{
    Record reply = isp(9);
    reply.put(8, noise(80, 9));
    reply.u8(52, 2).u32(64, 1234).u32(68, 11).u32(72, uint32_t(-22)).u32(76, 33).u32(80, 44);
    reply.u8(88, 40).u8(89, 7).u16(90, 0x9090);
    return reply;
}

Record irisReply(int32_t count)
{
    Record reply = isp(39);
    reply.u32(8, uint32_t(count));
    for (uint8_t index = 0; index < 8; ++index) {
        reply.u16(12 + 8 * index, 0xdead).u16(14 + 8 * index, 100 + index).u16(16 + 8 * index, 200 + index);
        reply.u16(18 + 8 * index, 300 + index).u8(76 + index, 50 + index);
    }
    return reply;
}

/// Entry `index` of irisReply() as the caller's array has it.
Bytes irisEntry(uint8_t index)
{
    Record entry{32};
    std::fill(entry.begin() + 7, entry.end(), kUntouched);
    entry.u16(0, 100 + index).u16(2, 200 + index).u16(4, 300 + index).u8(6, 50 + index);
    return entry;
}

Answers ispReplies(ByteView request)
{
    switch (u32At(request, 4)) {
    case 9:
        return {{statusReply()}};
    case 16:
        return {{isp(16).u32(8, 2).put(12, hex("05 f0 01 02 06 e0 03 04"))}};
    case 26:
        return {{isp(26).put(8, noise(128, 26))}};
    case 39:
        return {{irisReply(3)}};
    case 60:
        return {{isp(60).put(8, noise(128, 60))}};
    default:
        return {};
    }
}

/// Fills the slots of these operations: the status, statistics, gray-scale and iris masks of an IP camera.
void describe(const Board& board)
{
    board.part<VideoConfig>().input(0).words.u32(16, 0x4000).u32(20, 0x80000).u32(28, 0x10008);
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
}

VideoInputPair createPair(unsigned channel)
{
    VideoInputDesc desc{.channel = channel};
    VideoInputPair pair{};
    return createVideoInputEx(&desc, &pair) == 0 ? pair : VideoInputPair{};
}

} // namespace

TEST(IspQueries, EachAsksTheIspAndGivesBackItsReply)
{
    struct Case {
        const char* name;
        size_t outputSize;
        std::function<int(const VideoInputPair&, uint8_t*)> call;
        std::vector<Bytes> sent;
        uint8_t flags;
        Bytes output;
    };
    const Case cases[] = {
        {"statistics region",
         20,
         [](const VideoInputPair& in, uint8_t* out) {
             return in.videoInput->getStatisticsRegionInfo(in.videoInput,
                                                           reinterpret_cast<VideoInStatisticsInfo*>(out));
         },
         {isp(9)},
         VIDEO_SEND_REPLY,
         Record{20}.u32(0, 0xeeeeeeee).u32(4, 11).u32(8, uint32_t(-22)).u32(12, 33).u32(16, 44)},
        {"life counters",
         44,
         [](const VideoInputPair& in, uint8_t* out) {
             return in.videoInputEx->getLifeCntData(in.videoInputEx, reinterpret_cast<VideoInLifeCount*>(out));
         },
         {isp(9), isp(60)},
         VIDEO_SEND_REPLY,
         Record{44}.put(0, slice(noise(128, 60), 0, 40)).u32(40, 1234)},
        {"iris value",
         4,
         [](const VideoInputPair&, uint8_t* out) {
             return VIDEOINPUT_getIrisRealValue(0, reinterpret_cast<uint32_t*>(out));
         },
         {isp(9)},
         VIDEO_SEND_REPLY,
         words({0x9090})},
        {"iris position",
         4,
         [](const VideoInputPair&, uint8_t* out) { return VIDEOINPUT_getIrisPos(0, reinterpret_cast<uint32_t*>(out)); },
         {isp(9)},
         VIDEO_SEND_REPLY,
         words({40})},
        {"IR-cut mode",
         4,
         [](const VideoInputPair&, uint8_t* out) {
             return VIDEOINPUT_getIcrStatus(0, reinterpret_cast<uint32_t*>(out));
         },
         {isp(9)},
         VIDEO_SEND_REPLY,
         words({2})},
        {"image capabilities",
         128,
         [](const VideoInputPair& in, uint8_t* out) {
             return in.videoInput->getImageCaps(in.videoInput, reinterpret_cast<VideoInImageCaps*>(out));
         },
         {isp(26)},
         VIDEO_SEND_REPLY,
         noise(128, 26)},
        {"gray scale",
         16,
         [](const VideoInputPair& in, uint8_t* out) {
             return in.videoInput->getGrayScaleCaps(in.videoInput, reinterpret_cast<uint32_t*>(out),
                                                    reinterpret_cast<VideoInGrayScale*>(out + 4));
         },
         {isp(16)},
         VIDEO_SEND_REPLY,
         join({words({2}), hex("05 f0 01 02 06 e0 03 04"), Bytes(4, kUntouched)})},
        {"iris information",
         3 * 32 + 4,
         [](const VideoInputPair& in, uint8_t* out) {
             Record capacity{4};
             memcpy(out + 96, capacity.u32(0, 2).data(), 4);
             return in.videoInput->getIrisInfo(in.videoInput, reinterpret_cast<VideoInIrisInfo*>(out),
                                               reinterpret_cast<int32_t*>(out + 96));
         },
         {isp(39)},
         VIDEO_SEND_REPLY,
         join({irisEntry(0), irisEntry(1), Bytes(32, kUntouched), words({2})})},
        {"save life counters",
         0,
         [](const VideoInputPair&, uint8_t*) { return VIDEOINPUT_saveLifeCount(0); },
         {isp(22).u32(12, 1)},
         0,
         {}},
    };
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    peer.answer(ispReplies);
    board.boot();
    const VideoInputPair input = createPair(0);
    ASSERT_TRUE(input.videoInput && input.videoInputEx);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t before = peer.requests().size();
        Bytes output(test.outputSize, kUntouched);

        ASSERT_EQ(test.call(input, output.data()), 0);

        EXPECT_EQ(output, test.output);
        ASSERT_TRUE(waitUntil([&] { return peer.requests().size() >= before + test.sent.size(); }));
        const std::vector<BinderPeer::Request> requests = peer.requests();
        ASSERT_EQ(requests.size(), before + test.sent.size());
        for (size_t index = 0; index < test.sent.size(); ++index) {
            EXPECT_EQ(requests[before + index].bytes, test.sent[index]) << "message " << index;
            EXPECT_EQ(requests[before + index].flags, test.flags);
        }
    }
}

TEST(IspQueries, IrisInformationIsBoundedByTheCallersRoomAndByTheReply)
{
    struct Case {
        int32_t replyCount;
        int32_t capacity;
        int32_t copied;
    };
    // A reply has room for eight entries, whatever count it gives.
    const Case cases[] = {{3, 2, 2}, {3, 0, 0}, {0, 5, 0}, {-1, 5, 0}, {3, 5, 3}, {12, 20, 8}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.replyCount << " for " << test.capacity);
        const Board board = Board::ipCamera();
        describe(board);
        const BinderPeer peer{board, kIspBinder};
        peer.answer([&test](ByteView) { return Answers{{irisReply(test.replyCount)}}; });
        const Ending ending = board.run([&] {
            VideoInput* input = createPair(0).videoInput;
            ASSERT_NE(input, nullptr);
            Bytes entries(20 * 32, kUntouched);
            int32_t count = test.capacity;

            ASSERT_EQ(input->getIrisInfo(input, reinterpret_cast<VideoInIrisInfo*>(entries.data()), &count), 0);

            EXPECT_EQ(count, test.copied);
            for (uint8_t index = 0; index < 20; ++index)
                EXPECT_EQ(slice(entries, 32 * index, 32),
                          index < test.copied ? irisEntry(index) : Bytes(32, kUntouched))
                    << "entry " << int(index);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(IspQueries, AWrongOrMissingReplyFailsLeavingTheOutputAndTheNextCallWorks)
{
    struct Case {
        const char* name;
        BinderPeer::Script wrong;
        const char* logged;
        uint64_t waitedMs;
    };
    const Case cases[] = {
        {"silent", [](ByteView) { return Answers{}; }, "Fail to send message!", 10000},
        {"other type", [](ByteView request) { return Answers{BinderPeer::echo(request, 4, 61, true)}; },
         "The data type 61 isn't correct!", 0},
        {"short", [](ByteView request) { return Answers{{slice(ispReplies(request)[0].bytes, 0, 100)}}; },
         "Fail to get data!", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board);
        const BinderPeer peer{board, kIspBinder};
        // The first request of each operation goes wrong, the second is answered.
        peer.answer([wrong = test.wrong, count = 0](ByteView request) mutable {
            return count++ % 2 == 0 ? wrong(request) : ispReplies(request);
        });
        const Ending ending = board.run([&] {
            VideoInput* input = createPair(0).videoInput;
            ASSERT_NE(input, nullptr);
            Bytes caps(128, kUntouched);
            const auto askCaps = [&] {
                return input->getImageCaps(input, reinterpret_cast<VideoInImageCaps*>(caps.data()));
            };
            uint32_t value = 0xeeeeeeee;
            const Stopwatch watch;

            EXPECT_EQ(askCaps(), -1);

            EXPECT_THAT(watch.elapsedMs(), AboutMs(test.waitedMs));
            EXPECT_EQ(caps, Bytes(128, kUntouched));
            EXPECT_EQ(board.logged(test.logged), 1);
            EXPECT_EQ(askCaps(), 0);
            EXPECT_EQ(caps, noise(128, 26));
            EXPECT_EQ(VIDEOINPUT_getIrisPos(0, &value), -1);
            EXPECT_EQ(value, 0xeeeeeeeeU);
            EXPECT_EQ(VIDEOINPUT_getIrisPos(0, &value), 0);
            EXPECT_EQ(value, 40U);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(IspQueries, AWrongGrayScaleCountFailsButReachesTheCaller)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    peer.answer([](ByteView) { return Answers{{isp(16).u32(8, 4).put(12, noise(16))}}; });
    board.boot();
    VideoInput* input = createPair(0).videoInput;
    ASSERT_NE(input, nullptr);
    uint32_t count = 0;
    Bytes entries(12, kUntouched);

    EXPECT_EQ(input->getGrayScaleCaps(input, &count, reinterpret_cast<VideoInGrayScale*>(entries.data())), -1);

    EXPECT_EQ(count, 4U);
    EXPECT_EQ(entries, Bytes(12, kUntouched));
    EXPECT_EQ(board.logged("The pCount 4 isn't correct!"), 1);
}

TEST(IspQueries, IrisInformationOfAnotherTypeLeavesTheCountAndLifeCountersTakeAnyReply)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    // The life counters come back under another type and short; the iris information under another type.
    peer.answer([](ByteView request) {
        if (u32At(request, 4) == 60)
            return Answers{{slice(isp(61).put(8, noise(128, 60)), 0, 48)}};
        if (u32At(request, 4) == 39)
            return Answers{{irisReply(3).u32(4, 40)}};
        return ispReplies(request);
    });
    board.boot();
    const VideoInputPair input = createPair(0);
    ASSERT_TRUE(input.videoInput && input.videoInputEx);
    Bytes counters(44, kUntouched);
    Bytes entries(64, kUntouched);
    int32_t count = 2;

    ASSERT_EQ(
        input.videoInputEx->getLifeCntData(input.videoInputEx, reinterpret_cast<VideoInLifeCount*>(counters.data())),
        0);
    EXPECT_EQ(
        input.videoInput->getIrisInfo(input.videoInput, reinterpret_cast<VideoInIrisInfo*>(entries.data()), &count),
        -1);

    EXPECT_EQ(counters, Record{44}.put(0, slice(noise(128, 60), 0, 40)).u32(40, 1234));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(entries, Bytes(64, kUntouched));
    EXPECT_EQ(board.logged("The data type 40 isn't correct!"), 1);
}

TEST(IspQueries, ByChannelNumberFailWithoutTheChannelsVideoInputAndSendNothing)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    peer.answer(ispReplies);
    board.boot();
    // Only channel 0 has a video input.
    ASSERT_NE(createPair(0).videoInput, nullptr);
    uint32_t value = 0xeeeeeeee;

    for (unsigned channel : {1U, 6U}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(VIDEOINPUT_getIrisRealValue(channel, &value), -1);
        EXPECT_EQ(VIDEOINPUT_getIrisPos(channel, &value), -1);
        EXPECT_EQ(VIDEOINPUT_getIcrStatus(channel, &value), -1);
        EXPECT_EQ(VIDEOINPUT_saveLifeCount(channel), -1);
    }
    EXPECT_EQ(VIDEOINPUT_getIrisPos(0, nullptr), -1);

    EXPECT_EQ(value, 0xeeeeeeeeU);
    EXPECT_THAT(peer.requests(), IsEmpty());
}

TEST(IspQueries, EachNamesItsOwnChannelInWordZero)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    describe(board);
    board.part<VideoConfig>().input(1).words = board.part<VideoConfig>().input(0).words;
    const BinderPeer peer{board, kIspBinder};
    peer.answer(ispReplies);
    board.boot();
    ASSERT_NE(createPair(0).videoInput, nullptr);
    VideoInput* input = createPair(1).videoInput;
    ASSERT_NE(input, nullptr);
    Bytes entries(32 * 8, kUntouched);
    int32_t count = 8;
    uint32_t position = 0;

    // The iris information travels in a message of its own, beside the channel's buffer.
    ASSERT_EQ(input->getIrisInfo(input, reinterpret_cast<VideoInIrisInfo*>(entries.data()), &count), 0);
    ASSERT_EQ(VIDEOINPUT_getIrisPos(1, &position), 0);
    ASSERT_EQ(VIDEOINPUT_saveLifeCount(1), 0);

    ASSERT_TRUE(waitUntil([&] { return peer.requests().size() == 3; }));
    EXPECT_EQ(peer.received(), (std::vector<Bytes>{isp(39).u32(0, 1), isp(9).u32(0, 1), isp(22).u32(0, 1).u32(12, 1)}));
}
