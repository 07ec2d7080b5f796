// The pan-tilt objects: one per channel, the variant that the dome calls for, and the head that the stepper driver
// moves, from a literal calibration to literal driver records.
#include "tests/motion/pan_tilt_test.h"
#include "sim/motion/lens_boards.h"
#include "sim/ready_made.h"

#include <kel/boot_env.h>
#include <kel/notify.h>
#include <kel/product.h>

#include <cstring>

namespace {

constexpr char kCalibration[] = "/var/tmp/3A/pt_cfg.bin";
constexpr char kSceneMotor[] = "/dev/motorSc";
constexpr uint32_t kGetConfig = 0x80045000, kGetStatus = 0x80045001, kMoveContinue = 0x40045002, kMoveAbs = 0x40045003,
                   kAutoTest = 0xc0045004, kSetLimit = 0x40045006, kOcCheck = 0x40045008;

constexpr uint32_t negative(int32_t value)
{
    return static_cast<uint32_t>(value);
}

/// Pan 0 to 360 degrees, tilt -10 to 90; speed ratios 2 and 3, times 5 over 1; the pan turns the other way.
const Bytes kCfg = Record{128}.put(0, words({360, 0, 90, negative(-10), 2, 3, 5, 1, 1, 0}));
/// Pan over 200000 steps, tilt from 1000 to 11000; maximum speeds 4000 and 6000; OC checks left to the library.
const Bytes kDriverCfg = Record{128}.put(0, words({0, 200000, 1000, 11000, 0, 4000, 0, 6000}));

Bytes driverWords(std::initializer_list<uint32_t> values)
{
    return Record{128}.put(0, words(values));
}

/// A speed dome whose head the stepper driver moves, with the camera module that hears of its moves.
struct MotorDome {
    explicit MotorDome(const Bytes& cfg = kCfg, const Bytes& driverCfg = kDriverCfg)
    {
        fitMotorPtz(board);
        board.writeFile(kCalibration, cfg);
        driver.answer(kGetConfig, driverCfg)
            .accept(kMoveAbs, 128)
            .accept(kMoveContinue, 128)
            .accept(kSetLimit, 128)
            .accept(kOcCheck, 128);
    }

    KEL_PanTiltObj* boot()
    {
        board.boot();
        return panTiltOf(0);
    }

    /// The states of the camera module's pan-tilt notices: 0 start, 1 stop.
    std::vector<uint32_t> notices(size_t count) const
    {
        waitUntil([&] { return camera.received().size() >= count; });
        std::vector<uint32_t> states;
        for (const Bytes& message : camera.received()) {
            EXPECT_EQ(message, Record{144}.u32(4, 300).u32(8, u32At(message, 8)));
            states.push_back(u32At(message, 8));
        }
        return states;
    }

    const Board board = Board::speedDome();
    Node& driver = board.node(kMotorPtzNode);
    const BinderPeer camera{board, kCameraModuleBinder};
};

TEST(PanTiltMotor, MovesToClampedStepsOfAWideAxisBetweenNoticesToTheCameraModule)
{
    MotorDome dome;
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);
    const struct {
        uint16_t pan;
        int16_t tilt;
        Bytes steps;
    } kMoves[] = {
        {27000, 4000, words({150000, 6000})}, // 27000 x 200000 does not fit in 32 bits.
        {40000, -3000, words({200000, 1000})},
        {0, 9000, words({0, 11000})},
    };
    for (const auto& move : kMoves) {
        const PtMoveAbsParam param{.PositionP = move.pan,
                                   .PositionT = move.tilt,
                                   .SpeedP = 100,
                                   .SpeedT = 100,
                                   .directionP = 0,
                                   .reserved = {}};
        EXPECT_EQ(head->moveAbs(head, &param), 0);
    }

    const auto records = dome.driver.calls(kMoveAbs);
    ASSERT_EQ(records.size(), 3U);
    for (size_t at = 0; at < 3; ++at)
        EXPECT_EQ(records[at], Record{128}.put(0, kMoves[at].steps).put(8, words({10, 15, 1}))) << at;
    EXPECT_EQ(dome.notices(6), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1}));

    // A refused move still ends with the stop notice.
    dome.driver.refuse(kMoveAbs);
    const PtMoveAbsParam param{};
    EXPECT_EQ(head->moveAbs(head, &param), -1);
    EXPECT_EQ(dome.board.logged("failed to set ptz absolutely move!"), 1);
    EXPECT_EQ(dome.notices(8).back(), 1U);
}

TEST(PanTiltMotor, MovesWithoutACameraModuleToHearOfThem)
{
    const Board board = Board::speedDome();
    fitMotorPtz(board);
    board.writeFile(kCalibration, kCfg);
    Node& driver = board.node(kMotorPtzNode);
    driver.answer(kGetConfig, kDriverCfg).accept(kMoveAbs, 128).accept(kMoveContinue, 128);
    board.boot();
    KEL_PanTiltObj* head = panTiltOf(0);
    ASSERT_NE(head, nullptr);

    const PtMoveAbsParam to{};
    EXPECT_EQ(head->moveAbs(head, &to), 0);
    const PtMoveContinueParam run{.SpeedP = 10, .SpeedT = 0, .ControlP = 2, .ControlT = 0, .reserved = {}};
    EXPECT_EQ(head->moveContinue(head, &run), 0);
    EXPECT_EQ(driver.calls(kMoveAbs).size(), 1U);
    EXPECT_EQ(driver.calls(kMoveContinue).size(), 1U);
    EXPECT_EQ(board.logged("): notify visca pantilt start state=0 fail!\n"), 2);
    EXPECT_EQ(board.logged("): notify visca pantilt stop state=1 fail!\n"), 1);
}

TEST(PanTiltMotor, AnAxisWithoutRangeMapsEveryAngleToItsFirstStep)
{
    MotorDome dome{Record{128}.put(0, words({360, 0, 20, 20, 1, 1, 1, 0})),
                   driverWords({0, 36000, 500, 500, 0, 7, 0, 9})};
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);
    dome.driver.answer(kGetStatus, driverWords({18000, 777}));

    const PtMoveAbsParam param{
        .PositionP = 100, .PositionT = -900, .SpeedP = 50, .SpeedT = 50, .directionP = 0, .reserved = {}};
    EXPECT_EQ(head->moveAbs(head, &param), 0);
    PtPosition position{};
    EXPECT_EQ(head->getAbsPos(head, &position), 0);
    PtMaxSpeed speed{};
    EXPECT_EQ(head->getMaxSpeed(head, &speed), 0);

    // The speed divisor is 0 as well: the driver gets speed 0.
    EXPECT_EQ(dome.driver.calls(kMoveAbs), std::vector<Bytes>{driverWords({100, 500, 0, 0, 1})});
    EXPECT_EQ(position.PositionP, 18000);
    EXPECT_EQ(position.PositionT, 2000);
    EXPECT_EQ(speed.SpeedP, 0U);
    EXPECT_EQ(speed.NegativeAngle, uint16_t(-2000));
    EXPECT_EQ(speed.PositiveAngle, 2000);
}

TEST(PanTiltMotor, MovesContinuouslyWithTheDriversCodesForEachAxis)
{
    MotorDome dome;
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);
    const struct {
        uint32_t pan, tilt;
        uint32_t panCode, tiltCode;
        uint32_t notice;
    } kMoves[] = {
        {2, 3, 2, 2, 0}, // The pan is inverted.
        {3, 2, 1, 1, 0}, {1, 0, 0, 0, 0}, {4, 9, 0, 0, 0}, {0, 0, 0, 0, 1},
    };
    for (const auto& move : kMoves) {
        const PtMoveContinueParam param{
            .SpeedP = 100, .SpeedT = 200, .ControlP = move.pan, .ControlT = move.tilt, .reserved = {}};
        EXPECT_EQ(head->moveContinue(head, &param), 0);
    }

    const auto records = dome.driver.calls(kMoveContinue);
    ASSERT_EQ(records.size(), std::size(kMoves));
    std::vector<uint32_t> notices;
    for (size_t at = 0; at < std::size(kMoves); ++at) {
        EXPECT_EQ(records[at], driverWords({kMoves[at].panCode, kMoves[at].tiltCode, 10, 30})) << at;
        notices.push_back(kMoves[at].notice);
    }
    EXPECT_EQ(dome.notices(notices.size()), notices);
    EXPECT_EQ(dome.board.logged("-----statusKeep---------!"), 1);
    EXPECT_EQ(dome.board.logged("H dir param is error!"), 1);
    EXPECT_EQ(dome.board.logged("V dir param is error!"), 1);

    dome.driver.refuse(kMoveContinue);
    EXPECT_EQ(head->moveContinue(head, &(const PtMoveContinueParam&)PtMoveContinueParam{}), -1);
    EXPECT_EQ(dome.board.logged("failed to set ptz continue move!"), 1);
}

TEST(PanTiltMotor, ReportsPositionSpeedsStateAndLimitsInTheCallersUnits)
{
    MotorDome dome;
    dome.driver.answer(kGetStatus, driverWords({150000, 6000, 0, 0, 0x100})).answer(kAutoTest, driverWords({7}));
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);

    // An item of another size holds the position's key: the position is not published, and the head's answer stands.
    const Bytes foreign(32);
    ASSERT_EQ(KEL_updateSthByKey(NOTIFY_KEY_POSITION, foreign.data(), 32), 0);
    PtPosition position{};
    EXPECT_EQ(head->getAbsPos(head, &position), 0);
    EXPECT_EQ(position.PositionP, 27000);
    EXPECT_EQ(position.PositionT, 4000);
    EXPECT_EQ(dome.board.logged("WARN  (PanTiltGetAbsPos|"), 1);
    EXPECT_EQ(dome.board.logged("): PanTiltGetAbsPos updateData Failed!\n"), 1);
    PtMaxSpeed speed{};
    EXPECT_EQ(head->getMaxSpeed(head, &speed), 0);
    EXPECT_EQ(bytesOf(speed), Record{32}.put(0, words({40000, 40000})).put(8, hex("e8 03 28 23")));
    uint32_t state = 0, errorNo = 0;
    EXPECT_EQ(head->getState(head, &state), 0);
    EXPECT_EQ(state, 0x100U);
    EXPECT_EQ(head->restartPtz(head, &errorNo), 0);
    EXPECT_EQ(errorNo, 7U);

    const PtAngleLimit limit{.HighLimit = 9500, .LowLimit = -2000, .HighChange = 1, .LowChange = 0, .reserved = {}};
    EXPECT_EQ(head->setAngleLimit(head, &limit), 0);
    EXPECT_EQ(dome.driver.calls(kSetLimit), std::vector<Bytes>{Record{128}.put(0, words({1000, 11000})).u8(8, 1)});
    EXPECT_EQ(dome.notices(2), (std::vector<uint32_t>{0, 1}));

    dome.driver.refuse(kGetStatus).refuse(kAutoTest);
    EXPECT_EQ(head->getAbsPos(head, &position), -1);
    EXPECT_EQ(head->getState(head, &state), -1);
    EXPECT_EQ(head->restartPtz(head, &errorNo), -1);
    EXPECT_EQ(dome.board.logged("failed to get ptz absolutely Position info!"), 1);
    EXPECT_EQ(dome.board.logged("failed to get PanTilt state!"), 1);
    EXPECT_EQ(dome.board.logged("failed to restart PanTilt!"), 1);
    EXPECT_EQ(head->moveAround, nullptr);
    EXPECT_EQ(head->getPtzVersion, nullptr);
}

TEST(PanTiltMotor, TheOcTestRunsTheAxisBothWaysThreeSecondsApartUnlessTheDriverChecks)
{
    // The driver checks the vertical axis itself, and leaves the horizontal one to the library.
    MotorDome dome{kCfg, Record{128}.put(0, kDriverCfg).u32(48, 1)};
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);

    PtOCStatus status{.PTType = PT_AXIS_VERTICAL, .OCStatus = 0, .DiffAngle = 0, .reserved = {}};
    EXPECT_EQ(head->getOCStatus(head, &status), 0);
    status.PTType = 5;
    EXPECT_EQ(head->getOCStatus(head, &status), 0);
    EXPECT_TRUE(dome.driver.calls(kMoveContinue).empty());
    status.PTType = PT_AXIS_HORIZONTAL;
    EXPECT_EQ(head->getOCStatus(head, &status), 0);

    std::vector<Journal::Entry> moves;
    for (const auto& entry : dome.driver.journal().entries())
        if (entry.tag == kMoveContinue)
            moves.push_back(entry);
    ASSERT_EQ(moves.size(), 3U);
    // At the driver's maximum speed, 4000, converted; the pan is inverted.
    EXPECT_EQ(moves[0].data, driverWords({2, 0, 400, 0}));
    EXPECT_EQ(moves[1].data, driverWords({1, 0, 400, 0}));
    EXPECT_EQ(moves[2].data, driverWords({0, 0, 400, 0}));
    EXPECT_EQ(moves[1].timeMs - moves[0].timeMs, 3000U);
    EXPECT_EQ(moves[2].timeMs - moves[1].timeMs, 3000U);
    EXPECT_EQ(dome.board.logged("PanTiltOCtest begin"), 1);
    EXPECT_EQ(dome.board.logged("PanTiltOCtest finish"), 1);
    EXPECT_TRUE(dome.driver.calls(kOcCheck).empty());

    dome.driver.refuse(kMoveContinue);
    EXPECT_EQ(head->getOCStatus(head, &status), -1);
    EXPECT_EQ(dome.board.logged("ERROR  (PanTiltOCtest|"), 1);
    EXPECT_EQ(dome.board.logged("failed to MoveContinue1!"), 1);
    EXPECT_EQ(dome.board.logged("ERROR  (PanTiltGetOCStatus|"), 1);
    EXPECT_EQ(dome.board.logged("failed to test horizontal oc!"), 1);
}

TEST(PanTiltMotor, TheDriverChecksTheHorizontalAxisWithTheRecordItGave)
{
    const Bytes driverCfg = Record{128}.put(0, kDriverCfg).u32(44, 1);
    MotorDome dome{kCfg, driverCfg};
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);
    PtOCStatus status{};
    EXPECT_EQ(head->getOCStatus(head, &status), 0);
    EXPECT_EQ(dome.driver.calls(kOcCheck), std::vector<Bytes>{driverCfg});

    dome.driver.refuse(kOcCheck);
    EXPECT_EQ(head->getOCStatus(head, &status), -1);
    EXPECT_EQ(dome.board.logged("failed to test h oc!"), 1);
}

TEST(PanTiltMotor, WithoutASceneMotorNoCorrectionIsMade)
{
    MotorDome dome;
    KEL_PanTiltObj* head = dome.boot();
    ASSERT_NE(head, nullptr);
    PtzCapability capability{};
    memset(&capability, 0xff, sizeof capability);
    const PtCorrectScene move{.enable = 1, .direction = 0, .speed = 100};
    EXPECT_EQ(head->getPtzCapability(head, &capability), -1);
    EXPECT_EQ(capability.item[16], 0);
    // Without its node the correction is not made, and says so.
    EXPECT_EQ(head->correctScene(head, &move), -1);
    EXPECT_EQ(dome.board.logged("open /dev/motorSc failed"), 1);
}

TEST(PanTiltMotor, TheSceneMotorMovesTheWayItIsAsked)
{
    MotorDome withScene;
    Node& scene = withScene.board.node(kSceneMotor).accept(kMoveContinue, 128);
    KEL_PanTiltObj* head = withScene.boot();
    ASSERT_NE(head, nullptr);
    PtzCapability capability{};
    const PtCorrectScene move{.enable = 1, .direction = 0, .speed = 100};
    EXPECT_EQ(head->getPtzCapability(head, &capability), 0);
    EXPECT_EQ(capability.item[16], 1);
    const PtCorrectScene moves[] = {move, {1, 1, 100}, {1, 1, 0}, {0, 1, 100}};
    for (const PtCorrectScene& each : moves)
        EXPECT_EQ(head->correctScene(head, &each), 0);
    EXPECT_EQ(scene.calls(kMoveContinue),
              (std::vector<Bytes>{driverWords({2, 0, 10}), driverWords({1, 0, 10}), driverWords({})}));
}

TEST(PanTiltMotor, ACalibrationOfTheWrongSizeOrARefusingDriverFailsCreationWithNothingLeftOpen)
{
    const struct {
        Bytes cfg;
        bool driverAnswers;
        const char* line;
    } kFailures[] = {
        {Bytes(127), true, "read pt_cfg.bin fail"},
        {kCfg, false, "failed to get param from driver!"},
    };
    for (const auto& failure : kFailures) {
        MotorDome dome{failure.cfg};
        if (!failure.driverAnswers)
            dome.driver.refuse(kGetConfig);
        dome.board.run([&] {
            const int descriptors = openDescriptorCount();
            EXPECT_EQ(panTiltOf(0), nullptr);
            EXPECT_EQ(openDescriptorCount(), descriptors);
            EXPECT_EQ(KEL_SetMCUMoveAbs(0, &(const PtMoveAbsParam&)PtMoveAbsParam{}), -1);
        });
        EXPECT_EQ(dome.board.logged(failure.line), 1);
        EXPECT_THAT(dome.board.log(), Contains(AllOf(HasSubstr("(createPanTilt|"), HasSubstr(failure.line))));
    }

    MotorDome missing;
    missing.board.remove(kCalibration);
    EXPECT_EQ(missing.boot(), nullptr);
    EXPECT_EQ(missing.board.logged("open pt_cfg.bin fail"), 1);
    EXPECT_THAT(missing.board.log(), Contains(AllOf(HasSubstr("(createPanTilt|"), HasSubstr("open pt_cfg.bin fail"))));
}

/// The count in the private part, in front of the table that callers hold.
uint32_t countOf(KEL_PanTiltObj* object)
{
    uint32_t count = 0;
    memcpy(&count, reinterpret_cast<const char*>(object) - 160, sizeof count);
    return count;
}

/// A speed dome with six channels.
Board sixChannelDome()
{
    const Board board = Board::speedDome();
    std::vector<Channel> channels;
    for (uint8_t channel = 0; channel < 6; ++channel)
        channels.push_back({channel, 0, kMasterSoc, channel, PRODUCT_SPEED_DOME});
    setChannelMap(board, channels);
    return board;
}

TEST(PanTilt, OneObjectPerChannelWhoseLastReleaseFreesIt)
{
    const Board board = sixChannelDome();
    board.boot();
    KEL_PanTiltObj* object = nullptr;
    const PanTiltDesc seventh{.channel = 6, .reserved = {}};
    EXPECT_EQ(createPanTilt(&seventh, &object), -1);
    EXPECT_EQ(createPanTilt(nullptr, &object), -1);
    EXPECT_EQ(createPanTilt(&seventh, nullptr), -1);
    EXPECT_EQ(board.logged("Parameter desc channel err!"), 1);
    EXPECT_EQ(board.logged("Parameter desc or panTilt is NULL!"), 2);

    std::vector<KEL_PanTiltObj*> objects;
    for (uint32_t channel = 0; channel < 6; ++channel)
        objects.push_back(panTiltOf(channel));
    EXPECT_THAT(objects, Each(Not(nullptr)));
    EXPECT_EQ(std::set(objects.begin(), objects.end()).size(), 6U);

    KEL_PanTiltObj* again = panTiltOf(0);
    EXPECT_EQ(again, objects[0]);
    EXPECT_EQ(countOf(again), 2U);
    EXPECT_EQ(again->release(again), 0);
    EXPECT_EQ(countOf(again), 1U);
    const PtMoveAbsParam move{};
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &move), 0) << "the first release keeps the object";
    EXPECT_EQ(again->release(again), 0);
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &move), -1);
    EXPECT_EQ(objects[1]->release(nullptr), -1);
    EXPECT_EQ(board.logged("(PanTiltRelease|"), 1);

    // Made and released in a loop, the objects leave no descriptor and no memory behind.
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 50; ++round) {
        KEL_PanTiltObj* made = panTiltOf(0);
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->release(made), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
}

TEST(PanTilt, TheVariantFollowsThePtzFlagAndTheDriverNode)
{
    const Board board = sixChannelDome();
    board.boot();
    ASSERT_EQ(setBootParameter("peripheral", "1:0:0:0:0:0:0:0:8"), 0);
    KEL_PanTiltObj* logOnly = panTiltOf(0);
    ASSERT_NE(logOnly, nullptr);
    PtMaxSpeed speed{.SpeedP = 1, .SpeedT = 2, .NegativeAngle = 3, .PositiveAngle = 4, .reserved = {}};
    PtPosition position{.PositionP = 5, .PositionT = 6};
    uint32_t state = 7;
    const PtMoveAbsParam move{};
    EXPECT_EQ(logOnly->moveAbs(logOnly, &move), 0);
    EXPECT_EQ(logOnly->getMaxSpeed(logOnly, &speed), 0);
    EXPECT_EQ(logOnly->getAbsPos(logOnly, &position), 0);
    EXPECT_EQ(logOnly->getState(logOnly, &state), 0);
    EXPECT_EQ(bytesOf(speed), Bytes(32));
    EXPECT_EQ(bytesOf(position), Bytes(4));
    EXPECT_EQ(state, 0U);
    EXPECT_EQ(logOnly->getOCStatus, nullptr);
    EXPECT_EQ(logOnly->moveAround, nullptr);
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &move), -1) << "it has no micro-controller";
    // It stays for good, and a later create counts one more.
    EXPECT_EQ(logOnly->release(logOnly), 0);
    EXPECT_EQ(logOnly->release(logOnly), 0);
    EXPECT_EQ(panTiltOf(0), logOnly);
    EXPECT_EQ(countOf(logOnly), 2U);
    EXPECT_TRUE(board.part<PtzController>().commands().empty());

    // Another flag leaves the choice to the driver node.
    ASSERT_EQ(setBootParameter("peripheral", "1:0:0:0:0:0:0:0:4"), 0);
    KEL_PanTiltObj* overMcu = panTiltOf(1);
    ASSERT_NE(overMcu, nullptr);
    EXPECT_NE(overMcu->moveAround, nullptr);
    EXPECT_EQ(overMcu->correctScene, nullptr);
}

TEST(PanTilt, TheDriverNodeMakesTheDriverVariant)
{
    MotorDome dome;
    KEL_PanTiltObj* overDriver = dome.boot();
    const PtMoveAbsParam move{};
    ASSERT_NE(overDriver, nullptr);
    EXPECT_NE(overDriver->correctScene, nullptr);
    EXPECT_EQ(overDriver->restartPtz_ipc, nullptr);
    EXPECT_EQ(KEL_SetMCUMoveAbs(0, &move), -1);
}

} // namespace
