// Recording media: SCSI disks and SD cards, with what /sys says of them.
#pragma once

#include "sim/storage/slave_storage.h"

namespace sim {

/// What a SCSI disk tells of itself. Texts are padded as a disk pads them.
struct ScsiIdentity {
    std::string product = "  DEMO DISK 2000 ";
    std::string revision = "1.0 ";
    std::string serial = " SN-0001 "; ///< Empty for a disk whose serial page is blank.
    bool smart = true;
    /// The sectors of 512 bytes that READ CAPACITY tells, when they are not the medium's size. Beyond 2^32 the disk
    /// answers READ CAPACITY(10) with all ones, and READ CAPACITY(16) with the count.
    uint64_t sectors = 0;
};

/// A disk's node, which counts its reads by the kind of descriptor they come through.
class DiskMedium : public BlockMedium {
public:
    using BlockMedium::BlockMedium;

    ssize_t read(int fd, std::span<uint8_t> into) override;

    SharedCounter directReads; ///< Through a descriptor opened with O_DIRECT.
    SharedCounter otherReads;
    /// The command block of each SG_IO request. A request refused for a header that is not as a disk wants it (data
    /// from the device, a sense buffer of 32 bytes, a time-out of 5 s) is not recorded.
    Journal scsiCommands;
};

/// `board.part<Disks>().scsi('a', 1 << 20)`. A disk answers its size, the PIO mode, drive tasks, IDENTIFY DEVICE and
/// the SMART commands, and INQUIRY and READ CAPACITY (10 and 16) through SG_IO. Its SMART data are noise(512, letter),
/// its thresholds noise(512, letter + 1).
class Disks {
public:
    explicit Disks(const Board& board) : board_{board} {}

    /// /dev/sd<letter>, with the partitions of those numbers, each a medium of the same size.
    DiskMedium& scsi(char letter, uint64_t size, bool removable = false, const std::vector<int>& partitions = {},
                     const ScsiIdentity& identity = {}) const;
    /// /dev/sd<letter><number>, a partition of a disk.
    DiskMedium& partition(char letter, int number, uint64_t size, const ScsiIdentity& identity = {}) const;
    /// /dev/mmc<slot>, an SD card.
    DiskMedium& sdCard(int slot, uint64_t size) const;

private:
    DiskMedium& disk(const std::string& node, char letter, uint64_t size, const ScsiIdentity& identity) const;

    Board board_;
};

} // namespace sim
