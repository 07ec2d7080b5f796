// The partition text file: its records, and where it stands in an upgrade image.
#pragma once

#include <cstdint>
#include <span>

namespace kel::flash {

struct PartInfo {
    char name[16];
    uint32_t cs;
    uint64_t offset;
    uint64_t size;
    uint32_t maskFlags; ///< 0x400 for a partition that is read-only.
    uint32_t fsFlags;
    uint32_t fsType;
    uint64_t backupOffset; ///< All bits set for none.
};

inline constexpr size_t kMostRecords = 32;

/// Reads the table of a text file of that version, up to its end or the 32nd record. The text is changed.
/// @return The number of records, or -1 for a record that does not parse.
int parsePartitionText(char* text, uint32_t version, std::span<PartInfo, kMostRecords> records);

/// Flash_getPartFile() for an image that ends at `length`, or where its superblock says when that is 0.
int readPartFile(const void* image, uint32_t length, char* buffer, uint32_t* version);

} // namespace kel::flash
