// The board configuration that the hardware-id node hands out. Its records hold the addresses of blocks that the
// library allocates, and the model fills those blocks.
#pragma once

#include "sim/board.h"

#include <map>

namespace sim {

/// `board.part<VideoConfig>().input(0).caps.u8(34, 2)`
class VideoConfig {
public:
    /// What the driver writes for one physical channel, by the record's words.
    struct Input {
        /// Words 4 to 8, 10 and 14 to 31; the pointer words are the library's and stay.
        Record words{128};
        Record caps{128};
        Record formats[2]{Record{4096}, Record{4096}};
        Record capsEx{1024};
        Record fishEye{128};
        Record conflicts{32};
        Record dynamicCaps{1024};
        /// Bytes 44 to 47 and 52 to 55 are the library's pointers and stay.
        Record lighting{64};
        Record lighting16{16};
        Record lighting32{32};
        /// By table and entry: the bytes of that format's splice entries.
        std::map<std::pair<int, int>, Bytes> splices;
    };

    struct Output {
        Record words{128};
        Record caps{128};
        Record modes{2052};
    };

    explicit VideoConfig(const Board& board);

    Input& input(uint32_t physicalChannel) { return inputs_[physicalChannel]; }
    Output output;
    /// 1288 bytes of override values, handed out with the answer 3; empty for none.
    Bytes overrides;

private:
    int fillInput(uint32_t channel, uint8_t* record);

    std::map<uint32_t, Input> inputs_;
};

} // namespace sim
