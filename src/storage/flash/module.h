// What the flash object, the flags and the write path share in one process.
#pragma once

#include "base/ipc.h"
#include "base/sync.h"
#include "storage/flash/blocks.h"

#include <array>

namespace kel::flash {

enum BackupScheme : uint32_t { kNoBackup = 0, kBackupV2 = 2, kBackupV4 = 4 };

/// Partitions past this index take no part in the pre-erase bookkeeping or the backupV4 stages.
inline constexpr size_t kMarkedPartitions = 128;

/// The state of the local flash object and of the write path, shared by the threads of one process. Each field says
/// what guards it:
/// - start-up: written by KEL_flashIinit() before the library hands out anything, and only read after it.
/// - mutex: taken before each write. The flash lock orders whole objects: a creation waits there for the last release
///   of the object before it, and both take `mutex` while they hold that lock, so that the next object's threads see
///   all that the earlier one's wrote.
struct Module {
    /// Held for short steps only: never while waiting for `lock`, which the last release gives back with `mutex` held.
    Mutex mutex;
    bool aborted = false;             ///< mutex. Once set, no release of the process records an upgrade's end.
    bool fpgaOpen = false;            ///< mutex.
    bool partitionsOpen = false;      ///< mutex. The partitions' nodes are open.
    int curPart = -1;                 ///< mutex. The partition of the last map, read or chunk write; -1 while none.
    uint32_t backupVer = kNoBackup;   ///< start-up.
    uint32_t isSupportSwitchPart = 0; ///< start-up.
    uint32_t bootFromBack = 0;        ///< start-up. 1 when the system started from the backup copies.
    int8_t bootVersion = 0;           ///< start-up.
    IpcSemaphore lock;                ///< start-up. Keeps the flash to one process at a time.
    uint32_t keepFileSystems = 0;     ///< mutex. Word 2 of the descriptor of the last creation.
    uint8_t updateState = UPDATE_STATE_NONE; ///< mutex, as is gBackupState, which follows it.

    // The upgrade markers, all mutex: once set, they stay set for the process.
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

/// Takes `mutex`.
inline void setUpdateState(uint8_t code)
{
    const Lock lock{module.mutex};
    module.updateState = code;
    gBackupState = code;
}

/// The partition of the last map, read or chunk write, or -1. Takes `mutex`.
inline int currentPartition()
{
    const Lock lock{module.mutex};
    return module.curPart;
}

/// Takes `mutex`.
inline void setCurrentPartition(int index)
{
    const Lock lock{module.mutex};
    module.curPart = index;
}

/// Flash_newPtMap(): the partition that it chose and made the current one, or -1.
int mapPartition(RawFlash* object, uint64_t address, uint64_t loadAddr, uint64_t epAddr);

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
/// Opens the FPGA's flash once until the last release. False after a failed open, which is not tried again. Takes
/// `mutex`.
bool openFpgaFlash();

} // namespace kel::flash
