// What the files of the block layer keep for each partition.
#pragma once

#include "base/buffer.h"
#include "base/descriptor.h"

namespace kel::flash {

struct PartitionState {
    Buffer<uint64_t> goodBlocks; ///< The offsets of a NAND partition's good blocks, and then kNoBlock.
    Descriptor node;             ///< Open while there is a raw-flash object.
    bool rawAccess = false;      ///< The raw-flash object reads bad blocks as well.
    bool preErased = false;      ///< The write path has erased it in this process.
};

/// One for each of partitions().
std::span<PartitionState> partitionStates();

/// The partition of the raw-flash object's last operation, or -1.
extern int curPart;

void forgetGoodBlocks();

} // namespace kel::flash
