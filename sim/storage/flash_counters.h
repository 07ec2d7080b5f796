#pragma once

#include "sim/board.h"

namespace sim {

/// The flash driver's program and erase counters, which it serves on netlink protocol 25: `board.part<FlashCounters>()`
///
/// A request names a partition; the answer lists a pair of counters for each of its blocks.
class FlashCounters {
public:
    explicit FlashCounters(const Board& board);

    /// The pairs of one partition. A partition that is not set has none.
    FlashCounters& set(std::string_view partition, const std::vector<std::pair<uint32_t, uint32_t>>& counters);
    /// How many requests reached the driver.
    int requests() const;

private:
    class Service;
    std::span<uint8_t> table_;
};

} // namespace sim
