// The IP camera's video input: the slots that a channel's capabilities fill, the replies of the ISP, and the channels
// of a slave chip.
#include "tests/video/video_input_test.h"

#include <thread>

namespace {

constexpr size_t kMsg = 136;
constexpr uint32_t kStatusType = 9;

/// The masks and binder words of a channel's configuration.
struct Masks {
    uint32_t fun0 = 0;
    uint32_t fun1 = 0;
    uint32_t fun3 = 0;
    uint32_t bnd = 0;
    uint32_t bndLen = 0;
};

void configure(const Board& board, const Masks& masks, uint32_t physical = 0)
{
    board.part<VideoConfig>().input(physical).words.u32(16, masks.fun0).u32(20, masks.fun1).u32(28, masks.fun3);
    board.part<VideoConfig>().input(physical).words.u32(32, VIDEO_BINDER_ISP).u32(56, masks.bnd).u32(60, masks.bndLen);
}

/// A status reply to the request: the block from byte 8 marks the channel, and the words after it differ.
Answers statusOf(ByteView request)
{
    Record reply{kMsg};
    reply.put(0, slice(request, 0, 8));
    for (size_t at = 8; at < 88; ++at)
        reply.u8(at, uint8_t(at + request[0]));
    reply.u8(88, 40).u8(89, 7).u16(90, 0x9090).u16(92, 0x1234).u16(94, 0x5678).u32(96, 0xa0b0c0d0).u32(100, 0x11223344);
    return {BinderPeer::Answer{reply}};
}

/// The status record that statusOf() gives to channel `channel`, with the bytes that the library leaves at 0xee.
Bytes statusRecord(uint8_t channel)
{
    Record record{128};
    for (size_t at = 0; at < 80; ++at)
        record.u8(at, uint8_t(at + 8 + channel));
    record.u8(80, 7).u8(81, 0xee).u8(82, 0xee).u8(83, 0xee).u32(84, 0x1234).u32(88, 0x5678);
    record.u32(92, 0xa0b0c0d0).u32(96, 0x11223344);
    for (size_t at = 100; at < 128; ++at)
        record.u8(at, 0xee);
    return record;
}

/// Asks the status into a record filled with 0xee.
int askStatus(VideoInput* input, Bytes& record)
{
    record.assign(sizeof(VideoInStatus), 0xee);
    return input->getStatus(input, reinterpret_cast<VideoInStatus*>(record.data()));
}

/// The types of the messages that the peer has received.
std::vector<uint32_t> typesOf(const BinderPeer& peer)
{
    std::vector<uint32_t> types;
    for (const Bytes& request : peer.received())
        types.push_back(u32At(request, 4));
    return types;
}

} // namespace

TEST(IpCameraAssembly, FillsTheSlotsThatTheCapabilitiesAndTheCategoryCallFor)
{
    enum Exposure { None, OwnIsp, DomeIsp, Module };
    struct Case {
        const char* name;
        uint8_t category;
        Masks masks;
        bool autoIris, status, irisOptions, faceExposure, irisPrecise, smartIr;
        Exposure exposure;
    };
    constexpr Masks kAll{.fun0 = 0x4200, .fun1 = 0x10402, .fun3 = 0x10000};
    const Case cases[] = {
        {"IP camera, no masks", 2, {}, false, false, false, false, false, true, OwnIsp},
        {"IP camera", 2, kAll, true, true, true, true, true, true, OwnIsp},
        {"door station", 4, {.fun1 = 0x2}, false, false, false, false, false, true, OwnIsp},
        // A dome's camera module takes these.
        {"dome with a camera module", 3, {.fun0 = 0x4200, .fun1 = 0x3}, true, true, false, false, false, false, Module},
        {"dome with its own ISP",
         3,
         {.fun0 = 0x4200, .fun1 = 0x3, .bnd = 1},
         true,
         true,
         false,
         false,
         false,
         true,
         DomeIsp},
        {"dome with its own ISP and lens",
         3,
         {.bnd = 1, .bndLen = 1},
         false,
         false,
         false,
         false,
         false,
         true,
         DomeIsp},
        {"multi-sensor camera", 11, {.bnd = 1}, false, false, false, false, false, true, DomeIsp},
        {"multi-sensor camera without binder", 11, {.fun1 = 0x2}, false, false, false, false, false, false, Module},
        {"other family", 5, {.fun0 = 0x200, .fun1 = 0x2}, true, false, false, false, false, false, Module},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, test.category);
        setChannelMap(board, {{0, 0, 40, 0, test.category}});
        configure(board, test.masks);
        const BinderPeer isp{board, kIspBinder};
        const BinderPeer module{board, kCameraModuleBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(input->enableAutoIris != nullptr, test.autoIris);
            EXPECT_EQ(input->getStatus != nullptr, test.status);
            EXPECT_EQ(input->setAutoIrisOptions != nullptr, test.irisOptions);
            EXPECT_EQ(input->setFaceAutoExposure != nullptr, test.faceExposure);
            EXPECT_EQ(input->setIrisPrecise != nullptr, test.irisPrecise);
            EXPECT_EQ(input->setSmartIRExposure != nullptr, test.smartIr);
            ASSERT_EQ(input->setExposure != nullptr, test.exposure != None);
            if (test.exposure == None)
                return;
            // Whose exposure it is shows in its messages: the dome's sends no double exposure.
            const VideoInExposure exposure{};
            ASSERT_EQ(input->setExposure(input, &exposure), 0);
            if (test.exposure == Module) {
                ASSERT_TRUE(waitUntil([&] { return !module.requests().empty(); }));
                EXPECT_EQ(typesOf(module), std::vector<uint32_t>{1});
                EXPECT_TRUE(isp.requests().empty());
                return;
            }
            const std::vector<uint32_t> sent =
                test.exposure == OwnIsp ? std::vector<uint32_t>{7, 32} : std::vector<uint32_t>{7};
            ASSERT_TRUE(waitUntil([&] { return isp.requests().size() >= sent.size(); }));
            EXPECT_EQ(typesOf(isp), sent);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(IpCameraAssembly, CreateAndReleaseInALoopLeakNothingAndOneChannelsReleaseLeavesTheOthers)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    configure(board, {.fun0 = 0x4200});
    configure(board, {.fun0 = 0x4200}, 1);
    const BinderPeer isp{board, kIspBinder};
    isp.answer(statusOf);
    board.boot();
    VideoInput* first = create(0);
    ASSERT_NE(first, nullptr);
    const auto createAndRelease = [](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            VideoInput* again = create(1);
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(VIDEOINPUT_setIrisPos(1, 1), 0);
            ASSERT_EQ(again->release(again), 0);
        }
    };
    // The allocator keeps some of what is freed for a while.
    createAndRelease(30);
    const size_t before = heapInUse();

    createAndRelease(200);

    // The library's other threads allocate and free meanwhile, so a little may be in use for a moment; a leak of the
    // loop would hold at least its 32-byte private record for each of its 200 rounds.
    constexpr size_t kPassing = 4096;
    EXPECT_TRUE(waitUntil([&] { return heapInUse() <= before + kPassing; }, 1000)) << heapInUse() - before;
    EXPECT_EQ(VIDEOINPUT_setIrisPos(1, 1), -1);
    Bytes status;
    EXPECT_EQ(askStatus(first, status), 0);
    EXPECT_EQ(status, statusRecord(0));
    EXPECT_EQ(VIDEOINPUT_setIrisPos(0, 1), 0);
}

TEST(IspReplies, AStatusComesBackInTheCallersRecord)
{
    const Board board = Board::ipCamera();
    configure(board, {.fun0 = 0x4000});
    const BinderPeer isp{board, kIspBinder};
    isp.answer(statusOf);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    Bytes status;

    ASSERT_EQ(askStatus(input, status), 0);

    EXPECT_EQ(status, statusRecord(0));
    const std::vector<BinderPeer::Request> requests = isp.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].bytes, Record{kMsg}.u32(4, kStatusType));
    EXPECT_EQ(requests[0].flags, VIDEO_SEND_REPLY);
    EXPECT_EQ(requests[0].timeoutMs, 10000);
    EXPECT_EQ(input->getStatus(input, nullptr), -1);
}

TEST(IspReplies, ASilentPeerOrAWrongReplyFailsAndTheNextCallWorks)
{
    struct Case {
        const char* logged;
        BinderPeer::Script answer;
        uint64_t waitedMs;
    };
    const Case cases[] = {
        {"Fail to send message!", [](ByteView) { return Answers{}; }, 10000},
        {"The data type 10 isn't correct!",
         [](ByteView request) { return Answers{BinderPeer::echo(request, 4, 10, true)}; }, 0},
        {"Fail to get data!", [](ByteView request) { return Answers{BinderPeer::Answer{slice(request, 0, 100)}}; }, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.logged);
        const Board board = Board::ipCamera();
        configure(board, {.fun0 = 0x4000});
        const BinderPeer isp{board, kIspBinder};
        // Every other request goes wrong.
        isp.answer([wrong = test.answer, count = 0](ByteView request) mutable {
            return count++ % 2 == 0 ? wrong(request) : statusOf(request);
        });
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Bytes status;
            const Stopwatch watch;

            EXPECT_EQ(askStatus(input, status), -1);

            EXPECT_THAT(watch.elapsedMs(), AboutMs(test.waitedMs));
            EXPECT_EQ(status, Bytes(sizeof(VideoInStatus), 0xee));
            EXPECT_EQ(board.logged(test.logged), 1);
            EXPECT_EQ(board.logged("(VIDEOINPUT_getStatus|"), 1);
            EXPECT_EQ(askStatus(input, status), 0);
            EXPECT_EQ(status, statusRecord(0));
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(IspReplies, ThreadsOnDifferentChannelsNeverGetEachOthersReplies)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    configure(board, {.fun0 = 0x4000});
    configure(board, {.fun0 = 0x4000}, 1);
    const BinderPeer isp{board, kIspBinder};
    isp.answer([](ByteView request) {
        Answers answers = statusOf(request);
        answers[0].delayMs = request[0] == 0 ? 3 : 0;
        return answers;
    });
    board.boot();
    VideoInput* inputs[] = {create(0), create(1)};
    ASSERT_TRUE(inputs[0] && inputs[1]);

    std::vector<std::thread> threads;
    for (uint8_t channel : {0, 1}) {
        threads.emplace_back([channel, input = inputs[channel]] {
            for (int round = 0; round < 20; ++round) {
                Bytes status;
                ASSERT_EQ(askStatus(input, status), 0);
                ASSERT_EQ(status, statusRecord(channel));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(IpCameraOnASlaveChip, PutsTheSameBytesOnThatChipsIspWithItsPhysicalChannel)
{
    const Board board = Board::twoChipCamera();
    for (const Board& chip : {board, board.chip(1)}) {
        configure(chip, {.fun0 = 0x4000, .fun1 = 0x2});
        chip.part<VideoConfig>().input(0).caps.u8(55, 1).u32(72, 0x20);
    }
    const BinderPeer localIsp{board, kIspBinder};
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    localIsp.answer(statusOf);
    slaveIsp.answer(statusOf);
    board.boot();
    VideoInput* local = create(0);
    VideoInput* remote = create(1);
    ASSERT_TRUE(local && remote);
    VideoInExposure exposure{};
    exposure.mode = 2;
    exposure.iris = 50;
    exposure.maxTime = 33.0F;
    exposure.doubleExposure = 1;

    ASSERT_EQ(local->setExposure(local, &exposure), 0);
    ASSERT_EQ(remote->setExposure(remote, &exposure), 0);
    Bytes localStatus;
    Bytes remoteStatus;
    ASSERT_EQ(askStatus(local, localStatus), 0);
    ASSERT_EQ(askStatus(remote, remoteStatus), 0);

    ASSERT_TRUE(waitUntil([&] { return slaveIsp.requests().size() == 5; }));
    EXPECT_EQ(typesOf(localIsp), (std::vector<uint32_t>{7, 0x20000007, 32, 1, kStatusType}));
    EXPECT_EQ(slaveIsp.received(), localIsp.received());
    EXPECT_EQ(remoteStatus, statusRecord(0));
    EXPECT_EQ(localStatus, remoteStatus);
}
