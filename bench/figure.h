// A figure is one number with a target. Each is measured in a process and a sandbox of its own, on the machine's clock.
#pragma once

#include "sim/board.h"

#include <benchmark/benchmark.h>

namespace bench {

using State = benchmark::State;

/// Where a figure is measured. One that starts programs, each on a board and in a sandbox of its own, stays on the
/// machine, where those sandboxes can be made; it never loads the library itself.
enum class Place { Sandbox, Machine };

/// Defines a figure, as a global. `measure` describes and boots a board, and ends with one of the calls below.
struct Figure {
    Figure(const char* name, double target, void (*measure)(State&), int rounds = 101, Place place = Place::Sandbox);
};

using Work = std::function<void()>;

/// The seconds that `repeats` runs of the work take.
double timeOf(const Work& work, int repeats = 1);

/// The figure is the median ratio of two times that are taken in turn. Each function gives its own seconds.
void compareTimes(State& state, const std::function<double()>& measured, const std::function<double()>& reference);
/// The same, for `repeats` runs of each work.
void compare(State& state, int repeats, const Work& measured, const Work& reference);
/// The figure is a quantity.
void report(State& state, double value);

/// Ends the benchmark with an error when the work allocates on this thread.
void requireNoAllocation(const Work& work);
/// The same for every thread of the process: for work that the library's own threads do.
void requireNoAllocationAnywhere(const Work& work);

/// The library's log levels, as its writer takes them: the kind and the level.
struct LogLevel {
    int kind;
    int level;
};
inline constexpr LogLevel kInfo{2, 2};
inline constexpr LogLevel kDebug{4, 0};
/// A line as the library writes it: formatted, then handed to the log writer with its tag.
void logLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace bench
