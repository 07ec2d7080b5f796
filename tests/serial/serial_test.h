// What the tests of the serial ports share.
#pragma once

#include "sim/serial/serial_line.h"
#include "sim/serial/serial_ports.h"
#include "sim/serial/uart.h"
#include "tests/test.h"

#include <kel/serial_port.h>

// A recorded call of either request is two words, port and value: {1, 1} and then {1, 0} frame a
// write on port 1.
inline constexpr uint32_t kDirectionRequest = 0xc0044d04;
inline constexpr uint32_t kModeRequest = 0xc0044d20;

// Expects success, so a create on a port that is already open, which returns -1, has to call the
// library directly. Each call adds a holder that needs its own delete.
inline ComObj* createPort(uint32_t id, uint32_t halfDuplex = 0, uint8_t rs485Ctl = 0)
{
    const ComCreateDesc desc{.id = id, .halfDuplex = halfDuplex, .rs485Ctl = rs485Ctl};
    ComObj* handle = nullptr;
    EXPECT_EQ(KEL_comCreate(&handle, &desc), 0);
    return handle;
}

inline ComObj* openPort(uint32_t id, uint32_t halfDuplex = 0, uint8_t rs485Ctl = 0)
{
    ComObj* handle = createPort(id, halfDuplex, rs485Ctl);
    EXPECT_EQ(KEL_comOpen(handle), 0);
    return handle;
}

inline ComAttribute attribute(uint32_t baudRate, uint8_t dataBits = 8, uint8_t parity = 0, uint8_t stopBits = 0)
{
    return {.baudRate = baudRate, .dataBits = dataBits, .parity = parity, .stopBits = stopBits};
}

/// The path of the node behind a descriptor.
inline std::string nodeOf(int fd)
{
    char path[64]{};
    // readlink() adds no terminator, so one byte of the zeroed buffer is held back for it.
    return readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1) > 0 ? path : "";
}
