// The file operations of an EEPROM file system: one open file at a time, named by its index in the head.
#include "base/text.h"
#include "storage/eeprom/chip.h"
#include "storage/eeprom/file_system.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kel::eefs {
namespace {

const char* shown(const char* name)
{
    return name ? name : "(null)";
}

/// A name is 1 to 39 characters.
bool isValidName(const char* name)
{
    return name && name[0] != '\0' && strnlen(name, EEFS_NAME_SIZE) < EEFS_NAME_SIZE;
}

/// A new file's area, once it is closed: its length in whole words, and some bytes more.
constexpr uint64_t kAreaWord = 4;
constexpr uint64_t kAreaSpare = 16;

uint64_t closedAreaOf(uint32_t fileSize)
{
    return (uint64_t{fileSize} + kAreaWord - 1) / kAreaWord * kAreaWord + kAreaSpare;
}

uint32_t now()
{
    return static_cast<uint32_t>(time(nullptr));
}

} // namespace

bool FileSystem::checkMounted(Caller caller) const
{
    return table_.initialised || refuse(caller, "EEFS didnot init\n") == 0;
}

bool FileSystem::isOpenFile(int fd) const
{
    return table_.open.isOpen && fd >= 0 && fd == table_.open.index;
}

bool FileSystem::storedFile(uint32_t index, StoredFile& file)
{
    StoredInode inode{};
    if (index >= fileSlots() || !e2Read(table_, table_.head.files[index].inodeAddress, &inode, inodeSize_))
        return false;
    file = {.inUse = inode.inUse != 0, .size = inode.fileSize, .date = inode.date, .name = {}};
    memcpy(file.name, inode.name, sizeof file.name);
    return true;
}

int FileSystem::find(const char* name)
{
    if (!table_.initialised || !name)
        return -1;
    if (table_.head.fileCount == 0)
        return kNotFound;
    for (uint32_t index = 0; index < table_.head.fileCount; ++index) {
        StoredFile file{};
        if (!storedFile(index, file))
            return -1;
        if (file.inUse && textIn(file.name) == name)
            return static_cast<int>(index);
    }
    return kNotFound;
}

int FileSystem::open(const char* name, Caller caller)
{
    if (!checkMounted(caller))
        return -1;
    if (!isValidName(name))
        return refuse(caller, "filename %.40s is too long\n", shown(name));
    const int found = find(name);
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
    if (!checkMounted(caller))
        return -1;
    if (!isOpenFile(fd))
        return refuse(caller, "invalid file descriptor %d\n", fd);

    EefsOpenFile& open = table_.open;
    EefsHeadCopy& head = table_.head;
    StoredInode inode{};
    if (open.mode & EEFS_MODE_CREATED) {
        const uint32_t room = head.freeSize - inodeSize_;
        const uint32_t area = static_cast<uint32_t>(std::min<uint64_t>(closedAreaOf(open.fileSize), room));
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
    if (!checkMounted(caller) || !count)
        return -1;
    *count = 0;
    if (!isOpenFile(fd))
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
    if (!checkMounted(caller))
        return -1;
    if (!isOpenFile(fd))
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
    if (!isOpenFile(fd)) {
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
    if (position < 0)
        return -1;
    // A position past the end lands on the end; one above 2 GiB cannot be given back as an int.
    position = std::min(position, size);
    if (position > INT32_MAX)
        return -1;
    open.offset = static_cast<uint32_t>(position);
    open.address = open.inodeAddress + inodeSize_ + open.offset;
    return static_cast<int>(position);
}

int FileSystem::stat(const char* name, uint32_t* size, uint32_t* date, Caller caller)
{
    if (!checkMounted(caller))
        return -1;
    if (!size || !date)
        return refuse(caller, "invalid StatBuffer\n");
    *size = 0;
    if (!isValidName(name))
        return refuse(caller, "filename %.40s is too long\n", shown(name));
    const int index = find(name);
    if (index == kNotFound)
        note(Level::Info, "filename %s not found\n", name);
    StoredFile file{};
    if (index < 0 || !storedFile(index, file))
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
    if (!checkMounted(caller))
        return -1;
    if (!isValidName(name))
        return refuse(caller, "filename %.40s is too long\n", shown(name));
    const int index = find(name);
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
        if (!storedFile(index, file))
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
