// Sector transfers, standby and wake-up of the recording media.
#include "storage/disk/disks.h"

#include <climits>
#include <cstdio>
#include <sys/syscall.h>

using namespace kel;
using namespace kel::disk;

namespace {

/// Reads up to this many sectors from a SATA partition go through its synchronous descriptor.
constexpr uint32_t kSmallRead = 16;
constexpr int kSataAttempts = 2;

constexpr uint8_t kStandbyImmediate = 0xe0;
constexpr uint8_t kIdle = 0xe3;
constexpr uint8_t kIdleImmediate = 0xe1;

long threadId()
{
    return syscall(SYS_gettid);
}

ssize_t transfer(FileRef node, bool reading, void* buffer, size_t length)
{
    return reading ? node.read(bytesAt(buffer, length)) : node.write(bytesAt(static_cast<const void*>(buffer), length));
}

int SATA_diskRW(int number, Disk& disk, bool reading, uint32_t sectors, uint64_t address, void* buffer)
{
    const size_t length = size_t{sectors} * IDE_SECTOR_SIZE;
    // A whole disk has no second descriptor, and then reads all through its one.
    const FileRef node{reading && sectors <= kSmallRead && disk.fdSync >= 0 ? disk.fdSync : disk.fd};
    for (int attempt = 0; attempt < kSataAttempts; ++attempt) {
        if (!node.seek(static_cast<int64_t>(address))) {
            perror("llseek\n");
            KEL_ERROR("dev = %d addr = %lld, cap = %llu, devfd=%d\n", number, static_cast<long long>(address),
                      static_cast<unsigned long long>(info.ide_cap[number]), node.fd());
            continue;
        }
        if (transfer(node, reading, buffer, length) == static_cast<ssize_t>(length))
            return 0;
        perror("retry\n");
        KEL_ERROR("%s error: addr = %lld, sectors = %u pid=%ld\n", reading ? "Read" : "Write",
                  static_cast<long long>(address), sectors, threadId());
    }
    info.ide_bad |= 1U << number;
    KEL_WARN("ide_num: %d, ide_port: %d, ide_msk: %d, ide_bad: %d, devname:%s, ide_cap: %llu\n", info.ide_num,
             info.ide_port, info.ide_msk, info.ide_bad, disk.name,
             static_cast<unsigned long long>(info.ide_cap[number]));
    return OSA_EFAIL;
}

int SDIO_diskRW(int number, Disk& disk, bool reading, uint32_t sectors, uint64_t address, void* buffer)
{
    if (disk.fd < 0)
        return OSA_EFAIL;
    const size_t length = size_t{sectors} * IDE_SECTOR_SIZE;
    const FileRef node{disk.fd};
    const Lock lock{disk.lock};
    if (!node.seek(static_cast<int64_t>(address))) {
        perror("lseek64");
        return KEL_FAIL("addr = %lld, SD capacity = %llu, devfd=%d\n", static_cast<long long>(address),
                        static_cast<unsigned long long>(info.ide_cap[number]), disk.fd);
    }
    if (transfer(node, reading, buffer, length) != static_cast<ssize_t>(length)) {
        perror(reading ? "read\n" : "write\n");
        return KEL_FAIL("addr = %lld, sectors = %u pid=%ld\n", static_cast<long long>(address), sectors, threadId());
    }
    return 0;
}

int transferSectors(int number, uint32_t sectors, uint64_t first, void* buffer, bool reading, Caller caller = {})
{
    Disk* disk = diskNumbered(number, "select dev = %d; max ide_num = %d\n", caller);
    if (!disk)
        return OSA_EFAIL;
    // Beyond this a byte offset no longer fits, and a length no longer fits memory.
    if (!buffer || first > INT64_MAX / IDE_SECTOR_SIZE || sectors > SSIZE_MAX / IDE_SECTOR_SIZE)
        return fail(caller, "Invalid param: buffer=%p, sectors=%u\n", buffer, sectors);
    const uint64_t address = first * IDE_SECTOR_SIZE;
    switch (disk->type) {
    case Type::Sata:
        return SATA_diskRW(number, *disk, reading, sectors, address, buffer);
    case Type::SdCard:
    case Type::UsbCard:
        return SDIO_diskRW(number, *disk, reading, sectors, address, buffer);
    default:
        logWarning(caller, "unknow store interface: %d!\n", static_cast<int>(disk->type));
        return OSA_EFAIL;
    }
}

int sendTask(const Disk& disk, uint8_t command, uint8_t sectorCount)
{
    DriveTask task{.command = command, .sectorCount = sectorCount};
    return FileRef{disk.fd}.request(kDriveTask, task);
}

} // namespace

int ide_read(int disk, uint32_t sectors, uint64_t first, void* buffer)
{
    return transferSectors(disk, sectors, first, buffer, true);
}

int ide_write(int disk, uint32_t sectors, uint64_t first, const void* buffer)
{
    return transferSectors(disk, sectors, first, const_cast<void*>(buffer), false);
}

int ide_read64(int disk, uint32_t sectors, uint64_t first, void* buffer)
{
    return transferSectors(disk, sectors, first, buffer, true);
}

int ide_write64(int disk, uint32_t sectors, uint64_t first, const void* buffer)
{
    return transferSectors(disk, sectors, first, const_cast<void*>(buffer), false);
}

int ide_setstandby(int number, int t)
{
    const Disk* disk = diskNumbered(number, "Wrong ide number, ide_no = %d\n");
    if (!disk)
        return OSA_EFAIL;
    const bool standby = t > 0;
    if (sendTask(*disk, standby ? kStandbyImmediate : kIdle, standby ? static_cast<uint8_t>(t) : 0) != 0) {
        KEL_ERROR("ide_setstandby ioctl error ide:%s number:%d fd:%d\n", disk->name, number, disk->fd);
        perror("ioctl answer:");
        return OSA_EFAIL;
    }
    KEL_INFO("ide_setstandby ioctl OK!! ide:%s number:%d fd:%d\n", disk->name, number, disk->fd);
    return 0;
}

int ide_setstandby_multi(uint32_t mask, int t)
{
    if (mask > info.ide_msk)
        return KEL_FAIL("IDE: ERROR MASK\n");
    for (uint32_t number = 0; number < IDE_MAX_DISKS; ++number) {
        if ((mask & (1U << number)) != 0 && ide_setstandby(static_cast<int>(number), t) != 0)
            return KEL_FAIL("IDE: set ide standby fail, ide number %d\n", number);
    }
    return 0;
}

int ide_wakeup(int number)
{
    const Disk* disk = diskNumbered(number, "Wrong ide number, ide_no = %d\n");
    if (!disk)
        return OSA_EFAIL;
    if (sendTask(*disk, kIdleImmediate, 0) != 0)
        return KEL_FAIL("ide_wakeup ioctl fail: ide:%s number:%d \n", disk->name, number);
    KEL_INFO("ide_wakeup OK!! ide:%s number:%d fd:%d\n", disk->name, number, disk->fd);
    return 0;
}

int ide_wakeupimmediate()
{
    return 0;
}

int ide_diskstate()
{
    return 0;
}

int ide_s_diskspeed(int speed)
{
    return speed;
}

int ide_d_diskspeed(int speed)
{
    return speed;
}
