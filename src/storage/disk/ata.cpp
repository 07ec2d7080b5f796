// Drive commands: SMART through the ATA requests, and the disk's identity through SCSI commands.
#include "base/text.h"
#include "storage/disk/disks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <scsi/sg.h>

using namespace kel;
using namespace kel::disk;

namespace {

constexpr uint8_t kIdentify = 0xec;
constexpr uint8_t kSmart = 0xb0;
constexpr uint8_t kSmartReadData = 0xd0;
constexpr uint8_t kSmartReadThresholds = 0xd1;
constexpr uint8_t kSmartEnable = 0xd8;
constexpr uint8_t kSmartCylinderLow = 0x4f;
constexpr uint8_t kSmartCylinderHigh = 0xc2;

/// The argument of HDIO_DRIVE_CMD: a header, then the sector that the drive gives.
struct DriveCommand {
    uint8_t command;
    uint8_t sector;
    uint8_t feature;
    uint8_t sectorCount;
    uint8_t data[IDE_SMART_SIZE];
};
static_assert(sizeof(DriveCommand) == 4 + 512);

constexpr Request<DriveCommand> kDriveCommand{HDIO_DRIVE_CMD};

enum class Command { Identify, ReadData, ReadThresholds, Enable };

/// One ATA command; `data` receives the 512 bytes of the commands that read.
int ataCommand(int fd, Command command, void* data = nullptr)
{
    if (command == Command::Enable) {
        DriveTask task{.command = kSmart,
                       .feature = kSmartEnable,
                       .cylinderLow = kSmartCylinderLow,
                       .cylinderHigh = kSmartCylinderHigh};
        if (FileRef{fd}.request(kDriveTask, task) != 0) {
            KEL_INFO("ioctl(HDIO_DRIVE_TASK) fail\n");
            return OSA_EFAIL;
        }
        return 0;
    }
    DriveCommand request{.command = command == Command::Identify ? kIdentify : kSmart,
                         .feature = command == Command::ReadData         ? kSmartReadData
                                    : command == Command::ReadThresholds ? kSmartReadThresholds
                                                                         : uint8_t{0},
                         .sectorCount = 1};
    if (FileRef{fd}.request(kDriveCommand, request) != 0) {
        KEL_INFO("ioctl(HDIO_DRIVE_CMD) fail!\n");
        return OSA_EFAIL;
    }
    memcpy(data, request.data, sizeof request.data);
    return 0;
}

/// IDENTIFY DEVICE words that say whether the drive has SMART, and its model number in the drive's byte order.
constexpr size_t kModelWord = 27;
constexpr size_t kModelWords = 20;
constexpr size_t kCommandSetsWord = 82;
constexpr uint16_t kSmartFeatureSet = 1U << 0;
constexpr size_t kCommandSetsValidWord = 83;
/// Word 83 means what it says only when its top two bits are 0 and 1; a drive that leaves it all ones or zeros does
/// not.
constexpr uint16_t kValidityBits = 0xc000;
constexpr uint16_t kValid = 0x4000;

uint16_t wordOf(const uint8_t* identity, size_t index)
{
    return load<uint16_t>(identity + 2 * index);
}

int smartRead(int fd, Command command, void* data, Caller caller = {})
{
    if (!data)
        return fail(caller, "Invalid para.\n");
    if (ataCommand(fd, command, data) != 0) {
        KEL_INFO("read smart data failed\n");
        return OSA_EFAIL;
    }
    return 0;
}

/// The descriptor of a disk that may take SMART commands; -1, and logged, otherwise.
int smartDisk(int number)
{
    if (number < 0 || number >= IDE_MAX_DISKS) {
        KEL_INFO("out-of-range ide_no(%u), MUST between [0,%u)\n", static_cast<unsigned>(number), IDE_MAX_DISKS);
        return OSA_EFAIL;
    }
    if (disks[number].fd < 0) {
        KEL_INFO("invalid devfd(%d)!\n", disks[number].fd);
        return OSA_EFAIL;
    }
    return disks[number].fd;
}

int smartOf(int number, Command command, void* out, const char* failure)
{
    const int fd = smartDisk(number);
    if (fd < 0)
        return OSA_EFAIL;
    if (_ata_check_smart(fd) != 0 || smartRead(fd, command, out) != 0) {
        KEL_INFO("%s", failure);
        return OSA_EFAIL;
    }
    return 0;
}

// SCSI commands through SG_IO.
constexpr Request<sg_io_hdr_t> kScsiGeneric{SG_IO};
constexpr uint32_t kTimeoutMs = 5000;
constexpr size_t kSenseSize = 32;
constexpr size_t kInquirySize = 512;
/// Where the standard INQUIRY answer and the unit serial number page keep their texts.
constexpr size_t kProductAt = 16;
constexpr size_t kProductSize = 16;
constexpr size_t kRevisionAt = 32;
constexpr size_t kRevisionSize = 4;
constexpr size_t kSerialLengthAt = 3;
constexpr size_t kSerialAt = 4;
/// READ CAPACITY(10) answers this last block for a disk too large for it; READ CAPACITY(16) then tells.
constexpr uint32_t kNoCapacity10 = 0xffffffff;
constexpr size_t kCapacity10Size = 8;
constexpr size_t kCapacity16Size = 32;
constexpr size_t kCapacity10BlockLengthAt = 4;
constexpr size_t kCapacity16BlockLengthAt = 8;

int scsiCommand(int fd, std::span<const uint8_t> cdb, Bytes data)
{
    uint8_t sense[kSenseSize]{};
    sg_io_hdr_t request{};
    request.interface_id = 'S';
    request.dxfer_direction = SG_DXFER_FROM_DEV;
    request.cmd_len = static_cast<uint8_t>(cdb.size());
    request.mx_sb_len = sizeof sense;
    request.dxfer_len = data.size();
    request.dxferp = data.data();
    request.cmdp = const_cast<uint8_t*>(cdb.data());
    request.sbp = sense;
    request.timeout = kTimeoutMs;
    if (FileRef{fd}.request(kScsiGeneric, request) != 0)
        return OSA_EFAIL;
    return (request.info & SG_INFO_OK_MASK) == SG_INFO_OK ? 0 : OSA_EFAIL;
}

/// The text between white space, cut to `field`, which ends with a NUL.
void putTrimmed(std::span<char> field, const uint8_t* from, size_t size)
{
    std::string_view text{reinterpret_cast<const char*>(from), size};
    text = text.substr(0, text.find('\0'));
    const auto isSpace = [](char c) { return isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    copyText(field, text.substr(0, field.size() - 1));
}

uint32_t bigEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint64_t bigEndian64(const uint8_t* bytes)
{
    return uint64_t{bigEndian32(bytes)} << 32 | bigEndian32(bytes + 4);
}

int SCSI_getInquiry(int fd, DiskIdentity& identity)
{
    constexpr uint8_t kInquiry[] = {0x12, 0, 0, 0x02, 0, 0};
    constexpr uint8_t kSerialPage[] = {0x12, 0x01, 0x80, 0x02, 0, 0};
    constexpr size_t kSerialField = 31;
    constexpr size_t kLongestSerial = 64;

    uint8_t data[kInquirySize]{};
    if (scsiCommand(fd, kInquiry, data) != 0)
        return OSA_EFAIL;
    putTrimmed(std::span{identity.product}.first(kProductSize + 1), data + kProductAt, kProductSize);
    putTrimmed(std::span{identity.revision}.first(kRevisionSize + 1), data + kRevisionAt, kRevisionSize);

    uint8_t page[kInquirySize]{};
    if (scsiCommand(fd, kSerialPage, page) != 0)
        return OSA_EFAIL;
    char serial[kSerialField + 1]{};
    putTrimmed(serial, page + kSerialAt, std::min<size_t>(page[kSerialLengthAt], kLongestSerial));
    copyText(identity.serial, isgraph(static_cast<unsigned char>(serial[0])) ? serial : "UNKOWN");
    return 0;
}

int SCSI_getSize(int fd, uint64_t& bytes)
{
    constexpr uint8_t kReadCapacity10[10] = {0x25};
    constexpr uint8_t kReadCapacity16[16] = {0x9e, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kCapacity16Size, 0, 0};
    uint8_t answer[kCapacity16Size]{};
    if (const int result = scsiCommand(fd, kReadCapacity10, std::span{answer}.first(kCapacity10Size)); result != 0) {
        KEL_ERROR("ioctl READ_CAPACITY_10 failed, %s.\n", strerror(errno));
        return KEL_FAIL("SCSI_getSize: READ CAPACITY(10) failed, res=%d\n", result);
    }
    uint64_t lastBlock = bigEndian32(answer);
    uint32_t blockLength = bigEndian32(answer + kCapacity10BlockLengthAt);
    if (lastBlock == kNoCapacity10) {
        if (const int result = scsiCommand(fd, kReadCapacity16, answer); result != 0) {
            KEL_ERROR("ioctl READ_CAPACITY_16 failed, %s.\n", strerror(errno));
            return KEL_FAIL("SCSI_getSize: READ CAPACITY(16) failed, res=%d\n", result);
        }
        lastBlock = bigEndian64(answer);
        blockLength = bigEndian32(answer + kCapacity16BlockLengthAt);
    }
    bytes = lastBlock < UINT64_MAX / std::max(blockLength, 1U) ? (lastBlock + 1) * blockLength : 0;
    return bytes != 0 ? 0 : OSA_EFAIL;
}

} // namespace

int _ata_check_smart(int fd)
{
    uint8_t identity[IDE_SMART_SIZE]{};
    if (ataCommand(fd, Command::Identify, identity) != 0) {
        KEL_INFO("ata_get_identity fail!\n");
        return OSA_EFAIL;
    }
    // The drive sends its texts as words, the first character of each pair in the high byte.
    char model[2 * kModelWords + 1]{};
    for (size_t index = 0; index < kModelWords; ++index) {
        const uint16_t word = wordOf(identity, kModelWord + index);
        model[2 * index] = static_cast<char>(word >> 8);
        model[2 * index + 1] = static_cast<char>(word & 0xff);
    }
    const bool supported = (wordOf(identity, kCommandSetsValidWord) & kValidityBits) == kValid &&
                           (wordOf(identity, kCommandSetsWord) & kSmartFeatureSet) != 0;
    if (!supported) {
        KEL_INFO("%s not support S.M.A.R.T \n", model);
        return OSA_EFAIL;
    }
    if (ataCommand(fd, Command::Enable) != 0) {
        KEL_INFO("enable smart failed\n");
        return OSA_EFAIL;
    }
    return 0;
}

int _ata_read_smart_data(int fd, void* data)
{
    return smartRead(fd, Command::ReadData, data);
}

int _ata_read_smart_threshold(int fd, void* thresholds)
{
    return smartRead(fd, Command::ReadThresholds, thresholds);
}

int ide_get_smart_attr(int disk, void* data)
{
    return smartOf(disk, Command::ReadData, data, "ide_get_smart_attr failed\n");
}

int ide_get_threshold_attr(int disk, void* thresholds)
{
    return smartOf(disk, Command::ReadThresholds, thresholds, "ide_get_threshold_attr failed\n");
}

int ide_get_smart_threshold_attr(int disk, void* data, void* thresholds)
{
    const int dataResult = ide_get_smart_attr(disk, data);
    const int thresholdResult = ide_get_threshold_attr(disk, thresholds);
    return dataResult == 0 && thresholdResult == 0 ? 0 : OSA_EFAIL;
}

int ATA_getDeviceInfo(int fd, DiskIdentity* identity)
{
    if (fd < 0 || !identity)
        return KEL_FAIL("Invalid para.\n");
    DiskIdentity found{};
    if (SCSI_getInquiry(fd, found) != 0)
        return KEL_FAIL("SCSI_getInquiry failed.\n");
    uint64_t bytes = 0;
    if (SCSI_getSize(fd, bytes) != 0)
        return KEL_FAIL("SCSI_getSize failed.\n");
    found.sectors = bytes / IDE_SECTOR_SIZE;
    *identity = found;
    return 0;
}

int ide_get_detail(int number, void* detail)
{
    constexpr size_t kDetailSize = 512;
    constexpr size_t kCopied = offsetof(DiskIdentity, revision) + 16;
    if (!detail)
        return KEL_FAIL("Invalid para.\n");
    memset(detail, 0, kDetailSize);
    const Disk* disk = diskNumbered(number, "select dev = %d; max ide_num = %d\n");
    if (!disk)
        return OSA_EFAIL;
    DiskIdentity identity{};
    if (ATA_getDeviceInfo(disk->fd, &identity) != 0)
        return KEL_FAIL("Get data fail.\n");
    memcpy(detail, &identity, kCopied);
    return 0;
}
