// The video-input objects of the channels, their factories and their references.
#include "tests/video/video_input_test.h"

namespace {

/// Whether a message on channel 0 reaches the ISP peer.
bool ispHears(const BinderPeer& isp)
{
    const size_t before = isp.requests().size();
    uint32_t words[34] = {0, 1};
    uint32_t length = sizeof words;
    return VIDEOINPUT_sendMsg(words, &length, 1) == 0 && isp.requests().size() == before + 1;
}

} // namespace

TEST(VideoInputObject, IsSharedWithoutAReferenceAndGoesWithTheLastRelease)
{
    const Board board = Board::ipCamera();
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer daemon{board, kVideoDaemonBinder};
    const BinderPeer lens{board, kLensBinder};
    board.boot();
    VideoInput* device = nullptr;
    EXPECT_EQ(KEL_getVideoinDev(&device), -1);

    VideoInput* object = create(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(create(0), object);
    EXPECT_EQ(object->priv->refCount, 1U);
    EXPECT_EQ(object->priv->fd, -1);
    EXPECT_TRUE(object->addRef && object->release && object->setExposure);
    EXPECT_EQ(KEL_getVideoinDev(&device), 0);
    EXPECT_EQ(device, object);
    EXPECT_TRUE(ispHears(isp));

    EXPECT_EQ(object->addRef(object), 0);
    EXPECT_EQ(object->release(object), 0);
    EXPECT_TRUE(ispHears(isp));
    EXPECT_EQ(object->release(object), 0);
    // The binder channels have closed with the process's last object, and open again with the next.
    EXPECT_FALSE(ispHears(isp));
    EXPECT_EQ(KEL_getVideoinDev(&device), -1);
    ASSERT_NE(create(0), nullptr);
    EXPECT_TRUE(ispHears(isp));
}

TEST(VideoInputObject, RefusesAReferenceOnANegativeCountAndAReleaseWithoutOne)
{
    const Board board = Board::ipCamera();
    board.boot();
    VideoInput* object = create(0);
    ASSERT_NE(object, nullptr);

    object->priv->refCount = 0x80000000U; // What 2^31 references leave.
    EXPECT_EQ(object->addRef(object), -1);
    EXPECT_EQ(board.logged("The videoInput refer count is valid!"), 1);
    object->priv->refCount = 0;
    EXPECT_EQ(object->release(object), -1);
    EXPECT_EQ(board.logged("The videoInput isn't refer!"), 1);
    EXPECT_EQ(create(0), object) << "the object stays";
    EXPECT_EQ(object->priv->refCount, 0U);

    object->priv->refCount = 1;
    EXPECT_EQ(object->release(object), 0);
}

TEST(VideoInputObject, RefusesAChannelBeyondTheMap)
{
    const Board board = Board::ipCamera();
    board.boot();
    VideoInputDesc desc{.channel = 1};
    VideoInput* object = reinterpret_cast<VideoInput*>(1);

    EXPECT_EQ(createVideoInput(&desc, &object), -1);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(board.logged("id=1 illegal, >=1"), 1);
    EXPECT_EQ(createVideoInput(nullptr, &object), -1);
    EXPECT_EQ(getVideoInputChannels(), 1);
}

TEST(VideoInputObject, ChoosesItsVariantByCategoryAndSoc)
{
    struct Case {
        uint16_t category;
        uint16_t soc;
        bool created;
        const char* logged;
    };
    for (const Case& test :
         // A traffic camera without an FPGA takes its IP-camera variant's capabilities from the files alone.
         {Case{1, 44, true, "[libkel] createVideoInput_IPC \n"}, Case{1, 40, true, "[libkel] createVideoInput_NRV"},
          Case{6, 40, false, "unkown ProductCategory 6"}, Case{4, 40, true, "channels: 1"}}) {
        SCOPED_TRACE(test.logged);
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, test.category).setItem(5, test.soc);
        setChannelMap(board, {{0, 0, uint8_t(test.soc), 0, uint8_t(test.category)}});
        board.part<VideoConfig>().input(0).words.u32(32, 0);
        const Ending ending = board.run([&] {
            VideoInputDesc desc{};
            VideoInput* object = nullptr;
            EXPECT_EQ(createVideoInput(&desc, &object) == 0, test.created);
            EXPECT_EQ(object != nullptr, test.created);
            if (test.category == 4) {
                EXPECT_EQ(desc.surface, exportedData("videoDecSurface"));
            }
        });
        EXPECT_EQ(ending, Ending::Finished);
        EXPECT_EQ(board.logged(test.logged), 1);
    }
}

TEST(VideoInputObject, GivesTheStandardMask)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(24, 3);
    board.boot();
    uint32_t mask = 0;

    EXPECT_EQ(getVideoInputStandardMask(&mask), 0);
    EXPECT_EQ(mask, 4U);
    EXPECT_EQ(getVideoInputStandardMask(nullptr), -1);
}

TEST(VideoInputObject, AddsTheSecondObjectToAnExistingOneAndDropsBothTogether)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, 0);
    board.boot();
    VideoInput* object = create(0);
    ASSERT_NE(object, nullptr);
    VideoInputDesc desc{};
    VideoInputPair pair{};

    ASSERT_EQ(createVideoInputEx(&desc, &pair), 0);
    EXPECT_EQ(pair.videoInput, object);
    ASSERT_NE(pair.videoInputEx, nullptr);
    EXPECT_EQ(pair.videoInputEx->priv, object->priv);

    EXPECT_EQ(object->release(object), 0);
    VideoInputPair again{};
    ASSERT_EQ(createVideoInputEx(&desc, &again), 0);
    EXPECT_EQ(again.videoInputEx->priv, again.videoInput->priv);
    EXPECT_EQ(again.videoInput->priv->refCount, 1U);
}

TEST(VideoInputObject, CreateAndReleaseInALoopLeakNothingWithThePeersAbsent)
{
    const Board board = Board::ipCamera();
    board.boot();
    const Stopwatch watch;
    VideoInput* first = create(0);
    ASSERT_NE(first, nullptr);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(10000));
    first->release(first);
    const size_t before = heapInUse();

    for (int round = 0; round < 5; ++round) {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->release(object), 0);
    }

    EXPECT_EQ(heapInUse(), before);
}

TEST(VideoInputObject, ReleasingOneChannelLeavesTheOthersTheirBinders)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer isp{board, kIspBinder};
    board.boot();
    VideoInput* first = create(0);
    VideoInput* second = create(1);
    ASSERT_TRUE(first && second && first != second);

    EXPECT_EQ(second->release(second), 0);
    EXPECT_TRUE(ispHears(isp));
    VideoInput* again = create(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->priv->refCount, 1U);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_TRUE(ispHears(isp));
    EXPECT_EQ(again->release(again), 0);
    EXPECT_FALSE(ispHears(isp));
}

TEST(VideoInputObject, ClosesEachChipsBindersWithTheLastObjectThatUsesThem)
{
    const Board board = Board::twoChipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    board.chip(1).part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    const BinderPeer isp{board, kIspBinder};
    const BinderPeer slaveIsp{board.chip(1), kIspBinder};
    board.boot();
    VideoInput* local = create(0);
    VideoInput* remote = create(1);
    ASSERT_TRUE(local && remote);
    const auto slaveHears = [&] {
        const size_t before = slaveIsp.requests().size();
        uint32_t words[34] = {1, 1};
        uint32_t length = sizeof words;
        return VIDEOINPUT_sendMsg(words, &length, 0) == 0 &&
               waitUntil([&] { return slaveIsp.requests().size() == before + 1; });
    };
    ASSERT_TRUE(slaveHears());

    // The slave chip's object still reaches its peers, so the process's own channels stay open too.
    EXPECT_EQ(local->release(local), 0);
    EXPECT_TRUE(ispHears(isp));
    EXPECT_TRUE(slaveHears());
    EXPECT_EQ(remote->release(remote), 0);
    EXPECT_FALSE(ispHears(isp));
}
