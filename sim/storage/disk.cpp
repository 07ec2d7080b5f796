#include "sim/storage/disk.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>

namespace sim {
namespace {

constexpr uint8_t kIdentify = 0xec;
constexpr uint8_t kSmartReadData = 0xd0;

Bytes identifyDevice(const ScsiIdentity& identity)
{
    Record words{512};
    const std::string model = "DEMO DISK MODEL                         ";
    for (size_t index = 0; index < 20; ++index) // The first character of a pair in the high byte.
        words.u8(54 + 2 * index, model[2 * index + 1]).u8(54 + 2 * index + 1, model[2 * index]);
    if (identity.smart)
        words.u16(2 * 82, 1).u16(2 * 83, 0x4000);
    return words;
}

Bytes inquiry(const ScsiIdentity& identity)
{
    Record data{96};
    data.put(8, text("DEMO    ")).put(16, text((identity.product + std::string(16, ' ')).substr(0, 16)));
    data.put(32, text((identity.revision + "    ").substr(0, 4)));
    return data;
}

Bytes serialPage(const ScsiIdentity& identity)
{
    Record page{4 + identity.serial.size()};
    page.u8(1, 0x80).u8(3, identity.serial.size()).put(4, text(identity.serial));
    return page;
}

constexpr uint8_t kReadCapacity10 = 0x25;
constexpr uint8_t kReadCapacity16 = 0x9e;

/// A disk of no sectors answers a last block of all ones.
Bytes readCapacity(uint8_t command, uint64_t sectors)
{
    const uint64_t last = sectors - 1;
    if (command == kReadCapacity16)
        return Record{32}.u64(0, __builtin_bswap64(last)).u32(8, __builtin_bswap32(512));
    const uint32_t last10 = last > UINT32_MAX ? UINT32_MAX : last;
    return Record{8}.u32(0, __builtin_bswap32(last10)).u32(4, __builtin_bswap32(512));
}

bool wellFormed(const sg_io_hdr_t& request)
{
    return request.interface_id == 'S' && request.dxfer_direction == SG_DXFER_FROM_DEV && request.mx_sb_len == 32 &&
           request.sbp && request.timeout == 5000 && request.cmdp && request.dxferp;
}

} // namespace

ssize_t DiskMedium::read(int fd, std::span<uint8_t> into)
{
    ++*((fcntl(fd, F_GETFL) & O_DIRECT) != 0 ? directReads : otherReads);
    return BlockMedium::read(fd, into);
}

DiskMedium& Disks::disk(const std::string& node, char letter, uint64_t size, const ScsiIdentity& identity) const
{
    DiskMedium& medium = board_.attach<DiskMedium>(node, board_, node, size);
    medium.answer(BLKGETSIZE64, Record{8}.u64(0, size)).onValue(HDIO_SET_PIO_MODE).accept(HDIO_DRIVE_TASK, 7);
    medium.on(HDIO_DRIVE_CMD, 4, [identity, letter](void* argument) {
        auto* command = static_cast<uint8_t*>(argument);
        const Bytes answer = command[0] == kIdentify        ? identifyDevice(identity)
                             : command[2] == kSmartReadData ? noise(512, letter)
                                                            : noise(512, letter + 1);
        std::ranges::copy(answer, command + 4);
        return 0;
    });
    const uint64_t sectors = identity.sectors != 0 ? identity.sectors : size / 512;
    medium.on(SG_IO, 0, [identity, sectors, &medium](void* argument) {
        auto& request = *static_cast<sg_io_hdr_t*>(argument);
        if (!wellFormed(request))
            return -EINVAL;
        const uint8_t* cdb = request.cmdp;
        medium.scsiCommands.append(SG_IO, {cdb, request.cmd_len});
        const Bytes answer = cdb[0] == kReadCapacity10 || cdb[0] == kReadCapacity16 ? readCapacity(cdb[0], sectors)
                             : cdb[1] == 1                                          ? serialPage(identity)
                                                                                    : inquiry(identity);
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
    board_.writeFile("/sys/block/" + name + "/size", std::to_string(size / 512) + "\n");
    board_.writeFile("/sys/block/" + name + "/device/type", "SD\n");
    return disk("/dev/" + name, 'm', size, {});
}

} // namespace sim
