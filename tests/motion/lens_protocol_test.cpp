// The camera-protocol control: what each command sends to the ISP and the lens process of a dome's channel, what it
// writes back into the command's data, and its refusals.
#include "sim/motion/optics_boards.h"
#include "tests/motion/lens_test.h"

#include <kel/lens_protocol.h>
#include <kel/optical_axis.h>

#include <cstring>

namespace {

/// The data words of a command.
struct Data {
    // Commands use these words for input and output alike. The tests here look as far as word 4,
    // and the zeros make an untouched word recognisable.
    uint32_t words[8]{};
};

/// A dome whose channel 0 is created, with its ISP and lens process.
class ProtocolControl : public testing::Test {
protected:
    // Creates channel 0 and then drops what start and creation sent, so that a test counts only
    // its own commands' messages. A failed assertion leaves just this function, not the test that
    // called it.
    void boot()
    {
        board.boot();
        ASSERT_EQ(KEL_createProtocolControl(0), 0);
        isp.forgetRequests();
        lens.forgetRequests();
    }

    /// The payloads of what reached a peer with this id, in order.
    static std::vector<Bytes> payloads(const std::vector<Bytes>& received, uint32_t id, size_t size)
    {
        std::vector<Bytes> found;
        for (const Bytes& bytes : received) {
            // Only the lower 16 bits of the id word are compared; the upper half may hold
            // something else. The payload begins at byte 8, after the two header words.
            if ((u32At(bytes, 4) & 0xffff) == id)
                found.push_back(slice(bytes, 8, size));
        }
        return found;
    }

    // Must be declared before the two peers below: members are initialised in order of
    // declaration, and the peers are taken from this board.
    const Board board = lensDome();
    // A view of a peer that begins at a movable mark. The peer keeps its whole history; forgetting
    // only moves the mark to the present end.
    struct Peer {
        const BinderPeer& peer;
        size_t from = 0;
        void forgetRequests() { from = peer.received().size(); }
        std::vector<Bytes> received() const
        {
            const std::vector<Bytes> all = peer.received();
            // The limit keeps the start from passing the end of the list, in which case the view
            // is simply empty.
            return {all.begin() + long(std::min(from, all.size())), all.end()};
        }
    };
    Peer isp{board.part<LensPeers>().isp};
    Peer lens{board.part<LensPeers>().lens};
};

constexpr uint32_t kIspExposure = 7;
constexpr uint32_t kIspIris = 1;
constexpr uint32_t kIspDayNight = 6;
constexpr uint32_t kLensFocusRecord = 159;

} // namespace

// Goes from the general entry point to the single handlers. The entry point answers an unknown
// type with 0 and a warning, while the handlers called directly here refuse a foreign type with
// -1.
TEST_F(ProtocolControl, ACommandNeedsACreatedChannelAndAnUnknownTypeIsOnlyWarned)
{
    // Boots the board alone instead of using the fixture's boot, because the first call has to
    // find channel 0 not yet created.
    board.boot();
    Data data;
    EXPECT_EQ(KEL_protocolControlProc(0, 200, &data), -1);
    EXPECT_EQ(board.logged("ChannelId's Handle is Null ,please Create!, channelId 0\n"), 1);
    EXPECT_EQ(KEL_createProtocolControl(5), -1);
    EXPECT_EQ(board.logged("channeid is Illeagal! channelId 5\n"), 1);
    ASSERT_EQ(KEL_createProtocolControl(0), 0);

    EXPECT_EQ(KEL_protocolControlProc(5, 200, &data), -1);
    EXPECT_EQ(KEL_protocolControlProc(0, 200, nullptr), -1);
    EXPECT_EQ(KEL_protocolControlProc(0, 200, &data), 0);
    EXPECT_EQ(board.logged("KEL_protocolControlProc not Support ,Id is 0, msgType is 200\n"), 1);
    // Called directly, a handler refuses what is not its own, a channel without state and null data.
    EXPECT_EQ(KEL_protocolControlAE(0, 6, &data), -1);
    EXPECT_EQ(board.logged("not Support ,Id is 0, msgType is 6\n"), 1);
    // The type is looked at first: a foreign command is told as such, also on a channel without lens or state.
    EXPECT_EQ(KEL_protocolControlcallBack(1, 5, &data), -1);
    EXPECT_EQ(board.logged("not Support ,Id is 1, msgType is 5\n"), 1);
    EXPECT_EQ(board.logged("pLens is Null!"), 0);
    EXPECT_EQ(KEL_protocolControlTombo(7, 6, &data), -1);
    EXPECT_EQ(board.logged("not Support ,Id is 7, msgType is 6\n"), 1);
    EXPECT_EQ(KEL_protocolControlFocus(5, 48, &data), -1);
    EXPECT_EQ(board.logged("): KEL_protocolControlFocus IN\n"), 1) << "the entry trace comes first";
    EXPECT_EQ(KEL_protocolControlcallBack(0, 117, nullptr), -1);
    EXPECT_EQ(KEL_protocolControlSetInitValue(5), -1);
}

// The recoded mode is also written back into the caller's data: 1 becomes 8, whereas 7 stays 7.
// Both requests then carry the same exposure values and differ only in the mode.
TEST_F(ProtocolControl, TheExposureModeIsRecodedForTheCameraAndGoesWithTheStandardsExposureTime)
{
    boot();
    Data data{{1}};
    ASSERT_EQ(KEL_protocolControlProc(0, 5, &data), 0);
    EXPECT_EQ(data.words[0], 8U);
    data.words[0] = 7;
    ASSERT_EQ(KEL_protocolControlProc(0, 5, &data), 0);
    EXPECT_EQ(data.words[0], 7U);

    const float time = 40; // row 0 while the video daemon's cache holds standard 0
    const float constant = 40;
    Record expected{128};
    expected.u32(0, 8)
        .put(4, bytesAt(&constant, 4))
        .put(8, bytesAt(&time, 4))
        .u32(12, 100)
        .u16(24, 1)
        .u16(28, 50)
        .u16(30, 50);
    ASSERT_TRUE(waitUntil([&] { return payloads(isp.received(), kIspExposure, 128).size() == 2; }));
    const std::vector<Bytes> sent = payloads(isp.received(), kIspExposure, 128);
    EXPECT_EQ(sent[0], expected);
    // Changes the expected record in place, which works because the first message has already been
    // compared.
    EXPECT_EQ(sent[1], expected.u32(0, 7));

    EXPECT_FLOAT_EQ(KEL_getExpFloatValue(2, 5), 66.66666f);
    // Column 99 lies beyond a row of 23. The result is 0.06, a value that the table itself holds
    // at row 2, column 22.
    EXPECT_FLOAT_EQ(KEL_getExpFloatValue(9, 99), 0.06f);
    uint32_t mode = 3;
    EXPECT_EQ(KEL_aeMode2AToVisca(&mode), 0);
    EXPECT_EQ(mode, 4U);
}

// The counterpart of the test before: with standard 2 set through the video input, the same
// command takes its time from row 2, so 66.66666 goes out instead of 40.
TEST_F(ProtocolControl, TheExposureTimeComesFromTheRowOfTheStandardThatTheVideoDaemonWasGiven)
{
    constexpr uint32_t kSetsStandard = 0x80;
    Record& words = board.part<VideoConfig>().input(0).words;
    // The configuration is changed before the board boots. Word 32 keeps the bits it already had
    // and gains the video daemon's, while word 16 is replaced as a whole.
    words.u32(16, kSetsStandard).u32(32, u32At(words, 32) | VIDEO_BINDER_VIDEO_DAEMON);
    boot();
    VideoInput* input = nullptr;
    VideoInputDesc desc{.channel = 0};
    ASSERT_EQ(createVideoInput(&desc, &input), 0);
    ASSERT_EQ(input->setStandard(input, 2), 0);
    Data data{{1}};

    ASSERT_EQ(KEL_protocolControlProc(0, 5, &data), 0);

    ASSERT_TRUE(waitUntil([&] { return payloads(isp.received(), kIspExposure, 128).size() == 1; }));
    const Bytes sent = payloads(isp.received(), kIspExposure, 128)[0];
    float time = 0;
    // Byte 8 of the payload holds the time from the table; byte 4, which the test before finds to
    // be 40 as well, is a separate field.
    std::memcpy(&time, sent.data() + 8, sizeof time);
    EXPECT_EQ(time, 66.66666f) << "row 2, column 5";
}

TEST_F(ProtocolControl, TheIrisLimitTakesItsTableEntryAsMaximumAndMinimum)
{
    boot();
    struct Case {
        int32_t index;
        int result;
        uint16_t limit;
    };
    // Entry 3 of the iris table is 4200. Index 40 is past the last entry, 17, and gets that
    // entry's 10000. Index 0 is valid and sends 0, and a negative index is refused.
    for (const Case& test : {Case{3, 0, 4200}, Case{40, 0, 10000}, Case{0, 0, 0}, Case{-1, -1, 0}}) {
        SCOPED_TRACE(test.index);
        isp.forgetRequests();
        Data data{{uint32_t(test.index)}};

        EXPECT_EQ(KEL_protocolControlIrisLimit(0, 174, &data), test.result);

        if (test.result != 0) {
            // Nothing can be waited for when no message is expected, so the test gives a stray one
            // time to arrive before it looks.
            settle();
            EXPECT_THAT(payloads(isp.received(), kIspIris, 128), IsEmpty());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return payloads(isp.received(), kIspIris, 128).size() == 1; }));
        const std::vector<Bytes> sent = payloads(isp.received(), kIspIris, 128);
        EXPECT_EQ(sent[0], Record{128}.u16(2, test.limit).u16(4, test.limit));
    }
}

// The record remembers values between commands. Word 4 takes the new value of command 132, and
// word 8 takes what word 4 held in the record before: 0, then 9, then 11. Command 112 changes only
// the 16 bits at byte 2, yet word 8 still moves on from 9 to 11.
TEST_F(ProtocolControl, EachFocusCommandSendsTheWholeRecordWithTheEarlierValues)
{
    boot();
    Data data{{9}};
    ASSERT_EQ(KEL_protocolControlProc(0, 132, &data), 0);
    data.words[0] = 11;
    ASSERT_EQ(KEL_protocolControlProc(0, 132, &data), 0);
    data.words[0] = 0x1234;
    ASSERT_EQ(KEL_protocolControlProc(0, 112, &data), 0);
    EXPECT_EQ(KEL_protocolControlFocus(0, 49, &data), -1);
    // Three accepted commands and the refused type 49 make four entries, although only three
    // records reach the lens process.
    EXPECT_EQ(board.logged("): KEL_protocolControlFocus IN\n"), 4);

    ASSERT_TRUE(waitUntil([&] { return lens.received().size() == 3; }));
    const std::vector<Bytes> sent = payloads(lens.received(), kLensFocusRecord, 64);
    Record defaults{64};
    defaults.u8(1, 1).u16(2, 0x8000);
    EXPECT_THAT(sent, ElementsAre(Record{defaults}.u32(4, 9), Record{defaults}.u32(4, 11).u32(8, 9),
                                  Record{defaults}.u16(2, 0x1234).u32(4, 11).u32(8, 11)));
}

// Follows four command types down to the lens process and checks all eight messages in order: two
// queries, one movement, two pairs of movement and speed, and the last command.
TEST_F(ProtocolControl, LensCommandsMoveTheChannelsLens)
{
    lens.peer.answer(BinderPeer::byId({
        {112, [](ByteView request) { return Answers{BinderPeer::echo(request, 8, 305, true)}; }},
        {122, [](ByteView request) { return Answers{BinderPeer::echo(request, 8, 12, true)}; }},
        {182, [](ByteView request) { return Answers{BinderPeer::echo(request, 16, 0, true)}; }},
    }));
    boot();

    Data data{};
    ASSERT_EQ(KEL_protocolControlProc(0, 190, &data), 0);
    // The reply of 305 to message 112 is handed out as a tenth, 30, with the remainder dropped.
    // The 12 from message 122 goes into word 3 unchanged.
    EXPECT_EQ(data.words[4], 30U);
    EXPECT_EQ(data.words[3], 12U);
    ASSERT_EQ(KEL_protocolControlProc(0, 117, &data), 0);

    ProtoCamValue cam{.type = 0, .direction = 1, .speed = 3, .value = -1};
    ASSERT_EQ(KEL_protocolControlProc(0, 398, &cam), 0);
    EXPECT_EQ(board.logged("[libkel] cameraValueType 0, direction 1, speed 3, cameraValue -1\n"), 1);
    // A speed of 12 is above the limit and reaches the lens as 8, while the 3 before it passes
    // unchanged.
    cam.speed = 12;
    ASSERT_EQ(KEL_protocolControlProc(0, 398, &cam), 0);

    // The first word arrives as 7: the higher bits of 0x107 are dropped. The second goes out as
    // given, at byte 12.
    Data tombo{{0x107, 8}};
    ASSERT_EQ(KEL_protocolControlProc(0, 365, &tombo), 0);

    ASSERT_TRUE(waitUntil([&] { return lens.received().size() == 8; }));
    const auto message = [](uint32_t id, uint32_t word) { return Record{264}.u32(4, id).u32(8, word); };
    EXPECT_THAT(lens.received(),
                ElementsAre(Record{264}.u32(4, 112), Record{264}.u32(4, 122), message(104, 5), message(104, 5),
                            message(174, 3), message(104, 5), message(174, 8), message(182, 7).u32(12, 8)));
}

// A motor lens leaves many slots null. The handlers have to notice this and return -1 instead of
// calling through a null pointer.
TEST(ProtocolControlOnAMotorLens, ALensOperationThatTheLensLacksFailsCleanly)
{
    const Board board = motorLensCamera();
    board.boot();
    ASSERT_EQ(KEL_createProtocolControl(0), 0);

    Data data{};
    EXPECT_EQ(KEL_protocolControlProc(0, 117, &data), -1);
    ProtoCamValue cam{.type = 3, .direction = 1, .speed = 0, .value = 0};
    EXPECT_EQ(KEL_protocolControlProc(0, 398, &cam), -1);
    EXPECT_EQ(board.logged("KEL_protocolControlCam failed!\n"), 1);
    EXPECT_EQ(KEL_protocolControlcallBack(0, 190, &data), -1);
    EXPECT_EQ(board.logged("ERROR  (KEL_protocolControlcallBack|"), 2);
    // One line for each of the three failed commands; the line before counts two, as only types
    // 117 and 190 belong to that handler.
    EXPECT_EQ(board.logged("this lens has no such operation!\n"), 3);
}

TEST_F(ProtocolControl, TheIrCutCommandsGoToTheIspsDayAndNightSwitchWithTheirEarlierValues)
{
    boot();
    Data data{{0}};
    // A switch to the filter's second mode with no value asks nothing of the ISP.
    EXPECT_EQ(KEL_protocolControlICR(0, 91, &data), 0);
    ASSERT_EQ(KEL_protocolControlProc(0, 89, &data), 0);
    data.words[0] = 7;
    ASSERT_EQ(KEL_protocolControlProc(0, 94, &data), 0);
    // A foreign type is told as such and sends the record as it stands.
    EXPECT_EQ(KEL_protocolControlICR(0, 93, &data), 0);
    EXPECT_EQ(board.logged("not Support ,Id is 0, msgType is 93\n"), 1);

    // Four commands were accepted but only three records are expected, which also shows that the
    // first one, type 91 with value 0, sent nothing.
    ASSERT_TRUE(waitUntil([&] { return payloads(isp.received(), kIspDayNight, 128).size() == 3; }));
    // The ISP's own bytes follow the mode at 1, 2 and 7 of the payload.
    const Record first = Record{128}.u8(0, 1).u8(1, 2).u8(2, 10);
    EXPECT_THAT(payloads(isp.received(), kIspDayNight, 128),
                ElementsAre(first, Record{first}.u8(3, 7), Record{first}.u8(3, 7)));

    // A channel whose video input is not an IP camera's has no ISP to switch.
    EXPECT_EQ(KEL_protocolControlICR(1, 89, &data), -1);
    EXPECT_EQ(board.logged("VIDEOINPUT_protocolCtlIcr Failed!\n"), 1);
}

// A failed read still writes its result: words 0 and 1 become 0 although the command returns -1,
// and word 2 keeps the caller's 3.
TEST_F(ProtocolControl, TheOpticalAxisCommandsGiveTheStoresResultsAsTheyAre)
{
    boot();
    Data data{{1, 2, 3}};
    // The store's programs are absent: its write gives 0, its read -1 and deviations of 0.
    EXPECT_EQ(KEL_protocolControlProc(0, 98, &data), 0);
    EXPECT_EQ(KEL_protocolControlProc(0, 163, &data), -1);
    EXPECT_EQ(data.words[0], 0U);
    EXPECT_EQ(data.words[1], 0U);
    EXPECT_EQ(data.words[2], 3U);
}

TEST_F(ProtocolControl, TheOpticalAxisCommandsReachTheStore)
{
    setEepromCount(board, 1);
    addStoragePrograms(board);
    boot();
    // The picture size is needed for the centre, (960, 540). From (1000, 500) this gives 1000 -
    // 960 = 40 and 540 - 500 = 40. The stored record carries the size too and ends in the sum of
    // its words: 1 + 1000 + 500 + 1920 + 1080 = 4501.
    ASSERT_EQ(KEL_setLightCenterEncParam(1920, 1080), 0);
    // Type 1 at (1000, 500), then its deviation from the centre, 40 right and 40 up.
    Data data{{1, 1000, 500}};
    EXPECT_EQ(KEL_protocolControlProc(0, 98, &data), 1);
    EXPECT_EQ(text(board.readFile("/mnt/lens/eeprom.bin")), words({1, 1000, 500, 1920, 1080, 4501}));
    EXPECT_EQ(KEL_protocolControlProc(0, 163, &data), 0);
    EXPECT_EQ(data.words[0], 40U);
    EXPECT_EQ(data.words[1], 40U);
}

TEST(ProtocolTables, AreExportedWithTheirValues)
{
    const Board board = Board::ipCamera();
    board.boot();
    const auto* iris = static_cast<const uint32_t*>(exportedData("gIrisTable"));
    ASSERT_NE(iris, nullptr);
    // Entries count from 0 to 17; the iris limit test relies on entry 3 and on the last one.
    EXPECT_THAT(std::vector<uint32_t>(iris, iris + 18),
                ElementsAre(0, 3360, 3870, 4200, 4720, 5270, 5600, 5950, 6300, 6600, 6800, 7000, 7200, 7400, 7550, 7700,
                            7900, 10000));
    const auto* shutter = static_cast<const float*>(exportedData("gShutterFloatTable"));
    ASSERT_NE(shutter, nullptr);
    // The shutter table is exported as one flat array with 23 columns to a row, so an entry is
    // found at row times 23 plus column.
    EXPECT_FLOAT_EQ(shutter[0 * 23 + 5], 40);
    EXPECT_FLOAT_EQ(shutter[1 * 23 + 14], 1.37931f);
    EXPECT_FLOAT_EQ(shutter[2 * 23 + 22], 0.06f);
    EXPECT_FLOAT_EQ(shutter[3 * 23 + 7], 13.33333f);
    EXPECT_FLOAT_EQ(shutter[3 * 23 + 9], 16.54545f);
}
