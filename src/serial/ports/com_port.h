// The record of a tty port, which the serial-port API hands out as its handle.
#pragma once

#include "base/sync.h"
#include "serial/ports/half_duplex.h"

#include <kel/serial_map.h>
#include <kel/serial_port.h>

#include <termios.h>

namespace kel::serial {

struct ComFields {
    uint32_t refCount = 0;
    uint32_t id = 0;
    int32_t fd = -1;
    uint8_t usbResetPending = 0; ///< 1 after a reset of the USB adapter whose node had not come back yet.
    uint32_t port = 0;           ///< The number in the tty's name.
    uint32_t halfDuplex = 0;
    uint8_t rs485Ctl = 0;
    uint32_t rawMode = 0; ///< 1 while savedTermios is to be restored.
    termios savedTermios{};
    SetDirection setDirection = nullptr;
    int32_t bootparaFd = -1;
};

} // namespace kel::serial

/// One port of the table. The lock is not part of what is cleared: a holder may still wait on it.
struct ComObj : kel::serial::ComFields {
    kel::Mutex mutex;

    void clear();
};
