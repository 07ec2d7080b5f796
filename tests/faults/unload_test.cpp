#include "tests/test.h"

#include <kel/misc.h>
#include <kel/product.h>

// Threads that outlive the unload run on while the shut-down steps do. Each step must leave a late caller a plain
// failure and nothing freed or reused under it.
TEST(Unload, LeavesLateCallersAFailureAndNothingFreedOrReused)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName("CAM-12");
    board.boot();
    Node& misc = board.node(kMiscNode);
    misc.accept(0xc0044d04, 8).forgetCalls();
    const char* name = nullptr;
    ASSERT_EQ(KEL_productGetName(&name), 0);
    const int descriptors = openDescriptorCount();

    ASSERT_EQ(KEL_miscDeinit(), 0);
    // The misc nodes stay open, so the next file opened cannot take a number that a late request still uses.
    EXPECT_EQ(openDescriptorCount(), descriptors);
    ASSERT_EQ(KEL_productDeinit(), 0);

    // A name handed out before stays readable.
    EXPECT_EQ(name, std::string("CAM-12"));
    EXPECT_EQ(KEL_isModel("CAM"), -1);
    EXPECT_EQ(KEL_productGetHwidInfo(HWID_CATEGORY), -1);
    TransceiverCtl control{.port = 2, .value = 1};
    EXPECT_EQ(KEL_485SetCtl(&control), -1);
    EXPECT_THAT(misc.calls(), IsEmpty());
}
