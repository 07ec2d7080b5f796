#include "bench/figure.h"

#include <kel/serial_port.h>

#include <unistd.h>

using namespace sim;

namespace {

/// A write that does not wait must make one system call: the reference makes it on the port's own descriptor.
void measureWrite(bench::State& state)
{
    Board::ipCamera().boot();
    const ComCreateDesc desc{.id = 1};
    ComObj* port = nullptr;
    const ComAttribute fast{.baudRate = 115200, .dataBits = 8};
    require(KEL_comCreate(&port, &desc) == 0 && KEL_comOpen(port) == 0 && KEL_comSetAttribute(port, &fast, 0) == 0,
            "open the port");
    ComPrivInfo info{};
    require(KEL_comGetPriv(port, &info) == 0, "find the descriptor");
    Bytes data = noise(64);

    bench::compare(
        state, 200,
        [&] {
            ComIoParam io{.buffer = data.data(), .length = 64, .timeoutMs = 0};
            if (KEL_comWrite(port, &io) != 0 || io.length != 64)
                fatal("the write failed");
        },
        [&] {
            if (write(info.fd, data.data(), data.size()) != 64)
                fatal("the direct write failed");
        });
}

const bench::Figure writeFigure{"serial-write", 1.2, measureWrite};

} // namespace
