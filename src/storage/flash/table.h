// What the driver says about the boot flash. It is read once, at start-up.
#pragma once

#include "base/descriptor.h"
#include "base/text.h"

#include <kel/flash.h>

namespace kel::flash {

struct DriverValues {
    uint32_t fpgaStartAddr;
    uint32_t totalSize;             ///< 0 when unknown.
    uint32_t bootSupportSwitchPart; ///< 1 when the boot loader can start either copy of a partition.
};

/// Reads the table and the geometry. After a failure the table is empty; with a table, no size of the geometry is 0.
int probe();

const FlashInfo& geometry();
const DriverValues& driverValues();
std::span<const PartionEntry> partitions();

inline bool isNor()
{
    return geometry().flashType == FLASH_NOR;
}

inline bool isNand()
{
    return geometry().flashType == FLASH_NAND || geometry().flashType == FLASH_MLC_NAND;
}

inline bool isEmmc()
{
    return geometry().flashType == FLASH_EMMC;
}

/// The index of the first partition of that name, or that holds that address; -1 for none.
int partitionNamed(std::string_view name);
int partitionAt(uint64_t address);

FixedText<32> nodePath(int index);

inline bool nameBegins(const PartionEntry& entry, std::string_view prefix)
{
    return textIn(entry.name).starts_with(prefix);
}

} // namespace kel::flash
