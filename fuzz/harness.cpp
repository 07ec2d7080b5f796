#include "fuzz/harness.h"

#include <cstdlib>

namespace {

constinit const sim::Board* booted = nullptr;

} // namespace

// The library's allocations that can be large are checked, so they must be able to fail here too. A thread that is
// ended while it blocks leaves marks on its stack, over which the alternate signal stack would trip.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:use_sigaltstack=0";
}

// libFuzzer reads its corpus after this call, so its folders are given as the sandbox sees them: the folder named by
// KEL_FUZZ_FOLDER is /kept inside.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    const char* folder = getenv("KEL_FUZZ_FOLDER");
    if (!folder)
        sim::fatal(
            "KEL_FUZZ_FOLDER names the folder of the corpus and the findings; start the target with scripts/fuzz");
    sim::enterSandbox(folder);
    // Millions of inputs would fill the shared memory with the log and the models' records.
    sim::recordNothing();
    static const sim::Board board = fuzz::kTarget.board();
    board.boot(fuzz::kTarget.process);
    booted = &board;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::kTarget.feed(*booted, {data, size});
    return 0;
}
