// The memory that the library shares with the PTZ-control side. docs/serial-links.md has its layout.
#pragma once

#include "base/log.h"

#include <kel/ptz_state.h>

#include <semaphore.h>

namespace kel::ptz {

inline constexpr uint32_t kSlotCount = 32;

enum class SlotState : uint32_t { Free, Posted, Taken, Answered };

template <class Record>
struct Published {
    Record record;
    uint32_t valid;
};

struct ByteQueue {
    uint16_t pending;
    uint16_t length;
    uint8_t data[PTZ_QUEUE_SIZE];
};

} // namespace kel::ptz

struct PtzCmdShm {
    sem_t lock; // Guards everything up to the answer semaphores.
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t count; // Of the commands that are posted and not yet taken.
    uint32_t reserved;
    PtzCmdRecord slots[kel::ptz::kSlotCount];
    kel::ptz::SlotState slotState[kel::ptz::kSlotCount];
    sem_t answerSem[kel::ptz::kSlotCount];

    PtzAbsPos position;
    PtzPatternProgress pattern;
    uint32_t positionUpdated;
    sem_t stateSem; // Guards everything from the position to the last queue.
    kel::ptz::Published<uint32_t> alarmIO;
    kel::ptz::ByteQueue proto;
    kel::ptz::Published<PtzSwitchStatus> switches;
    kel::ptz::Published<PtzNorthPosition> north;
    kel::ptz::ByteQueue gps;
    kel::ptz::Published<PtzSetStatus> setStatus;
    kel::ptz::ByteQueue ptzlog;
    kel::ptz::ByteQueue periph;

    sem_t updateParamSem;
};

namespace kel::ptz {

inline constexpr char kUpdateTimeout[] = "wait sem for update pt timeout";
inline constexpr char kGetTimeout[] = "wait sem for get pt timeout";

/// Finds or creates the block, and attaches it. Null, and logged, on failure.
PtzCmdShm* init_shm();
/// Clears the block and sets its semaphores up.
void format(PtzCmdShm& block);

/// False when the milliseconds have passed. A negative time has passed already.
bool waitFor(sem_t& semaphore, int timeout);

/// Holds one of the block's locks to the end of the scope.
class [[nodiscard]] Hold {
public:
    explicit Hold(sem_t& semaphore);
    /// False after a time-out, which is logged with the complaint.
    Hold(sem_t& semaphore, int timeout, const char* complaint, Caller caller = {});
    ~Hold()
    {
        if (held_)
            sem_post(held_);
    }
    Hold(const Hold&) = delete;

    explicit operator bool() const { return held_ != nullptr; }

private:
    sem_t* held_;
};

// The checks of a caller's arguments. Each logs what is wrong.

bool isGiven(const void* pointer, const char* name, Caller caller = {});
bool hasBlock(const ViscaCommHandle* handle, Caller caller = {});
bool hasBlockAndRecord(const ViscaCommHandle* handle, const void* record, const char* name, Caller caller = {});
/// For what a slave chip does not serve.
bool isOnThisChip(const ViscaCommHandle* handle, Caller caller = {});

/// Whether the handle is this process's entry of a channel on this chip, and has its block. Logs nothing.
bool isLocalEntry(const ViscaCommHandle* handle);

/// Ends a public call: 0, or -1 with a line that names what has failed on which chip.
int conclude(int result, const char* name, const ViscaCommHandle& handle);

} // namespace kel::ptz
