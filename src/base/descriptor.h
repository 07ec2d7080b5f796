// Files and device nodes.
#pragma once

#include "base/bytes.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace kel {

/// A driver request whose argument points to a `Record`. `Request<Entry[]>` takes an array, `Request<void>` nothing.
template <class Record>
struct Request {
    uint32_t code;
};

/// A driver request whose argument is the value itself.
template <class Value>
struct ValueRequest {
    uint32_t code;
};

/// An open file that somebody else owns. Every call fails while it is closed.
class FileRef {
public:
    constexpr explicit FileRef(int fd = -1) : fd_{fd} {}

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    /// The request forms give the result of ioctl().
    template <class Record>
    int request(Request<Record> what, std::type_identity_t<Record>& record) const
    {
        return rawRequest(what.code, &record);
    }
    template <class Entry>
    int request(Request<Entry[]> what, std::type_identity_t<std::span<Entry>> entries) const
    {
        return rawRequest(what.code, entries.data());
    }
    template <class Value>
    int request(ValueRequest<Value> what, std::type_identity_t<Value> value) const
    {
        return rawRequest(what.code, reinterpret_cast<const void*>(static_cast<uintptr_t>(value)));
    }
    int request(Request<void> what) const { return rawRequest(what.code, nullptr); }
    /// For passing on a caller's request, whose record the library does not know.
    int rawRequest(uint32_t code, const void* argument) const;

    /// One read() or write(), tried again after a signal. The count, or -1.
    ssize_t read(Bytes into) const;
    ssize_t write(ConstBytes from) const;
    /// True when every byte was moved, in as many calls as it takes.
    [[nodiscard]] bool readAll(Bytes into) const;
    [[nodiscard]] bool writeAll(ConstBytes from) const;

    [[nodiscard]] bool seek(int64_t offset) const;
    /// The length of a regular file, or -1.
    int64_t size() const;
    bool sync() const;
    /// Applies a record lock command (F_SETLK, F_SETLKW) of a type (F_WRLCK, F_RDLCK, F_UNLCK) to the whole file.
    bool lockRecord(int command, short type) const;

protected:
    int fd_;
};

/// An open file that is closed at the end of its scope.
class Descriptor : public FileRef {
public:
    using FileRef::FileRef;
    constexpr Descriptor() = default;
    Descriptor(Descriptor&& other) noexcept : FileRef{other.release()} {}
    Descriptor& operator=(Descriptor other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() { close(); }

    /// The programs that the library starts do not inherit the descriptor.
    static Descriptor open(const char* path, int flags = O_RDWR, mode_t mode = 0644);

    /// The result of close(); 0 when it was not open.
    int close();
    int release() { return std::exchange(fd_, -1); }
};

/// A module's device node, open from the module's init to its de-init. It has no destructor and can be `constinit`.
class DeviceNode : public FileRef {
public:
    constexpr explicit DeviceNode(const char* path) : path_{path} {}
    DeviceNode(const DeviceNode&) = delete;

    const char* path() const { return path_; }
    /// True at once when the node is open already.
    [[nodiscard]] bool open(int flags = O_RDWR);
    int close() { return Descriptor{std::exchange(fd_, -1)}.close(); }

private:
    const char* path_;
};

/// A shared mapping of a file, unmapped at the end of its scope. False when the mapping has failed.
class Mapping {
public:
    constexpr Mapping() = default;
    Mapping(FileRef file, int64_t offset, size_t size, int protection);
    /// Zeroed private memory of its own, given back whole at the end of its scope: for a large block that lives
    /// only through one call, so that it leaves no touched pages behind in the heap.
    static Mapping anonymous(size_t size);
    Mapping(Mapping&& other) noexcept : bytes_{std::exchange(other.bytes_, {})} {}
    Mapping& operator=(Mapping other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    ~Mapping();

    explicit operator bool() const { return !bytes_.empty(); }
    Bytes bytes() const { return bytes_; }
    /// Leaves the bytes for the caller to unmap.
    Bytes release() { return std::exchange(bytes_, {}); }

private:
    explicit Mapping(Bytes bytes) : bytes_{bytes} {}

    Bytes bytes_;
};

inline bool exists(const char* path)
{
    return access(path, F_OK) == 0;
}

/// True for a link. A folder in a place that other processes can write may have been swapped for a link that leads
/// what is put into it elsewhere; a trailing "/" would follow the link, so it is not looked at.
inline bool isLink(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    char name[PATH_MAX];
    if (path.size() >= sizeof name)
        return false;
    path.copy(name, path.size());
    name[path.size()] = '\0';
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISLNK(status.st_mode);
}

/// A folder open for reading its entries, closed at the end of its scope. False when it did not open.
class Folder {
public:
    explicit Folder(const char* path) : folder_{opendir(path)} {}
    ~Folder()
    {
        if (folder_)
            closedir(folder_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    explicit operator bool() const { return folder_ != nullptr; }
    /// The next entry, "." and ".." among them; null at the end.
    const dirent* next() { return folder_ ? readdir(folder_) : nullptr; }
    void rewind() { rewinddir(folder_); }
    /// The folder's descriptor, to look at its entries without following a link.
    int fd() const { return dirfd(folder_); }

private:
    DIR* folder_;
};

} // namespace kel
