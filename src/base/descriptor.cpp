#include "base/descriptor.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace kel {
namespace {

template <class Span>
bool transferAll(const FileRef& file, ssize_t (FileRef::*transfer)(Span) const, Span bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = (file.*transfer)(bytes);
        if (count <= 0)
            return false;
        bytes = bytes.subspan(count);
    }
    return true;
}

} // namespace

int FileRef::rawRequest(uint32_t code, const void* argument) const
{
    return ioctl(fd_, code, argument);
}

ssize_t FileRef::read(Bytes into) const
{
    return TEMP_FAILURE_RETRY(::read(fd_, into.data(), into.size()));
}

ssize_t FileRef::write(ConstBytes from) const
{
    return TEMP_FAILURE_RETRY(::write(fd_, from.data(), from.size()));
}

bool FileRef::readAll(Bytes into) const
{
    return transferAll(*this, &FileRef::read, into);
}

bool FileRef::writeAll(ConstBytes from) const
{
    return transferAll(*this, &FileRef::write, from);
}

bool FileRef::seek(int64_t offset) const
{
    return lseek(fd_, offset, SEEK_SET) >= 0;
}

int64_t FileRef::size() const
{
    struct stat status {};
    return fstat(fd_, &status) == 0 ? status.st_size : -1;
}

bool FileRef::sync() const
{
    return fsync(fd_) == 0;
}

bool FileRef::lockRecord(int command, short type) const
{
    flock wholeFile{.l_type = type, .l_whence = SEEK_SET};
    return TEMP_FAILURE_RETRY(fcntl(fd_, command, &wholeFile)) == 0;
}

Descriptor Descriptor::open(const char* path, int flags, mode_t mode)
{
    return Descriptor{::open(path, flags | O_CLOEXEC, mode)};
}

int Descriptor::close()
{
    return fd_ >= 0 ? ::close(release()) : 0;
}

bool DeviceNode::open(int flags)
{
    if (fd_ < 0)
        fd_ = Descriptor::open(path_, flags).release();
    return fd_ >= 0;
}

Mapping::Mapping(FileRef file, int64_t offset, size_t size, int protection)
{
    void* address = mmap(nullptr, size, protection, MAP_SHARED, file.fd(), offset);
    if (address != MAP_FAILED)
        bytes_ = bytesAt(address, size);
}

Mapping Mapping::anonymous(size_t size)
{
    void* address = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    return Mapping{address != MAP_FAILED ? bytesAt(address, size) : Bytes{}};
}

Mapping::~Mapping()
{
    if (!bytes_.empty())
        munmap(bytes_.data(), bytes_.size());
}

} // namespace kel
