#include "tests/test.h"

namespace {

constexpr size_t kLogLinesShown = 25;

/// Carries a failure in any process of the board to the one that reports the test.
class FailureListener : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed())
            noteFailure();
    }
};

class Boards : public testing::Environment {
    void TearDown() override
    {
        stopAllProcesses();
        if (!anyFailure())
            return;
        for (const Board& board : Board::all()) {
            const std::vector<std::string> log = board.log();
            printf("The end of the log of the board in %s:\n", board.path("/").c_str());
            for (size_t line = log.size() - std::min(log.size(), kLogLinesShown); line < log.size(); ++line)
                fputs(log[line].c_str(), stdout);
        }
        ADD_FAILURE() << "a process of this test failed";
    }
};

} // namespace

// A thread that is ended while it blocks leaves marks on its stack, over which the alternate signal stack would trip.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:use_sigaltstack=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        enterSandbox();
        testing::UnitTest::GetInstance()->listeners().Append(new FailureListener);
        testing::AddGlobalTestEnvironment(new Boards);
    }
    return RUN_ALL_TESTS();
}
