// The lens that the motor process moves, the lens information of every kind, the lens type, and the lens control
// between chips.
#include "tests/motion/lens_test.h"

#include <kel/boot_env.h>

namespace {

/// The motor process answers its lens-kind questions with these kinds and flags, one after the other.
BinderPeer::Script kinds(std::vector<std::pair<uint32_t, uint8_t>> answers)
{
    // The script may be copied as a function object, and the shared counter keeps all copies at
    // the same place in the list.
    auto next = std::make_shared<size_t>(0);
    return [answers, next](ByteView request) {
        BinderPeer::Answer answer = BinderPeer::echo(request);
        // When the list is used up, the last entry is repeated. The list must hold at least one
        // entry, since size() - 1 would wrap on an empty one.
        const auto& [kind, flag] = answers[std::min(*next, answers.size() - 1)];
        ++*next;
        // The kind is a word at 76 and the flag a byte at 61 of the reply. The rest is the echoed
        // request, so the id still fits the question.
        std::memcpy(answer.bytes.data() + 76, &kind, 4);
        answer.bytes[61] = flag;
        return Answers{answer};
    };
}

/// An IP camera whose motor process answers but whose driver has no lens description.
Board undescribedMotorCamera()
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP | VIDEO_BINDER_MOTOR);
    board.part<LensPeers>();
    return board;
}

} // namespace

TEST(LensInfo, ScalesTheDriversDescriptionAndTakesTheMotorsKind)
{
    const Board board = motorLensCamera();
    // The four answers match the four types in the loop by position. Kind 0 keeps the driver's
    // type, kind 1 gives manual, kind 2 with the flag set keeps the driver's type again, and kind
    // 2 without the flag gives electric on CS.
    board.part<LensPeers>().motor.answer(kinds({{0, 0}, {1, 0}, {2, 1}, {2, 0}}));
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);

    const uint8_t driverType = LensDescription{}.type;
    for (const uint8_t type : {driverType, uint8_t(LENS_TYPE_MANUAL), driverType, uint8_t(LENS_TYPE_ELECTRIC_ON_CS)}) {
        SCOPED_TRACE(int(type));
        LensInfo info{};
        // With every byte at 0xEE first, the zeros expected in rest must come from the call.
        std::memset(&info, 0xEE, sizeof info);
        ASSERT_EQ(lens->getLensInfo(lens, &info), 0);
        EXPECT_EQ(info.lensType, type);
        EXPECT_FLOAT_EQ(info.scaled5[0], 4.5F);
        EXPECT_FLOAT_EQ(info.scaled1[0], 1.6F);
        EXPECT_EQ(info.model, LensDescription{}.model);
        EXPECT_THAT(std::vector<uint8_t>(info.rest, info.rest + sizeof info.rest), Each(0));
    }
    EXPECT_EQ(board.logged("lens type = [Manual]"), 1);
    EXPECT_EQ(board.logged("lens type = [ElectricOnCS]"), 1);
    const auto asked = board.part<LensPeers>().motor.received();
    // One question for each getLensInfo: the kind is asked anew every time and not remembered, or
    // the later types in the loop could not change.
    ASSERT_EQ(asked.size(), 4U);
    EXPECT_EQ(asked[0], Record{84}.u32(4, 258));
}

TEST(LensInfo, ComesFromTheSlaveThatCarriesTheChannel)
{
    const Board board = twoChipLensCamera();
    board.boot();
    LensObject* lens = createLensOf(1);
    ASSERT_NE(lens, nullptr);
    LensInfo info{};
    ASSERT_EQ(lens->getLensInfo(lens, &info), 0);
    // This is the value that tells the descriptions apart: the one-chip camera above gives 4.5,
    // while scaled1 is 1.6 in both tests.
    EXPECT_FLOAT_EQ(info.scaled5[0], 2.5F);
    EXPECT_FLOAT_EQ(info.scaled1[0], 1.6F);
}

TEST(LensInfo, ASlaveWithoutADescriptionFailsTheMasterAtOnce)
{
    const Board board = Board::twoChipCamera();
    board.boot();
    LensObject* lens = createLensOf(1);
    ASSERT_NE(lens, nullptr);
    LensInfo info{};
    // Set so that the zeroing can be seen, as a fresh structure would hold 0 anyway.
    info.model = 3;
    const uint64_t start = nowMs();
    EXPECT_EQ(lens->getLensInfo(lens, &info), -1);
    // The slave's refusal has to come back as an answer. If the master waited for a time-out
    // instead, this limit would catch it.
    EXPECT_LT(nowMs() - start, 1000U);
    EXPECT_EQ(info.model, 0) << "the output is zeroed first";
    EXPECT_EQ(board.logged("miscIoctl: KEM_MISC_IOCGET_LENSINFO is fail!"), 1);
}

TEST(LensMotor, PutsEachRequestInAnEightyFourByteMessage)
{
    struct Case {
        const char* operation;
        std::function<int(LensObject*)> call;
        Bytes sent;
    };
    const Case cases[] = {
        {"curveAdjust", [](LensObject* l) { return l->curveAdjust(l); }, Record{84}.u32(4, 262)},
        {"adjustFocusRel",
         [](LensObject* l) {
             // The words change places on the way: the second goes to 64, the first to 68 and the
             // third to 72. Three different values make the order visible.
             const LensFocusRel words{{1, 2, 3}};
             return l->adjustFocusRel(l, &words);
         },
         Record{84}.u32(4, 264).u32(64, 2).u32(68, 1).u32(72, 3)},
        {"adjustAngleContinuously",
         [](LensObject* l) {
             // Direction and speed are single bytes at 8 and 9. The absolute move below also puts
             // its speed at 9, but its two angles are signed words at 16 and 20.
             const LensAngleMove move{.direction = 2, .speed = 9};
             return l->adjustAngleContinuously(l, &move);
         },
         Record{84}.u32(4, 270).u8(8, 2).u8(9, 9)},
        {"adjustAngleAbs", [](LensObject* l) { return l->adjustAngleAbs(l, -40, 25, 6); },
         Record{84}.u32(4, 275).u8(9, 6).u32(16, uint32_t(-40)).u32(20, 25)},
        {"setABFCalibrationState", [](LensObject* l) { return l->setABFCalibrationState(l, 1); },
         Record{84}.u32(4, 276).u8(16, 1)},
    };
    const Board board = motorLensCamera();
    const BinderPeer& motor = board.part<LensPeers>().motor;
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    // Both run before the loop, so if either sent a message the first count below would already be
    // wrong.
    EXPECT_EQ(lens->setLensWisdomState(lens, 5), 0);
    EXPECT_EQ(lens->setTrackFocus(lens, nullptr), 0);
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].operation);
        ASSERT_EQ(cases[index].call(lens), 0);
        // The motor's list grows with each case, so case 0 expects one message, case 1 two, and
        // the newest is the one compared.
        const auto received = receivedBy(motor, index + 1);
        ASSERT_EQ(received.size(), index + 1) << "the two that do nothing send nothing";
        EXPECT_EQ(received.back(), cases[index].sent);
    }
}

TEST(LensMotor, TakesOnlyAWholeReplyToItsOwnQuestion)
{
    const Board board = motorLensCamera();
    auto count = std::make_shared<int>(0);
    board.part<LensPeers>().motor.answer([count](ByteView request) {
        BinderPeer::Answer answer = BinderPeer::echo(request);
        // The count is raised first, so the first request takes case 1. The third and all later
        // ones get a good reply.
        switch (++*count) {
        case 1:
            // The echo carries 7 in the id word at 4, and the caller names that number in its log
            // line.
            answer = BinderPeer::echo(request, 4, 7, true); // another id
            break;
        case 2:
            // Four bytes short of the 84 of a whole message. The id is right here, so only the
            // length can be the reason for refusing it.
            answer.bytes.resize(80);
            break;
        default:
            answer.bytes[8] = 1;
            break;
        }
        return Answers{answer};
    });
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    LensCapsIpc caps{};
    EXPECT_EQ(lens->getLensCaps(lens, &caps), -1);
    EXPECT_EQ(board.logged("The data type 7 isn't correct!"), 1);
    EXPECT_EQ(lens->getLensCaps(lens, &caps), -1);
    EXPECT_EQ(board.logged("Fail to get data!"), 1);
    // The same structure has been through both refused replies, and nothing from them may have
    // reached it.
    EXPECT_EQ(caps.lensDepthAdjust, 0);
    EXPECT_EQ(lens->getLensCaps(lens, &caps), 0);
    EXPECT_EQ(caps.lensDepthAdjust, 1);
}

TEST(LensMotor, ReadsZoomAndFieldOfViewFromTheDescriptionOrAsksTheMotor)
{
    const Board board = undescribedMotorCamera();
    // The motor's reply has 42 in the word at 8, which is where the zoom is read from.
    board.part<LensPeers>().motor.answer(replyWith(8, 42));
    board.boot();
    LensObject* lens = createLensOf(0);
    ASSERT_NE(lens, nullptr);
    uint32_t zoom = 0;
    ASSERT_EQ(lens->getZoomValue(lens, &zoom), 0);
    EXPECT_EQ(zoom, 42U);
    // The zoom came from a question with id 263, asked because there was no description to read.
    EXPECT_EQ(u32At(board.part<LensPeers>().motor.received().back(), 4), 263U);
    LensFovVal fov{};
    // Field of view and greatest zoom are not asked of the motor, so without a description they
    // fail.
    EXPECT_EQ(lens->getFovVal(lens, 0, &fov), -1);
    EXPECT_EQ(lens->getMaxZoomValue(lens, &zoom), -1);
    // The missing description is told as information, with the tag alone, once by each of the three getters.
    EXPECT_THAT(levelsOf(board, "[libkel] miscIoctl: KEM_MISC_IOCGET_LENSINFO is fail!"), ElementsAre(2, 2, 2));

    // The description arrives while the lens object already exists, and the getters must find it,
    // so they look it up at each call.
    describeLens(board);
    ASSERT_EQ(lens->getFovVal(lens, 0, &fov), 0);
    const LensDescription described;
    // One description gives one angle for each direction, and it serves as the current, least and
    // greatest value alike.
    EXPECT_THAT((std::vector{fov.fovVal, fov.minFovVal, fov.maxFovVal}), Each(described.horizontalFov));
    EXPECT_THAT((std::vector{fov.fovValV, fov.minFovValV, fov.maxFovValV}), Each(described.verticalFov));
    ASSERT_EQ(lens->getZoomRealValue(lens, &zoom), 0);
    EXPECT_EQ(zoom, uint32_t(described.zoom));
}

TEST(LensType, IsTheDriversAboveTwoHundredFiftySixOrTheIdentitysByte)
{
    const Board board = motorLensCamera();
    // The parameter is set in a run before the boot, so that it is in place when the system
    // starts.
    board.run([] { ASSERT_EQ(setBootParameter("hwidEx", "1e:00:00:00:00:00:00:00:04:00:00:00:00:00:00:00"), 0); });
    board.boot();
    uint32_t type = 0;
    // Without a descriptor the call answers for channel 0, whose byte is the first of the
    // identity: 1e, that is 30.
    EXPECT_EQ(KEL_lensGetType(nullptr, &type), 0);
    EXPECT_EQ(type, 30U) << "handed out even though unknown";
    EXPECT_EQ(board.logged("Invalid type 30"), 1);
    const LensDesc second{.channel = 1};
    EXPECT_EQ(KEL_lensGetType(&second, &type), 0);
    // Channel 1 has its own byte in the identity, the ninth, which holds 04.
    EXPECT_EQ(type, 4U);
    setLensType(board, 5);
    EXPECT_EQ(KEL_lensGetType(nullptr, &type), 0);
    // The driver's type now wins over the identity's byte and is moved up by 256: 5 + 256 = 261.
    EXPECT_EQ(type, 261U);
    EXPECT_EQ(KEL_lensGetType(nullptr, nullptr), -1);
}

TEST(LensControl, TheSlavesHandlerRefusesWhatItDoesNotKnow)
{
    const Board board = motorLensCamera();
    board.boot();
    EXPECT_EQ(LensCtrl_adapterInit(), 0) << "the master registers nothing";
    // The handler gets only a pointer to the header and finds the request directly behind it, so
    // the two must lie together in this order.
    struct {
        AdapterMsgHeader header;
        LensCtrlRequest request;
    } message{};
    message.header.module = ADAPTER_MODULE_LENS_CONTROL;
    message.header.command = 3;
    message.header.length = sizeof message.request;
    EXPECT_EQ(KEL_lensCtrlSlaveProc(&message.header), -1);
    EXPECT_EQ(board.logged("ioctl xcc cmd:3 err"), 1);
    // A message for another module is refused by an assertion, as is the null pointer below, which
    // makes the two that are counted. The unknown command before them had a log line of its own.
    message.header.module = ADAPTER_MODULE_LENS_CONTROL - 1;
    EXPECT_EQ(KEL_lensCtrlSlaveProc(&message.header), -1);
    EXPECT_EQ(KEL_lensCtrlSlaveProc(nullptr), -1);
    EXPECT_EQ(board.logged("ASSERT"), 2);

    // The slave's store holds no record, so neither question finds one.
    message.header.module = ADAPTER_MODULE_LENS_CONTROL;
    for (const uint32_t command : {LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS, LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST}) {
        message.header.command = command;
        // Set back to 0 before each question, so that a value other than 0 must come from the
        // handler.
        message.request.result = 0;
        EXPECT_EQ(KEL_lensCtrlSlaveProc(&message.header), -1);
        EXPECT_NE(message.request.result, 0);
    }
}

TEST(LensControl, OpticalAxisQuestionsFailCleanlyWithoutARecordOnTheSlave)
{
    const Board board = twoChipLensCamera();
    board.boot();
    LensCtrlRequest request{};
    request.chip = 1;
    // One start for both questions, so the limits below apply to their sum.
    const uint64_t start = nowMs();
    EXPECT_NE(KEL_lensCtrlMasterGetMsg(LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS, &request), 0);
    EXPECT_NE(KEL_lensCtrlMasterGetMsg(LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS_EXIST, &request), 0);
    // The slave answers after its store's lens-data program has had its time, well before the adapter gives up.
    EXPECT_LT(nowMs() - start, 10000U);
    EXPECT_GE(nowMs() - start, 2 * 1000U);
}

namespace {

/// The optical-axis store of a slave chip, as it answers the master: a record of x 4000 and y 100.
int axisOnSlave(AdapterMsgHeader* msg)
{
    auto* request = reinterpret_cast<LensCtrlRequest*>(msg + 1);
    // Only the position of the slave's own channel 0 is answered with success. The question
    // whether a record exists gets -1, as does any other channel.
    request->result = msg->command == LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS && request->channel == 0 ? 0 : -1;
    // As a twelve-bit number 4000 has its top bit set and stands for 4000 - 4096 = -96, while 100
    // lies below 2048 and stays as it is.
    request->x = 4000;
    request->y = 100;
    // What the master asked with, for the master to see.
    std::memcpy(request->rest, &msg->timeout, sizeof msg->timeout);
    // The time-out fills the first four bytes of rest and the length the next four. The master
    // reads them back in that order at the end of the test below.
    std::memcpy(request->rest + 4, &msg->length, sizeof msg->length);
    return request->result;
}

} // namespace

TEST(LensControl, TheSlavesOpticalAxisIsTwelveBitTwosComplement)
{
    const Board board = twoChipLensCamera();
    // Channel 1 is a dome's, on the slave, whose lens process drives its lens.
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}, {1, 1, kSlaveSoc, 0, PRODUCT_SPEED_DOME}});
    const Board slave = board.chip(1);
    slave.part<Identity>().setItem(HWID_SUB_CATEGORY, 4);
    slave.part<VideoConfig>().input(0).words.u32(60, 1);
    slave.onBoot([] {
        // The handler that the slave already has is taken off first, so that the module's messages
        // go to axisOnSlave.
        KEL_adapterSlaveDetachProc(ADAPTER_MODULE_LENS_CONTROL);
        KEL_adapterSlaveAttachProc(axisOnSlave, ADAPTER_MODULE_LENS_CONTROL);
    });
    board.boot();
    LensObject* lens = createLensOf(1);
    ASSERT_NE(lens, nullptr);
    // Not every lens offers this operation, so the pointer is checked before it is called.
    ASSERT_NE(lens->getOptAxisDeviation, nullptr);
    LensOptAxisPos pos{};
    // The lens is channel 1 on the master, but axisOnSlave succeeds only for channel 0, so the
    // request must carry the slave's own channel number.
    ASSERT_EQ(lens->getOptAxisDeviation(lens, &pos), 0);
    EXPECT_EQ(pos.x, -96);
    EXPECT_EQ(pos.y, 100);

    LensCtrlRequest request{};
    request.chip = 1;
    // Asked directly this time, because the lens operation hands out only the position and not the
    // rest of the reply. The channel is 0 from the zeroed request.
    ASSERT_EQ(KEL_lensCtrlMasterGetMsg(LENSCTRL_ADAPTER_LENS_GETOPTICALAXIS, &request), 0);
    EXPECT_EQ(request.result, 0);
    EXPECT_EQ(u32At(bytesAt(request.rest, 8), 0), 10000U) << "the time-out that the slave is given";
    EXPECT_EQ(u32At(bytesAt(request.rest, 8), 4), 128U);
}
