// The video-process manager and its processers: the bytes that reach the ISP of the chip that carries a channel,
// through this chip's own binder channel or the adapter, and what the ISP's answers give.
#include "sim/core/slave_chip.h"
#include "tests/video/video_input_test.h"

#include <kel/video_process.h>

#include <bnd.h>

#include <functional>

namespace {

constexpr size_t kMsg = 136;
constexpr uint32_t kGetCaps = 24;
constexpr uint32_t kSetParam = 25;

/// The ISP's answer to a caps request: c0 to c4 at bytes 8 to 12, c5 at 14, c6 at 15.
BinderPeer::Answer capsAnswer(ByteView request)
{
    Record answer{kMsg};
    answer.put(0, request.first(8));
    answer.put(8, Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0xee, 0x16, 0x17});
    return {answer};
}

VideoProcesser* processer(int channel)
{
    const VideoProcesserDesc desc{.channel = channel};
    VideoProcesser* object = nullptr;
    return createVideoProcesser(&desc, &object) == 0 ? object : nullptr;
}

/// A manager and channel's processer, or null.
VideoProcesser* managedProcesser(int channel)
{
    VideoProcessManager* manager = nullptr;
    return getVideoProcessManager(&manager) == 0 ? processer(channel) : nullptr;
}

Bytes setParamBytes(uint32_t channel)
{
    return Record{kMsg}.u32(0, channel).u32(4, kSetParam).put(8, Bytes{1, 2, 3, 0, 4, 5});
}

void expectCaps(const LdcCaps& caps)
{
    EXPECT_EQ(bytesOf(caps), (Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
}

const LdcParam kParam{1, 2, 3, 4, 5};

} // namespace

TEST(VideoProcess, SendsLdcRequestsToTheIspWithTheChannelsNumberOnItsChip)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 3, 2}});
    const BinderPeer isp{board, kIspBinder};
    isp.answer(BinderPeer::byId({{kGetCaps, [](ByteView request) { return Answers{capsAnswer(request)}; }}}));
    board.boot();
    VideoProcessManager* manager = nullptr;
    ASSERT_EQ(getVideoProcessManager(&manager), 0);
    uint32_t count = 0;
    EXPECT_EQ(manager->getCaps(&count), 0);
    EXPECT_EQ(count, 2U);
    VideoProcesser* object = processer(1);
    ASSERT_NE(object, nullptr);

    EXPECT_EQ(object->setLDCParam(object, &kParam), 0);
    LdcCaps caps{};
    EXPECT_EQ(object->getLDCCaps(object, &caps), 0);

    expectCaps(caps);
    const auto requests = isp.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].bytes, setParamBytes(3));
    EXPECT_EQ(requests[0].flags, 0);
    EXPECT_EQ(requests[0].timeoutMs, 10000);
    EXPECT_EQ(requests[1].bytes, Record{kMsg}.u32(0, 3).u32(4, kGetCaps));
    EXPECT_EQ(requests[1].flags, BND_FLAG_REPLY);
    // The ISP reads the number of channels that the sender serves at byte 1 of the attributes.
    EXPECT_EQ(text(board.readFile("/tmp/bnd.videoProcessBnd.attr")), Record{16}.u8(1, 2).u16(2, 32).u32(4, kMsg));
    // Both channels of this chip share its one binder channel.
    EXPECT_EQ(board.logged("videoProcess Binder init ok!"), 1);
    EXPECT_EQ(board.logged("videoProcess Binder has been inited!"), 1);
}

TEST(VideoProcess, BadArgumentsGiveMinusOneAndSendNothing)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    board.boot();
    VideoProcesser* none = nullptr;
    const VideoProcesserDesc first{.channel = 0};
    const VideoProcesserDesc six{.channel = 6};
    const VideoProcesserDesc negative{.channel = -1};
    uint32_t count = 0;

    // Before the manager.
    EXPECT_EQ(createVideoProcesser(&first, &none), -1);
    EXPECT_EQ(VIDEO_processManagerCaps(&count), -1);
    EXPECT_EQ(board.logged("WARN  (createVideoProcesser|"), 1);
    EXPECT_EQ(board.logged("Process has not inited"), 2);
    EXPECT_EQ(getVideoProcessManager(nullptr), -1);
    EXPECT_EQ(board.logged("Parameter manager is NULL!"), 1);

    VideoProcesser* object = managedProcesser(0);
    ASSERT_NE(object, nullptr);
    LdcCaps caps{};
    const IdcParam idc{};
    const struct {
        const char* name;
        std::function<int()> call;
        const char* logged;
    } cases[] = {
        {"channel 6", [&] { return createVideoProcesser(&six, &none); }, "Parameter desc channel err!"},
        {"channel -1", [&] { return createVideoProcesser(&negative, &none); }, "Parameter desc channel err!"},
        {"null desc", [&] { return createVideoProcesser(nullptr, &none); }, "Parameter desc or videoAnalyser is NULL!"},
        {"null out", [&] { return createVideoProcesser(&first, nullptr); }, "Parameter desc or videoAnalyser is NULL!"},
        {"null caps word", [&] { return VIDEO_processManagerCaps(nullptr); }, "caps is null!"},
        {"null caps", [&] { return object->getLDCCaps(object, nullptr); }, "param caps is null!"},
        {"null param", [&] { return object->setLDCParam(object, nullptr); }, "param param is null!"},
        {"null idc", [&] { return object->setIDCParam(object, nullptr); }, "Input param is null!"},
        {"null object", [&] { return VIDEO_processGetLDCCaps(nullptr, &caps); }, "param thiz is null!"},
        {"null set", [&] { return VIDEO_processSetLDCParam(nullptr, &kParam); }, "param thiz is null!"},
        {"null idc object", [&] { return VIDEO_processSetIDCParam(nullptr, &idc); }, "param thiz is null!"},
        {"null addRef", [&] { return VIDEO_processAddRef(nullptr); }, "param thiz is null!"},
        {"null release", [&] { return VIDEO_processRelease(nullptr); }, "param thiz is null!"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int before = board.logged(test.logged);
        EXPECT_EQ(test.call(), -1);
        EXPECT_EQ(board.logged(test.logged), before + 1);
    }
    EXPECT_THAT(isp.requests(), IsEmpty());
}

TEST(VideoProcess, BadCapsRepliesAndASilentIspFailInTheirTimeAndTheNextCallWorks)
{
    static int round = 0;
    const struct {
        const char* name;
        Answers answers;
        const char* logged;
        uint64_t waitMs;
    } cases[] = {
        {"short", {{Bytes(100)}}, "Fail to get data!", 0},
        {"another type", {{Record{kMsg}.u32(4, kSetParam)}}, "The data type 25 isn't correct!", 0},
        {"try again", Answers(3, BinderPeer::Answer{.status = BND_EAGAIN}), "Fail to get buffer!", 0},
        {"silent", {}, "Fail to get buffer!", 10000},
    };
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    // Each case's request gets that case's answers, and the request after it a sound one.
    isp.answer([&cases](ByteView request) {
        const int at = round++;
        return at % 2 == 0 ? cases[at / 2].answers : Answers{capsAnswer(request)};
    });
    board.boot();
    VideoProcesser* object = managedProcesser(0);
    ASSERT_NE(object, nullptr);

    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int before = board.logged(test.logged);
        LdcCaps caps{};
        const Stopwatch watch;
        EXPECT_EQ(object->getLDCCaps(object, &caps), -1);
        EXPECT_THAT(watch.elapsedMs(), AboutMs(test.waitMs));
        EXPECT_EQ(board.logged(test.logged), before + 1);
        EXPECT_EQ(object->getLDCCaps(object, &caps), 0);
        expectCaps(caps);
    }
    EXPECT_EQ(board.logged("WARN  (VIDEO_processSendMsg|"), 2);
}

TEST(VideoProcess, WaitsForAnIspThatComesLateAndLeavesNoChannelWhenNoneComes)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    isp.appearAfter(3000);
    board.boot();
    VideoProcessManager* manager = nullptr;

    const Stopwatch watch;
    ASSERT_EQ(getVideoProcessManager(&manager), 0);
    EXPECT_THAT(watch.elapsedMs(), AllOf(Ge(3000U), Le(4002U)));
    VideoProcessManager* again = nullptr;
    EXPECT_EQ(getVideoProcessManager(&again), 0);
    EXPECT_EQ(again, manager);
    EXPECT_EQ(board.logged("videoProcess Binder init ok!"), 1);
}

TEST(VideoProcess, AManagerWithoutItsIspFailsAfterTenLookUpsAndTriesAgainNextTime)
{
    const Board board = Board::ipCamera();
    board.boot();
    VideoProcessManager* manager = nullptr;

    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Stopwatch watch;
        EXPECT_EQ(getVideoProcessManager(&manager), -1);
        EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
        EXPECT_EQ(board.logged("WARN  (__binderOpenComm|"), attempt);
        EXPECT_EQ(board.logged("process remoteBnd videoInputBnd failed !"), attempt);
        EXPECT_EQ(board.logged("VIDEO_processOpenBinder failed"), attempt);
    }
    EXPECT_EQ(board.logged("has been inited"), 0) << "the failed channel was deleted";
    EXPECT_FALSE(board.exists("/tmp/bnd.videoProcessBnd"));
    EXPECT_EQ(processer(0), nullptr);
}

TEST(VideoProcess, ASlaveChipsChannelGoesThroughTheAdapterToThatChipsIsp)
{
    const Board board = Board::twoChipCamera();
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    // The peer runs in a process of its own: it keeps its count there, and is silent to the second caps request.
    slaveIsp.answer(
        [calls = 0](ByteView request) mutable { return ++calls == 2 ? Answers{} : Answers{capsAnswer(request)}; });
    const BinderPeer localIsp{board, kIspBinder};
    board.boot();
    VideoProcesser* object = managedProcesser(1);
    ASSERT_NE(object, nullptr);

    EXPECT_EQ(object->setLDCParam(object, &kParam), 0);
    LdcCaps caps{};
    EXPECT_EQ(object->getLDCCaps(object, &caps), 0);
    expectCaps(caps);

    ASSERT_TRUE(waitUntil([&] { return slaveIsp.requests().size() == 2; }));
    EXPECT_EQ(slaveIsp.requests()[0].bytes, setParamBytes(0));
    EXPECT_EQ(slaveIsp.requests()[0].flags, 0);
    EXPECT_EQ(slaveIsp.requests()[1].bytes, Record{kMsg}.u32(4, kGetCaps));
    EXPECT_THAT(localIsp.requests(), IsEmpty());

    // The slave's ISP falls silent: the slave's wait ends the master's call, and the next works.
    const Stopwatch watch;
    EXPECT_EQ(object->getLDCCaps(object, &caps), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
    EXPECT_EQ(board.logged("Fail to send message!"), 1);
    EXPECT_EQ(board.chip(1).logged("VIDEO_processSendMsg err"), 1);
    EXPECT_EQ(object->getLDCCaps(object, &caps), 0);
    expectCaps(caps);
}

TEST(VideoProcess, TakesASlavesReplyOnlyWithinTheLengthSent)
{
    const Board board = Board::twoChipMaster();
    // The first caps reply claims a byte more than the request had; the second is sound.
    SlaveChip{board, 1, [calls = 0](AdapterMsgHeader& header, std::span<uint8_t> payload) mutable {
                  if (header.module != ADAPTER_MODULE_VIDEO_PROCESS || header.command != 2 || payload[4] != kGetCaps)
                      return;
                  const BinderPeer::Answer caps = capsAnswer(payload);
                  std::copy(caps.bytes.begin() + 8, caps.bytes.end(), payload.begin() + 8);
                  header.length = ++calls == 1 ? kMsg + 1 : kMsg;
              }};
    const BinderPeer localIsp{board, kIspBinder};
    board.boot();
    VideoProcesser* object = managedProcesser(1);
    ASSERT_NE(object, nullptr);

    LdcCaps caps{};
    EXPECT_EQ(object->getLDCCaps(object, &caps), -1);
    EXPECT_EQ(bytesOf(caps), Bytes(sizeof caps));
    EXPECT_EQ(board.logged("ASSERT (__adapterMasterProc|"), 1);
    EXPECT_EQ(object->getLDCCaps(object, &caps), 0);
    expectCaps(caps);
    EXPECT_THAT(localIsp.requests(), IsEmpty());
}

TEST(VideoProcess, PassesTheIdcToTheChannelsVideoDaemon)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON);
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer daemon{board, kVideoDaemonBinder};
    board.boot();
    VideoProcesser* object = managedProcesser(0);
    ASSERT_NE(object, nullptr);
    IdcParam idc{};
    for (size_t at = 0; at < sizeof idc.daemonFields; ++at)
        idc.daemonFields[at] = uint8_t(0x40 + at);

    // Without the channel's video input there is no daemon to tell.
    EXPECT_EQ(object->setIDCParam(object, &idc), -1);
    EXPECT_EQ(board.logged("VIDEOINPUT_setIDCParam failed"), 1);
    ASSERT_NE(create(0), nullptr);
    EXPECT_EQ(object->setIDCParam(object, &idc), 0);

    EXPECT_EQ(board.logged("VIDEOPROC_setIDCParam :0, 64 65"), 2);
    ASSERT_TRUE(waitUntil([&] { return !daemon.requests().empty(); }));
    const Bytes sent = daemon.requests().back().bytes;
    EXPECT_EQ(u32At(sent, 4), 34U);
    EXPECT_EQ(Bytes(sent.begin() + 8, sent.begin() + 48), bytesOf(idc));
}

TEST(VideoProcess, HandsOutOneObjectPerChannelUntilItsLastReleaseAndLeaksNothing)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    board.boot();
    VideoProcesser* object = managedProcesser(0);
    ASSERT_NE(object, nullptr);

    EXPECT_EQ(processer(0), object);
    EXPECT_EQ(object->addRef(object), 0);
    EXPECT_EQ(object->release(object), 0);
    EXPECT_EQ(processer(0), object) << "a create adds no reference, so one is left";
    EXPECT_EQ(object->release(object), 0);

    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 500; ++round) {
        VideoProcesser* made = processer(round % VIDEO_PROCESS_CHANNELS);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->setLDCParam(made, &kParam), round % VIDEO_PROCESS_CHANNELS == 0 ? 0 : -1);
        ASSERT_EQ(made->release(made), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_LT(heapInUse(), heap + 1024);
}

TEST(VideoProcess, ASlaveOpensAndClosesItsChannelForTheMasterAndRefusesWhatItDoesNotKnow)
{
    const Board board = Board::twoChipCamera();
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    board.boot();
    const Board slave = board.chip(1);
    const auto command = [](uint32_t number, uint32_t channel) {
        struct {
            AdapterMsgHeader header;
            uint32_t channel;
        } message{{.nChipId = 1, .timeout = -1, .needReply = 1, .module = 5, .command = number, .length = 4}, channel};
        return KEL_adapterMasterProc(&message.header);
    };

    EXPECT_EQ(command(0, 0), 0);
    EXPECT_TRUE(slave.exists("/tmp/bnd.videoProcessBnd"));
    EXPECT_EQ(slave.logged("videoProcess Binder init ok!"), 1);
    EXPECT_EQ(command(1, 0), 0);
    EXPECT_FALSE(slave.exists("/tmp/bnd.videoProcessBnd"));
    EXPECT_EQ(command(1, 0), 0) << "a closed channel stays closed";
    EXPECT_EQ(command(0, 0), 0) << "and opens again";
    EXPECT_TRUE(slave.exists("/tmp/bnd.videoProcessBnd"));

    EXPECT_EQ(command(3, 0), -1);
    EXPECT_EQ(slave.logged("ERROR  (__adapterSlaveProc|"), 1);
    EXPECT_EQ(slave.logged("Can't find cmd[3]"), 1);
    EXPECT_EQ(command(0, 5), -1);
    EXPECT_EQ(slave.logged("VIDEO_processOpenComm err"), 1);
    EXPECT_EQ(command(1, 5), -1);
    EXPECT_EQ(slave.logged("VIDEO_processCloseComm err"), 1);
    EXPECT_TRUE(slave.exists("/tmp/bnd.videoProcessBnd"));
}

TEST(VideoProcess, TellsTheSlaveChipItsOwnNumberOfTheChannelWithoutLimitOnTheWait)
{
    const Board board = Board::twoChipMaster();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 1, 40, 2, 2}});
    // Each request of the module, as the slave saw it, before its answer goes back.
    SlaveChip{board, 1, [board](AdapterMsgHeader& header, std::span<uint8_t> payload) {
                  if (header.module == ADAPTER_MODULE_VIDEO_PROCESS)
                      board.writeFile(
                          "/tmp/seen." + std::to_string(header.command),
                          join({bytesAt(&header, 7 * sizeof(uint32_t)), Bytes(payload.begin(), payload.end())}));
              }};
    const BinderPeer localIsp{board, kIspBinder};
    board.boot();
    VideoProcesser* object = managedProcesser(1);
    ASSERT_NE(object, nullptr);
    LdcCaps caps{};
    EXPECT_EQ(object->getLDCCaps(object, &caps), 0);

    // The slave marks its answer as one, clearing the reply-wanted word, before the record here is taken.
    const Bytes header = words({1, 0xffffffff, 0, 1, ADAPTER_MODULE_VIDEO_PROCESS});
    EXPECT_EQ(text(board.readFile("/tmp/seen.0")), join({header, words({0, 4, 2})}));
    EXPECT_EQ(text(board.readFile("/tmp/seen.2")),
              join({header, words({2, kMsg}), Record{kMsg}.u32(0, 2).u32(4, kGetCaps)}));
    EXPECT_THAT(localIsp.requests(), IsEmpty());
}

TEST(VideoProcess, AManagerWhoseSlaveFailedKeepsItsOwnChannelForTheNextAttempt)
{
    const Board board = Board::twoChipCamera();
    const BinderPeer localIsp{board, kIspBinder};
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    // Board time starts at the slave's boot: its ISP comes after the slave's first ten look-ups have failed.
    slaveIsp.appearAfter(15000);
    board.boot();
    VideoProcessManager* manager = nullptr;

    EXPECT_EQ(getVideoProcessManager(&manager), -1);
    EXPECT_EQ(board.chip(1).logged("process remoteBnd videoInputBnd failed !"), 1);
    EXPECT_EQ(board.chip(1).logged("VIDEO_processOpenComm err"), 1);
    EXPECT_EQ(board.logged("VIDEO_processOpenBinder failed"), 1);
    EXPECT_TRUE(board.exists("/tmp/bnd.videoProcessBnd"));

    EXPECT_EQ(getVideoProcessManager(&manager), 0);
    EXPECT_EQ(board.logged("videoProcess Binder init ok!"), 1);
    EXPECT_EQ(board.logged("videoProcess Binder has been inited!"), 1);
    EXPECT_EQ(board.chip(1).logged("videoProcess Binder init ok!"), 1);
}
