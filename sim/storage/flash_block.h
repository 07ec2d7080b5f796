// What the flash model keeps for each erase block, next to its cells. Only the flash model's own files include this.
#pragma once

#include "sim/storage/flash.h"

namespace sim {

struct Flash::Block {
    bool bad;
    bool written; ///< False while every cell of the block is erased, so that a read need not look at them.
    bool eraseFailed;
    // The faults still to come, or kAlways.
    uint8_t readFaults;
    uint8_t writeFaults;
    uint8_t eraseFaults;
    uint8_t shortWrites;
    uint8_t markFaults;
};

} // namespace sim
