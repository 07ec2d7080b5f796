// What the MTD driver tells only on the side. A page that its ECC could not mend comes back from read() with success,
// most of its bytes wrong, and only the driver's ECC statistics count it. A block whose erase failed takes the next
// write with success, and the bytes land on cells that were never erased. The block layer turns both into the
// failure of the transfer, so that each user's own handling of a failed read or write applies.
#pragma once

#include "base/descriptor.h"

namespace kel::flash {

/// The driver's count of uncorrectable ECC errors on a node, taken before a read.
class EccFailures {
public:
    explicit EccFailures(FileRef node);
    /// True when the driver met an error that its ECC could not mend since this object was made.
    bool grew() const;

private:
    FileRef node_;
    uint32_t failed_ = 0;
    bool counted_ = false; ///< False where the driver keeps no statistics: eMMC.
};

/// Remembers the outcome of an erase of one block, or forgets the blocks of a range that erased.
void noteErase(FileRef node, uint64_t physical, uint32_t length, bool erased);
/// True when a block that `size` bytes from `physical` cover did not erase the last time this process tried.
bool coversUnerased(FileRef node, uint64_t physical, size_t size);

} // namespace kel::flash
