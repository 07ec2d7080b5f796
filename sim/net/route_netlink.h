#pragma once

#include "sim/board.h"

namespace sim {

/// The kernel's rtnetlink, in place of the real one, for the library's processes: `board.part<RouteNetlink>()`.
///
/// Every request gets one datagram back. A dump finds an empty table and a request for an acknowledgement succeeds,
/// unless the fuzzer's input gives the netlink answers (sim/fuzzed.h): then the datagram holds the messages that the
/// input gives (a type, flags and a payload each, with the request's sequence number), and ends as the kernel ends a
/// dump, whatever the input says.
class RouteNetlink {
public:
    explicit RouteNetlink(const Board& board);

private:
    class Service;
};

} // namespace sim
