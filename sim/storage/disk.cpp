/*
 * Answers the requests that a program makes of a disk or card node. scsi(), partition() and
 * sdCard() all end in disk(), which attaches a medium and registers the ioctl handlers on it; the
 * helpers above it build the answer bytes, mostly from a ScsiIdentity. Drive-command and SG_IO
 * answers pass through fuzzed::fill() once complete and are then copied to the caller. Reads of
 * the medium's contents are counted and handed on to BlockMedium.
 */
#include "sim/storage/disk.h"

#include "sim/fuzzed.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>

namespace sim {
namespace {

constexpr uint32_t kSectorSize = 512;

/// The ATA command record of HDIO_DRIVE_CMD: the command, its feature, and the answer after a 4-byte head.
namespace driveCommand {
constexpr size_t kSize = 4;
constexpr size_t kCommand = 0;
constexpr size_t kFeature = 2;
constexpr size_t kAnswer = 4;
} // namespace driveCommand
constexpr size_t kDriveTaskSize = 7;

constexpr uint8_t kIdentify = 0xec;
constexpr uint8_t kSmartReadData = 0xd0;

/// The ATA identify data, 256 little-endian words.
namespace identify {
constexpr size_t kSize = 512;
/// 40 characters, two to a word with the first in the high byte.
constexpr size_t kModel = 2 * 27;
constexpr size_t kModelWords = 20;
constexpr size_t kCommandSets = 2 * 82;
constexpr size_t kCommandSetsValid = 2 * 83;
constexpr uint16_t kSmartSupported = 1;
/// Bit 14 set and bit 15 clear: the word means something.
constexpr uint16_t kValid = 0x4000;
} // namespace identify

/// The SCSI standard inquiry data.
namespace inquiryData {
constexpr size_t kSize = 96;
constexpr size_t kVendor = 8;
constexpr size_t kProduct = 16;
constexpr size_t kProductSize = 16;
constexpr size_t kRevision = 32;
constexpr size_t kRevisionSize = 4;
} // namespace inquiryData

/// The SCSI unit serial number page.
namespace serialNumberPage {
constexpr size_t kHeadSize = 4;
constexpr size_t kPageCode = 1;
constexpr uint8_t kUnitSerialNumber = 0x80;
constexpr size_t kLength = 3;
constexpr size_t kSerial = 4;
} // namespace serialNumberPage

Bytes identifyDevice(const ScsiIdentity& identity)
{
    Record words{identify::kSize};
    const std::string model = "DEMO DISK MODEL                         ";
    for (size_t index = 0; index < identify::kModelWords; ++index) {
        const size_t at = identify::kModel + 2 * index;
        // Swaps the characters of each pair: the first word of "DEMO" puts E at byte 54 and D at
        // byte 55.
        words.u8(at, model[2 * index + 1]).u8(at + 1, model[2 * index]);
    }
    // Without SMART both words are left alone, so the word that vouches for the command sets is
    // not marked valid either.
    if (identity.smart)
        words.u16(identify::kCommandSets, identify::kSmartSupported).u16(identify::kCommandSetsValid, identify::kValid);
    return words;
}

Bytes inquiry(const ScsiIdentity& identity)
{
    using namespace inquiryData;
    Record data{kSize};
    // Pads with blanks first and then cuts, so the field is filled for any length: a product "AB"
    // becomes AB and 14 blanks, and one of 20 characters loses its last 4. The revision goes the
    // same way with 4 characters.
    data.put(kVendor, text("DEMO    "))
        .put(kProduct, text((identity.product + std::string(kProductSize, ' ')).substr(0, kProductSize)));
    data.put(kRevision, text((identity.revision + std::string(kRevisionSize, ' ')).substr(0, kRevisionSize)));
    return data;
}

Bytes serialPage(const ScsiIdentity& identity)
{
    using namespace serialNumberPage;
    Record page{kHeadSize + identity.serial.size()};
    // The length byte counts the serial alone: the default of 9 characters makes a page of 13
    // bytes with 9 at offset 3. An empty serial leaves the 4-byte head with length 0. One byte
    // holds no more than 255.
    page.u8(kPageCode, kUnitSerialNumber).u8(kLength, identity.serial.size()).put(kSerial, text(identity.serial));
    return page;
}

constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kReadCapacity16 = 0x9e;
/// The byte of an inquiry's command that asks for a page of vital product data.
constexpr size_t kInquiryFlags = 1;
constexpr uint8_t kVitalProductData = 1;

/// The answers of both reads of the capacity, big-endian: the last block, then the block's size.
namespace capacity10 {
constexpr size_t kSize = 8;
constexpr size_t kLastBlock = 0;
constexpr size_t kBlockSize = 4;
} // namespace capacity10
namespace capacity16 {
constexpr size_t kSize = 32;
constexpr size_t kLastBlock = 0;
constexpr size_t kBlockSize = 8;
} // namespace capacity16

/// A disk of no sectors answers a last block of all ones.
Bytes readCapacity(uint8_t command, uint64_t sectors)
{
    const uint64_t last = sectors - 1;
    if (command == kReadCapacity16)
        return Record{capacity16::kSize}
            .u64(capacity16::kLastBlock, __builtin_bswap64(last))
            .u32(capacity16::kBlockSize, __builtin_bswap32(kSectorSize));
    // The short form has 32 bits for the block: 2^33 sectors are answered with 0xffffffff, the
    // sign to ask with the long form. A disk of 1 MiB has 2048 sectors and answers 2047, as the
    // bytes 00 00 07 ff.
    const uint32_t last10 = last > UINT32_MAX ? UINT32_MAX : last;
    return Record{capacity10::kSize}
        .u32(capacity10::kLastBlock, __builtin_bswap32(last10))
        .u32(capacity10::kBlockSize, __builtin_bswap32(kSectorSize));
}

/// What the library asks of every SCSI request: room for this much sense data, and this long to wait.
constexpr uint8_t kSenseSize = 32;
constexpr uint32_t kScsiTimeoutMs = 5000;

// Must hold before the SG_IO handler follows cmdp and dxferp, both of which are checked for null
// here.
bool wellFormed(const sg_io_hdr_t& request)
{
    return request.interface_id == 'S' && request.dxfer_direction == SG_DXFER_FROM_DEV &&
           request.mx_sb_len == kSenseSize && request.sbp && request.timeout == kScsiTimeoutMs && request.cmdp &&
           request.dxferp;
}

} // namespace

ssize_t DiskMedium::read(int fd, std::span<uint8_t> into)
{
    // O_DIRECT belongs to the open descriptor, not to the node, so a node opened twice can add to
    // both counters.
    ++*((fcntl(fd, F_GETFL) & O_DIRECT) != 0 ? directReads : otherReads);
    return BlockMedium::read(fd, into);
}

DiskMedium& Disks::disk(const std::string& node, char letter, uint64_t size, const ScsiIdentity& identity) const
{
    DiskMedium& medium = board_.attach<DiskMedium>(node, board_, node, size);
    medium.answer(BLKGETSIZE64, Record{sizeof size}.u64(0, size))
        .onValue(HDIO_SET_PIO_MODE)
        .accept(HDIO_DRIVE_TASK, kDriveTaskSize);
    // The identity is captured by value, as the caller's may be a temporary, such as the default
    // argument of scsi(), that is gone when the handler runs.
    medium.on(HDIO_DRIVE_CMD, driveCommand::kSize, [identity, letter](void* argument) {
        auto* command = static_cast<uint8_t*>(argument);
        // Only IDENTIFY is told by the command byte. The rest go by the feature, and any feature
        // but 0xd0 gets the thresholds.
        Bytes answer = command[driveCommand::kCommand] == kIdentify        ? identifyDevice(identity)
                       : command[driveCommand::kFeature] == kSmartReadData ? noise(kSectorSize, letter)
                                                                           : noise(kSectorSize, letter + 1);
        fuzzed::fill(fuzzed::DiskAnswers, answer);
        // Writes 512 bytes behind the 4-byte head, so the caller's buffer must have room for 516.
        std::ranges::copy(answer, command + driveCommand::kAnswer);
        return 0;
    });
    // An identity with 0 sectors follows the medium: 1 MiB gives 2048.
    const uint64_t sectors = identity.sectors != 0 ? identity.sectors : size / kSectorSize;
    medium.on(SG_IO, 0, [identity, sectors, &medium](void* argument) {
        auto& request = *static_cast<sg_io_hdr_t*>(argument);
        if (!wellFormed(request))
            return -EINVAL;
        const uint8_t* cdb = request.cmdp;
        medium.scsiCommands.append(SG_IO, {cdb, request.cmd_len});
        // The opcode decides only for the two capacity reads. Any other command is answered as an
        // inquiry, where a byte 1 equal to 1 selects the serial page and anything else the
        // standard data.
        Bytes answer = cdb[0] == kReadCapacity10 || cdb[0] == kReadCapacity16 ? readCapacity(cdb[0], sectors)
                       : cdb[kInquiryFlags] == kVitalProductData              ? serialPage(identity)
                                                                              : inquiry(identity);
        fuzzed::fill(fuzzed::DiskAnswers, answer);
        // Clears the caller's whole buffer, then copies what fits: the 96 bytes of an inquiry are
        // cut to 36 for a buffer of 36, and leave 32 zeros at the end of one of 128.
        std::fill_n(static_cast<uint8_t*>(request.dxferp), request.dxfer_len, 0);
        std::copy_n(answer.begin(), std::min<size_t>(answer.size(), request.dxfer_len),
                    static_cast<uint8_t*>(request.dxferp));
        request.info = SG_INFO_OK;
        return 0;
    });
    return medium;
}

DiskMedium& Disks::scsi(char letter, uint64_t size, bool removable, const std::vector<int>& partitions,
                        const ScsiIdentity& identity) const
{
    const std::string name = std::string{"sd"} + letter;
    board_.writeFile("/sys/block/" + name + "/removable", removable ? "1\n" : "0\n");
    // The partitions get the disk's letter and identity, so their SMART noise and SCSI answers are
    // the same as the disk's.
    for (const int number : partitions)
        partition(letter, number, size, identity);
    return disk("/dev/" + name, letter, size, identity);
}

DiskMedium& Disks::partition(char letter, int number, uint64_t size, const ScsiIdentity& identity) const
{
    return disk(std::string{"/dev/sd"} + letter + std::to_string(number), letter, size, identity);
}

DiskMedium& Disks::sdCard(int slot, uint64_t size) const
{
    const std::string name = "mmc" + std::to_string(slot);
    // The size is told in sectors of 512 bytes: a card of 1 MiB reads 2048.
    board_.writeFile("/sys/block/" + name + "/size", std::to_string(size / kSectorSize) + "\n");
    board_.writeFile("/sys/block/" + name + "/device/type", "SD\n");
    // The 'm' only seeds the noise of the SMART answers; the node's name comes from the slot.
    return disk("/dev/" + name, 'm', size, {});
}

} // namespace sim
