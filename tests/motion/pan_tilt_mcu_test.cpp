// The pan-tilt head of a speed dome whose micro-controller drives it: the commands that reach the PTZ-control
// process for each operation, and what the caller gets back.
#include "tests/motion/pan_tilt_test.h"

#include <kel/ptz_state.h>

#include <cstring>

namespace {

// Gives the two's complement bits of a signed value for fields declared unsigned: -7 becomes
// 0xfffffff9.
constexpr uint32_t negative(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// One row describes one operation in both directions: the record handed in, the command that must
// reach the controller, the scripted answer, and the record the caller is left with.
struct SlotCase {
    // Also becomes the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    /// Calls the slot with the caller's record, whose bytes it holds before the call and shows after.
    std::function<int(KEL_PanTiltObj*, Bytes& record)> call;
    // Compared as a whole, so bytes beyond the parameters count too.
    Bytes sent;   ///< The whole command record.
    Bytes answer; ///< Scripted from byte 272; empty for none.
    // For an operation without an answer this is the pattern handed in, which shows that the call
    // left it alone. It stays empty where the operation takes no record.
    Bytes back;   ///< The caller's record after the call.
};

// Adapts an operation that takes a pointer to a record. The slot is a data member holding a plain
// function pointer, so the object is named twice: once to find the function and once as its
// argument. Record must be trivially copyable, because it is filled and read back as raw bytes.
template <class Record, class Slot>
auto withRecord(Slot slot)
{
    return [slot](KEL_PanTiltObj* object, Bytes& record) {
        // Bytes counting up from 0x40 make a missing, shifted or swapped field visible. They also
        // show whether the caller's bytes travel: getOCStatus sends them, while getMaxSpeed sends
        // none although it gets the same pattern.
        record = counting(sizeof(Record), 0x40);
        Record held{};
        memcpy(&held, record.data(), sizeof held);
        const int result = (object->*slot)(object, &held);
        record = bytesOf(held);
        return result;
    };
}

// Adapts an operation that takes a plain value. The record is not touched, so it stays empty and
// the row's `back` is empty as well.
template <class Slot, class Value>
auto withValue(Slot slot, Value value)
{
    return [slot, value](KEL_PanTiltObj* object, Bytes&) { return (object->*slot)(object, value); };
}

// Longer than any record in the table, so each operation has to take just its own leading part: 4
// bytes for getState, 32 for getMaxSpeed, 64 for getPtzCapability. Starting at 0x80 keeps the
// answer apart from the caller's 0x40 pattern. From byte 272 it reaches up to byte 528, where the
// result word starts.
const Bytes kAnswer = counting(256, 0x80);

// In commandOf the number of the command comes first and the parameters last. Every row with an
// answer has true as its second argument; there the third is the time-out in milliseconds, 10000
// for command 102 and 5000 for 103. The rows with false all carry 20000. moveAbs has true but no
// scripted answer, since it hands nothing back.
const SlotCase kSlots[] = {
    {"moveAbs",
     withRecord<PtMoveAbsParam>(&KEL_PanTiltObj::moveAbs),
     commandOf(100, true, 10000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"moveContinue",
     withRecord<PtMoveContinueParam>(&KEL_PanTiltObj::moveContinue),
     commandOf(101, false, 20000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"getMaxSpeed", withRecord<PtMaxSpeed>(&KEL_PanTiltObj::getMaxSpeed), commandOf(102, true, 10000), kAnswer,
     counting(32, 0x80)},
    {"restartPtz", withRecord<uint32_t>(&KEL_PanTiltObj::restartPtz), commandOf(103, true, 5000), kAnswer,
     counting(4, 0x80)},
    {"getState", withRecord<uint32_t>(&KEL_PanTiltObj::getState), commandOf(108, true, 10000), kAnswer,
     counting(4, 0x80)},
    {"setAngleLimit",
     withRecord<PtAngleLimit>(&KEL_PanTiltObj::setAngleLimit),
     commandOf(114, false, 20000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"sendApplyNormal",
     [](KEL_PanTiltObj* object, Bytes&) { return object->sendApplyNormal(object); },
     commandOf(118, false, 20000),
     {},
     {}},
    {"getOCStatus", withRecord<PtOCStatus>(&KEL_PanTiltObj::getOCStatus),
     commandOf(119, true, 50000, counting(32, 0x40)), kAnswer, counting(32, 0x80)},
    {"followContinueMove",
     withRecord<PtFollowMove>(&KEL_PanTiltObj::followContinueMove),
     commandOf(124, false, 20000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"restartPtz_ipc",
     withRecord<PtRestartIpcParam>(&KEL_PanTiltObj::restartPtz_ipc),
     commandOf(127, false, 20000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"startPtzExtendPeripheralFunc",
     withValue(&KEL_PanTiltObj::startPtzExtendPeripheralFunc, uint16_t{0x1234}),
     commandOf(132, false, 20000, hex("34 12")),
     {},
     {}},
    {"getPtzExtendPeripheralState", withRecord<PtExtendPeripheralState>(&KEL_PanTiltObj::getPtzExtendPeripheralState),
     commandOf(133, true, 10000), kAnswer, counting(32, 0x80)},
    {"getPtzCapability", withRecord<PtzCapability>(&KEL_PanTiltObj::getPtzCapability), commandOf(135, true, 10000),
     kAnswer, counting(64, 0x80)},
    {"getGsensorOffset", withRecord<PtGsensorOffset>(&KEL_PanTiltObj::getGsensorOffset), commandOf(136, true, 10000),
     kAnswer, counting(4, 0x80)},
    {"getPanLifetime",
     [](KEL_PanTiltObj* object, Bytes& record) {
         // The number has four different bytes, so the expected 04 03 02 01 proves that it is sent
         // low byte first. The lifetime starts as zeros, and all 64 bytes must come from the
         // answer.
         PtPanLifetime lifetime{};
         const int result = object->getPanLifetime(object, 0x01020304, &lifetime);
         record = bytesOf(lifetime);
         return result;
     },
     commandOf(140, true, 10000, hex("04 03 02 01")), kAnswer, counting(64, 0x80)},
    {"getPtzProtectLimit", withRecord<PtProtectLimit>(&KEL_PanTiltObj::getPtzProtectLimit), commandOf(144, true, 10000),
     kAnswer, counting(4, 0x80)},
    {"setCamRestartFlag",
     withValue(&KEL_PanTiltObj::setCamRestartFlag, 7U),
     commandOf(146, false, 20000, words({7})),
     {},
     {}},
    {"setPatternParam",
     withRecord<PtPatternParam>(&KEL_PanTiltObj::setPatternParam),
     commandOf(153, false, 20000, counting(32, 0x40)),
     {},
     counting(32, 0x40)},
    {"getPatternRecordStatus",
     [](KEL_PanTiltObj* object, Bytes& record) {
         // This operation takes both a value and an output, so neither adapter fits: 9 must appear
         // in the command and the status must come from the answer.
         uint32_t status = 0;
         const int result = object->getPatternRecordStatus(object, 9, &status);
         record = bytesOf(status);
         return result;
     },
     commandOf(156, true, 10000, words({9})), kAnswer, counting(4, 0x80)},
    {"setPatternValue",
     withRecord<PtPatternValue>(&KEL_PanTiltObj::setPatternValue),
     commandOf(151, false, 20000, counting(36, 0x40)),
     {},
     counting(36, 0x40)},
    {"getPatternParam", withRecord<PtPatternRecord>(&KEL_PanTiltObj::getPatternParam), commandOf(161, true, 20000),
     kAnswer, counting(32, 0x80)},
    {"shutDownByMcu",
     [](KEL_PanTiltObj* object, Bytes&) { return object->shutDownByMcu(object); },
     commandOf(169, false, 20000),
     {},
     {}},
    {"setNetworkStatus",
     withValue(&KEL_PanTiltObj::setNetworkStatus, 1U),
     commandOf(171, false, 20000, words({1})),
     {},
     {}},
    {"setCamStatus", withValue(&KEL_PanTiltObj::setCamStatus, 2U), commandOf(172, false, 20000, words({2})), {}, {}},
};

class PanTiltSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(PanTiltSlots, SendTheirCommandAndHandBackTheAnswer)
{
    const SlotCase& slot = GetParam();
    const Board board = Board::speedDome();
    // The first word of a command record is its number, so the script needs no field of its own in
    // the row.
    const uint32_t command = u32At(slot.sent, 0);
    // Without a script the controller's default reply is used, and the call must still give 0.
    if (!slot.answer.empty())
        board.part<PtzController>().answer(command, slot.answer);
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);

    Bytes record;
    EXPECT_EQ(slot.call(object, record), 0);

    const auto taken = commandsTaken(board, 1);
    // Stops here if nothing arrived, since the next line reads the first entry.
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken[0], slot.sent);
    EXPECT_EQ(record, slot.back);
}

INSTANTIATE_TEST_SUITE_P(Mcu, PanTiltSlots, testing::ValuesIn(kSlots),
                         [](const auto& row) { return std::string{row.param.name}; });

TEST(PanTiltMcu, ASilentControllerFailsAtTheTimeOutAndLeavesTheRecordAlone)
{
    const Board board = Board::speedDome();
    // Two ways to fail: commands 102 and 103 get no reply at all, while 119 is answered with data
    // and a result of -1.
    board.part<PtzController>().ignore(102).ignore(103).answer(119, kAnswer, -1);
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);

    // Distinct non-zero values, so that a record cleared or partly filled on failure would differ
    // from the copy taken below.
    PtMaxSpeed speed{.SpeedP = 5, .SpeedT = 6, .NegativeAngle = 7, .PositiveAngle = 8, .reserved = {}};
    const PtMaxSpeed before = speed;
    uint64_t start = nowMs();
    EXPECT_EQ(object->getMaxSpeed(object, &speed), -1);
    EXPECT_THAT(nowMs() - start, AboutMs(10000));
    EXPECT_EQ(bytesOf(speed), bytesOf(before));

    uint32_t errorNo = 9;
    start = nowMs();
    EXPECT_EQ(object->restartPtz(object, &errorNo), -1);
    // The restart has its own, shorter time-out, the 5000 that its command carries.
    EXPECT_THAT(nowMs() - start, AboutMs(5000));
    EXPECT_EQ(errorNo, 9U);

    // An answer that reports a failure is no answer either.
    PtOCStatus status{.PTType = 1, .OCStatus = 0, .DiffAngle = 0, .reserved = {}};
    EXPECT_EQ(object->getOCStatus(object, &status), -1);
    // PTType is the only field that is not zero, so the untouched record is a 1 followed by 31
    // zeros. Had the failed answer been copied, it would start with 0x80.
    EXPECT_EQ(bytesOf(status), Record{32}.u8(0, 1));
    EXPECT_EQ(board.logged("KEL_commViscaSend fail, cmd=102 ret=-1"), 1);
    EXPECT_EQ(board.logged("(MCU_PanTiltRestartPtz|"), 1);
    EXPECT_EQ(board.logged("(MCU_PanTiltGetOCStatus|"), 1);
}

TEST(PanTiltMcu, TheRestartsErrorNumberAndTheRestartFlagAreLogged)
{
    const Board board = Board::speedDome();
    board.part<PtzController>().answer(103, words({negative(-7)}));
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);

    uint32_t errorNo = 0;
    EXPECT_EQ(object->restartPtz(object, &errorNo), 0);
    // The caller gets the bits unchanged as an unsigned number, 0xfffffff9, while the log shows
    // them as signed, -7.
    EXPECT_EQ(errorNo, negative(-7));
    // The warning is logged although the call succeeds.
    EXPECT_EQ(object->setCamRestartFlag(object, 3), 0);
    EXPECT_EQ(board.logged("[libkel] MCU_PanTiltRestartPtz: errorNo = -7\n"), 1);
    EXPECT_EQ(board.logged("[libkel] WARN  (MCU_PanTiltSetCamRestartFlag|"), 1);
    EXPECT_EQ(board.logged("): MCU_PanTiltSetCamRestartFlag: 3\n"), 1);
}

TEST(PanTiltMcu, MoveAroundPutsThePanFirstThatItsDirectionStartsFrom)
{
    const Board board = Board::speedDome();
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);
    // The two tilts differ on purpose. Only the right one is sent, whatever the direction, and
    // each call logs the difference.
    const PtPosition left{.PositionP = 0x1111, .PositionT = -5};
    const PtPosition right{.PositionP = 0x2222, .PositionT = 300};

    // Direction 3 starts from the left pan and 2 from the right. 7 is not defined: it is logged
    // once and then handled like 3, so the command is still sent.
    const struct {
        uint32_t direction;
        const char* first;
        const char* second;
    } kOrders[] = {{3, "11 11", "22 22"}, {2, "22 22", "11 11"}, {7, "11 11", "22 22"}};
    for (const auto& order : kOrders) {
        const PtMoveAroundControl control{.SpeedP = 0x30, .SpeedT = 0x40, .ControlP = order.direction};
        // The export and the slot are one.
        if (order.direction == 2)
            EXPECT_EQ(object->moveAround(object, &left, &right, &control), 0);
        else
            EXPECT_EQ(MCU_PanTiltMoveAround(object, &left, &right, &control), 0);
    }

    const auto taken = commandsTaken(board, 3);
    ASSERT_EQ(taken.size(), 3U);
    for (size_t at = 0; at < 3; ++at) {
        // The parameters take 14 bytes: the two pans at 0 and 2, the speeds at 4 and 8, and the
        // tilt at 12. There 2c 01 is 0x012c, the 300 of `right`.
        const Bytes params = Record{14}
                                 .put(0, hex(kOrders[at].first))
                                 .put(2, hex(kOrders[at].second))
                                 .u32(4, 0x30)
                                 .u32(8, 0x40)
                                 .put(12, hex("2c 01"));
        EXPECT_EQ(taken[at], commandOf(106, false, 20000, params)) << kOrders[at].direction;
    }
    EXPECT_EQ(board.logged("ControlP: direction is not defined!!!"), 1);
    EXPECT_EQ(board.logged("PositionT: right is not equal with left!!!"), 3);
}

TEST(PanTiltMcu, TheVersionTextComesOnlyWithItsOwnType)
{
    const Board board = Board::speedDome();
    // The requested type is the first parameter byte, at 16. The answer starts at 272 with the
    // type it belongs to, and the text follows from 273.
    board.part<PtzController>().on(105, [](ViscaCommHandle*, Record& record) {
        // Type 2 is answered as type 5; the longest text ends where the result word, 0, starts.
        const uint8_t type = record[16] == 2 ? 5 : record[16];
        // 273 + 255 = 528, so the longest text fills the answer up to the result word and leaves
        // no byte of its own for a terminator.
        const std::string text = type == 0 ? "DEMO-PT 2.1" : std::string(255, 'v');
        record.u8(272, type).text(273, text);
        return true;
    });
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);

    // Room for the 255 characters and their terminator, with three bytes to spare.
    char text[259];
    uint32_t length = 0;
    // The plain version is asked for as type 0, as the first command below shows.
    EXPECT_EQ(object->getPtzVersion(object, text, &length), 0);
    EXPECT_STREQ(text, "DEMO-PT 2.1");
    EXPECT_EQ(length, 11U);

    EXPECT_EQ(object->getPtzHardVersion(object, 1, text, &length), 0);
    EXPECT_EQ(std::string(text), std::string(255, 'v'));
    EXPECT_EQ(length, 255U);

    // The whole buffer is marked and later compared in full, so a single byte copied before the
    // type is checked would show. The length is marked with 3 for the same reason.
    memset(text, 'x', sizeof text);
    length = 3;
    EXPECT_EQ(object->getPtzHardVersion(object, 2, text, &length), -1);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'x'));
    EXPECT_EQ(length, 3U);
    EXPECT_EQ(board.logged("ack ptz type error:5"), 1);

    const auto taken = commandsTaken(board, 3);
    EXPECT_EQ(taken[0], commandOf(105, true, 10000, hex("00")));
    EXPECT_EQ(taken[2], commandOf(105, true, 10000, hex("02")));
}

TEST(PanTiltMcu, ReadsThePublishedPositionAndMovesByChannelNumber)
{
    const Board board = Board::speedDome();
    // The controller publishes a position while it handles the move, and the handler reports
    // whether that worked. The values have nothing to do with the requested target, so reading
    // them back proves that they come from the published state.
    board.part<PtzController>().on(100, [](ViscaCommHandle* channel, Record&) {
        const PtzAbsPos position{.pan = 12345, .tilt = -678, .zoom = 9, .reserved = {}};
        return KEL_updateAbsPositon(channel, &position, 100) == 0;
    });
    board.boot();
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, nullptr), -1);
    const PtMoveAbsParam request{
        .PositionP = 0x0102, .PositionT = 0x0304, .SpeedP = 5, .SpeedT = 6, .directionP = 7, .reserved = {0xee, 0xee}};
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &request), -1) << "the channel has no object yet";
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);
    // Channel 0 has its object by now, so this refusal is about the number 6 alone.
    EXPECT_EQ(KEL_SetMCUMoveAbs(6, &request), -1);

    // The position is published while this command is handled, so the move has to come before the
    // read.
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &request), 0);
    PtPosition position{};
    EXPECT_EQ(object->getAbsPos(object, &position), 0);

    EXPECT_EQ(position.PositionP, 12345);
    EXPECT_EQ(position.PositionT, -678);
    const auto taken = commandsTaken(board, 1);
    ASSERT_EQ(taken.size(), 1U) << "the position is read, not asked for";
    // The parameters are the five fields, low byte first: 0x0102 becomes 02 01. The 0xee bytes set
    // in `reserved` are not among them, whereas the moveAbs slot in the table passes on all 32
    // bytes of its record.
    EXPECT_EQ(taken[0], commandOf(100, true, 10000, hex("02 01 04 03 05 00 00 00 06 00 00 00 07")));
}

TEST(PanTiltMcu, RefusesNullArgumentsUnderTheOperationsName)
{
    const Board board = Board::speedDome();
    board.boot();
    KEL_PanTiltObj* object = panTiltOf(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getMaxSpeed(object, nullptr), -1);
    // Here the object itself is null too; the function is reached through the valid one.
    EXPECT_EQ(object->moveAbs(nullptr, nullptr), -1);
    EXPECT_EQ(object->getAbsPos(object, nullptr), -1);
    EXPECT_EQ(MCU_PanTiltMoveAround(object, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("(MCU_PanTiltGetMaxSpeed|"), 1);
    EXPECT_EQ(board.logged("MCU_PanTiltGetMaxSpeed para is NULL"), 1);
    EXPECT_EQ(board.logged("MCU_PanTiltMoveAbs para is NULL"), 1);
    EXPECT_EQ(board.logged("MCU_PanTiltGetAbsPos para is NULL"), 1);
    EXPECT_EQ(board.logged("MCU_PanTiltMoveAround para is NULL"), 1);
    // A refused call must not send anything, not even a command with empty parameters.
    EXPECT_TRUE(board.part<PtzController>().commands().empty());
}

} // namespace
