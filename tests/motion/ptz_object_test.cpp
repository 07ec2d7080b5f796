// The motor PTZ object: creation and deletion, the reply queue and its reads, the status, and the kind of PTZ that the
// serial-port map names.
#include "tests/motion/ptz_test.h"

TEST(MotorPtz, CreatesOnceAndDeletesOnce)
{
    const Board board = motorDome();
    board.boot();
    const PtzHandle handle = createPtz();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(board.logged("KEL_ptzCreate OK!"), 1);
    EXPECT_EQ(board.logged("zoomMaxStep,afMaxStep = [3000,2000]!"), 1);
    EXPECT_EQ(board.logged("zoomPtz!"), 1);
    EXPECT_EQ(board.readFile(kPresetFile).size(), 436U);
    EXPECT_EQ(board.readFile(kPresetExFile).size(), 864U);

    const PtzDesc desc{};
    PtzHandle again = nullptr;
    ASSERT_EQ(KEL_ptzCreate(&desc, &again), 0);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(board.logged("ptz already Create OK!"), 1);
    EXPECT_EQ(KEL_ptzSetAttribute(handle), 0);

    ASSERT_EQ(KEL_ptzDelete(handle), 0);
    EXPECT_EQ(KEL_ptzDelete(handle), -1) << "the object is gone for every holder";
    EXPECT_EQ(KEL_ptzSetAttribute(handle), -1);
    EXPECT_EQ(KEL_ptzDelete(nullptr), -1);
    EXPECT_EQ(board.logged("The paramenter hPtz is NULL!"), 1);
}
