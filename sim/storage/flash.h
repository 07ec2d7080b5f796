#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kPartitionNode[] = "/dev/kemPartion";

/// A board's boot flash, with the driver's partition node: `board.part<Flash>().markBad("hwid", 0)`
///
/// On NOR and NAND a write only clears bits. The contents and the bad blocks last over a reboot. Offsets and block
/// numbers are physical, and count from the start of the named partition.
class Flash {
public:
    enum Kind { Nor = 3, Nand = 4, Emmc = 5, MlcNand = 8 };

    struct Partition {
        std::string name;
        uint64_t size;
        uint64_t backupOffset = 0xffffffff;
        bool rawAccess = false;
        uint64_t offset = 0; ///< Set by fit(): the partitions follow each other.
    };
    using Layout = std::vector<Partition>;

    static constexpr int kAlways = 255;

    explicit Flash(const Board& board) : board_{board} {}

    /// Fits an erased chip in place of the one before. The standard layout is "U-Boot", "hwid", "updateflag",
    /// "partition", "Kernel", "romfs", "web", "lens", "config" and "backup", which holds the copies of the kernel and
    /// the root file system.
    Flash& fit(Kind kind);
    Flash& fit(Kind kind, Layout layout);

    static constexpr uint32_t kNorBlock = 64 * 1024;
    static constexpr uint32_t kNandBlock = 128 * 1024;
    static constexpr uint32_t kEmmcBlock = 16 * 1024;
    /// NOR writes single bytes; NAND whole pages; eMMC whole sectors.
    static constexpr uint32_t kNandPage = 2048;
    static constexpr uint32_t kEmmcSector = 512;

    uint32_t blockSize() const { return kind_ == Nor ? kNorBlock : kind_ == Emmc ? kEmmcBlock : kNandBlock; }
    uint32_t pageSize() const { return kind_ == Nor ? 1 : kind_ == Emmc ? kEmmcSector : kNandPage; }
    const Layout& layout() const { return layout_; }
    const Partition& partition(std::string_view name) const;
    /// The node through which the library reaches the partition.
    std::string nodeOf(std::string_view name) const;

    // The contents, as a programming device sees them.

    Bytes read(std::string_view name, size_t offset, size_t size) const;
    Bytes read(std::string_view name) const { return read(name, 0, partition(name).size); }
    /// The partition without its bad blocks, up to `size` bytes.
    Bytes goodBlocks(std::string_view name, size_t size = SIZE_MAX) const;
    Flash& write(std::string_view name, size_t offset, ByteView bytes);

    // Faults. They can be set at any time, from any process.

    Flash& markBad(std::string_view name, size_t block);
    bool isBad(std::string_view name, size_t block) const;
    /// The next operations that touch the block fail. NAND also refuses a write after a failed erase.
    Flash& failReads(std::string_view name, size_t block, int times = kAlways);
    Flash& failWrites(std::string_view name, size_t block, int times = kAlways);
    Flash& failErases(std::string_view name, size_t block, int times = kAlways);
    /// The next writes that touch the block store, and report, only half of their bytes.
    Flash& shortenWrites(std::string_view name, size_t block, int times = kAlways);
    /// The next requests to mark the block bad fail.
    Flash& failMarking(std::string_view name, size_t block, int times = kAlways);
    /// The Nth write or erase from now is half done when its process ends with Ending::PowerCut. 0 for never.
    Flash& cutPowerAt(int operation);

    /// Hands the library the machine's MTD node /dev/mtdN in place of the model's node for the Nth partition, as a
    /// sandbox inside a virtual machine has them (KEL_SANDBOX_DEVICES). The partition table still comes from here;
    /// the cells, the faults and operations() no longer stand for what the library reaches.
    Flash& useKernelNodes();

    // What happened.

    /// Every attempt to change the flash, in order, with hexadecimal offset and length: "erase hwid 0 20000",
    /// "write hwid 0 800", "mark hwid 20000 20000".
    std::vector<std::string> operations() const;
    void forgetOperations() const { operations_.clear(); }

private:
    class PartitionNode;
    struct Block;

    bool isNand() const { return kind_ == Nand || kind_ == MlcNand; }
    /// Gives the driver a node for each partition and the table of the layout.
    void describeToDriver() const;
    Block& blockOf(std::string_view name, size_t block) const;
    Flash& setFaults(uint8_t Block::*faults, std::string_view name, size_t block, int times);
    std::span<Block> blocksOver(uint64_t address, size_t size) const;
    void load(uint64_t address, std::span<uint8_t> into) const;
    /// What the driver reads there, which is not always what the cells hold.
    void loadAsRead(uint64_t address, std::span<uint8_t> into) const;
    void store(uint64_t address, ByteView from, bool onlyClearsBits) const;

    Board board_;
    Kind kind_ = Nand;
    Layout layout_;
    int fitted_ = 0;
    /// Every bit inverted, so that fresh storage is an erased chip and costs nothing.
    std::span<uint8_t> cells_;
    Block* blocks_ = nullptr;
    Journal operations_;
    SharedCounter untilPowerCut_;
};

} // namespace sim
