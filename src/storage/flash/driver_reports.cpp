#include "storage/flash/driver_reports.h"

#include "base/sync.h"
#include "storage/flash/table.h"

#include <algorithm>
#include <array>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace kel::flash {
namespace {

constexpr Request<mtd_ecc_stats> kGetEccStats{ECCGETSTATS};

/// A block of a partition's node, by the node's file: a descriptor's number is used again once it is closed.
struct UnerasedBlock {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t block = 0;

    bool operator==(const UnerasedBlock&) const = default;
};

/// Erases fail rarely, and a block that keeps failing is marked bad soon: a few places are enough. When they are
/// taken, the oldest is given up.
constexpr size_t kRemembered = 32;

struct UnerasedBlocks {
    Mutex mutex;
    std::array<UnerasedBlock, kRemembered> blocks{};
    size_t used = 0;
    size_t next = 0; ///< The place that the next block takes once all are used.
};

constinit UnerasedBlocks unerased;

/// The node's blocks from `physical` on that `size` bytes cover. False where the node is not a file.
bool identify(FileRef node, uint64_t physical, uint64_t size, UnerasedBlock& first, uint64_t& last)
{
    struct stat status {};
    const uint32_t blockSize = geometry().ersSize;
    if (blockSize == 0 || size == 0 || fstat(node.fd(), &status) != 0)
        return false;
    first = {status.st_dev, status.st_ino, physical / blockSize};
    last = (physical + size - 1) / blockSize;
    return true;
}

/// Whether a remembered block is one of the node's blocks from `first` to `last`.
auto among(const UnerasedBlock& first, uint64_t last)
{
    return [first, last](const UnerasedBlock& known) {
        return known.device == first.device && known.inode == first.inode && known.block >= first.block &&
               known.block <= last;
    };
}

} // namespace

EccFailures::EccFailures(FileRef node) : node_{node}
{
    mtd_ecc_stats stats{};
    counted_ = node_.request(kGetEccStats, stats) == 0;
    failed_ = stats.failed;
}

bool EccFailures::grew() const
{
    mtd_ecc_stats stats{};
    // Another process that reads the partition at the same moment can raise the count too; the flash lock that the
    // raw-flash object holds keeps that rare, and the cost is a read reported as failed.
    return counted_ && node_.request(kGetEccStats, stats) == 0 && stats.failed != failed_;
}

void noteErase(FileRef node, uint64_t physical, uint32_t length, bool erased)
{
    // A range that failed is its caller's to report: none of them writes after it.
    if (!erased && length != geometry().ersSize)
        return;
    const Lock lock{unerased.mutex};
    UnerasedBlock first{};
    uint64_t last = 0;
    if ((erased && unerased.used == 0) || !identify(node, physical, length, first, last))
        return;
    const std::span used = std::span{unerased.blocks}.first(unerased.used);
    if (erased) {
        unerased.used = std::remove_if(used.begin(), used.end(), among(first, last)) - used.begin();
        unerased.next = std::min(unerased.next, unerased.used);
    } else if (std::find(used.begin(), used.end(), first) != used.end()) {
        return;
    } else if (unerased.used < kRemembered) {
        unerased.blocks[unerased.used++] = first;
    } else {
        unerased.blocks[unerased.next] = first;
        unerased.next = (unerased.next + 1) % kRemembered;
    }
}

bool coversUnerased(FileRef node, uint64_t physical, size_t size)
{
    const Lock lock{unerased.mutex};
    UnerasedBlock first{};
    uint64_t last = 0;
    const std::span used = std::span{unerased.blocks}.first(unerased.used);
    return !used.empty() && identify(node, physical, size, first, last) &&
           std::any_of(used.begin(), used.end(), among(first, last));
}

} // namespace kel::flash
