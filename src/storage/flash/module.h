// What the flash object, the flags and the write path share in one process.
#pragma once

#include "base/ipc.h"
#include "storage/flash/blocks.h"

#include <array>

namespace kel::flash {

enum BackupScheme : uint32_t { kNoBackup = 0, kBackupV2 = 2, kBackupV4 = 4 };

/// Partitions past this index take no part in the pre-erase bookkeeping or the backupV4 stages.
inline constexpr size_t kMarkedPartitions = 128;

struct Module {
    uint32_t refCount = 0; ///< References on the local flash object.
    bool aborted = false;  ///< Once set, no release of the process records an upgrade's end.
    bool fpgaOpen = false;
    bool partitionsOpen = false;
    uint32_t backupVer = kNoBackup;
    uint32_t isSupportSwitchPart = 0;
    uint32_t bootFromBack = 0; ///< 1 when the system started from the backup copies.
    int8_t bootVersion = 0;
    IpcSemaphore lock;            ///< Keeps the flash to one process at a time.
    uint32_t keepFileSystems = 0; ///< Word 2 of the descriptor of the last creation.
    uint8_t updateState = UPDATE_STATE_NONE;

    // The upgrade markers: once set, they stay set for the process.
    bool writeStarted = false; ///< Cleared by the release that records the end.
    bool v2Started = false;
    bool v4Started = false;
    bool unmounted = false;
    bool webPartial = false; ///< Cleared by every creation of the object.
    bool setA = false;
    bool setB = false;
    bool kernelDone = false;
    bool romfsDone = false;
    bool finalDone = false;
    std::array<bool, kMarkedPartitions> erased{};
};

extern constinit Module module;

inline void setUpdateState(uint8_t code)
{
    module.updateState = code;
    gBackupState = code;
}

/// One block of the span table.
struct SpanEntry {
    uint64_t offset; ///< Physical, in its partition.
    int32_t fd;
    int32_t index;
};
static_assert(sizeof(SpanEntry) == 16);

/// Forgets the span table: the descriptors in it close with the last release.
void forgetSpan();

/// The entry for an address of the range the span table was last built for; false when it has none.
bool spanEntry(uint64_t address, uint64_t loadAddr, SpanEntry& entry);

/// The address of the FPGA's own flash, where reads and writes go to it.
bool isFpgaRegion(uint64_t address);
/// Opens the FPGA's flash once until the last release. False after a failed open, which is not tried again.
bool openFpgaFlash();

} // namespace kel::flash
