// The general options: the steps each capability enables, what a repeated record skips, the snapshot sets, and
// where the options stop.
#include "tests/video/image_test.h"

#include <bit>

using namespace image;

namespace {

uint32_t bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// The capabilities of every step but the fish-eye correction, which goes to the video daemon.
void enableSteps(const Board& board)
{
    board.part<VideoConfig>().input(0).caps.u8(20, 1).u8(54, 1).u8(24, 1).u8(21, 1).u32(72, 1).u8(35, 1).u8(121, 1).u8(
        32, 1);
}

Record optionsRecord()
{
    Record record{128};
    record.u8(1, 1).u8(3, 1).u8(8, 3).u8(11, 1).u8(13, 1).u32(16, bits(0.5F)).u32(20, bits(40.0F));
    record.u8(25, 0x25).u8(27, 0x27).u8(35, 2).u8(42, 4).put(88, rect(1, 2, 3, 4));
    record.u8(73, 10).u8(74, 2).u8(75, 90).u8(76, 1).u8(77, 0x77).u8(78, 0x78);
    return record.u8(112, 0x12).u8(123, 0x7b).u8(124, 0x24);
}

const VideoInOptions* asOptions(const Record& record)
{
    return as<VideoInOptions>(record);
}

/// Channel 0 of a camera whose ISP is not there, with the one step of the options that capability byte `step` enables.
struct WithoutIsp {
    explicit WithoutIsp(size_t step)
    {
        describe(board);
        board.part<VideoConfig>().input(0).caps.u8(step, 1);
        board.boot();
        input = create(0);
        EXPECT_NE(input, nullptr);
    }

    const Board board = Board::ipCamera();
    VideoInput* input = nullptr;
};

const Record kBacklight = isp(5).u32(8, 2).u32(12, 4);
const Record kWhiteBalance = isp(10).u8(8, 3).u32(12, 0x25).u32(16, 0x27).put(20, rect(1, 2, 3, 4));
const Record kDayNight = isp(6).u8(8, 2).u8(9, 0x77).u8(10, 0x78).u8(15, 0x7b);
const Record kExposure = isp(7)
                             .u32(8, 2)
                             .u32(12, bits(40.0F))
                             .u32(16, bits(0.5F))
                             .u32(20, 90)
                             .u32(24, 10)
                             .u32(28, 1)
                             .u16(36, 50)
                             .u16(38, 50);
const Record kRotation = isp(8).u32(8, 1200).u32(12, 1600).u32(16, 320).u32(20, 10).u32(24, 5);
const Record kSmartIr = isp(13).u8(8, 0x12);
const Record kInfrared = isp(20).u16(8, 1).u16(10, 0x24);
const Record kDoubleExposure = isp(32).u32(8, 2);
const Record kWdrLevel = isp(37).u8(15, 4);

} // namespace

TEST(Options, ASecondCallWithTheSameRecordSkipsWhatDidNotChange)
{
    const IspCamera camera{0, enableSteps};
    VideoInput* input = camera.input;
    const Record record = optionsRecord();
    const std::vector<Bytes> first{kBacklight, kWhiteBalance, kDayNight,       kExposure, kRotation,
                                   kSmartIr,   kInfrared,     kDoubleExposure, kWdrLevel};
    const std::vector<Bytes> second{kBacklight, kDayNight, kExposure, kRotation, kSmartIr, kInfrared};

    ASSERT_EQ(input->setOptions(input, asOptions(record)), 0);
    ASSERT_EQ(receivedFrom(camera.peer, 0, first.size()), first);
    EXPECT_EQ(KEL_getFlipstate(input), 0);
    ASSERT_EQ(input->setOptions(input, asOptions(record)), 0);
    ASSERT_EQ(receivedFrom(camera.peer, first.size(), second.size()), second);

    // These white-balance modes go every time.
    const Record mode7 = optionsRecord().u8(8, 7);
    ASSERT_EQ(input->setOptions(input, asOptions(mode7)), 0);
    ASSERT_EQ(input->setOptions(input, asOptions(mode7)), 0);
    const std::vector<Bytes> sent = receivedFrom(camera.peer, first.size() + second.size(), 14);
    EXPECT_EQ(std::ranges::count(sent, Bytes(Record(kWhiteBalance).u8(8, 7))), 2);
}

TEST(Options, AnotherOptionIndexIsOnlyKept)
{
    const IspCamera camera{0, enableSteps};
    VideoInput* input = camera.input;

    EXPECT_EQ(input->setOptions(input, asOptions(optionsRecord().u8(34, 1))), 0);
    EXPECT_EQ(input->setOptions(input, asOptions(optionsRecord().u8(34, 2))), -1);
    EXPECT_EQ(input->setOptions(input, nullptr), -1);

    EXPECT_THAT(camera.peer.received(), IsEmpty());
    EXPECT_EQ(camera.board.logged("The opIndex 2 is invalid!"), 1);
    EXPECT_EQ(camera.board.logged("Parameter pOption is NULL!"), 1);
}

TEST(Options, StopAtTheStepThatFails)
{
    const IspCamera camera{0, enableSteps};
    VideoInput* input = camera.input;

    // Backlight compensation does not go with a wide dynamic range.
    EXPECT_EQ(input->setOptions(input, asOptions(optionsRecord().u8(0, 1))), -1);
    EXPECT_EQ(camera.board.logged("Situation para error!"), 1);
    EXPECT_EQ(camera.board.logged("Fail to send setLightParam message!"), 1);
    EXPECT_EQ(input->setOptions(input, asOptions(optionsRecord().u8(0, 3).u8(42, 0))), -1);
    EXPECT_EQ(camera.board.logged("Para:pOption->backlight=3, invalide !"), 1);
    EXPECT_THAT(camera.peer.received(), IsEmpty());

    // A rotation of 3 fails after the steps before it were sent, and the picture is not flipped.
    EXPECT_EQ(input->setOptions(input, asOptions(optionsRecord().u8(13, 3))), -1);
    EXPECT_EQ(receivedFrom(camera.peer, 0, 4), (std::vector<Bytes>{kBacklight, kWhiteBalance, kDayNight, kExposure}));
    EXPECT_EQ(camera.board.logged("rotate value not support: 3"), 1);
    EXPECT_EQ(camera.board.logged("Fail to send rotate90 message!"), 1);
    EXPECT_EQ(KEL_getFlipstate(input), -1);

    // The record was not kept, so its white balance goes again.
    ASSERT_EQ(input->setOptions(input, asOptions(optionsRecord())), 0);
    EXPECT_EQ(receivedFrom(camera.peer, 4, 9)[1], Bytes(kWhiteBalance));
}

TEST(Options, AFailedWhiteBalanceEndsTheOptionsWithTheirOwnLine)
{
    const WithoutIsp camera{24};
    const Board& board = camera.board;

    EXPECT_EQ(camera.input->setOptions(camera.input, asOptions(optionsRecord())), -1);

    EXPECT_THAT(board.log(), Contains(AllOf(HasSubstr("(VIDEOINPUT_setOptions|"),
                                            HasSubstr("): Fail to send setWhiteBalance message!"))));
    EXPECT_EQ(board.logged("Fail to send setWhiteBalance message!"), 1);
    // No later step ran.
    EXPECT_EQ(board.logged("doubleExposure"), 0);
}

TEST(Options, AChannelWithoutTheStepsCapabilitiesStillSetsTheDoubleExposureAndTheWdrLevel)
{
    const IspCamera camera;

    ASSERT_EQ(camera.input->setOptions(camera.input, asOptions(optionsRecord())), 0);

    EXPECT_EQ(receivedFrom(camera.peer, 0, 2), (std::vector<Bytes>{kDoubleExposure, kWdrLevel}));
}

TEST(Options, TheSnapshotRecordsGiveTheSecondSet)
{
    Record snapshot{28};
    snapshot.u32(0, 0).u32(4, bits(1.0F)).u32(8, bits(20.0F)).u8(12, 4).u8(13, 80).u8(14, 1).u8(15, 5);
    snapshot.u8(17, 0x17).u8(19, 0x19).u8(24, 6);
    const IspCamera camera{1, enableSteps};
    const Record record = optionsRecord().u32(44, uint32_t(reinterpret_cast<uintptr_t>(snapshot.data())));

    ASSERT_EQ(camera.input->setOptions(camera.input, asOptions(record)), 0);

    const std::vector<Bytes> sent = receivedFrom(camera.peer, 0, 12);
    EXPECT_EQ(sent[2], Bytes(isp(0x2000000A).u8(8, 4).u32(12, 0x17).u32(16, 0x19)));
    EXPECT_EQ(
        sent[5],
        Bytes(isp(0x20000007).u32(8, 5).u32(12, bits(20.0F)).u32(16, bits(1.0F)).u32(20, 80).u16(36, 50).u16(38, 50)));
    EXPECT_EQ(sent[10], Bytes(kWdrLevel));
    EXPECT_EQ(sent[11], Bytes(isp(0x20000025).u8(15, 6)));
}

TEST(Options, AMissingSnapshotRecordIsOnlyLogged)
{
    const IspCamera camera{1, enableSteps};

    ASSERT_EQ(camera.input->setOptions(camera.input, asOptions(optionsRecord())), 0);

    EXPECT_EQ(receivedFrom(camera.peer, 0, 9).size(), 9U);
    EXPECT_EQ(camera.board.logged("pSnapshotOptions is NULL"), 2);
    EXPECT_EQ(camera.board.logged("Fail to set ShuWhiteBalance !"), 1);
    EXPECT_EQ(camera.board.logged("Fail to set ShuAe !"), 1);
}

TEST(Options, TheFlipIsKeptOnlyOnceTheIspHasIt)
{
    const WithoutIsp camera{35};

    EXPECT_EQ(camera.input->setOptions(camera.input, asOptions(optionsRecord())), -1);

    EXPECT_EQ(camera.board.logged("Fail to send rotate90 message!"), 1);
    EXPECT_EQ(KEL_getFlipstate(camera.input), -1);
}

TEST(Options, SendTheFirstSetsWhiteBalanceInItsParts)
{
    const Bytes regions = join({rect(10, 20, 30, 40), rect(50, 60, 70, 80)});
    const Record parts = Record{12}.u32(0, 2).u32(4, uint32_t(reinterpret_cast<uintptr_t>(regions.data()))).u8(8, 9);
    const Record empty = Record{12}.u32(0, 0);
    const Record missing = Record{12}.u32(0, 2);
    const IspCamera camera{0, enableSteps};
    VideoInput* input = camera.input;
    const auto withParts = [](const Record& list, uint8_t mode) {
        return optionsRecord().u8(8, mode).u32(108, uint32_t(reinterpret_cast<uintptr_t>(list.data())));
    };

    ASSERT_EQ(input->setOptions(input, asOptions(withParts(parts, 3))), 0);
    const std::vector<Bytes> sent = receivedFrom(camera.peer, 0, 10);
    const Record part = Record(kWhiteBalance).u16(36, 9);
    EXPECT_EQ(sent[1], Bytes(Record(part).put(20, rect(10, 20, 30, 40))));
    EXPECT_EQ(sent[2], Bytes(Record(part).put(20, rect(50, 60, 70, 80)).u16(38, 1)));
    // The first part is what a match mode goes with.
    const VideoInMatchMode match{.mode = 6};
    ASSERT_EQ(input->setMatchMode(input, &match), 0);
    EXPECT_EQ(receivedFrom(camera.peer, 10, 1)[0], Bytes(Record(part).put(20, rect(10, 20, 30, 40)).u32(68, 6)));

    // Neither an empty list nor one without its regions fails the options, and the latter sends no part.
    ASSERT_EQ(input->setOptions(input, asOptions(withParts(empty, 4))), 0);
    ASSERT_EQ(input->setOptions(input, asOptions(withParts(missing, 5))), 0);
    EXPECT_EQ(camera.board.logged("MASK:0x0 partWhiteBalance regions are NULL"), 1);
    const std::vector<Bytes> later = receivedFrom(camera.peer, 11, 12);
    EXPECT_EQ(std::ranges::count_if(later, [](const Bytes& msg) { return u32At(msg, 4) == 10; }), 0);
}
