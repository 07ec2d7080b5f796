// Storage of another processor.
#pragma once

#include "sim/board.h"

namespace sim {

/// A medium of fixed size whose content is the file itself. Requests are scripted as on any node.
class BlockMedium : public Node {
public:
    /// Makes a medium of zeros, which take no room.
    static BlockMedium& fit(const Board& board, const std::string& file, uint64_t size);

    BlockMedium(const Board& board, std::string file, uint64_t size);

    /// Reach the content without counting as transfers.
    Bytes at(uint64_t offset, size_t size) const;
    void put(uint64_t offset, ByteView bytes) const;

    ssize_t read(int fd, std::span<uint8_t> into) override;
    ssize_t write(int fd, ByteView from) override;

    SharedCounter writes;
    /// The Nth write from now stores only the first half of its bytes, and its process ends with Ending::PowerCut.
    /// 0 for never.
    SharedCounter untilPowerCut;
    /// So many of the next reads and writes fail.
    SharedCounter failingReads;
    SharedCounter failingWrites;

private:
    Board board_;
    std::string file_;
    uint64_t size_;
};

/// A coprocessor's eMMC of 8 MiB, /dev/mmc2, which appears beside an SD card when its bus is switched over.
class SlaveEmmc {
public:
    explicit SlaveEmmc(const Board& board);

    /// Writes a partition table with sgdisk, and gives each partition, of 1 MiB, a node with content of its own.
    void partition(const std::vector<std::string>& names) const;

    BlockMedium& medium;

private:
    Board board_;
};

/// A slave chip's flash of 1 MiB, /dev/slaveDev.
struct SlaveFlash {
    explicit SlaveFlash(const Board& board);

    BlockMedium& medium;
};

} // namespace sim
