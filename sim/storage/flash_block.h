// What the flash model keeps for each erase block, next to its cells. Only the flash model's own files include this.
#pragma once

#include "sim/storage/flash.h"

namespace sim {

/// The kernel's software ECC covers a NAND page in steps of this size, each with its own ECC bytes.
inline constexpr uint32_t kEccStep = 256;
inline constexpr size_t kEccStepWords = Flash::kNandBlock / kEccStep / 64;

struct Flash::Block {
    bool bad;
    bool written; ///< False while every cell of the block is erased, so that a read need not look at them.
    // The faults still to come, or kAlways.
    uint8_t readFaults;
    uint8_t writeFaults;
    uint8_t eraseFaults;
    uint8_t shortWrites;
    uint8_t markFaults;
    uint8_t bitFlips;
    uint8_t marksWhileBad; ///< Requests to mark the block bad that came when it was bad already.
    // What the driver's ECC met in the block's pages since the chip was fitted, for ECCGETSTATS.
    uint32_t corrected;
    uint32_t failed;
    // NAND: a bit for each ECC step of the block. A step is programmed once it holds bytes other than erased ones.
    // Programmed again with other bytes, it holds their AND, which its ECC bytes, programmed again too, do not match.
    uint64_t programmed[kEccStepWords];
    uint64_t mismatched[kEccStepWords];
};

} // namespace sim
