#include "fuzz/harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

/// libFuzzer's time-out reads the board's clock, which stands still while the fuzzer works. So a watchdog on the
/// machine's clock ends an input that runs longer, and libFuzzer keeps the input as a crash.
constexpr int64_t kLongestInputSeconds = 60;

constinit const sim::Board* booted = nullptr;
constinit std::atomic<int64_t> inputStarted{0}; // On the machine's clock; 0 between inputs.

/// The kernel's clock, past the board's.
int64_t machineSeconds()
{
    timespec now{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

[[noreturn]] void watchInputs()
{
    while (true) {
        const timespec pause{1, 0};
        syscall(SYS_nanosleep, &pause, nullptr);
        const int64_t started = inputStarted;
        if (started != 0 && machineSeconds() - started > kLongestInputSeconds) {
            fprintf(stderr, "fuzz: an input has run for more than %lld s\n",
                    static_cast<long long>(kLongestInputSeconds));
            abort();
        }
    }
}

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
    std::thread{watchInputs}.detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    inputStarted = machineSeconds();
    fuzz::kTarget.feed(*booted, {data, size});
    inputStarted = 0;
    return 0;
}
