// The IP camera's operations on the ISP: the bytes that reach the ISP process, and what its replies give back.
#include "tests/video/video_input_test.h"

#include <bit>
#include <functional>
#include <thread>

namespace {

constexpr size_t kMsg = 136;
// Masks that fill the slots of the exposure, iris and status operations.
constexpr uint32_t kFun0 = 0x00004200;
constexpr uint32_t kFun1 = 0x00010402;
constexpr uint32_t kFun3 = 0x00010000;

/// An ISP message of channel 0 with its type; fields are added by offset.
Record isp(uint32_t type, uint32_t channel = 0)
{
    Record msg{kMsg};
    msg.u32(0, channel).u32(4, type);
    return msg;
}

uint32_t bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// A board whose channels take the exposure, iris and status operations.
void describe(const Board& board, uint8_t sets = 0, uint32_t exposureCaps = 0, uint32_t physical = 0)
{
    VideoConfig::Input& input = board.part<VideoConfig>().input(physical);
    input.words.u32(16, kFun0).u32(20, kFun1).u32(28, kFun3).u32(32, VIDEO_BINDER_ISP);
    input.caps.u8(55, sets).u32(72, exposureCaps);
}

/// An exposure record with a different value in each field that the ISP's messages take.
Record exposureRecord(uint8_t marked = 0)
{
    Record record{128};
    record.u8(0, 1).u8(2, 37).u8(3, 60).u8(19, 0x19).u32(20, 0x2021).u8(40, 2).u8(42, 10).u8(43, 90);
    record.u32(44, bits(0.5F)).u32(48, bits(40.0F)).u8(52, 30).u8(53, 70).u8(54, 2).u8(55, 3);
    record.u32(56, bits(1.0F)).u32(60, bits(20.0F)).u32(64, bits(2.0F)).u32(68, bits(10.0F));
    record.u8(72, 55).u8(74, 4).u8(75, 5).u8(76, 6).u8(77, 11).u8(78, 80).u8(79, 12).u8(80, 70).u8(81, 99);
    record.u8(82, 0xa1).u8(83, 0xa2).u8(84, 0xa3).u8(85, 0xb4).u8(86, marked).u8(87, 0xc5);
    record.u32(88, 0xd0d1d2d3).u32(92, 0xe0e1e2e3).u8(96, 0xf6);
    return record;
}

/// What every exposure set of that record carries.
Record exposureSet(uint32_t type)
{
    Record msg = isp(type);
    msg.u16(34, 0xb4).u16(38, 50).u8(53, 0xa1).u8(54, 0xa2).u8(55, 0xa3);
    return msg;
}

Record firstSet(uint32_t type = 7)
{
    Record msg = exposureSet(type);
    msg.u32(8, 1).u32(12, bits(40.0F)).u32(16, bits(0.5F)).u32(20, 90).u32(24, 10).u32(28, 2).u16(36, 60);
    msg.u32(60, 0xd0d1d2d3).u32(64, 0xc5);
    return msg;
}

Record secondSet(uint32_t type = 0x20000007)
{
    Record msg = exposureSet(type);
    msg.u32(8, 2).u32(12, bits(20.0F)).u32(16, bits(1.0F)).u32(20, 80).u32(24, 11).u32(28, 5).u16(36, 55);
    msg.u32(60, 0xe0e1e2e3).u32(64, 0xf6);
    return msg;
}

Record thirdSet(uint32_t type = 0x40000007)
{
    Record msg = exposureSet(type);
    msg.u32(8, 3).u32(12, bits(10.0F)).u32(16, bits(2.0F)).u32(20, 70).u32(24, 12).u32(28, 6).u16(36, 60);
    return msg;
}

Record doubleExposure()
{
    Record msg = isp(32);
    msg.u32(8, 4);
    return msg;
}

Record irisLimits(uint16_t upper, uint16_t lower, uint8_t autoIris = 0)
{
    Record msg = isp(1);
    msg.u8(8, autoIris).u16(10, upper).u16(12, lower);
    return msg;
}

const VideoInExposure* asExposure(const Record& record)
{
    return reinterpret_cast<const VideoInExposure*>(record.data());
}

} // namespace

TEST(IspOperations, EachSendsItsFieldsToTheIsp)
{
    struct Case {
        const char* name;
        std::function<int(VideoInput*)> call;
        std::vector<Bytes> sent;
    };
    const Record face = [] {
        Record record{64};
        record.u8(0, 1).u8(1, 0x42).u8(63, 0x63);
        return record;
    }();
    const Record payload = [] {
        Record record{128};
        record.u8(0, 1).u16(2, 0x0203).u16(4, 0x0405).u8(127, 0x7f);
        return record;
    }();
    const auto withFields = [](Record msg, ByteView fields) { return Bytes(msg.put(8, fields)); };
    const Case cases[] = {
        {"exposure",
         [](VideoInput* in) { return in->setExposure(in, asExposure(exposureRecord())); },
         {firstSet(), doubleExposure()}},
        {"auto iris", [](VideoInput* in) { return in->enableAutoIris(in, 1); }, {irisLimits(0, 0, 1)}},
        {"auto iris options",
         [](VideoInput* in) {
             const VideoInAutoIris options{.enable = 1, .sensitivity = 7};
             return in->setAutoIrisOptions(in, &options);
         },
         {isp(1).u8(8, 1).u8(9, 7).u16(10, 10000).u16(12, 3000)}},
        {"iris in percent",
         [](VideoInput* in) {
             const Record iris = Record{8}.u16(0, 37).u16(2, 5).u8(4, 1).u8(6, 1);
             return in->setIrisPrecise(in, reinterpret_cast<const VideoInIrisPrecise*>(iris.data()));
         },
         {irisLimits(3700, 3700, 1).u16(14, 5)}},
        {"iris in steps",
         [](VideoInput* in) {
             const Record iris = Record{8}.u16(0, 37).u16(2, 5).u8(4, 1);
             return in->setIrisPrecise(in, reinterpret_cast<const VideoInIrisPrecise*>(iris.data()));
         },
         {irisLimits(37, 37, 1).u16(14, 5)}},
        {"face exposure",
         [&face](VideoInput* in) {
             return in->setFaceAutoExposure(in, reinterpret_cast<const VideoInFaceExposure*>(face.data()));
         },
         {withFields(isp(14), face)}},
        {"smart IR exposure",
         [](VideoInput* in) {
             const VideoInSmartIrExposure exposure{.antiOverexposure = 3};
             return in->setSmartIRExposure(in, &exposure);
         },
         {isp(13).u8(8, 3)}},
        {"exposure by channel",
         [&payload](VideoInput*) { return VIDEOINPUT_proCtlSetAe(0, payload.data()); },
         {withFields(isp(7), payload)}},
        {"iris limits by channel",
         [&payload](VideoInput*) { return VIDEOINPUT_setIrisLimit(0, payload.data()); },
         {withFields(isp(1), payload)}},
        {"iris position",
         [](VideoInput*) { return VIDEOINPUT_setIrisPos(0, 0x01020304); },
         {isp(59).u32(8, 0x01020304)}},
        {"iris value", [](VideoInput*) { return VIDEOINPUT_setIrisRealValue(0, 777); }, {isp(61).u32(8, 777)}},
        {"notification",
         [](VideoInput*) { return VIDEOINPUT_sendNotifyMsg(0, "\x01\x02\x03", 21, 3); },
         {isp(21).u8(8, 1).u8(9, 2).u8(10, 3)}},
        {"notification of a whole payload",
         [&payload](VideoInput*) { return VIDEOINPUT_sendNotifyMsg(0, payload.data(), 45, 128); },
         {withFields(isp(45), payload)}},
        {"video standard",
         [](VideoInput*) {
             const auto hook = *static_cast<int (**)(uint32_t)>(exportedData("setVSTDTo2A"));
             return hook ? hook(1) : -1;
         },
         {isp(2).u32(8, 1)}},
    };
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t before = peer.requests().size();

        ASSERT_EQ(test.call(input), 0);

        ASSERT_TRUE(waitUntil([&] { return peer.requests().size() >= before + test.sent.size(); }));
        const std::vector<BinderPeer::Request> requests = peer.requests();
        ASSERT_EQ(requests.size(), before + test.sent.size());
        for (size_t index = 0; index < test.sent.size(); ++index) {
            EXPECT_EQ(requests[before + index].bytes, test.sent[index]) << "message " << index;
            EXPECT_EQ(requests[before + index].flags, 0);
        }
    }
}

TEST(IspOperations, RefuseWhatTheyCannotSendAndSendNothing)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    const uint8_t big[129] = {};

    EXPECT_EQ(input->setExposure(input, nullptr), -1);
    EXPECT_EQ(input->setExposure(nullptr, asExposure(exposureRecord())), -1);
    EXPECT_EQ(input->setAutoIrisOptions(input, nullptr), -1);
    EXPECT_EQ(input->setIrisPrecise(input, nullptr), -1);
    EXPECT_EQ(VIDEOINPUT_sendNotifyMsg(0, big, 21, sizeof big), -1);
    // Channels without a video input, and one beyond the table.
    EXPECT_EQ(VIDEOINPUT_setIrisPos(1, 1), -1);
    EXPECT_EQ(VIDEOINPUT_setIrisRealValue(6, 1), -1);
    EXPECT_EQ(VIDEOINPUT_proCtlSetAe(0, nullptr), -1);

    EXPECT_EQ(board.logged("param pExposure is null!"), 1);
    EXPECT_EQ(board.logged("(IPCVIN_setExposure|"), 2);
    EXPECT_EQ(board.logged("(VIDEOINPUT_setIrisPos|") + board.logged("(VIDEOINPUT_setIrisRealValue|"), 2);
    EXPECT_THAT(peer.requests(), IsEmpty());
}

TEST(IspOperations, SendTheExposureOfEachParameterSetTheSensorKeeps)
{
    struct Case {
        uint8_t sets;
        uint32_t exposureCaps;
        uint8_t marked;
        uint16_t productCode;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {firstSet(), doubleExposure()}},
        {0, 0x20, 0, 0, {firstSet(), doubleExposure(), irisLimits(3700, 3700)}},
        {1, 0, 0, 0, {firstSet(), secondSet(), doubleExposure()}},
        {2, 0, 0, 0, {firstSet(), secondSet(), doubleExposure()}},
        {5, 0x20, 0, 0, {firstSet(), secondSet(), thirdSet(), doubleExposure(), irisLimits(3700, 3700)}},
        {4, 0, 1, 0, {firstSet(0x80000007), thirdSet(0xC0000007), doubleExposure()}},
        // This product code has a second set whatever the capabilities say.
        {0, 0, 1, 136, {firstSet(0x80000007), secondSet(0xA0000007), doubleExposure()}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "sets " << int(test.sets) << " code " << test.productCode);
        const Board board = Board::ipCamera();
        describe(board, test.sets, test.exposureCaps);
        board.part<Identity>().setItem(4, test.productCode);
        const BinderPeer peer{board, kIspBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            ASSERT_EQ(input->setExposure(input, asExposure(exposureRecord(test.marked))), 0);
            ASSERT_TRUE(waitUntil([&] { return peer.requests().size() >= test.sent.size(); }));
            EXPECT_EQ(peer.received(), test.sent);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(IspOperations, AFailedExposureSendEndsTheOperation)
{
    const Board board = Board::ipCamera();
    describe(board, 5, 0x20);
    board.boot();
    // The ISP process never comes, so its channel fails to open.
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    EXPECT_EQ(input->setExposure(input, asExposure(exposureRecord())), -1);

    EXPECT_EQ(board.logged("Fail to send ae message!"), 1);
    EXPECT_EQ(board.logged("doubleExposure"), 0);
}

TEST(IspOperations, KeepTheDoubleExposureInTheSettingsOfAProductWithItsCapabilityFile)
{
    const Board board = Board::ipCamera();
    describe(board);
    const BinderPeer peer{board, kIspBinder};
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    ASSERT_EQ(input->setExposure(input, asExposure(exposureRecord())), 0);
    EXPECT_FALSE(board.exists("/mnt/mtd/Config/SysConfig1"));
    board.writeFile("/var/custom/SysCaps", "");
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    ASSERT_EQ(input->setExposure(input, asExposure(exposureRecord())), 0);

    EXPECT_THAT(board.readFile("/mnt/mtd/Config/SysConfig1"), HasSubstr("Exposure=4\n"));
    EXPECT_THAT(board.readFile("/mnt/backup/Config/SysConfig1"), HasSubstr("Exposure=4\n"));
}

TEST(IspOperations, ADomeWithItsOwnIspCapsTheExposureTimeAndSetsTheIrisOnlyInIrisModes)
{
    struct Case {
        uint8_t mode;
        float minTime;
        float maxTime;
        uint32_t sentMin;
        uint32_t sentMax;
        bool iris;
    };
    const Case cases[] = {
        {4, 0.5F, 1000.0F, bits(0.5F), 0x43A6AAAB, true},
        {5, 0.5F, 333.333333F, bits(0.5F), bits(333.333333F), true},
        {3, 0.5F, 40.0F, bits(0.5F), bits(40.0F), false},
        // The shortest time is held to the same limit, and the float just below it passes as it stands.
        {3, 500.0F, 333.3333F, 0x43A6AAAB, 0x43A6AAAA, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(test.mode) << " times " << test.minTime << " "
                                        << test.maxTime);
        const Board board = Board::ipCamera();
        makeDomeWithOwnIsp(board);
        describe(board);
        const BinderPeer peer{board, kIspBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Record record = exposureRecord();
            record.u8(0, test.mode).u32(44, bits(test.minTime)).u32(48, bits(test.maxTime));

            ASSERT_EQ(input->setExposure(input, asExposure(record)), 0);

            Record exposure = isp(7);
            exposure.u32(8, test.mode).u32(12, test.sentMax).u32(16, test.sentMin).u32(20, 90).u32(24, 10);
            exposure.u32(28, 2).u16(32, 0x19).u16(36, 60).u16(38, 50).u32(68, 0x2021);
            std::vector<Bytes> sent{exposure};
            if (test.iris)
                sent.push_back(irisLimits(7000, 3000));
            ASSERT_TRUE(waitUntil([&] { return peer.requests().size() >= sent.size(); }));
            EXPECT_EQ(peer.received(), sent);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}
