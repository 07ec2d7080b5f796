// The kernel's side of a bridge, for the bridge object and the module calls over it.
#pragma once

#include "net/net.h"

#include <cstddef>
#include <span>

namespace kel::net {

inline constexpr int kMostMembers = 3;
inline constexpr size_t kMemberNameSize = 128;
using MemberList = char (*)[kMemberNameSize];

/// Whether bridge "br<index>" is live, with its member folder and carrier.
bool bridgeExists(int index);
/// Writes one of the bridge's entries under /sys/class/net/<bridge>/bridge/.
bool writeSysfs(const char* bridge, const char* entry, const char* value);
/// Sets or clears the interface's IFF_UP flag, and logs nothing: each bridge caller logs its own one failure line,
/// where InterfaceUp() and InterfaceDown() would add theirs.
bool setUp(const char* name, bool up);
/// A bridge request that takes the bridge's name: SIOCBRADDBR, SIOCBRDELBR.
bool bridgeRequest(unsigned long code, const char* bridge);
/// A request that adds or removes a member: SIOCBRADDIF, SIOCBRDELIF.
bool memberRequest(unsigned long code, const char* bridge, const char* member);

/// The kernel's member list of a live bridge, at most three. The count, or -1.
int liveMembers(const char* name, MemberList list, Caller caller = {});
/// Gives interfaces their stored settings back, the default interface last, so that its gateway stays the default
/// route.
void recoverMembers(std::span<const char* const> members, Caller caller = {});
/// Makes the bridge device with its members, which lose their addresses, and brings it up. On a failure the
/// half-made bridge goes and the members get their settings back.
bool makeBridge(const char* name, std::span<const char* const> members, Caller caller = {});

} // namespace kel::net
