// The serial-port object behind CommPort: its private record, and the kinds of port that fill its operations.
#pragma once

#include "base/log.h"

#include <kel/comm_port.h>
#include <kel/dome_ports.h>
#include <kel/mcu.h>
#include <kel/motor_ptz.h>
#include <kel/serial_map.h>
#include <kel/uart.h>

#include <osa.h>

namespace kel::serial {

/// What a port holds of the layer that carries it. Each kind uses only its own handle.
struct KEL_ComManagePriv {
    ScmObj* scm;
    ComObj* com;
    PtzHandle ptz;
    UartObj* uart;
    uint32_t port; ///< -1 until the factory has chosen the kind.
    McuObj* mcu;
    SDCOM_obj* virtualPort;
    SDCOM_obj* gpsPort;
    uint8_t sharedWithUpgrade; ///< 1: the micro-controller's channel also serves the firmware upgrade.
    uint8_t reserved[3];
};

/// The private record of a port, or null with the log line that names the operation.
KEL_ComManagePriv* privOf(CommPort* thiz, Caller caller = {});

/// For the operations that do nothing: 0, or -1 with the log line for a null object.
int doesNothing(const CommPort* thiz, Caller caller = {});

/// The kinds of port. Each fills the operations that it has.
enum class Dome { General, Log, PeripheralFunction };
void fillTty(CommPort& port, bool usb);
void fillScm(CommPort& port);
void fillUart(CommPort& port);
void fillMcu(CommPort& port);
void fillPtz(CommPort& port);
void fillDome(CommPort& port, Dome line);
void fillGps(CommPort& port);

/// What a tty or UART port can be: from its entry of the map, and where that does not say, from the product.
int capsOf(uint32_t port, CommCaps& caps, Caller caller = {});

} // namespace kel::serial
