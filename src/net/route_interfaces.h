// What the interface list and the route requests share: the name under which eth0 is listed a second time.
#pragma once

#include <cstddef>

namespace kel::net {

/// eth0 once more in the interface list when its driver is a switch; a route on it is a route on eth0.
inline constexpr char kSwitchAlias[] = "eth0:poe";
/// A name of the interface list, and the device of an IPv4 route request, with its terminator.
inline constexpr size_t kInterfaceNameSize = 16;

} // namespace kel::net
