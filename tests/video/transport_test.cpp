// The routers and senders of the video input, against the peers on this chip's binder channels and on a slave chip.
#include "tests/video/video_input_test.h"

#include <bnd.h>

#include <cstring>
#include <map>
#include <thread>

namespace {

/// A message of `size` bytes: channel, type, then a marker.
Bytes message(uint32_t channel, uint32_t type, size_t size, uint8_t marker = 0x5a)
{
    Record record{size};
    record.u32(0, channel).u32(4, type);
    for (size_t at = 8; at < size; ++at)
        record.u8(at, marker);
    return record;
}

/// The peer's reply: the request with its type and one word changed.
BinderPeer::Script replyWith(uint32_t type, uint32_t value)
{
    return [type, value](ByteView request) {
        BinderPeer::Answer answer = BinderPeer::echo(request, 4, type, true);
        std::memcpy(answer.bytes.data() + 8, &value, 4);
        return Answers{answer};
    };
}

} // namespace

TEST(VideoTransport, EachRouterPutsItsMessageOnItsPeersChannelWithItsTimeOut)
{
    struct Case {
        const char* peer;
        size_t size;
        int timeoutMs;
        int (*send)(void*, uint32_t*, int wait);
    };
    const Case cases[] = {
        {kIspBinder, 136, 10000, [](void* m, uint32_t* l, int w) { return VIDEOINPUT_sendMsg(m, l, w); }},
        {kVideoDaemonBinder, 264, 10000, [](void* m, uint32_t* l, int w) { return VIDEOFerrow_sendMsg(m, l, w); }},
        {kVideoDaemonBinder, 264, 700,
         [](void* m, uint32_t* l, int w) { return VIDEOFerrow_sendMsg_ext(m, l, w, 700); }},
        {kCameraModuleBinder, 392, 800, [](void* m, uint32_t* l, int w) { return VISCA_sendMsg(m, l, 800, w); }},
        {kLensBinder, 264, 900, [](void* m, uint32_t* l, int w) { return LENS_sendMsg(m, l, 900, w); }},
        {kMotorBinder, 84, 10000, [](void* m, uint32_t* l, int w) { return MotorIo_sendMsg(m, l, w); }},
    };
    const Board board = Board::ipCamera();
    std::map<std::string, BinderPeer> peers;
    for (const char* name : {kIspBinder, kVideoDaemonBinder, kCameraModuleBinder, kLensBinder, kMotorBinder}) {
        const BinderPeer& peer = peers.emplace(name, BinderPeer{board, name}).first->second;
        peer.answer(replyWith(0x77, 0xcafe));
    }
    board.boot();
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.peer);
        const BinderPeer& peer = peers.at(test.peer);
        const size_t before = peer.requests().size();
        Bytes sent = message(0, 0x77, test.size);
        uint32_t length = uint32_t(test.size);

        EXPECT_EQ(test.send(sent.data(), &length, 2), 0);
        EXPECT_EQ(test.send(sent.data(), &length, 1), 0);

        EXPECT_EQ(length, test.size);
        EXPECT_EQ(u32At(sent, 8), 0xcafeU);
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].bytes, message(0, 0x77, test.size));
        EXPECT_EQ(requests[before].flags, 0);
        EXPECT_EQ(requests[before + 1].flags, 1);
        EXPECT_EQ(requests[before + 1].timeoutMs, test.timeoutMs);
    }
}

TEST(VideoTransport, ASilentPeerTimesOutInBoardTimeAndTheNextCallWorks)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer isp{board, kIspBinder};
    isp.answer([](ByteView request) { return request[4] == 1 ? Answers{} : Answers{BinderPeer::echo(request)}; });
    board.boot();
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);

    Bytes silent = message(0, 1, 136);
    uint32_t length = 136;
    const Stopwatch watch;
    EXPECT_EQ(VIDEOINPUT_sendMsg(silent.data(), &length, 1), BND_ETIMEOUT);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
    EXPECT_EQ(board.logged("Fail to get buffer!"), 1);
    EXPECT_EQ(board.logged("(VIDEOINPUT_binderSendMsg|"), 1);

    VIDEOINPUT_binderSetUpgrade();
    Bytes answered = message(0, 2, 136);
    EXPECT_EQ(VIDEOINPUT_sendMsg(answered.data(), &length, 1), 0);
    EXPECT_EQ(isp.requests().back().timeoutMs, 100);
}

TEST(VideoTransport, RetriesAVideoDaemonThatAsksAgainTenTimesAtMost)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_VIDEO_DAEMON);
    const BinderPeer daemon{board, kVideoDaemonBinder};
    daemon.answer([](ByteView request) {
        Answers answers(request[4], BinderPeer::Answer{.status = BND_EAGAIN});
        answers.push_back(BinderPeer::echo(request));
        return answers;
    });
    board.boot();
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);
    uint32_t length = 264;

    Bytes nine = message(0, 9, 264);
    EXPECT_EQ(VIDEOFerrow_sendMsg(nine.data(), &length, 1), 0);
    Bytes ten = message(0, 10, 264);
    EXPECT_EQ(VIDEOFerrow_sendMsg(ten.data(), &length, 1), -1);
    EXPECT_EQ(board.logged("Fail to get buffer, status:-3"), 19);
}

TEST(VideoTransport, WaitsTwiceForTheCameraModulesReplyOfTheSentType)
{
    const Board board = Board::ipCamera();
    const BinderPeer module{board, kCameraModuleBinder};
    // Word 2 says how many replies of another type come first.
    module.answer([](ByteView request) {
        Answers answers;
        for (uint8_t wrong = 0; wrong < request[8]; ++wrong)
            answers.push_back(BinderPeer::echo(request, 4, 100 + wrong, true));
        answers.push_back(BinderPeer::echo(request, 12, 0xbeef, true));
        return answers;
    });
    board.boot();
    uint32_t length = 392;

    Bytes two = message(0, 5, 392, 2);
    EXPECT_EQ(VISCA_sendMsg(two.data(), &length, 500, 1), 0);
    EXPECT_EQ(u32At(two, 12), 0xbeefU);
    // The third reply is taken whatever its type; the late right one is read by nobody.
    Bytes three = message(0, 5, 392, 3);
    EXPECT_EQ(VISCA_sendMsg(three.data(), &length, 500, 1), 0);
    EXPECT_EQ(u32At(three, 4), 102U);
    EXPECT_EQ(board.logged("[diff] send msgType=5"), 4);
}

TEST(VideoTransport, RefusesAChannelAboveFiveAndSendsNothing)
{
    const Board board = Board::ipCamera();
    const BinderPeer lens{board, kLensBinder};
    board.boot();
    Bytes sent = message(6, 1, 264);
    uint32_t length = 264;

    EXPECT_EQ(LENS_sendMsg(sent.data(), &length, 100, 1), -1);
    EXPECT_EQ(LENS_sendMsg(nullptr, &length, 100, 1), -1);
    // A channel that the map does not know.
    sent = message(1, 1, 264);
    EXPECT_EQ(LENS_sendMsg(sent.data(), &length, 100, 1), -1);
    EXPECT_THAT(lens.requests(), IsEmpty());
}

TEST(VideoTransport, OpensEachChannelInTenTriesASecondApart)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, 0x45);
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer module{board, kCameraModuleBinder};
    module.appearAfter(8500);
    board.boot();
    uint32_t length = 136;
    Bytes sent = message(0, 1, 136);

    // The camera module's tenth try succeeds after nine seconds; the lens process never comes.
    const Stopwatch watch;
    EXPECT_EQ(VIDEOINPUT_openBinders(0), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(19000));
    EXPECT_EQ(board.logged("Open Kel2LensBnd failed !"), 1);
    EXPECT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 1), 0);
    EXPECT_EQ(isp.requests().size(), 1U);
}

TEST(VideoTransport, TellsAnIspChannelThatFailedToOpenFromOneThatTheProductLacks)
{
    const Board board = Board::ipCamera();
    board.boot();
    uint32_t length = 136;
    Bytes sent = message(0, 1, 136);

    EXPECT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 1), 0);
    EXPECT_EQ(VIDEOINPUT_openBinders(0), -1);
    EXPECT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 1), -1);
    EXPECT_EQ(VIDEOINPUT_closeBinders(0), 0);
}

TEST(VideoTransport, ThreadsOnDifferentChannelsGetTheirOwnReplies)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer isp{board, kIspBinder};
    isp.answer([](ByteView request) {
        BinderPeer::Answer answer = BinderPeer::echo(request, 8, 1000 + request[0], true);
        answer.delayMs = request[0] == 0 ? 5 : 0;
        return Answers{answer};
    });
    board.boot();
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);

    std::vector<std::thread> threads;
    for (uint32_t channel : {0U, 1U}) {
        threads.emplace_back([channel] {
            for (int round = 0; round < 20; ++round) {
                Bytes sent = message(channel, 3, 136);
                uint32_t length = 136;
                ASSERT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 1), 0);
                EXPECT_EQ(u32At(sent, 0), channel);
                EXPECT_EQ(u32At(sent, 8), 1000 + channel);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(VideoTransport, ASlaveChipsChannelTravelsThroughTheAdapterToThatChipsPeer)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    slaveIsp.answer(replyWith(3, 0x1234));
    const BinderPeer localIsp{board, kIspBinder};
    board.boot();
    ASSERT_EQ(VIDEOINPUT_adapterOpenBinders(1), 0);

    Bytes sent = message(1, 3, 136);
    uint32_t length = 136;
    ASSERT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 1), 0);

    EXPECT_EQ(slaveIsp.received(), std::vector<Bytes>{message(0, 3, 136)});
    EXPECT_EQ(u32At(sent, 0), 1U);
    EXPECT_EQ(u32At(sent, 8), 0x1234U);
    EXPECT_THAT(localIsp.requests(), IsEmpty());

    // A silent slave leaves word 0 as the caller gave it.
    Bytes unanswered = message(1, 4, 136);
    EXPECT_NE(MotorIo_sendMsg(unanswered.data(), &length, 1), 0);
    EXPECT_EQ(u32At(unanswered, 0), 1U);
}

TEST(VideoTransport, ATrafficCameraSendsEveryIspMessageThroughItsOwnChannel)
{
    const Board board = Board::twoChipCamera();
    board.part<Identity>().setItem(19, 1);
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer localIsp{board, kIspBinder};
    board.boot();
    ASSERT_EQ(VIDEOINPUT_openBinders(0), 0);

    Bytes sent = message(1, 3, 136);
    uint32_t length = 136;
    EXPECT_EQ(VIDEOINPUT_sendMsg(sent.data(), &length, 0), 0);

    ASSERT_TRUE(waitUntil([&] { return !localIsp.requests().empty(); }));
    EXPECT_EQ(localIsp.received(), std::vector<Bytes>{message(0, 3, 136)});
    EXPECT_EQ(u32At(sent, 0), 1U);
}
