// The operations of the net interface object that the route, neighbour and IPv6 modules carry out.
#pragma once

#include <kel/net.h>

namespace kel::net {

int NET_getIPv6NeighborTableInfo(NetInterface* thiz, NetNeighInfo query, NetNeighInfo* table, int32_t* count);
int NET_delIPaddr(NetInterface* thiz, const char* address);

} // namespace kel::net
