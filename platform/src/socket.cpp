/*
 * Wraps Unix stream sockets so that a whole block of bytes, and optionally one descriptor with its
 * first part, passes between processes. Named sockets come from attach(), while pair() gives two
 * joined ends without a name. A failure to make one yields an empty Socket, which callers must
 * test for. send() and receive() both move a Parcel forward until no bytes are left, and Deadline
 * keeps repeated waits within one total time.
 */
#include "socket.h"

#include <osa.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kType = SOCK_STREAM | SOCK_CLOEXEC;

/// Makes a socket and binds or connects it to the name.
Socket attach(std::string_view name, int (*call)(int, const sockaddr*, socklen_t))
{
    sockaddr_un address{.sun_family = AF_UNIX};
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    // The whole structure is passed as the address, so the zeros after an abstract name belong to
    // it. Both ends go through here and therefore agree on them.
    if (name.starts_with('@'))
        address.sun_path[0] = '\0';
    Socket made{socket(AF_UNIX, kType, 0)};
    return call(made.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? std::move(made) : Socket{};
}

/// The header of a message that has room for one descriptor.
struct Parcel {
    Parcel(const void* data, size_t size) : bytes{const_cast<void*>(data), size} {}

    iovec bytes;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    // The header points into this same object, so a Parcel must stay where it was built.
    msghdr header{.msg_iov = &bytes, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};

    void skip(size_t count)
    {
        bytes = {static_cast<char*>(bytes.iov_base) + count, bytes.iov_len - count};
        // The descriptor travels with the first part only; a second sendmsg() would otherwise pass
        // another copy.
        header.msg_controllen = 0;
    }
};

} // namespace

Deadline::Deadline(int timeout) : limited_{timeout >= 0}, end_{limited_ ? OSA_getTimeOfJiffies() + timeout : 0} {}

int Deadline::left() const
{
    if (!limited_)
        return OSA_TIMEOUT_FOREVER;
    const uint64_t now = OSA_getTimeOfJiffies();
    // Comparing first keeps the unsigned subtraction from wrapping once the end has passed.
    return now < end_ ? static_cast<int>(end_ - now) : 0;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // The old descriptor moves into the source and closes when that is destroyed, so assigning
    // Socket{} closes it at once.
    std::swap(fd_, other.fd_);
    return *this;
}

Socket::~Socket()
{
    if (fd_ >= 0)
        close(fd_);
}

Socket Socket::listen(std::string_view name)
{
    Socket made = attach(name, bind);
    return made && ::listen(made.fd_, SOMAXCONN) == 0 ? std::move(made) : Socket{};
}

Socket Socket::connect(std::string_view name)
{
    return attach(name, ::connect);
}

std::pair<Socket, Socket> Socket::pair()
{
    int ends[2] = {-1, -1};
    socketpair(AF_UNIX, kType, 0, ends);
    return {Socket{ends[0]}, Socket{ends[1]}};
}

Socket Socket::accept() const
{
    return Socket{accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
}

bool Socket::waitReadable(const Deadline& deadline) const
{
    pollfd wanted{.fd = fd_, .events = POLLIN};
    // The macro evaluates left() again after each signal, so interruptions do not lengthen the
    // wait. A closed peer also counts as readable, and poll() ignores a descriptor of -1, so an
    // empty Socket just waits out the time.
    return TEMP_FAILURE_RETRY(poll(&wanted, 1, deadline.left())) > 0;
}

bool Socket::send(const void* data, size_t size, const Socket* attached) const
{
    Parcel parcel{data, size};
    if (attached) {
        cmsghdr* control = CMSG_FIRSTHDR(&parcel.header);
        *control = {.cmsg_len = CMSG_LEN(sizeof(int)), .cmsg_level = SOL_SOCKET, .cmsg_type = SCM_RIGHTS};
        memcpy(CMSG_DATA(control), &attached->fd_, sizeof(int));
    } else {
        parcel.header.msg_controllen = 0;
    }
    while (parcel.bytes.iov_len > 0) {
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and by default
        // end the process.
        const ssize_t count = TEMP_FAILURE_RETRY(sendmsg(fd_, &parcel.header, MSG_NOSIGNAL));
        if (count < 0)
            return false;
        parcel.skip(count);
    }
    return true;
}

bool Socket::receive(void* data, size_t size, Socket* attached) const
{
    Parcel parcel{data, size};
    while (parcel.bytes.iov_len > 0) {
        const ssize_t count = TEMP_FAILURE_RETRY(recvmsg(fd_, &parcel.header, MSG_CMSG_CLOEXEC));
        if (count <= 0)
            return false;
        if (const cmsghdr* control = CMSG_FIRSTHDR(&parcel.header)) {
            // Owning the descriptor at once closes it here if the caller did not ask for it.
            Socket received;
            memcpy(&received.fd_, CMSG_DATA(control), sizeof(int));
            if (attached)
                *attached = std::move(received);
        }
        parcel.skip(count);
    }
    return true;
}

void Socket::shutDown() const
{
    shutdown(fd_, SHUT_RDWR);
}

} // namespace platform
