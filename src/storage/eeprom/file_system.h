// The EEPROM file system's engine. The four exported families differ only in the chip and the inode size.
#pragma once

#include "base/log.h"

#include <kel/eeprom.h>

namespace kel::eefs {

constexpr int kNotFound = -3;

/// One file system: its state, the chip behind it and the inode layout that reads it.
class FileSystem {
public:
    enum Inode : uint32_t { Older = 60, Newer = 56 };
    static constexpr int kSingleChip = -1;

    constexpr FileSystem(InodeTable& table, int chip, Inode inode) : table_{table}, chip_{chip}, inodeSize_{inode} {}

    /// The single chip, or chip `chip` of the per-chip families; null for a chip number of EEFS_MAX_CHIPS or more.
    static FileSystem* single(Inode inode);
    static FileSystem* ofChip(uint32_t chip, Inode inode);

    int mount(EepromChipAttr* attr);
    int clearFiles(Caller caller = {});
    int eraseChip();
    void dump() const;
    void exit();

    int open(const char* name, Caller caller = {});
    int close(int fd, Caller caller = {});
    int read(int fd, void* buffer, uint32_t length, uint32_t* count, Caller caller = {});
    int write(int fd, const void* buffer, uint32_t length, uint32_t* count, Caller caller = {});
    int seek(int fd, int32_t offset, int whence);
    int stat(const char* name, uint32_t* size, uint32_t* date, Caller caller = {});
    int fileSpace(const char* name, uint32_t* area, Caller caller = {});
    int fileCount(uint32_t* count) const;
    int fileInfo(uint32_t n, char* name, uint32_t* size, Caller caller = {});
    int find(const char* name);
    uint32_t freeSize() const { return table_.head.freeSize; }

    /// The stored inode of file `index` of the head copy, with its name cut to fit.
    struct StoredFile {
        bool inUse;
        uint32_t size;
        uint32_t date;
        char name[EEFS_NAME_SIZE]; ///< May lack a terminator, as the chip holds it.
    };
    /// False when the inode cannot be read.
    bool storedFile(uint32_t index, StoredFile& file);
    uint32_t fileSlots() const { return table_.initialised ? table_.head.fileCount : 0; }
    bool isMounted() const { return table_.initialised != 0; }

private:
    /// As isMounted(), and logs under the caller when not.
    bool checkMounted(Caller caller) const;
    bool isOpenFile(int fd) const;

    InodeTable& table_;
    int chip_;
    uint32_t inodeSize_;
};

/// Loads the head at `address`, or at the page boundary after it: EEFS_LibReadFS() and its twins.
int readFs(InodeTable* table, uint32_t address, Caller caller = {});

} // namespace kel::eefs
