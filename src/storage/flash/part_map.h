// The switch-part map: which copy of each partition an upgrade writes, once the image's partition text file is applied.
// These are slots 8 and 9 of the local raw-flash object.
#pragma once

#include <cstdint>

struct RawFlash;

/// setPartitionMap: applies the partition text file of a cramfs image of `length` bytes (0 when unknown).
int Flash_flushPart(RawFlash* object, const void* image, uint32_t length);
/// getPartitionMapedAddr: the address to which a write meant for a partition's address goes.
int Flash_getFlashAddr(RawFlash* object, uint64_t address, uint64_t* mapped);

namespace kel::flash {

/// The backup offset of the applied file's "partition" or "dtb" entry, which the boot-copy record keeps.
uint32_t partMapBackupOffset();
void setPartMapBackupOffset(uint32_t offset);

} // namespace kel::flash
