// The head's moves as applications call them, and as the frames leave them for the guard thread to report.
#include "tests/motion/ptz_frames.h"

TEST(MotorPtzMoves, ScaleTheirSpeedsIntoTheDriversRange)
{
    const Board board = motorDome();
    // The driver counts 9216 pan steps a turn: 25.6 a degree, so that a speed of 10 comes to level 256. The geometry
    // file still counts 36000.
    board.part<MotorPtzHead>().configure({.panMaxSteps = 9216});
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    board.node(kMotorPtzNode).forgetCalls();

    const PtzMoveParam halfPan{
        .panDirection = PTZ_PAN_RIGHT, .tiltDirection = PTZ_TILT_UP, .panSpeed = 5, .tiltSpeed = 1, .reserved = {}};
    EXPECT_EQ(KEL_ptzMoveCon(handle, &halfPan), 0);
    const PtzMoveParam wrapped{
        .panDirection = PTZ_PAN_RIGHT, .tiltDirection = PTZ_TILT_NONE, .panSpeed = 10, .tiltSpeed = 0, .reserved = {}};
    EXPECT_EQ(KEL_ptzMoveCon(handle, &wrapped), 0);

    PtzAbsParam absolute{
        .hAngle = 450, .vAngle = -100, .panSpeed = 0, .tiltSpeed = 300, .zoom = 3, .track = 1, .flagB = 0, .zero = 0};
    EXPECT_EQ(KEL_ptzAbsLocate(handle, &absolute), 0);
    EXPECT_EQ(absolute.panSpeed, 255U) << "written back";
    EXPECT_EQ(absolute.tiltSpeed, 255U);

    // Pan: 5 × 25.6 = 128 gives 100 + 128 × 2; tilt: 1 × 9000 / 90 = 100 gives 50 + 100. A level of 256 wraps to 0,
    // which stops the axis and sends all zeros.
    EXPECT_EQ(headCommands(board), (std::vector<Call>{{kPtzMoveContinuous, driverRecord({1, 1, 356, 150})},
                                                      {kPtzMoveContinuous, driverRecord({})},
                                                      {kPtzMoveAbsolute, driverRecord({4500, 1000, 610, 305, 1, 0})}}));
    settle();
    EXPECT_EQ(lensCommands(board.part<MotorLens>(), 0),
              (std::vector<std::pair<uint32_t, Bytes>>{
                  {255, lensFields(0.0F, 0.0F, 1, 300)}, {260, kStopFocus}, {255, lensFields(-1.0F, 2 / 127.0F)}}));

    EXPECT_EQ(KEL_ptzAbsLocate(handle, nullptr), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_absLocate|"), 1);
    EXPECT_EQ(board.logged("The paramenter pAbsParams is NULL!"), 1);
    EXPECT_EQ(KEL_ptzMoveCon(nullptr, &halfPan), -1);
    ASSERT_EQ(KEL_ptzDelete(handle), 0);
    EXPECT_EQ(KEL_ptzMoveCon(handle, &halfPan), -1);
    EXPECT_EQ(KEL_ptzAbsLocate(handle, &absolute), -1);
}

TEST(MotorPtzMoves, AMoveAtSpeedZeroStaysIssuedUntilItsStop)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    board.node(kMotorPtzNode).forgetCalls();

    // Right at speed 0 is a move all the same: the driver gets zeros, and no end is reported.
    ASSERT_EQ(writeFrame(handle, hex("a5 00 01 00 00")), 0);
    EXPECT_EQ(headCommands(board), (std::vector<Call>{{kPtzMoveContinuous, driverRecord({})}}));
    sleepMs(10'000);
    EXPECT_THAT(allReplies(handle), IsEmpty());

    // Its stop reports the end within two rounds of the guard thread.
    ASSERT_EQ(writeFrame(handle, hex("a5 00 00 00 00")), 0);
    EXPECT_EQ(allReplies(handle).size(), 1U) << "the track preset";
    sleepMs(2100);
    EXPECT_EQ(allReplies(handle), std::vector<Bytes>{hex("3a 01 51 00 00 00 00 00 8c")});
}

TEST(MotorPtzMoves, AFastLocateWithoutAFocalLengthDoesNotMove)
{
    const Board board = motorDome();
    board.part<MotorLens>().set({.focalLength = 0.0F});
    board.part<MotorLens>().fitZoomLens();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    board.node(kMotorPtzNode).forgetCalls();

    EXPECT_EQ(writeFrame(handle, hex("3a 01 10 20 00 10 00 04")), -1);
    EXPECT_EQ(board.logged("Invalid focalLength[0.000000]!"), 1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_fastLocate|"), 2);
    EXPECT_EQ(board.logged("PTZ: Failed to convert shift to steps!"), 1);
    EXPECT_EQ(board.logged("PTZ_fastLocate failed!"), 1);
    EXPECT_THAT(headCommands(board), IsEmpty());
}
