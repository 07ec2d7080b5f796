// The recording media that the scan has found, shared by the scan, the transfers and the drive commands.
#pragma once

#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/disk.h>

#include <linux/hdreg.h>

namespace kel::disk {

enum class Type : int32_t { None = 0, Sata = 3, SdCard = 4, EmmcData = 6, UsbCard = 7 };

struct Disk {
    char name[20]{};
    int32_t fd = -1;
    Type type = Type::None;
    Mutex lock;          ///< Around the seek and the transfer on cards.
    int32_t fdSync = -1; ///< Of a SATA partition: the node opened again with synchronous writes.
};

/// The record of HDIO_DRIVE_TASK: an ATA command without data, with its registers.
struct DriveTask {
    uint8_t command;
    uint8_t feature;
    uint8_t sectorCount;
    uint8_t sector;
    uint8_t cylinderLow;
    uint8_t cylinderHigh;
    uint8_t select;
};
static_assert(sizeof(DriveTask) == 7);

constexpr Request<DriveTask> kDriveTask{HDIO_DRIVE_TASK};

inline constinit Disk disks[IDE_MAX_DISKS];
inline constinit IdeInfo info{};

/// The disk of a number below the count; null, and logged with `format` and the number and count, otherwise.
Disk* diskNumbered(int number, const char* format, Caller caller = {});

} // namespace kel::disk
