#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kFpgaFlashNode[] = "/dev/qx_flash";
inline constexpr char kFpgaPcieNode[] = "/dev/qxspuerdevice";

/// The FPGA's flash chip, `board.part<FpgaFlash>()`. It starts erased, a write only clears bits, and it lasts over a
/// reboot. Its requests are those of `board.node(kFpgaFlashNode)`.
class FpgaFlash {
public:
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr uint32_t kSize = 4 << 20;

    explicit FpgaFlash(const Board& board);

    Bytes contents(uint32_t offset, size_t size) const;
    void preset(uint32_t offset, ByteView bytes) const;
    /// The write that covers this offset fails.
    void failWriteAt(uint32_t offset) { failingOffset_ = offset; }
    /// The Nth erase or write from now, in any process, is half done when its process ends with Ending::PowerCut: a
    /// write stores the first half of its bytes, an erase clears the first half of its block. 0 for never.
    void cutPowerAt(int change) const { *untilPowerCut_ = change; }
    /// "erase N" and "write N" with the block's number, in order. The writes of a block in a row count as one.
    std::vector<std::string> changes() const;

private:
    class Chip;

    std::span<uint8_t> cleared_; ///< The bits that are 0, so that new storage is an erased chip.
    uint32_t failingOffset_ = kSize;
    Journal changes_;
    SharedCounter untilPowerCut_;
};

} // namespace sim
