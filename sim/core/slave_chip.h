// A process in the place of a slave chip's main application, which loads no library: it makes the slave's end of the
// adapter's channel and answers the master's requests on it.
#pragma once

#include "sim/board.h"

#include <kel/adapter.h>

#include <functional>
#include <span>

namespace sim {

/// `SlaveChip{board};` on the master's board, before it starts. Each request that wants a reply gets its own bytes
/// back as a successful reply. For a fuzz target whose input gives the slave's replies (sim/fuzzed.h), the input says
/// how the reply's status, ids, length and payload turn out, or whether there is none at all.
class SlaveChip {
public:
    /// Changes a reply, already marked as the answer, in the peer's own process before it goes back.
    using Shape = std::function<void(AdapterMsgHeader& header, std::span<uint8_t> payload)>;

    explicit SlaveChip(const Board& board, uint8_t chip = 1, Shape shape = {});
};

} // namespace sim
