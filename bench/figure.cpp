/*
 * Runs one benchmark per process and prints its name, its result and its target on one line.
 * Global Figure objects fill a shared list before main starts; main then finds the entry named by
 * the first argument, enters the sandbox if the entry asks for it, and hands its function to
 * Google Benchmark. That function leaves its result in the counter "figure", which the reporter
 * reads back. The malloc and calloc defined here count calls, so that a benchmark can insist that
 * its work makes none.
 */
#include "bench/figure.h"

#include <osa.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>

// Every allocation of C and C++ code passes here.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
}

namespace {

// Both counters are constant-initialized, because malloc can run before any constructor of this
// program has.
constinit thread_local unsigned allocations = 0;
constinit std::atomic<unsigned> allocationsAnywhere = 0;

struct Definition {
    std::string name;
    double target;
    void (*measure)(bench::State&);
    int rounds;
    bench::Place place;
};

// A local static is built on first use, so Figure globals in other source files can register in
// whatever order they are constructed.
std::vector<Definition>& definitions()
{
    static std::vector<Definition> all;
    return all;
}

class LineReporter : public benchmark::BenchmarkReporter {
public:
    explicit LineReporter(const Definition& figure) : figure_{figure} {}

    bool ReportContext(const Context& /*context*/) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Both lookups throw if missing, so a measure function must set "figure" before it
        // returns.
        printf("%s %.4g %g\n", figure_.name.c_str(), runs.at(0).counters.at("figure").value, figure_.target);
    }

private:
    const Definition& figure_;
};

} // namespace

void* malloc(size_t size) noexcept
{
    ++allocations;
    allocationsAnywhere.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    ++allocations;
    allocationsAnywhere.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

namespace bench {

Figure::Figure(const char* name, double target, void (*measure)(State&), int rounds, Place place)
{
    definitions().push_back({name, target, measure, rounds, place});
}

double timeOf(const Work& work, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < repeats; ++run)
        work();
    return std::chrono::duration<double>{std::chrono::steady_clock::now() - start}.count();
}

void compareTimes(State& state, const std::function<double()>& measured, const std::function<double()>& reference)
{
    std::vector<double> ratios;
    for ([[maybe_unused]] auto round : state) {
        // Whichever goes second finds the caches warm, so they take turns.
        const bool measuredFirst = ratios.size() % 2 == 0;
        const double first = measuredFirst ? measured() : reference();
        const double second = measuredFirst ? reference() : measured();
        // The ratio is measured over reference in either order: 3 s against 2 s gives 3 / 2 = 1.5
        // in both branches.
        ratios.push_back(measuredFirst ? first / second : second / first);
    }
    std::ranges::sort(ratios);
    // With 101 rounds this is element 50, the middle one; an even count would take the upper of
    // the two middle ones.
    state.counters["figure"] = ratios[ratios.size() / 2];
}

void compare(State& state, int repeats, const Work& measured, const Work& reference)
{
    compareTimes(
        state, [&] { return timeOf(measured, repeats); }, [&] { return timeOf(reference, repeats); });
}

void report(State& state, double value)
{
    for ([[maybe_unused]] auto round : state)
        state.counters["figure"] = value;
}

void requireNoAllocation(const Work& work)
{
    // Only calls are counted, so memory that the work allocates and frees again still fails the
    // check.
    const unsigned before = allocations;
    work();
    if (allocations != before)
        sim::fatal("the measured call allocates");
}

void requireNoAllocationAnywhere(const Work& work)
{
    const unsigned before = allocationsAnywhere.load();
    work();
    if (allocationsAnywhere.load() != before)
        sim::fatal("the measured work allocates on some thread");
}

} // namespace bench

/// Measures the named figure, or lists them all.
int main(int argc, char** argv)
{
    for (const Definition& figure : definitions()) {
        if (argc < 2) {
            puts(figure.name.c_str());
        } else if (figure.name == argv[1]) {
            benchmark::CPUInfo::Get(); // While the machine's /proc and /sys are still in sight.
            if (figure.place == bench::Place::Sandbox) {
                sim::enterSandbox();
                sim::useRealTime();
            }
            benchmark::RegisterBenchmark(figure.name.c_str(), figure.measure)->Iterations(figure.rounds);
            // A count of one hides the figure's name from the benchmark library's option parsing.
            int noOptions = 1;
            benchmark::Initialize(&noOptions, argv);
            LineReporter reporter{figure};
            benchmark::RunSpecifiedBenchmarks(&reporter);
            return EXIT_SUCCESS;
        }
    }
    if (argc >= 2)
        sim::fatal(std::string{"there is no figure "} + argv[1]);
}

void bench::logLine(LogLevel level, const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The text goes in as an argument, so a percent sign in it is not formatted a second time.
    OSA_logWrite(level.kind, level.level, "%s%s", "[libkel] ", text);
}
