// Local stream sockets, which carry the platform's channels between processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace platform {

/// The end of a wait that was given in milliseconds, -1 for no limit.
class Deadline {
public:
    explicit Deadline(int timeout);

    /// Milliseconds left, or -1.
    int left() const;

private:
    bool limited_;
    uint64_t end_;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_{fd} {}
    Socket(Socket&& other) noexcept : fd_{std::exchange(other.fd_, -1)} {}
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();

    /// A name that begins with '@' is abstract: processes with different roots can meet under it.
    static Socket listen(std::string_view name);
    static Socket connect(std::string_view name);
    static std::pair<Socket, Socket> pair();

    explicit operator bool() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    Socket accept() const;
    bool waitReadable(const Deadline& deadline) const;
    /// Sends all the bytes, and with them a copy of `attached`.
    bool send(const void* data, size_t size, const Socket* attached = nullptr) const;
    /// Receives exactly `size` bytes, and the socket that came with them.
    bool receive(void* data, size_t size, Socket* attached = nullptr) const;
    /// Ends the calls that other threads wait in.
    void shutDown() const;

private:
    int fd_ = -1;
};

} // namespace platform
