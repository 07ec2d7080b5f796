// A serial line's settings as termios holds them: one mapping for every module that sets up a tty.
#pragma once

#include "base/log.h"

#include <kel/serial_port.h>

#include <termios.h>

namespace kel::serial {

/// The speeds that a line may take, fastest last.
enum class Speeds { UpTo115200, UpTo230400 };

/// Sets up the tty behind `fd` as the attribute says: sleeps 30 ms for bytes on their way out, reads the settings,
/// changes those that the attribute names, discards both directions and applies the result at once. A value that the
/// line has not is logged, and leaves its setting alone. 0, or -1.
int setLine(int fd, const ComAttribute& attribute, Speeds speeds, Caller caller = {});
/// Fills the attribute from the settings. A speed or parity without a value leaves its field alone.
void readLine(const termios& settings, ComAttribute& attribute, Caller caller = {});

enum class Wait { Ready, TimedOut, Failed };

/// Waits for a node to be ready for `events` (POLLIN, POLLOUT), or to signal an exception. A time-out of -1 waits
/// without limit, looking again every round.
Wait waitForLine(int fd, short events, int timeout, int roundMs);

} // namespace kel::serial
