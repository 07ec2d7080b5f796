// The exported families of the EEPROM file system: the single chip or one of several, the older or the newer inode.
#include "storage/eeprom/file_system.h"

using namespace kel;
using eefs::FileSystem;

namespace {

FileSystem& single(FileSystem::Inode inode = FileSystem::Older)
{
    return *FileSystem::single(inode);
}

/// Null for a chip number of EEFS_MAX_CHIPS or more.
FileSystem* chip(uint32_t number, FileSystem::Inode inode = FileSystem::Older)
{
    return FileSystem::ofChip(number, inode);
}

} // namespace

// Mounting and formatting.

int EEFS_LibInit(EepromChipAttr* attr)
{
    return single().mount(attr);
}

int EEFS_MultLibInit(EepromChipAttr* attr, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->mount(attr) : -1;
}

int EEFS_LibReadFS(InodeTable* table, uint32_t address)
{
    return eefs::readFs(table, address, Caller{"EEFS_LibReadFSHead"});
}

int EEFS_LibReadFS_new(InodeTable* table, uint32_t address)
{
    return eefs::readFs(table, address, Caller{"EEFS_LibReadFSHead"});
}

int EEFS_MultLibReadFS(InodeTable* table, uint32_t address)
{
    return eefs::readFs(table, address, Caller{"EEFS_LibReadFSHead"});
}

int EEFS_MultLibReadFS_new(InodeTable* table, uint32_t address)
{
    return eefs::readFs(table, address, Caller{"EEFS_LibReadFSHead"});
}

int EEFS_LibClearFiles(void)
{
    return single().clearFiles();
}

int EEFS_LibClearFiles_new(void)
{
    return single(FileSystem::Newer).clearFiles();
}

int EEFS_MultLibClearFiles(uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->clearFiles() : -1;
}

int EEFS_MultLibClearFiles_new(uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->clearFiles() : -1;
}

int EEFS_LibEarseChip(void)
{
    return single().eraseChip();
}

int EEFS_MultLibEarseChip(uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->eraseChip() : -1;
}

void EEFS_LibDump(void)
{
    single().dump();
}

void EEFS_MultLibDump(uint32_t number)
{
    if (FileSystem* fs = chip(number))
        fs->dump();
}

void EEFS_LibExit(void)
{
    single().exit();
}

void EEFS_MultLibExit(uint32_t number)
{
    if (FileSystem* fs = chip(number))
        fs->exit();
}

// Files.

int EEFS_LibOpen(const char* name)
{
    return single().open(name);
}

int EEFS_LibOpen_new(const char* name)
{
    return single(FileSystem::Newer).open(name);
}

int EEFS_MultLibOpen(const char* name, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->open(name) : -1;
}

int EEFS_MultLibOpen_new(const char* name, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->open(name) : -1;
}

int EEFS_LibClose(int fd)
{
    return single().close(fd);
}

int EEFS_LibClose_new(int fd)
{
    return single(FileSystem::Newer).close(fd);
}

int EEFS_MultLibClose(int fd, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->close(fd) : -1;
}

int EEFS_MultLibClose_new(int fd, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->close(fd) : -1;
}

int EEFS_LibRead(int fd, void* buffer, uint32_t length, uint32_t* count)
{
    return single().read(fd, buffer, length, count);
}

int EEFS_LibRead_new(int fd, void* buffer, uint32_t length, uint32_t* count)
{
    return single(FileSystem::Newer).read(fd, buffer, length, count);
}

int EEFS_MultLibRead(int fd, void* buffer, uint32_t length, uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->read(fd, buffer, length, count) : -1;
}

int EEFS_MultLibRead_new(int fd, void* buffer, uint32_t length, uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->read(fd, buffer, length, count) : -1;
}

int EEFS_LibWrite(int fd, const void* buffer, uint32_t length, uint32_t* count)
{
    return single().write(fd, buffer, length, count);
}

int EEFS_LibWrite_new(int fd, const void* buffer, uint32_t length, uint32_t* count)
{
    return single(FileSystem::Newer).write(fd, buffer, length, count);
}

int EEFS_MultLibWrite(int fd, const void* buffer, uint32_t length, uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->write(fd, buffer, length, count) : -1;
}

int EEFS_MultLibWrite_new(int fd, const void* buffer, uint32_t length, uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->write(fd, buffer, length, count) : -1;
}

int EEFS_LibStat(const char* name, uint32_t* size, uint32_t* date)
{
    return single().stat(name, size, date);
}

int EEFS_LibStat_new(const char* name, uint32_t* size, uint32_t* date)
{
    return single(FileSystem::Newer).stat(name, size, date);
}

int EEFS_MultLibStat(const char* name, uint32_t* size, uint32_t* date, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->stat(name, size, date) : -1;
}

int EEFS_MultLibStat_new(const char* name, uint32_t* size, uint32_t* date, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->stat(name, size, date) : -1;
}

int EEFS_LibFileSpace(const char* name, uint32_t* area)
{
    return single().fileSpace(name, area);
}

int EEFS_LibFileSpace_new(const char* name, uint32_t* area)
{
    return single(FileSystem::Newer).fileSpace(name, area);
}

int EEFS_MultLibFileSpace(const char* name, uint32_t* area, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->fileSpace(name, area) : -1;
}

int EEFS_MultLibFileSpace_new(const char* name, uint32_t* area, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->fileSpace(name, area) : -1;
}

int EEFS_LibGetFileCount(uint32_t* count)
{
    return single().fileCount(count);
}

int EEFS_LibGetFileCount_new(uint32_t* count)
{
    return single(FileSystem::Newer).fileCount(count);
}

int EEFS_MultLibGetFileCount(uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->fileCount(count) : -1;
}

int EEFS_MultLibGetFileCount_new(uint32_t* count, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->fileCount(count) : -1;
}

int EEFS_LibGetFileInfo(uint32_t n, char* name, uint32_t* size)
{
    return single().fileInfo(n, name, size);
}

int EEFS_LibGetFileInfo_new(uint32_t n, char* name, uint32_t* size)
{
    return single(FileSystem::Newer).fileInfo(n, name, size);
}

int EEFS_MultLibGetFileInfo(uint32_t n, char* name, uint32_t* size, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->fileInfo(n, name, size) : -1;
}

int EEFS_MultLibGetFileInfo_new(uint32_t n, char* name, uint32_t* size, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->fileInfo(n, name, size) : -1;
}

int EEFS_LibFindFile(const char* name)
{
    return single().find(name);
}

int EEFS_LibFindFile_new(const char* name)
{
    return single(FileSystem::Newer).find(name);
}

int EEFS_MultLibFindFile(const char* name, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->find(name) : -1;
}

int EEFS_MultLibFindFile_new(const char* name, uint32_t number)
{
    FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->find(name) : -1;
}

int EEFS_LibLSeek(int fd, int32_t offset, int whence)
{
    return single().seek(fd, offset, whence);
}

int EEFS_MultLibLSeek(int fd, int32_t offset, int whence, uint32_t number)
{
    FileSystem* fs = chip(number);
    return fs ? fs->seek(fd, offset, whence) : -1;
}

uint32_t EEFS_LibFreeChip(void)
{
    return single().freeSize();
}

uint32_t EEFS_LibFreeChip_new(void)
{
    return single(FileSystem::Newer).freeSize();
}

uint32_t EEFS_MultLibFreeChip(uint32_t number)
{
    const FileSystem* fs = chip(number);
    return fs ? fs->freeSize() : 0;
}

uint32_t EEFS_MultLibFreeChip_new(uint32_t number)
{
    const FileSystem* fs = chip(number, FileSystem::Newer);
    return fs ? fs->freeSize() : 0;
}
