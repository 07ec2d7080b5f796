// The EEPROM file system: a head at a known address, then inode and data area of each file, one after another.
#include "storage/eeprom/file_system.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/text.h"

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

namespace kel::eefs {
namespace {

struct EepromIoRequest {
    uint32_t address;
    uint32_t buffer;
    uint32_t length;
    uint8_t reserved[12];
};
static_assert(sizeof(EepromIoRequest) == 24 && sizeof(EepromChipAttr) == 28);

constexpr Request<EepromChipAttr> KEM_EEPROM_IOSGET{0xc01c5102};
constexpr Request<EepromIoRequest> KEM_EEPROM_IOCRD{0xc0185101};
constexpr Request<EepromIoRequest> KEM_EEPROM_IOCWR{0xc0185100};

constexpr uint32_t kMagic = 0xdeef5123;
constexpr uint32_t kVersion = 1;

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
constexpr size_t kHeadFields = offsetof(StoredHead, files);

struct StoredInode {
    uint32_t crc; ///< Never computed.
    uint32_t inUse;
    uint32_t fileSize;
    uint32_t date;
    char name[EEFS_NAME_SIZE];
    uint32_t reserved; ///< Only in the older layout.
};
static_assert(sizeof(StoredInode) == FileSystem::Older && offsetof(StoredInode, reserved) == FileSystem::Newer);

constexpr uint32_t kHeadSize = sizeof(StoredHead);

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

// The file system has a tag of its own in front of every line.
void eefsLine(Level level, const char* prefix, const Caller* caller, const char* format, va_list arguments)
{
    char text[512];
    vsnprintf(text, sizeof text, format, arguments);
    if (caller)
        logUntagged(level, "[libkel-EEFS] %s(%s|%d): %s", prefix, caller->function, caller->line, text);
    else
        logUntagged(level, "[libkel-EEFS] %s", text);
}

KEL_PRINTF(2) void note(Level level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(level, "", nullptr, format, arguments);
    va_end(arguments);
}

[[gnu::cold]] KEL_PRINTF(2) void warn(Caller caller, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(Level::Warning, "WARN  ", &caller, format, arguments);
    va_end(arguments);
}

[[gnu::cold]] KEL_PRINTF(2) int refuse(Caller caller, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    eefsLine(Level::Error, "ERROR  ", &caller, format, arguments);
    va_end(arguments);
    return -1;
}

const char* shown(const char* name)
{
    return name ? name : "(null)";
}

/// A name is 1 to 39 characters.
bool isValidName(const char* name)
{
    return name && name[0] != '\0' && strnlen(name, EEFS_NAME_SIZE) < EEFS_NAME_SIZE;
}

uint32_t now()
{
    return static_cast<uint32_t>(time(nullptr));
}

uint64_t roundUp(uint64_t value, uint32_t pageSize)
{
    const uint32_t page = std::max(pageSize, 1U);
    return (value + page - 1) / page * page;
}

/// One request of the driver, for any length. Every stored address and length comes through here, so a damaged head
/// cannot make the library touch anything beyond the chip.
bool transfer(const InodeTable& table, Request<EepromIoRequest> what, uint64_t address, void* bytes, size_t length,
              const char* name)
{
    EepromIoRequest request{.address = static_cast<uint32_t>(address),
                            .buffer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes)),
                            .length = static_cast<uint32_t>(length),
                            .reserved = {}};
    const bool onChip = table.fd >= 0 && address + length <= table.chip.capacity;
    if (onChip && FileRef{table.fd}.request(what, request) >= 0)
        return true;
    return refuse(Caller{name}, "KEM_EEPROM_IOCWR error\n") == 0;
}

bool e2Read(const InodeTable& table, uint64_t address, void* into, size_t length)
{
    return transfer(table, KEM_EEPROM_IOCRD, address, into, length, "E2_read");
}

bool e2Write(const InodeTable& table, uint64_t address, const void* from, size_t length)
{
    return transfer(table, KEM_EEPROM_IOCWR, address, const_cast<void*>(from), length, "E2_write");
}

enum class Search { Found, Invalid, Unreadable };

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
Search searchHead(InodeTable& table, uint32_t address)
{
    const uint64_t candidates[] = {address, roundUp(uint64_t{address} + kHeadSize, table.chip.pageSize)};
    bool unreadable = false;
    for (const uint64_t at : candidates) {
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

int openNode(const char* path, EepromChipAttr* attr, int* fd, Caller caller)
{
    *fd = -1;
    Descriptor node = Descriptor::open(path);
    if (!node)
        return refuse(caller, "Can NOT open %s!\n", path);
    if (node.request(KEM_EEPROM_IOSGET, *attr) < 0)
        return refuse(caller, "KEM_EEPROM_IOSGET Failed!\n");
    *fd = node.release();
    return 0;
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
    void* page = OSA_memUCallocAlign(pageSize, 0);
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

bool FileSystem::isMounted(Caller caller) const
{
    return table_.initialised || refuse(caller, "EEFS didnot init\n") == 0;
}

bool FileSystem::isOpenFile(int fd, Caller /*caller*/) const
{
    return table_.open.isOpen && fd >= 0 && fd == table_.open.index;
}

bool FileSystem::storedFile(uint32_t index, StoredFile& file, Caller /*caller*/)
{
    StoredInode inode{};
    if (index >= fileSlots() || !e2Read(table_, table_.head.files[index].inodeAddress, &inode, inodeSize_))
        return false;
    file = {.inUse = inode.inUse != 0, .size = inode.fileSize, .date = inode.date, .name = {}};
    memcpy(file.name, inode.name, sizeof file.name);
    return true;
}

int FileSystem::find(const char* name, Caller caller)
{
    if (!table_.initialised || !name)
        return -1;
    if (table_.head.fileCount == 0)
        return kNotFound;
    for (uint32_t index = 0; index < table_.head.fileCount; ++index) {
        StoredFile file{};
        if (!storedFile(index, file, caller))
            return -1;
        if (file.inUse && textIn(file.name) == name)
            return static_cast<int>(index);
    }
    return kNotFound;
}

int FileSystem::open(const char* name, Caller caller)
{
    if (!isMounted(caller))
        return -1;
    if (!isValidName(name))
        return refuse(caller, "filename %s is too long\n", shown(name));
    const int found = find(name, caller);
    if (found == -1)
        return -1;

    EefsOpenFile& open = table_.open;
    EefsHeadCopy& head = table_.head;
    if (found >= 0) {
        if (open.isOpen) {
            note(Level::Info, "Inode %d has already opened\n", found);
            return -1;
        }
        const EefsFileSlot slot = head.files[found];
        StoredInode inode{};
        if (!e2Read(table_, slot.inodeAddress, &inode, inodeSize_))
            return -1;
        open = {.isOpen = 1,
                .mode = 0,
                .inodeAddress = slot.inodeAddress,
                .address = slot.inodeAddress + inodeSize_,
                .offset = 0,
                .fileSize = inode.fileSize,
                .areaSize = slot.areaSize,
                .head = &head,
                .index = found,
                .name = {}};
        memcpy(open.name, inode.name, sizeof open.name);
        return found;
    }

    if (head.freeSize <= inodeSize_) {
        note(Level::Info, "no space left.\n");
        return -1;
    }
    if (open.isOpen) {
        note(Level::Info, "cannot open %s file, while %.40s is opened.\n", name, open.name);
        return -1;
    }
    if (head.fileCount >= EEFS_MAX_FILES)
        return refuse(caller, "%d files exist already\n", EEFS_MAX_FILES);

    const auto index = static_cast<int>(head.fileCount);
    const EefsFileSlot slot{head.freePointer, head.freeSize - inodeSize_};
    StoredInode inode{.crc = 0, .inUse = 1, .fileSize = 0, .date = now(), .name = {}, .reserved = 0};
    copyText(inode.name, name);
    if (!e2Write(table_, slot.inodeAddress, &inode, inodeSize_))
        return -1;
    // The chip's head learns of the file at the close; until then only the copy holds it.
    head.files[index] = slot;
    ++head.fileCount;
    open = {.isOpen = 1,
            .mode = EEFS_MODE_CREATED,
            .inodeAddress = slot.inodeAddress,
            .address = slot.inodeAddress + inodeSize_,
            .offset = 0,
            .fileSize = 0,
            .areaSize = slot.areaSize,
            .head = &head,
            .index = index,
            .name = {}};
    copyText(open.name, name);
    note(Level::Info, " create file %s done.\n", name);
    return index;
}

int FileSystem::close(int fd, Caller caller)
{
    if (!isMounted(caller))
        return -1;
    if (!isOpenFile(fd, caller))
        return refuse(caller, "invalid file descriptor %d\n", fd);

    EefsOpenFile& open = table_.open;
    EefsHeadCopy& head = table_.head;
    StoredInode inode{};
    if (open.mode & EEFS_MODE_CREATED) {
        const uint32_t room = head.freeSize - inodeSize_;
        const uint32_t area = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{open.fileSize} + 19) & ~3ULL, room));
        const uint32_t freePointer = head.freePointer + inodeSize_ + area;
        const uint32_t freeSize = room - area;

        if (!e2Read(table_, open.inodeAddress, &inode, inodeSize_))
            return -1;
        inode.fileSize = open.fileSize;
        inode.crc = 0;
        if (!e2Write(table_, open.inodeAddress, &inode, inodeSize_))
            return -1;

        const uint64_t entryAt = uint64_t{head.address} + offsetof(StoredHead, files) + sizeof(StoredEntry) * fd;
        StoredEntry entry{};
        if (!e2Read(table_, entryAt, &entry, sizeof entry))
            return -1;
        entry = {.reserved = 0, .inodePointer = open.inodeAddress - head.address, .areaSize = area};
        if (!e2Write(table_, entryAt, &entry, sizeof entry))
            return -1;

        StoredHead stored{};
        if (!e2Read(table_, head.address, &stored, kHeadFields))
            return -1;
        stored.freePointer = freePointer - head.address;
        stored.freeSize = freeSize;
        stored.fileCount = head.fileCount;
        // This write commits the file. A power cut before it leaves the chip as it was before the open.
        if (!e2Write(table_, head.address, &stored, kHeadFields))
            return -1;

        // The copy changes only now, so that a close that failed above can be tried again.
        head.freePointer = freePointer;
        head.freeSize = freeSize;
        head.files[fd].areaSize = area;
    } else if (open.mode & EEFS_MODE_WRITTEN) {
        if (!e2Read(table_, open.inodeAddress, &inode, inodeSize_))
            return -1;
        inode.fileSize = open.fileSize;
        inode.date = now();
        inode.crc = 0;
        if (!e2Write(table_, open.inodeAddress, &inode, inodeSize_))
            return -1;
    }
    open = {};
    open.index = -1;
    return 0;
}

int FileSystem::read(int fd, void* buffer, uint32_t length, uint32_t* count, Caller caller)
{
    if (!isMounted(caller) || !count)
        return -1;
    *count = 0;
    if (!isOpenFile(fd, caller))
        return refuse(caller, "invalid file descriptor %d\n", fd);
    if (!buffer || length == 0)
        return refuse(caller, "invalid Buffer\n");
    EefsOpenFile& open = table_.open;
    const uint32_t left = open.fileSize > open.offset ? open.fileSize - open.offset : 0;
    const uint32_t size = std::min(length, left);
    if (size == 0 || !e2Read(table_, open.address, buffer, size))
        return -1;
    open.address += size;
    open.offset += size;
    *count = size;
    return 0;
}

int FileSystem::write(int fd, const void* buffer, uint32_t length, uint32_t* count, Caller caller)
{
    if (!count)
        return -1;
    *count = 0;
    if (!isMounted(caller))
        return -1;
    if (!isOpenFile(fd, caller))
        return refuse(caller, "invalid file descriptor %d\n", fd);
    if (!buffer)
        return refuse(caller, "invalid buffer\n");
    EefsOpenFile& open = table_.open;
    const uint32_t left = open.areaSize > open.offset ? open.areaSize - open.offset : 0;
    const uint32_t size = std::min(length, left);
    if (size > 0 && !e2Write(table_, open.address, buffer, size))
        return -1;
    open.address += size;
    open.offset += size;
    if (open.mode == 0)
        open.mode = EEFS_MODE_WRITTEN;
    open.fileSize = std::max(open.fileSize, open.offset);
    *count = size;
    return 0;
}

int FileSystem::seek(int fd, int32_t offset, int whence)
{
    EefsOpenFile& open = table_.open;
    if (!isOpenFile(fd, {})) {
        note(Level::Info, "inode %d not opened\n", fd);
        return -1;
    }
    const int64_t size = open.fileSize;
    int64_t position = 0;
    switch (whence) {
    case SEEK_SET:
        position = offset;
        break;
    case SEEK_CUR:
        position = int64_t{open.offset} + offset;
        break;
    case SEEK_END:
        position = size + offset;
        break;
    default:
        return -1;
    }
    // Kept in int: a position above 2 GiB cannot be given back.
    if (position < 0 || position > INT32_MAX)
        return -1;
    position = std::min(position, size);
    open.offset = static_cast<uint32_t>(position);
    open.address = open.inodeAddress + inodeSize_ + open.offset;
    return static_cast<int>(position);
}

int FileSystem::stat(const char* name, uint32_t* size, uint32_t* date, Caller caller)
{
    if (!isMounted(caller))
        return -1;
    if (!size || !date)
        return refuse(caller, "invalid StatBuffer\n");
    *size = 0;
    if (!isValidName(name))
        return refuse(caller, "filename %s is too long\n", shown(name));
    const int index = find(name, caller);
    if (index == kNotFound)
        note(Level::Info, "filename %s not found\n", name);
    StoredFile file{};
    if (index < 0 || !storedFile(index, file, caller))
        return -1;
    *size = file.size;
    *date = file.date;
    return 0;
}

int FileSystem::fileSpace(const char* name, uint32_t* area, Caller caller)
{
    if (!area)
        return -1;
    *area = 0;
    if (!isMounted(caller))
        return -1;
    if (!isValidName(name))
        return refuse(caller, "filename %s is too long\n", shown(name));
    const int index = find(name, caller);
    if (index < 0) {
        note(Level::Info, "filename %s not found\n", name);
        return -1;
    }
    *area = table_.head.files[index].areaSize;
    return 0;
}

int FileSystem::fileCount(uint32_t* count) const
{
    if (!count)
        return -1;
    *count = 0;
    if (!table_.initialised)
        return -1;
    *count = table_.head.fileCount;
    return 0;
}

int FileSystem::fileInfo(uint32_t n, char* name, uint32_t* size, Caller caller)
{
    if (!table_.initialised)
        return -1;
    if (!name)
        return refuse(caller, "inode or filename error\n");
    uint32_t inUse = 0;
    for (uint32_t index = 0; index < table_.head.fileCount; ++index) {
        StoredFile file{};
        if (!storedFile(index, file, caller))
            return -1;
        if (!file.inUse || inUse++ != n)
            continue;
        const std::string_view stored = textIn(file.name);
        memcpy(name, stored.data(), stored.size());
        // The older layout's callers rely on the terminator; the newer one's pass a zeroed buffer.
        if (inodeSize_ == Older && stored.size() < EEFS_NAME_SIZE)
            name[stored.size()] = '\0';
        if (size)
            *size = file.size;
        return 0;
    }
    return -1;
}

} // namespace kel::eefs

using namespace kel;

constinit InodeTable gEEFS{};
constinit InodeTable gMEEFS[EEFS_MAX_CHIPS]{};

int Eeprom_openDev(EepromChipAttr* attr, int* fd)
{
    if (!attr || !fd)
        return -1;
    return eefs::openNode("/dev/kemEEPROM", attr, fd, {});
}

int Eeprom_MultopenDev(EepromChipAttr* attr, int* fd, uint32_t chip)
{
    if (!attr || !fd || chip >= EEFS_MAX_CHIPS)
        return -1;
    eefs::note(Level::Info, "Eeprom_MultopenDev: eepromfd = %d\n", chip);
    const FixedText<32> path = chip == 0 ? FixedText<32>{"/dev/kemEEPROM"} : FixedText<32>{"/dev/kemEEPROM%u", chip};
    eefs::note(Level::Info, chip == 0 ? "path0 = %s\n" : "path1 = %s\n", path.c_str());
    return eefs::openNode(path.c_str(), attr, fd, {});
}

void PrintHex(const uint8_t* bytes, uint32_t base, uint32_t length)
{
    if (!bytes || length == 0)
        return;
    printf("     ");
    for (int column = 0; column < 16; ++column)
        printf("%2X ", column);
    printf("\n");
    for (uint32_t offset = 0; offset < length; ++offset) {
        if (offset % 16 == 0)
            printf("%08Xh ", base + offset);
        printf("%02X ", bytes[offset]);
        if (offset % 16 == 15)
            printf("\n");
    }
    if (length % 16 != 0)
        printf("\n");
}
