#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kPartitionNode[] = "/dev/kemPartion";

/// A board's boot flash, with the driver's partition node: `board.part<Flash>().markBad("hwid", 0)`
///
/// On NOR and NAND a write only clears bits. The contents and the bad blocks last over a reboot. Offsets and block
/// numbers are physical, and count from the start of the named partition.
///
/// Each partition's node answers as Linux's MTD character device does on NAND (nandsim: 2 KiB pages, 128 KiB blocks,
/// Hamming ECC over 256-byte steps) and on NOR, request by request:
///
/// - MEMGETINFO: type (3 NOR, 4 NAND, 8 MLC NAND), flags (0xc00 NOR: writeable and bit-writeable; 0x400 NAND),
///   the partition's size, the block size, the write size (1 NOR, 2048 NAND) and the spare bytes of a page (0 NOR,
///   64 NAND).
/// - MEMGETBADBLOCK: EINVAL at or past the end; else 1 for a bad block, 0 for a good one, of the block that holds
///   the offset. NOR knows no bad blocks: 0.
/// - MEMSETBADBLOCK: NAND marks the block bad and gives 0; as the kernel does, it first erases the block, and a
///   block that is bad already stays as it is but counts once more in ECCGETSTATS' `badblocks`, as the kernel's
///   partition counts each mark. EINVAL at or past the end; EIO where failMarking() says so. NOR: EOPNOTSUPP for
///   any offset, before the offset is looked at.
/// - MEMERASE {start, length}: EINVAL when the range reaches past the end or starts at it; then a length of 0 gives
///   0 and changes nothing; then EINVAL when start or length is not a whole number of blocks. The blocks are erased
///   in order. The first one that is bad, or whose erase fails (failErases()), ends the request with EIO and keeps
///   its cells as they were; the blocks before it are erased. A chip whose erase failed holds its cells in no known
///   state: kept as they were, they show a write that goes on over them.
/// - ECCGETSTATS: the partition's counts since the chip was fitted: `corrected` bit flips, `failed` ECC steps,
///   `badblocks` (its blocks that are bad, and the marks of blocks bad already), `bbtblocks` 0. NOR gives four
///   zeros.
/// - read(): from the position up to the end at most; 0 at or past the end. On the NOR of a board whose SoC type is
///   18 each 32-bit word comes with its bytes reversed, as that SoC's controller hands it over. Bad blocks read as
///   any other. A block with failReads() gives, on NAND, noise in place of each of its pages that the read covers,
///   with success, and counts 8 failed ECC steps for each such page (the kernel hands the page over and counts, and
///   only ECCGETSTATS tells). On NOR it gives EIO: there is no ECC there to count it. A block with flipBits() gives its
///   right contents and counts one corrected bit flip for each page read. A 256-byte step that was programmed a second
///   time with other bytes, and not erased since, reads as the AND of both and counts one failed ECC step, for
///   each page read that holds it: its ECC bytes were programmed twice too. The same bytes again, or erased ones,
///   change nothing.
/// - write(): ENOSPC at or past the end; cut at the end; a write of 0 bytes gives 0. NAND: EINVAL for a position or
///   length that is not a whole number of pages. The bytes only clear bits: on a block whose erase failed they land
///   on the cells that were not erased, and a block marked bad takes them as any other, with success. A block with
///   failWrites() gives EIO after the pages before it, and its first page that the write covers, were programmed.
/// - Any other request: ENOTTY. eMMC partitions are block devices: every MTD request gives ENOTTY, and a write
///   overwrites.
///
/// Where the model differs from the kernel, and why, is listed in one place: sim/storage/flash_differences.h.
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
    /// The next operations that touch the block fail, each as the kernel reports it (see above): a read on NAND comes
    /// back damaged with success and counts in ECCGETSTATS, a write after a failed erase succeeds.
    Flash& failReads(std::string_view name, size_t block, int times = kAlways);
    Flash& failWrites(std::string_view name, size_t block, int times = kAlways);
    Flash& failErases(std::string_view name, size_t block, int times = kAlways);
    /// The next writes that touch the block store, and report, only half of their bytes.
    Flash& shortenWrites(std::string_view name, size_t block, int times = kAlways);
    /// The next requests to mark the block bad fail.
    Flash& failMarking(std::string_view name, size_t block, int times = kAlways);
    /// The next reads that touch the block find a bit flipped in each page, which the ECC mends.
    Flash& flipBits(std::string_view name, size_t block, int times = kAlways);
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
    /// NAND: what a store does to the ECC of the steps that it covers.
    void programEccSteps(uint64_t address, ByteView from, bool onlyClearsBits) const;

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
