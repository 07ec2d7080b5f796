// Answers of drivers that the fuzzed board found the library trusting: each case is one such answer, kept small.
#include "sim/storage/flash.h"
#include "tests/test.h"

#include <kel/flash.h>

namespace {

TEST(DriverAnswers, APartitionCountThatNoNodeCanNameFallsBackToTheOldTable)
{
    const Board board = Board::ipCamera();
    // With a null array the driver gives the count alone; this one would cost an allocation of 80 MiB and an open()
    // for each of 1.4 million nodes.
    board.node(kPartitionNode).answer(0xc0045806, words({0xf35bf35b, 0}));
    board.boot();
    PartionObj64* table = nullptr;
    ASSERT_EQ(KEL_getPartionInfo64(&table), 0);
    EXPECT_EQ(table->partionNum, board.part<Flash>().layout().size());
    EXPECT_EQ(board.logged("Get partion64 info failed, try partion32 again"), 1);
}

} // namespace
