#pragma once

#include "sim/bytes.h"
#include "sim/shared.h"

#include <sys/types.h>

namespace sim {

/// A model of what stands behind a file of the board. The file is real, so access(), stat(), lseek(), poll() and mmap()
/// need no model, and neither does a read or a write that the file itself can serve; map() may refuse a mapping.
///
/// A model is called on the library's threads. A negative result is an errno. State that other processes, or the test
/// after a reboot, must see belongs in Shared or in Board::storage().
class Device {
public:
    virtual ~Device() = default;

    /// The file has just been opened.
    virtual int open(int fd, int flags);
    virtual int ioctl(int fd, uint32_t request, void* argument);
    virtual ssize_t read(int fd, std::span<uint8_t> into);
    virtual ssize_t write(int fd, ByteView from);
    virtual int sync(int fd);
    /// A mapping of `size` bytes of the file is about to be made: 0, or a negative errno to refuse it.
    virtual int map(int fd, size_t size);
};

/// Puts the model behind the existing file, for the rest of this process and its children.
void registerDevice(const std::string& path, Device* device);
/// Puts the model behind an open file, such as a socket, for as long as it stays open.
void registerDevice(int fd, Device* device);

/// A kernel service behind sockets of one domain and protocol that this kernel lacks. A socket of it is a datagram
/// socket whose messages reach the model's write(); what the model writes to `answers` the socket receives.
class SocketService {
public:
    virtual ~SocketService() = default;
    virtual Device* open(int answers) = 0;
};
void registerSocketService(int domain, int protocol, SocketService* service);
SocketService* socketServiceFor(int domain, int protocol);

/// Requests on sockets that name a network interface whose driver this kernel lacks (veth knows no MII, no settings
/// and no private requests). serve() gives false to pass a request on to the kernel.
class InterfaceRequests {
public:
    virtual ~InterfaceRequests() = default;
    virtual bool serve(uint32_t request, void* argument, int& result) = 0;
};
/// One model serves them all, for the rest of this process and its children.
void registerInterfaceRequests(InterfaceRequests* model);
InterfaceRequests* interfaceRequests();

/// Null for a file without a model.
Device* deviceOf(int fd);
Device* deviceAt(const std::string& path);

/// A file on a disk that is full, or broken.
class FailingFile : public Device {
public:
    enum class At { Write, Sync };

    /// Failing writes still store what fits into `room` bytes.
    explicit FailingFile(At at, off_t room = 0) : at_{at}, room_{room} {}

    ssize_t write(int fd, ByteView from) override;
    int sync(int fd) override;

private:
    At at_;
    off_t room_;
};

} // namespace sim
