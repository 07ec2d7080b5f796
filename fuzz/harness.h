// What every fuzz target shares. The library starts work when it loads, so a target loads it only on a virtual board,
// inside the sandbox, once: each input then goes through the same place in the library as the bytes of a real peer,
// file or chip would.
#pragma once

#include "sim/board.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <functional>
#include <span>

namespace fuzz {

using Input = std::span<const uint8_t>;

struct Target {
    /// The board on which the inputs land. It boots once, before the first input.
    sim::Board (*board)();
    /// Hands one input to the library. The board keeps what earlier inputs left on it.
    void (*feed)(const sim::Board& board, Input input);
    const char* process = sim::kMainApplication;
};

/// Runs `body` in a child process, for an input after which the library cannot go on in this one: a reboot ends the
/// process, and some state lasts as long as the process. The coverage of the child counts as this input's. A child
/// that crashes or hangs ends the run, and libFuzzer keeps the input.
void inChild(const std::function<void()>& body);
/// For a child that ends itself (a reboot): hands its coverage to the parent. inChild() calls it when `body` returns.
void keepChildCoverage();

/// Each target's file defines it.
extern const Target kTarget;

} // namespace fuzz
