// The serial-port map, for the modules that open the ports.
#pragma once

#include <kel/serial_map.h>

namespace kel::serial {

/// The entry of a usable port (see getCommPortCount()), or null.
const ComMapEntry* findPort(uint32_t port);
/// The entry of a port of the map, usable or not, or null.
const ComMapEntry* listedPort(uint32_t port);

} // namespace kel::serial
