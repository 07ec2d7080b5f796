#include "fuzz/harness.h"

#include "sim/coverage.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

/// The library's coverage counters, which libFuzzer reads after each input, and a copy of them that a child process
/// shares with this one.
struct Counters {
    uint8_t* own = nullptr;
    size_t size = 0;
    uint8_t* shared = nullptr;
};

constinit Counters counters;

Counters& libraryCounters()
{
    if (!counters.shared) {
        const std::span<uint8_t> own = sim::libraryCounters();
        if (own.empty())
            sim::fatal("the library has no coverage counters");
        counters.own = own.data();
        counters.size = own.size();
        void* shared = mmap(nullptr, counters.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            sim::fatal("no memory to share the coverage");
        counters.shared = static_cast<uint8_t*>(shared);
    }
    return counters;
}

/// The library's edges that some input of this run has reached, and the file that lists them for scripts/fuzz: one
/// edge's number a line, after a line with the number of the library's edges.
std::vector<uint8_t> reached;
constexpr char kReachedFile[] = "/kept/edges";

void noteReachedEdges()
{
    const Counters& library = libraryCounters();
    reached.resize(library.size);
    bool grew = false;
    // Most counters are zero after an input, so they are looked at a word at a time.
    constexpr size_t kWord = sizeof(uint64_t);
    for (size_t at = 0; at < library.size; at += kWord) {
        uint64_t counted = 0;
        memcpy(&counted, library.own + at, std::min(kWord, library.size - at));
        for (size_t edge = at; counted != 0 && edge < std::min(at + kWord, library.size); ++edge) {
            if (library.own[edge] != 0 && !reached[edge])
                reached[edge] = grew = true;
        }
    }
    if (!grew)
        return;
    const std::string written = std::string{kReachedFile} + ".new";
    FILE* file = fopen(written.c_str(), "w");
    if (!file)
        return;
    fprintf(file, "%zu\n", library.size);
    for (size_t edge = 0; edge < library.size; ++edge) {
        if (reached[edge])
            fprintf(file, "%zu\n", edge);
    }
    if (fclose(file) == 0)
        rename(written.c_str(), kReachedFile);
}

} // namespace

void fuzz::keepChildCoverage()
{
    if (counters.shared)
        memcpy(counters.shared, counters.own, counters.size);
}

void fuzz::inChild(const std::function<void()>& body)
{
    Counters& kept = libraryCounters();
    memset(kept.shared, 0, kept.size);
    fflush(nullptr);
    // The end of the run is the parent's to report: the child never takes the signal that ends it.
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &before);
    const pid_t child = fork();
    if (child < 0)
        sim::fatal("fork");
    if (child == 0) {
        signal(SIGINT, SIG_IGN);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        body();
        keepChildCoverage();
        // Neither the fuzzer's nor the sanitizers' work at exit belongs to the child.
        _exit(EXIT_SUCCESS);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    if (TEMP_FAILURE_RETRY(waitpid(child, &status, 0)) != child)
        sim::fatal("waitpid");
    const sim::Ending ending = sim::endingOf(status);
    if (ending != sim::Ending::Finished && ending != sim::Ending::Rebooted) {
        fprintf(stderr, "fuzz: the child process crashed with wait status %#x\n", status);
        abort();
    }
    // The child started with this process's counts; one that ended without handing them over left zeros.
    for (size_t at = 0; at < kept.size; ++at)
        kept.own[at] = std::max(kept.own[at], kept.shared[at]);
}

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
    noteReachedEdges();
    return 0;
}
