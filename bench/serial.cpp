#include "bench/figure.h"
#include "sim/serial/serial_line.h"

#include <kel/comm_port.h>

#include <dirent.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;

namespace {

/// How long the port object waits for a tty to take the bytes.
constexpr int kWriteWaitMs = 2000;

/// The descriptor that this process holds on the node.
int descriptorOn(const std::string& node)
{
    DIR* folder = opendir("/proc/self/fd");
    require(folder != nullptr, "list the descriptors");
    int found = -1;
    for (const dirent* entry = readdir(folder); entry && found < 0; entry = readdir(folder)) {
        char target[64]{};
        const std::string link = std::string{"/proc/self/fd/"} + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && node == target)
            found = atoi(entry->d_name);
    }
    closedir(folder);
    return found;
}

/// A write through the port object on a full-duplex tty waits for the line to take the bytes, writes them, and
/// drains the line. The reference makes those three calls on the port's own descriptor.
void measureWriteOn(bench::State& state, bool leavingAtOnce)
{
    const Board board = Board::ipCamera();
    // On a line of the board's time, both sides wait through the drain, which is most of what they take.
    if (leavingAtOnce)
        lineAt(board, "/dev/ttyS0").leavingAtOnce();
    board.boot();
    const CommPortDesc desc{.port = 0};
    CommPort* port = nullptr;
    // The fastest rate that the port takes keeps the drain as short as the line allows.
    const ComAttribute fast{.baudRate = 230400, .dataBits = 8};
    require(createCommPort(&desc, &port) == 0 && port->open(port) == 0 && port->setAttribute(port, &fast) == 0,
            "open the port");
    const int fd = descriptorOn("/dev/ttyS0");
    require(fd >= 0, "find the port's descriptor");
    const Bytes data = noise(64);

    bench::compare(
        state, leavingAtOnce ? 2000 : 20,
        [&] {
            if (port->write(port, data.data(), 64) != 64)
                fatal("the write failed");
        },
        [&] {
            pollfd line{.fd = fd, .events = POLLOUT | POLLPRI, .revents = 0};
            if (poll(&line, 1, kWriteWaitMs) != 1 || write(fd, data.data(), data.size()) != 64 || tcdrain(fd) != 0)
                fatal("the direct write failed");
        });
}

const bench::Figure writeFigure{"serial-write", 1.2, [](bench::State& state) { measureWriteOn(state, false); }};
const bench::Figure instantWriteFigure{"serial-write-at-once", 1.2,
                                       [](bench::State& state) { measureWriteOn(state, true); }};

} // namespace
