// What the files of the block layer share: the state of each partition, and the upgrade state word.
#pragma once

#include "base/buffer.h"
#include "base/descriptor.h"

namespace kel::flash {

struct PartitionState {
    Buffer<uint64_t> goodBlocks; ///< The offsets of a NAND partition's good blocks, and then kNoBlock.
    Descriptor node;             ///< Open while there is a raw-flash object; written with module.mutex held.
    bool rawAccess = false;      ///< The raw-flash object reads bad blocks as well.
};

/// The word of the upgrade state file "/tmp/upgrade_ing", which other processes read before they touch the flash.
enum UpgradeFlag : int {
    kFlashIdle = 0,
    kFlashBusy = 1,      ///< This library erases or writes the flash.
    kOtherUpgrading = 2, ///< Another program runs an upgrade; the library leaves the word and the mounts alone.
};

/// One for each of partitions().
std::span<PartitionState> partitionStates();

void forgetGoodBlocks();

} // namespace kel::flash
