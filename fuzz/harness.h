// What every fuzz target shares. The library starts work when it loads, so a target loads it only on a virtual board,
// inside the sandbox, once: each input then goes through the same place in the library as the bytes of a real peer,
// file or chip would.
#pragma once

#include "sim/board.h"

#include <fuzzer/FuzzedDataProvider.h>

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

/// Each target's file defines it.
extern const Target kTarget;

} // namespace fuzz
