// Network interfaces of the board. The kernel of the test's own network namespace holds them, so the library's
// requests reach a real network stack, and `ip` can judge what they did.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

/// Makes the interface `name` as one end of a veth pair, before the library loads, as the kernel's driver makes eth0
/// before the applications start. The other end, `peer`, is up; its name must not look like one that the library
/// lists (eth, br, ppp, lte, wlan, usb, bond).
void addNetLink(const std::string& name, const std::string& peer);

/// What `ip` says, with its arguments: ipShows("-4 -o addr show dev eth0").
std::string ipShows(const std::string& arguments);

/// Carries out a socket request that an emulator refuses before the kernel sees it: the bridge requests with `ip`,
/// ethtool's link state from sysfs. 0, a negative errno, or -ENOTTY for one it does not know.
int socketRequestOfEmulator(uint32_t request, void* argument);

} // namespace sim
