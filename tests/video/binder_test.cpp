// The binder channels between processes, with a peer process made from the board's binder peer.
#include "tests/test.h"

#include "sim/video/binder_peer.h"

#include <bnd.h>

#include <thread>

namespace {

constexpr char kChannel[] = "testBnd";

BND_Handle openPeer()
{
    BND_Handle handle = nullptr;
    EXPECT_EQ(BND_open(kChannel, &handle), 0);
    return handle;
}

/// Puts the words and waits for one reply in the same buffer.
int ask(BND_Handle handle, std::vector<uint32_t>& message, int timeout = 1000, uint32_t size = 0)
{
    BndXfer xfer{.flags = BND_FLAG_REPLY,
                 .size = size ? size : uint32_t(message.size() * 4),
                 .length = uint32_t(message.size() * 4),
                 .buffer = message.data()};
    if (const int status = BND_put(handle, &xfer, timeout); status != 0)
        return status;
    const int status = BND_get(handle, &xfer, timeout);
    message.resize(xfer.length / 4);
    return status;
}

} // namespace

TEST(Binder, OpensOnlyOnceThePeerIsThereAndOutlivesItsHandles)
{
    const Board board = Board::bare();
    const BinderPeer peer{board, kChannel};
    peer.appearAfter(500);
    board.enter(kMainApplication);

    BND_Handle handle = nullptr;
    EXPECT_EQ(BND_init(0), 0);
    EXPECT_EQ(BND_open(kChannel, &handle), BND_EFAIL);
    sleepMs(600);
    handle = openPeer();
    EXPECT_EQ(BND_delete(handle), 0);

    handle = openPeer();
    std::vector<uint32_t> message{1, 2};
    EXPECT_EQ(ask(handle, message), 0);
    EXPECT_EQ(message, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(BND_delete(handle), 0);
    EXPECT_EQ(BND_deinit(), 0);
    EXPECT_EQ(BND_deinit(), BND_EFAIL);
}

TEST(Binder, CopiesALongRequestAndBoundsTheReplyByTheBuffer)
{
    const Board board = Board::bare();
    const BinderPeer peer{board, kChannel};
    peer.answer([](ByteView) { return std::vector<BinderPeer::Answer>{{Bytes(40, 0xab)}}; });
    board.enter(kMainApplication);
    const BND_Handle handle = openPeer();

    std::vector<uint32_t> large(100'000, 7);
    BndXfer put{.length = uint32_t(large.size() * 4), .buffer = large.data()};
    ASSERT_EQ(BND_put(handle, &put, 1000), 0);
    const std::vector<uint32_t> sent = large;
    large.assign(large.size(), 0);

    uint32_t small[5] = {1, 2, 3, 4, 0x12345678};
    BndXfer xfer{.flags = BND_FLAG_REPLY, .size = 16, .length = 16, .buffer = small};
    ASSERT_EQ(BND_put(handle, &xfer, 1000), 0);
    EXPECT_EQ(BND_get(handle, &xfer, 1000), 0);

    EXPECT_EQ(xfer.length, 16U);
    EXPECT_EQ(small[0], 0xababababU);
    EXPECT_EQ(small[4], 0x12345678U);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].bytes, bytesAt(sent.data(), sent.size() * 4));
    EXPECT_EQ(requests[0].flags, 0);
    EXPECT_EQ(requests[1].flags, BND_FLAG_REPLY);
    EXPECT_EQ(requests[1].timeoutMs, 1000);
    BND_delete(handle);
}

TEST(Binder, LetsSeveralRepliesFollowARequestAndTellsATimeOutFromTryAgain)
{
    const Board board = Board::bare();
    const BinderPeer peer{board, kChannel};
    peer.answer([](ByteView request) {
        if (request[0] == 0)
            return std::vector<BinderPeer::Answer>{};
        return std::vector<BinderPeer::Answer>{{.status = BND_EAGAIN}, {Bytes{9, 0, 0, 0}, 0, 50}};
    });
    board.enter(kMainApplication);
    const BND_Handle handle = openPeer();

    uint32_t word = 1;
    BndXfer xfer{.flags = BND_FLAG_REPLY, .size = 4, .length = 4, .buffer = &word};
    ASSERT_EQ(BND_put(handle, &xfer, 1000), 0);
    EXPECT_EQ(BND_get(handle, &xfer, 1000), BND_EAGAIN);
    EXPECT_EQ(word, 1U);
    EXPECT_EQ(BND_get(handle, &xfer, 1000), 0);
    EXPECT_EQ(word, 9U);

    word = 0;
    const Stopwatch watch;
    ASSERT_EQ(BND_put(handle, &xfer, 300), 0);
    EXPECT_EQ(BND_get(handle, &xfer, 300), BND_ETIMEOUT);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(300));
    BND_delete(handle);
}

TEST(Binder, GivesEachReplyToTheThreadThatAsked)
{
    const Board board = Board::bare();
    const BinderPeer peer{board, kChannel};
    // The first request is answered last.
    peer.answer([](ByteView request) {
        return std::vector<BinderPeer::Answer>{{Bytes(request.begin(), request.end()), 0, request[0] == 1 ? 100U : 0U}};
    });
    board.enter(kMainApplication);
    const BND_Handle handle = openPeer();

    std::vector<uint32_t> replies(2);
    std::vector<std::thread> threads;
    for (uint32_t id : {1U, 2U}) {
        threads.emplace_back([&, id] {
            std::vector<uint32_t> message{id, id * 10};
            EXPECT_EQ(ask(handle, message), 0);
            replies[id - 1] = message[1];
        });
        sleepMs(10);
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(replies, (std::vector<uint32_t>{10, 20}));
    BND_delete(handle);
}

TEST(Binder, AnswersAMessagePutByHandleOnTheSendersOwnChannelAndForgetsADeletedOne)
{
    const Board board = Board::bare();
    const BinderPeer peer{board, kChannel};
    peer.answer(
        [](ByteView request) { return std::vector<BinderPeer::Answer>{BinderPeer::echo(request, 0, 42, true)}; });
    board.enter(kMainApplication);
    ASSERT_EQ(BND_init(0), 0);
    const BndCreateAttr attr{.headerSize = 32, .messageSize = 8};

    for (int round = 0; round < 3; ++round) {
        BND_Handle own = nullptr;
        BND_Handle to = nullptr;
        ASSERT_EQ(BND_create("ownBnd", &attr, &own), 0);
        ASSERT_EQ(BND_getHandleByName(kChannel, &to), 0);
        uint32_t words[2] = {1, 2};
        BndXfer xfer{.flags = BND_FLAG_REPLY, .size = 8, .length = 8, .buffer = words};
        ASSERT_EQ(BND_putByHandle(own, to, &xfer, 1000), 0);
        EXPECT_EQ(BND_get(own, &xfer, 1000), 0);
        EXPECT_EQ(words[0], 42U);
        EXPECT_EQ(BND_delete(to), 0);
        EXPECT_EQ(BND_delete(own), 0);

        BND_Handle gone = nullptr;
        EXPECT_EQ(BND_open("ownBnd", &gone), BND_EFAIL);
    }
    EXPECT_EQ(peer.received().size(), 3U);
}
