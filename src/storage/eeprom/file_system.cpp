// Mounting, formatting and erasing an EEPROM file system.
#include "storage/eeprom/file_system.h"

#include "base/descriptor.h"
#include "storage/eeprom/chip.h"

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

static_assert(sizeof(EefsHeadCopy) == 80 && offsetof(EefsHeadCopy, files) == 16);
static_assert(sizeof(EefsOpenFile) == 76 && offsetof(EefsOpenFile, index) == 32 && offsetof(EefsOpenFile, name) == 36);
static_assert(sizeof(InodeTable) == 192 && offsetof(InodeTable, open) == 36 && offsetof(InodeTable, head) == 112);

namespace kel::eefs {
namespace {

constinit FileSystem singles[] = {{gEEFS, FileSystem::kSingleChip, FileSystem::Older},
                                  {gEEFS, FileSystem::kSingleChip, FileSystem::Newer}};

// The chips' file systems, older layout first.
template <size_t... chip>
constexpr auto chipsOf(std::index_sequence<chip...> /*unused*/)
{
    return std::array<FileSystem, 2 * EEFS_MAX_CHIPS>{
        FileSystem{gMEEFS[chip], static_cast<int>(chip), FileSystem::Older}...,
        FileSystem{gMEEFS[chip], static_cast<int>(chip), FileSystem::Newer}...};
}
constinit auto chips = chipsOf(std::make_index_sequence<EEFS_MAX_CHIPS>{});

uint64_t roundUp(uint64_t value, uint32_t pageSize)
{
    const uint32_t page = std::max(pageSize, 1U);
    return (value + page - 1) / page * page;
}

bool isValid(const StoredHead& head)
{
    return head.magic == kMagic && head.version == kVersion && head.fileCount <= EEFS_MAX_FILES;
}

void load(InodeTable& table, uint32_t at, const StoredHead& stored)
{
    EefsHeadCopy& head = table.head;
    head = {};
    head.address = at;
    head.freePointer = at + stored.freePointer;
    head.freeSize = stored.freeSize;
    head.fileCount = stored.fileCount;
    for (uint32_t index = 0; index < stored.fileCount; ++index)
        head.files[index] = {at + stored.files[index].inodePointer, stored.files[index].areaSize};
    table.open.index = -1;
}

/// The head at `address`, or else at the first page boundary after its 120 bytes.
enum class Search { Found, Invalid, Unreadable };

Search searchHead(InodeTable& table, uint32_t address)
{
    const uint64_t candidates[] = {address, roundUp(uint64_t{address} + kHeadSize, table.chip.pageSize)};
    bool unreadable = false;
    for (const uint64_t at : candidates) {
        // On a chip of a page or two the second place lies beyond the end: it holds no head, and cannot be read.
        if (at + kHeadSize > table.chip.capacity && at != address)
            continue;
        StoredHead stored{};
        if (!e2Read(table, at, &stored, sizeof stored)) {
            unreadable = true;
        } else if (isValid(stored)) {
            load(table, static_cast<uint32_t>(at), stored);
            return Search::Found;
        }
    }
    return unreadable ? Search::Unreadable : Search::Invalid;
}

/// Writes an empty head at `address`, and reads a head back when asked. True when both worked.
bool formatAt(InodeTable& table, uint64_t address, bool readBack)
{
    StoredHead head{};
    head.magic = kMagic;
    head.version = kVersion;
    head.freePointer = kHeadSize;
    const uint64_t used = address + kHeadSize;
    head.freeSize = used < table.chip.capacity ? static_cast<uint32_t>(table.chip.capacity - used) : 0;
    const bool written = e2Write(table, address, &head, sizeof head);
    if (!readBack)
        return written;
    const bool found = searchHead(table, static_cast<uint32_t>(address)) == Search::Found;
    return written && found;
}

/// Tries one place after another for a head: 0, 0, then steps that grow by 120 bytes rounded to pages each time.
bool formatSomewhere(InodeTable& table, Caller caller)
{
    const uint32_t capacity = table.chip.capacity;
    const uint32_t headCount = capacity / kHeadSize + 1;
    uint64_t address = 0;
    uint32_t attempt = 0;
    for (;;) {
        if (formatAt(table, address, true))
            return true;
        const uint64_t next = address + roundUp(uint64_t{kHeadSize} * attempt, table.chip.pageSize);
        if (next >= capacity || attempt + 1 >= headCount)
            break;
        address = next;
        ++attempt;
    }
    if (attempt + 1 >= headCount)
        warn(caller, "Address(nr=%d) exceed valid length(headNR=%d)!\n", attempt + 1, headCount);
    return false;
}

} // namespace

FileSystem* FileSystem::single(Inode inode)
{
    return &singles[inode == Older ? 0 : 1];
}

FileSystem* FileSystem::ofChip(uint32_t chip, Inode inode)
{
    return chip < EEFS_MAX_CHIPS ? &chips[chip + (inode == Older ? 0 : EEFS_MAX_CHIPS)] : nullptr;
}

int readFs(InodeTable* table, uint32_t address, Caller caller)
{
    if (!table)
        return refuse(caller, "InodeTable is NULL\n");
    return searchHead(*table, address) == Search::Found ? 0 : -1;
}

int FileSystem::mount(EepromChipAttr* attr)
{
    const Caller caller{chip_ == kSingleChip ? "EEFS_LibInit" : "EEFS_MultLibInit"};
    if (!attr)
        return refuse(caller, "Null eeprom attribute!\n");
    if (table_.initialised) {
        *attr = table_.chip;
        return 0;
    }
    // A mount that failed left its node open; this one opens it again.
    if (table_.fd > 0)
        Descriptor{std::exchange(table_.fd, -1)}.close();

    int fd = -1;
    if (chip_ == kSingleChip) {
        if (Eeprom_openDev(attr, &fd) != 0)
            return -1;
    } else if (Eeprom_MultopenDev(attr, &fd, chip_) != 0) {
        return -1;
    }
    table_.fd = fd;
    table_.chip = *attr;
    if (chip_ == kSingleChip)
        note(Level::Info, "Chip : pageSize %d capacity %d\n", attr->pageSize, attr->capacity);
    else
        note(Level::Info, "Chip : pageSize %d capacity %d,fd = %d\n", attr->pageSize, attr->capacity, fd);

    // Only a chip whose two places for a head could both be read, and hold none, is blank. A read that fails may
    // be a loose contact, and formatting then would lose every file.
    const Search search = searchHead(table_, 0);
    bool mounted = search == Search::Found;
    if (search == Search::Invalid && attr->capacity != 0)
        mounted = formatSomewhere(table_, caller);
    if (!mounted) {
        note(Level::Info, "fs->init Failed!\n");
        return -1;
    }
    table_.initialised = 1;
    note(Level::Info, "fs init OK\n");
    return 0;
}

int FileSystem::clearFiles(Caller caller)
{
    const bool written = formatAt(table_, 0, false);
    if (table_.chip.capacity == 0)
        return written ? 0 : -1;
    return formatSomewhere(table_, caller) ? 0 : -1;
}

int FileSystem::eraseChip()
{
    const Caller caller{chip_ == kSingleChip ? "EEFS_LibEarseChip" : "EEFS_MultLibEarseChip"};
    const uint32_t pageSize = table_.chip.pageSize;
    const uint32_t capacity = table_.chip.capacity;
    if (pageSize == 0)
        return refuse(caller, "page size is 0\n");
    // The zeros of the largest write: a page, or the whole chip when the driver describes a page larger than it.
    const uint32_t zeros = std::max(std::min(pageSize, capacity), 1U);
    void* page = OSA_memUCallocAlign(zeros, 0);
    if (!page)
        return refuse(caller, "OSA_memCalloc %d\n", pageSize);
    int result = 0;
    for (uint64_t address = 0; address < capacity; address += pageSize) {
        if (!e2Write(table_, address, page, std::min<uint64_t>(pageSize, capacity - address))) {
            result = -1;
            break;
        }
        printf("\rWrote address 0x%08x (%.2f%%) ", static_cast<uint32_t>(address),
               static_cast<double>(100.0F / static_cast<float>(capacity) * static_cast<float>(address)));
        fflush(stdout);
    }
    logUntagged(Level::Notice, "\n");
    OSA_memUFree(page);
    return result;
}

void FileSystem::dump() const
{
    const EefsHeadCopy& head = table_.head;
    printf("Base Address:        %#x\n", head.address);
    printf("Free Memory Pointer: %u\n", head.freePointer);
    printf("Free Memory Size:    %u\n", head.freeSize);
    printf("Number Of Files:     %u\n", head.fileCount);
    for (uint32_t index = 0; index < std::min<uint32_t>(head.fileCount, EEFS_MAX_FILES); ++index) {
        printf("[%u] FileHeaderPointer    %u\n", index, head.files[index].inodeAddress);
        printf("[%u] Max File Size        %u\n", index, head.files[index].areaSize);
        StoredInode inode{};
        if (!e2Read(table_, head.files[index].inodeAddress, &inode, sizeof inode))
            return;
        printf("[%u] Crc                  %#x\n", index, inode.crc);
        printf("[%u] InUse                %u\n", index, inode.inUse);
        printf("[%u] FileSize             %u\n", index, inode.fileSize);
        printf("[%u] Modification Date    %ld\n", index, static_cast<long>(inode.date));
        printf("[%u] Filename             %-40.40s\n", index, inode.name);
    }
}

void FileSystem::exit()
{
    if (!table_.initialised)
        return;
    if (table_.fd > 0)
        Descriptor{table_.fd}.close();
    table_ = {};
}

} // namespace kel::eefs

constinit InodeTable gEEFS{};
constinit InodeTable gMEEFS[EEFS_MAX_CHIPS]{};
