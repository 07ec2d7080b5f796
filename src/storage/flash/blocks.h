// The block layer: one way to read, write and erase a partition on NOR, NAND and eMMC.
//
// Offsets count from the start of the partition. A logical offset counts only good blocks; a physical one counts all.
// They differ on NAND alone.
#pragma once

#include "storage/flash/table.h"

namespace kel::flash {

/// The physical offset of a block that is not there.
inline constexpr uint64_t kNoBlock = UINT64_MAX;
inline constexpr uint8_t kErased = 0xff;

/// How a transfer ended. Nothing is logged: each user has its own texts. True when every byte was moved.
struct Transfer {
    bool seekFailed = false;
    ssize_t count = -1; ///< The result of read() or write().
    bool whole = false;

    explicit operator bool() const { return whole; }
};

/// A page that the driver's ECC could not mend fails the read, though the driver hands it over with success.
Transfer readAt(FileRef node, uint64_t physical, Bytes into);
/// A block whose last erase failed fails the write, and is not written: the driver would take it.
Transfer writeAt(FileRef node, uint64_t physical, ConstBytes from);
/// One erase request to NOR or NAND, for whole blocks. Logs nothing. Remembers a block that failed for writeAt().
[[nodiscard]] bool eraseAt(FileRef node, uint64_t physical, uint32_t length);
/// Asks the driver about a block of a NAND partition. Logs a bad one.
bool isGoodBlock(FileRef node, const PartionEntry& entry, uint64_t physical);

/// A partition, open by name for as long as this object lives.
class Partition {
public:
    constexpr Partition() = default;
    /// Opens the partition and, on NAND, finds its good blocks. False, and logged, when it is absent or does not open.
    explicit Partition(const char* name);

    explicit operator bool() const { return static_cast<bool>(node_); }
    int index() const { return index_; }
    FileRef node() const { return FileRef{node_.fd()}; }
    const PartionEntry& entry() const { return partitions()[index_]; }

    /// Flash_LookupTab() for a user that stays open: the release of a raw-flash object frees every good-block table,
    /// and this builds it again. 0 or -1; after -1, `physical` is kNoBlock only if the good blocks have run out.
    int lookUp(uint64_t logical, uint64_t& physical) const;

    Transfer read(uint64_t physical, Bytes into) const { return readAt(node_, physical, into); }
    Transfer write(uint64_t physical, ConstBytes from) const { return writeAt(node_, physical, from); }
    /// Flash_eraseBlock(), or on eMMC a block of 0xFF written. A failure on NOR or NAND is logged.
    [[nodiscard]] bool eraseBlock(uint64_t physical) const;
    /// On NOR: erases the whole partition in one request.
    [[nodiscard]] bool eraseWhole() const { return eraseAt(node_, 0, entry().size); }

private:
    Descriptor node_;
    int index_ = -1;
};

} // namespace kel::flash
