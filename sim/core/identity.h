#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kHwidNode[] = "/dev/kemHwid";
inline constexpr char kMiscNode[] = "/dev/kemMisc";
inline constexpr char kPowerNode[] = "/dev/kemPoweron";

/// What the hardware-id node says about its chip: `board.part<Identity>().setName("DEMO-HALF-DUPLEX")`
class Identity {
public:
    explicit Identity(const Board& board);

    Identity& setName(std::string_view name);
    /// Sets an item by its number, a HwidInfoId.
    Identity& setItem(int item, uint16_t value);
    uint16_t item(int item) const;
    Identity& setChip(uint8_t index, uint8_t count);
    /// The descriptor bytes of the flash channels outside the board's own.
    Identity& setExtFlash(std::initializer_list<uint8_t> channels);

    Record record{456};
};

// The channel map's requests, and the size of its entries.
inline constexpr char kChannelMapNode[] = "/dev/kemChnMap";
inline constexpr uint32_t kGetChannelCount = 0xc0044300;
inline constexpr uint32_t kGetChannels = 0xc0044301;
inline constexpr size_t kChannelEntrySize = 16;

struct Channel {
    uint8_t logical;
    uint8_t chip;
    uint8_t chipType;
    uint8_t physical;
    uint8_t category;
};

/// Gives the board a channel-map node.
void setChannelMap(const Board& board, const std::vector<Channel>& channels);

/// Gives the board a power node that takes every line's request, and records its two words.
void fitPowerControl(const Board& board);

} // namespace sim
