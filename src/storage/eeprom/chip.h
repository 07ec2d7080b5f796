// The EEPROM chip as the file system sees it: the records it stores, and one request of the driver for each access.
#pragma once

#include "base/log.h"
#include "storage/eeprom/file_system.h"

#include <cstddef>

namespace kel::eefs {

inline constexpr uint32_t kMagic = 0xdeef5123;
inline constexpr uint32_t kVersion = 1;

struct StoredEntry {
    uint32_t reserved;
    uint32_t inodePointer; ///< Relative to the head.
    uint32_t areaSize;
};

struct StoredHead {
    uint32_t reserved; ///< Kept as read whenever the head is rewritten.
    uint32_t magic;
    uint32_t version;
    uint32_t freePointer; ///< Relative to the head.
    uint32_t freeSize;
    uint32_t fileCount;
    StoredEntry files[EEFS_MAX_FILES];
};
static_assert(sizeof(StoredHead) == 120 && offsetof(StoredHead, files) == 24);

/// What the close rewrites of the head: everything before the file entries.
inline constexpr size_t kHeadFields = offsetof(StoredHead, files);

struct StoredInode {
    uint32_t crc; ///< Never computed.
    uint32_t inUse;
    uint32_t fileSize;
    uint32_t date;
    char name[EEFS_NAME_SIZE];
    uint32_t reserved; ///< Only in the older layout.
};
static_assert(sizeof(StoredInode) == FileSystem::Older && offsetof(StoredInode, reserved) == FileSystem::Newer);

inline constexpr uint32_t kHeadSize = sizeof(StoredHead);

/// "[libkel-EEFS] " and the text.
void note(Level level, const char* format, ...) KEL_PRINTF(2);
/// "[libkel-EEFS] WARN  (function|line): " and the text.
[[gnu::cold]] void warn(Caller caller, const char* format, ...) KEL_PRINTF(2);
/// "[libkel-EEFS] ERROR  (function|line): " and the text; gives -1.
[[gnu::cold]] int refuse(Caller caller, const char* format, ...) KEL_PRINTF(2);

/// One request of the driver, of any length. False, and logged, when it fails or would reach beyond the chip.
bool e2Read(const InodeTable& table, uint64_t address, void* into, size_t length);
bool e2Write(const InodeTable& table, uint64_t address, const void* from, size_t length);

} // namespace kel::eefs
