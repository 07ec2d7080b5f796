// The calls through which the library reaches a device or the system. They are caught by symbol, in the process,
// because qemu-arm refuses a request that it does not know before the kernel sees it.
#include "sim/intercept.h"

#include "sim/board.h"
#include "sim/device.h"
#include "sim/net/links.h"
#include "sim/storage/mounted_files.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sim;

void* sim::nextSymbol(std::atomic<void*>& cache, const char* name)
{
    // RTLD_NEXT searches the objects after this one, so it finds libc's function and not the one
    // defined here. Two threads may both find the cache empty; they store the same address, so no
    // lock is needed.
    if (!cache)
        cache = dlsym(RTLD_NEXT, name);
    return cache;
}

namespace {

template <class Value>
Value nextArgument(va_list arguments)
{
    return va_arg(arguments, Value);
}

/// A call that would change the machine goes no further than the board.
int systemCall(const std::string& call)
{
    // Without a current board the call fails with EPERM. Otherwise the board's answer becomes the
    // result, and the kernel is not asked either way.
    return withErrno(Board::current() ? Board::current()->noteSystemCall(call) : -EPERM);
}

} // namespace

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    // A caller passes a mode only with flags that can create a file. For other flags there is no
    // third argument to read.
    const mode_t mode = __OPEN_NEEDS_MODE(flags) ? nextArgument<mode_t>(arguments) : 0;
    va_end(arguments);

    // Comes before the real open, which may already create or truncate the file.
    MountedFiles::endIfCutInOpen(path, flags);
    const int fd = SIM_REAL(open, "open64")(path, flags, mode);
    // A failed open has no device, so the result stays 0 and the -1 is returned with the errno of
    // the real call.
    Device* device = deviceOf(fd);
    const int result = device ? device->open(fd, flags) : 0;
    if (result == 0)
        return fd;
    // The model refused, so the descriptor must not leak. It is closed before errno is set, since
    // close() may change errno.
    close(fd);
    return withErrno(result);
}

extern "C" int __open64_2(const char* path, int flags)
{
    // Fortified code calls this for an open without a mode. It takes the same way as a plain open,
    // so the model hears of it too.
    return open(path, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = nextArgument<void*>(arguments);
    va_end(arguments);

    if (Device* device = deviceOf(fd))
        return withErrno(device->ioctl(fd, request, argument));
    // The interface requests of sockets (0x89xx) that the link's kernel driver lacks.
    if (InterfaceRequests* model = interfaceRequests(); model && (request & 0xFF00) == 0x8900) {
        struct stat file {};
        int result = 0;
        // Other files may use request numbers in the same range, so the descriptor has to be a
        // socket. A request that the model does not serve goes on to the real ioctl.
        if (fstat(fd, &file) == 0 && S_ISSOCK(file.st_mode) &&
            model->serve(static_cast<uint32_t>(request), argument, result))
            return withErrno(result);
    }
    const int result = SIM_REAL(ioctl, "ioctl")(fd, request, argument);
    // qemu-arm does not pass some socket requests on to the kernel.
    if (result < 0 && (errno == ENOTTY || errno == ENOSYS) && (request & 0xFF00) == 0x8900) {
        // The attempt below may change errno. When it gives -ENOTTY the request was not served
        // there either, and the caller gets the first failure back.
        const int error = errno;
        const int served = socketRequestOfEmulator(static_cast<uint32_t>(request), argument);
        if (served != -ENOTTY)
            return withErrno(served);
        errno = error;
    }
    return result;
}

ssize_t read(int fd, void* data, size_t size)
{
    if (Device* device = deviceOf(fd))
        return withErrno(device->read(fd, {static_cast<uint8_t*>(data), size}));
    return SIM_REAL(read, "read")(fd, data, size);
}

extern "C" ssize_t __read_chk(int fd, void* data, size_t size, size_t /*room*/)
{
    return read(fd, data, size);
}

// With 64-bit file offsets this is mmap64, which the library calls.
void* mmap(void* address, size_t size, int protection, int flags, int fd, off_t offset) noexcept
{
    // An anonymous mapping has no file behind it, whatever descriptor is passed.
    if (fd >= 0 && (flags & MAP_ANONYMOUS) == 0) {
        if (Device* device = deviceOf(fd); device) {
            // The model can only refuse. Otherwise the real file is mapped, so what the library
            // sees in memory is the file's own content.
            if (const int refused = device->map(fd, size); refused < 0) {
                errno = -refused;
                return MAP_FAILED;
            }
        }
    }
    return SIM_REAL(mmap, "mmap64")(address, size, protection, flags, fd, offset);
}

ssize_t write(int fd, const void* data, size_t size)
{
    if (Device* device = deviceOf(fd))
        return withErrno(device->write(fd, {static_cast<const uint8_t*>(data), size}));
    // Checked before the real write, while the file still holds its old content. Writes to a file
    // with a model return above and do not come here.
    MountedFiles::endIfCutIn(MountedFiles::Change::Write, fd, {static_cast<const uint8_t*>(data), size});
    return SIM_REAL(write, "write")(fd, data, size);
}

int fsync(int fd)
{
    if (Device* device = deviceOf(fd))
        return withErrno(device->sync(fd));
    MountedFiles::endIfCutIn(MountedFiles::Change::Sync, fd);
    return SIM_REAL(fsync, "fsync")(fd);
}

int socket(int domain, int type, int protocol) noexcept
{
    SocketService* service = socketServiceFor(domain, protocol);
    if (!service)
        return SIM_REAL(socket, "socket")(domain, type, protocol);
    // The library gets pair[0] and the model pair[1]. A write to pair[0] is caught and handed to
    // the model, while a read that the model does not override takes the next datagram written to
    // pair[1]. Datagrams keep each answer a message of its own, as netlink does.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    registerDevice(pair[0], service->open(pair[1]));
    return pair[0];
}

int bind(int fd, const sockaddr* address, socklen_t length) noexcept
{
    // A socket pair cannot take a netlink address, so binding a served socket just succeeds.
    return deviceOf(fd) ? 0 : SIM_REAL(bind, "bind")(fd, address, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* address, socklen_t length)
{
    // The model gets only the bytes; flags and address are dropped.
    if (Device* device = deviceOf(fd))
        return withErrno(device->write(fd, {static_cast<const uint8_t*>(data), size}));
    return SIM_REAL(sendto, "sendto")(fd, data, size, flags, address, length);
}

// A served socket is a netlink socket to its user, which checks the addresses that it is given: its own and the
// kernel's as the sender of each answer.
namespace {

void netlinkAddress(sockaddr* address, socklen_t* length, uint32_t port)
{
    const sockaddr_nl netlink{.nl_family = AF_NETLINK, .nl_pad = 0, .nl_pid = port, .nl_groups = 0};
    // Copies no more than the caller has room for, but reports the full size, as the kernel does
    // for a cut address. With room for 4 bytes, 4 are copied and the length becomes 12.
    if (address && length)
        memcpy(address, &netlink, std::min<size_t>(*length, sizeof netlink));
    if (length)
        *length = sizeof netlink;
}

} // namespace

int getsockname(int fd, sockaddr* address, socklen_t* length) noexcept
{
    if (!deviceOf(fd))
        return SIM_REAL(getsockname, "getsockname")(fd, address, length);
    // The process id serves as the port, the one the kernel usually gives a process's first
    // netlink socket.
    netlinkAddress(address, length, static_cast<uint32_t>(getpid()));
    return 0;
}

ssize_t recvmsg(int fd, msghdr* message, int flags)
{
    const ssize_t received = SIM_REAL(recvmsg, "recvmsg")(fd, message, flags);
    // The real call fills in the sender of a Unix socket, so the address is replaced afterwards.
    // Port 0 stands for the kernel.
    if (received >= 0 && message->msg_name && deviceOf(fd))
        netlinkAddress(static_cast<sockaddr*>(message->msg_name), &message->msg_namelen, 0);
    return received;
}

int mount(const char* source, const char* target, const char* type, unsigned long flags, const void* /*data*/) noexcept
{
    // A null source or type is noted as "-", which keeps the number of words the same: "mount
    // /dev/a /mnt - 1".
    return systemCall(std::string{"mount "} + (source ? source : "-") + " " + target + " " + (type ? type : "-") + " " +
                      std::to_string(flags));
}

int umount2(const char* target, int flags) noexcept
{
    return systemCall(std::string{"umount "} + target + " " + std::to_string(flags));
}

int umount(const char* target) noexcept
{
    return umount2(target, 0);
}

void sync() noexcept
{
    systemCall("sync");
}

int reboot(int command) noexcept
{
    // Only a refusal returns to the caller. Once the board accepts the call, the process ends
    // here, as nothing runs on after a reboot.
    if (systemCall(command == RB_AUTOBOOT ? "reboot" : "power off") != 0)
        return -1;
    endProcess(Ending::Rebooted);
}
