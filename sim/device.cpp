/*
 * Finds the model, if any, that stands behind a descriptor, path, kind of socket or interface
 * request, and defines what a model does when it overrides nothing. Registrations go to the head
 * of linked lists from which nothing here is removed, so a lookup walks them without a lock and
 * the latest entry for a file or service wins. The intercepted calls ask deviceOf() first, and go
 * on towards the real call when it gives null.
 */
#include "sim/device.h"

#include "sim/intercept.h"
#include "sim/sandbox.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

/// A file is known by its inode, however it was opened and whatever root the process has.
struct Registration {
    dev_t disk;
    ino_t inode;
    Device* device;
    Registration* older;
};

constinit std::atomic<Registration*> newest = nullptr;

Device* find(const struct stat& file)
{
    for (const Registration* entry = newest; entry; entry = entry->older) {
        if (entry->inode == file.st_ino && entry->disk == file.st_dev)
            return entry->device;
    }
    return nullptr;
}

} // namespace

int Device::open(int /*fd*/, int /*flags*/)
{
    return 0;
}

int Device::ioctl(int /*fd*/, uint32_t /*request*/, void* /*argument*/)
{
    return -ENOTTY;
}

ssize_t Device::read(int fd, std::span<uint8_t> into)
{
    // The real read is called past the intercepted one, which would find this same model for the
    // descriptor and call it again without end.
    return orErrno(SIM_REAL(read, "read")(fd, into.data(), into.size()));
}

ssize_t Device::write(int fd, ByteView from)
{
    return orErrno(SIM_REAL(write, "write")(fd, from.data(), from.size()));
}

int Device::sync(int /*fd*/)
{
    return 0;
}

int Device::map(int /*fd*/, size_t /*size*/)
{
    return 0;
}

void registerDevice(const std::string& path, Device* device)
{
    struct stat file {};
    require(stat(path.c_str(), &file) == 0, "find " + path);
    newest = new Registration{file.st_dev, file.st_ino, device, newest};
}

void registerDevice(int fd, Device* device)
{
    struct stat file {};
    require(fstat(fd, &file) == 0, "find a descriptor");
    newest = new Registration{file.st_dev, file.st_ino, device, newest};
}

namespace {

struct ServiceEntry {
    int domain;
    int protocol;
    SocketService* service;
    ServiceEntry* older;
};

constinit std::atomic<ServiceEntry*> newestService = nullptr;

} // namespace

void registerSocketService(int domain, int protocol, SocketService* service)
{
    newestService = new ServiceEntry{domain, protocol, service, newestService};
}

SocketService* socketServiceFor(int domain, int protocol)
{
    for (const ServiceEntry* entry = newestService; entry; entry = entry->older) {
        if (entry->domain == domain && entry->protocol == protocol)
            return entry->service;
    }
    return nullptr;
}

namespace {

constinit std::atomic<InterfaceRequests*> interfaceModel = nullptr;

} // namespace

void registerInterfaceRequests(InterfaceRequests* model)
{
    interfaceModel = model;
}

InterfaceRequests* interfaceRequests()
{
    return interfaceModel;
}

Device* deviceOf(int fd)
{
    struct stat file {};
    // With no model registered the fstat() is spared. A negative descriptor, as a failed open
    // gives, stops before fstat() too, which leaves that open's errno in place.
    return newest && fd >= 0 && fstat(fd, &file) == 0 ? find(file) : nullptr;
}

Device* deviceAt(const std::string& path)
{
    struct stat file {};
    return stat(path.c_str(), &file) == 0 ? find(file) : nullptr;
}

ssize_t FailingFile::write(int fd, ByteView from)
{
    if (at_ != At::Write)
        return Device::write(fd, from);
    // Room counts from the start of the file, so the position decides. With room 10 and the
    // position at 8, a write of 5 bytes stores 2 and returns 2; the next one, at 10, gets -ENOSPC.
    const off_t left = room_ - lseek(fd, 0, SEEK_CUR);
    return left > 0 ? Device::write(fd, from.first(std::min<off_t>(left, from.size()))) : -ENOSPC;
}

int FailingFile::sync(int /*fd*/)
{
    return at_ == At::Sync ? -EIO : 0;
}

} // namespace sim
