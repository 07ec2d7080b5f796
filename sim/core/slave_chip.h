// A process in the place of a slave chip's main application, which loads no library: it makes the slave's end of the
// adapter's channel and answers the master's requests on it.
#pragma once

#include "sim/board.h"

namespace sim {

/// `SlaveChip{board};` on the master's board, before it starts. Each request that wants a reply gets its own bytes
/// back as a successful reply. For a fuzz target whose input gives the slave's replies (sim/fuzzed.h), the input says
/// how the reply's status, ids, length and payload turn out, or whether there is none at all.
class SlaveChip {
public:
    explicit SlaveChip(const Board& board, uint8_t chip = 1);
};

} // namespace sim
