// The layout of the lens partition, for the file system and the object over it.
#pragma once

#include "base/log.h"

#include <kel/lens_flash.h>

namespace kel::lens {

inline constexpr uint32_t kGlobalMagic = 0xdeef5123;
inline constexpr uint32_t kSubMagic = 0xcbba7531;
inline constexpr uint32_t kGlobalHeadSize = 308;
inline constexpr uint32_t kSubHeadSize = 96;

struct FileEntry {
    uint32_t offset; ///< Of the file's sub-header, from the start of the partition.
    uint8_t reserved[28];
};

/// At the start of the partition. Files follow it, packed in index order.
struct GlobalHead {
    uint32_t magic;
    uint32_t version;
    uint32_t freeOffset; ///< The end of the last file.
    uint32_t freeSize;   ///< From there to the end of the partition.
    uint32_t fileCount;
    FileEntry entries[LENFS_MAX_FILES];
    uint8_t reserved[32];
};

/// In front of each file's data.
struct SubHead {
    uint32_t magic;
    uint32_t length;
    uint32_t area; ///< The room for the data, at least its length.
    uint32_t sum;
    uint32_t seconds; ///< Of the last change.
    uint32_t microseconds;
    char name[LENFS_NAME_SIZE];
    uint8_t reserved[32];
};

/// Reads the sub-header of file `index`; false, and logged, when it is not one or runs outside the partition.
bool fileAt(const void* image, const GlobalHead& head, uint32_t index, SubHead& file, Caller caller = {});

} // namespace kel::lens
