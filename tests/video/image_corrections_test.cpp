// Sharpness, denoise and the image corrections: the bytes that reach the ISP, the video daemon, the camera module and
// the lens process, and what the channel keeps of a rotation.
#include "tests/video/image_test.h"

#include "sim/core/identity.h"

#include <functional>
#include <optional>

namespace {

// Masks that fill the slots of the defogging, contrast, flicker, frock and correction operations; the IP camera's
// category adds the rest.
constexpr uint32_t kFun1 = 0x00800200;
constexpr uint32_t kFun3 = 0x00000080;

/// The channel's input on a board of this category, with a second parameter set or not.
void describe(const Board& board, uint8_t category, uint8_t sets = 0, uint32_t bnd = 1, uint32_t bndLen = 0)
{
    board.part<Identity>().setItem(19, category).setItem(20, 4);
    setChannelMap(board, {{0, 0, 40, 0, category}});
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(20, kFun1).u32(28, kFun3).u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON);
    input.words.u32(56, bnd).u32(60, bndLen);
    input.caps.u8(55, sets);
}

/// A denoise record with a different value in each byte that a message takes.
Record denoiseRecord(uint8_t level2d)
{
    Record record{128};
    record.u8(0, 1).u8(4, 4).u8(5, 5).u8(12, level2d).u8(13, 13).u8(16, 16).u8(17, 17);
    record.u8(28, 28).u8(29, 29).u8(30, 30).u8(31, 31).u8(32, 32).u8(33, 33).u8(40, 40).u8(41, 41);
    return record;
}

template <class Record>
const Record* as(const ::Record& bytes)
{
    return reinterpret_cast<const Record*>(bytes.data());
}

} // namespace

TEST(ImageCorrections, EachSendsItsFieldsToItsPeer)
{
    struct Case {
        const char* name;
        uint8_t sets;
        uint8_t byDaemon; ///< Extended capability byte 129.
        std::function<int(VideoInput*)> call;
        std::vector<Bytes> toIsp;
        std::vector<Bytes> toDaemon;
    };
    const Record sharpness = Record{128}.u8(0, 11).u8(1, 12).u8(2, 21).u8(3, 22).u8(127, 0x7f);
    const Record contrast = Record{32}.u8(0, 1).u8(1, 60).u8(31, 0x31);
    const Record flicker = Record{28}
                               .u32(0, 0x01020304)
                               .u32(4, 0x05060708)
                               .u8(8, 0xee)
                               .u8(12, 0x12)
                               .u8(19, 0x19)
                               .u8(20, 0x20)
                               .u8(27, 0x27);
    const auto call = [](auto slot, const Record& record) {
        return [slot, &record](VideoInput* in) { return slot(in, record); };
    };
    const Record withBoth = denoiseRecord(9);
    const Record without2d = denoiseRecord(0);
    const Bytes firstDenoise =
        image::isp(4).u32(8, 1).u32(12, 5).u32(16, 1).u32(20, 9).u32(24, 13).u32(28, 16).u32(32, 17).u16(36, 4).u16(38,
                                                                                                                    5);
    const Bytes secondDenoise = image::isp(0x20000004)
                                    .u32(8, 29)
                                    .u32(12, 33)
                                    .u32(16, 1)
                                    .u32(20, 28)
                                    .u32(24, 13)
                                    .u32(28, 40)
                                    .u32(32, 41)
                                    .u16(36, 32)
                                    .u16(38, 33);
    const Bytes daemonDenoise = Record{264}.u32(4, 42).u8(8, 30).u8(9, 31);
    const Case cases[] = {
        {"sharpness",
         0,
         0,
         call([](VideoInput* in, const Record& r) { return in->setSharpness(in, as<VideoInSharpness>(r)); }, sharpness),
         {image::isp(23).u8(8, 11).u8(9, 12)},
         {}},
        {"sharpness of two sets",
         1,
         0,
         call([](VideoInput* in, const Record& r) { return in->setSharpness(in, as<VideoInSharpness>(r)); }, sharpness),
         {image::isp(23).u8(8, 11).u8(9, 12), image::isp(0x20000017).u8(8, 21).u8(9, 22)},
         {}},
        {"sharpness by the video daemon",
         1,
         2,
         call([](VideoInput* in, const Record& r) { return in->setSharpness(in, as<VideoInSharpness>(r)); }, sharpness),
         {},
         {Record{264}.u32(4, 12).u8(9, 11)}},
        {"denoise",
         0,
         0,
         call([](VideoInput* in, const Record& r) { return in->setDenoise(in, as<VideoInDenoise>(r)); }, withBoth),
         {firstDenoise},
         {daemonDenoise}},
        {"denoise of two sets without a 2D level",
         1,
         0,
         call([](VideoInput* in, const Record& r) { return in->setDenoise(in, as<VideoInDenoise>(r)); }, without2d),
         {Record{136}.put(0, firstDenoise).u32(16, 0).u32(20, 0), secondDenoise},
         {daemonDenoise}},
        {"defog",
         0,
         0,
         [](VideoInput* in) {
             const VideoInDefog defog{
                 .mode = 2, .intensity = 70, .third = 5, .reserved3 = 1, .trafficThird = 0x01010101};
             return in->setDefog(in, &defog);
         },
         {image::isp(11).u8(8, 2).u8(9, 70).u8(12, 5)},
         {}},
        {"auto contrast",
         0,
         0,
         call([](VideoInput* in, const Record& r) { return in->setAutoContrast(in, as<VideoInAutoContrast>(r)); },
              contrast),
         {image::isp(18).put(8, contrast)},
         {}},
        {"flicker",
         0,
         0,
         call([](VideoInput* in, const Record& r) { return in->setFlickerOptions(in, as<VideoInFlickerOptions>(r)); },
              flicker),
         {image::isp(28).u32(8, 0x01020304).u32(12, 0x05060708).put(16, slice(flicker, 12, 16))},
         {}},
        {"fixed-pattern noise",
         0,
         0,
         [](VideoInput* in) {
             const VideoInFpn fpn{.enable = 1};
             return in->setFPN(in, &fpn);
         },
         {image::isp(47).u8(8, 1)},
         {}},
        {"frock",
         0,
         0,
         [](VideoInput* in) {
             const VideoInFrock frock{.value = 0x0a0b0c0d};
             return in->setFrockOptions(in, &frock);
         },
         {image::isp(46).u32(8, 0x0a0b0c0d)},
         {}},
        {"stabilisation",
         0,
         0,
         [](VideoInput* in) {
             const VideoInImageStabilization stabilization{.mode = 1};
             return in->setImageStabilization(in, &stabilization);
         },
         {image::isp(12).u8(8, 1)},
         {}},
        {"stabilisation mode 2 is not supported",
         0,
         0,
         [](VideoInput* in) {
             const VideoInImageStabilization stabilization{.mode = 2};
             return in->setImageStabilization(in, &stabilization);
         },
         {},
         {}},
        {"black level",
         0,
         0,
         [](VideoInput*) {
             VideoInputEx* ex = image::createPair().videoInputEx;
             const VideoInSensitiveness level{.values = {0x0102, 0x0304}};
             return ex ? ex->setBlacklevel(ex, &level) : -1;
         },
         {image::isp(36).u16(8, 0x0102).u16(10, 0x0304)},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, 2, test.sets);
        board.part<VideoConfig>().input(0).capsEx.u8(129, test.byDaemon);
        const BinderPeer ispPeer{board, kIspBinder};
        const BinderPeer daemon{board, kVideoDaemonBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);

            ASSERT_EQ(test.call(input), 0);

            EXPECT_EQ(image::receivedFrom(ispPeer, 0, test.toIsp.size()), test.toIsp);
            EXPECT_EQ(image::receivedFrom(daemon, 0, test.toDaemon.size()), test.toDaemon);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(ImageCorrections, ANullRecordSendsNothing)
{
    const Board board = Board::ipCamera();
    describe(board, 2, 1);
    const BinderPeer ispPeer{board, kIspBinder};
    const BinderPeer daemon{board, kVideoDaemonBinder};
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        VideoInputEx* ex = image::createPair().videoInputEx;
        ASSERT_NE(ex, nullptr);

        EXPECT_EQ(input->setSharpness(input, nullptr), -1);
        EXPECT_EQ(input->setDenoise(input, nullptr), -1);
        EXPECT_EQ(input->setDefog(input, nullptr), -1);
        EXPECT_EQ(input->setAutoContrast(input, nullptr), -1);
        EXPECT_EQ(input->setFlickerOptions(input, nullptr), -1);
        EXPECT_EQ(input->setFPN(input, nullptr), -1);
        EXPECT_EQ(input->setFrockOptions(input, nullptr), -1);
        EXPECT_EQ(input->setImageStabilization(input, nullptr), -1);
        EXPECT_EQ(input->setRotate(input, nullptr), -1);
        EXPECT_EQ(ex->setBlacklevel(ex, nullptr), -1);
        EXPECT_EQ(input->setDefog(nullptr, nullptr), -1);

        EXPECT_TRUE(ispPeer.received().empty());
        EXPECT_TRUE(daemon.received().empty());
        EXPECT_EQ(board.logged("param pSharpness is null!"), 1);
        EXPECT_EQ(board.logged("Parameter thiz or thiz->priv or defog is NULL!"), 2);
        EXPECT_EQ(board.logged("Parameter sensitiveness is NULL!"), 1);
    });
    EXPECT_EQ(ending, Ending::Finished);
}

TEST(ImageCorrections, AFailedSendIsLoggedUnderTheOperation)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
    };
    const Case cases[] = {
        {"(VIDEOINPUT_setAutoContrast|",
         [](VideoInput* in) {
             const VideoInAutoContrast contrast{};
             return in->setAutoContrast(in, &contrast);
         }},
        {"(VIDEOINPUT_setFPN|",
         [](VideoInput* in) {
             const VideoInFpn fpn{.enable = 1};
             return in->setFPN(in, &fpn);
         }},
        {"(VIDEOINPUT_setFrockOptions|",
         [](VideoInput* in) {
             const VideoInFrock frock{.value = 1};
             return in->setFrockOptions(in, &frock);
         }},
    };
    const Board board = Board::ipCamera();
    describe(board, 2);
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        for (const Case& test : cases) {
            SCOPED_TRACE(test.name);

            EXPECT_EQ(test.call(input), -1);

            EXPECT_THAT(board.log(), Contains(AllOf(HasSubstr(test.name), HasSubstr("): Fail to send message!"))));
        }
    });
    EXPECT_EQ(ending, Ending::Finished);
}

TEST(ImageCorrections, ANetworkDomeWithoutAnIspBindingDefogsThroughItsCameraModule)
{
    const Board board = Board::ipCamera();
    describe(board, 3, 0, 0);
    const BinderPeer module{board, kCameraModuleBinder};
    const BinderPeer ispPeer{board, kIspBinder};
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        const VideoInDefog defog{.mode = 1, .intensity = 2, .third = 3};

        ASSERT_EQ(input->setDefog(input, &defog), 0);

        EXPECT_EQ(image::receivedFrom(module, 0, 1),
                  std::vector<Bytes>{Record{392}.u32(4, 11).u8(8, 1).u8(9, 2).u8(10, 3)});
        EXPECT_EQ(module.requests()[0].timeoutMs, 10000);
        EXPECT_TRUE(ispPeer.received().empty());
    });
    EXPECT_EQ(ending, Ending::Finished);
}

TEST(ImageCorrections, ARotationKeepsTheFlipAndMirrorOnceTheIspHasThem)
{
    struct Case {
        const char* name;
        uint8_t category;
        Record rotate;
        Bytes sent;
        int flip;   ///< KEL_getFlipstate: 0 flipped.
        int mirror; ///< KEL_getMirrorstate, after a start that mirrors where the category takes it.
    };
    const Case cases[] = {
        {"flipped camera", 2, Record{128}.u8(0, 1).u8(1, 6),
         image::isp(8).u32(8, 1600).u32(12, 1200).u32(16, 320).u32(20, 10).u32(24, 4).u32(28, 6), 0, -1},
        {"mirrored and turned camera", 2, Record{128}.u8(4, 1).u8(5, 1),
         image::isp(8).u32(8, 1200).u32(12, 1600).u32(16, 320).u32(20, 10).u32(24, 9), -1, 0},
        // A dome's ISP flips and mirrors together, and its mirror stays what it was.
        {"flipped and mirrored dome", 3, Record{128}.u8(0, 1).u8(4, 1),
         image::isp(8).u32(8, 1600).u32(12, 1200).u32(16, 320).u32(20, 10).u32(24, 0x0c), 0, -1},
        {"dome", 3, Record{128}.u8(4, 1).u8(5, 2),
         image::isp(8).u32(8, 1200).u32(12, 1600).u32(16, 320).u32(20, 10).u32(24, 2), -1, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, test.category);
        const BinderPeer ispPeer{board, kIspBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const VideoInRotate start{.mirror = 1};
            ASSERT_EQ(input->setRotate(input, &start), 0);

            ASSERT_EQ(input->setRotate(input, as<VideoInRotate>(test.rotate)), 0);

            const std::vector<Bytes> sent = image::receivedFrom(ispPeer, 0, 2);
            ASSERT_EQ(sent.size(), 2U);
            EXPECT_EQ(sent[1], test.sent);
            EXPECT_EQ(KEL_getFlipstate(input), test.flip);
            EXPECT_EQ(KEL_getMirrorstate(input), test.mirror);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(ImageCorrections, AFailedRotationKeepsTheFlipAndStillSwitchesADomesStabiliser)
{
    struct Case {
        bool ispAnswers;
        int result;
    };
    for (const Case test : {Case{true, 0}, Case{false, -1}}) {
        SCOPED_TRACE(test.ispAnswers);
        const Board board = Board::ipCamera();
        describe(board, 3, 0, 1, 1);
        std::optional<BinderPeer> ispPeer;
        if (test.ispAnswers)
            ispPeer.emplace(board, kIspBinder);
        const BinderPeer lens{board, kLensBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            const VideoInRotate rotate{.flip = 1, .stabilizer = 0x02};

            EXPECT_EQ(input->setRotate(input, &rotate), test.result);

            EXPECT_EQ(KEL_getFlipstate(input), test.ispAnswers ? 0 : -1);
            EXPECT_EQ(board.logged("Fail to send rotate message!"), test.ispAnswers ? 0 : 1);
            EXPECT_EQ(image::receivedFrom(lens, 0, 1), std::vector<Bytes>{Record{264}.u32(4, 158).u32(8, 1)});
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(ImageCorrections, AStabiliserFailureIsTheRotationsResult)
{
    const Board board = Board::ipCamera();
    describe(board, 3, 0, 1, 1);
    const BinderPeer ispPeer{board, kIspBinder};
    const Ending ending = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        const VideoInRotate rotate{.flip = 1};

        EXPECT_EQ(input->setRotate(input, &rotate), -1);

        EXPECT_EQ(board.logged("LensSetOisState Failed!"), 1);
        EXPECT_EQ(KEL_getFlipstate(input), 0);
    });
    EXPECT_EQ(ending, Ending::Finished);
}
