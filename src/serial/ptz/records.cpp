// The state records that each publication overwrites.
#include "base/bytes.h"
#include "serial/ptz/block.h"

#include <kel/notify.h>

#include <algorithm>

using namespace kel;
using namespace kel::ptz;

namespace {

/// A record in the block, and the word that its publication sets.
struct Place {
    /// A record that readers get only once it has been published.
    template <class Record>
    Place(Published<Record>& record) : bytes{bytesOf(record.record)}, published{&record.valid}, checked{true}
    {
    }
    /// A record that readers always get, zero before the first publication.
    template <class Record>
    Place(Record& record, uint32_t& updated) : bytes{bytesOf(record)}, published{&updated}
    {
    }

    Bytes bytes;
    // The position and the pattern share one such word, so it cannot tell which of them has been
    // published.
    uint32_t* published;
    // Tells fetch whether an unset word means failure.
    bool checked = false;
};

/// `alongside` runs while the state's lock is held, before the record changes.
int publish(PtzCmdShm& block, Place place, const void* record, int timeout, auto alongside, Caller caller = {})
{
    // One lock spans the notice, the copy and the mark, so publishers cannot interleave and
    // readers never see half a record. After a time-out nothing has changed and `alongside` has
    // not run.
    const Hold hold{block.stateSem, timeout, kUpdateTimeout, caller};
    if (!hold)
        return -1;
    alongside();
    // The size is that of the record in the block, and the void pointer hides the source's type,
    // so the caller must pass the same record type that the place was made from.
    memcpy(place.bytes.data(), record, place.bytes.size());
    *place.published = 1;
    return 0;
}

// For the records that are stored without telling the notify service.
int publish(PtzCmdShm& block, Place place, const void* record, int timeout, Caller caller = {})
{
    constexpr auto kNothingElse = [] {};
    return publish(block, place, record, timeout, kNothingElse, caller);
}

// Copies a record out and leaves its mark set, so any number of readers can get the same
// publication. On -1, after a time-out or before a checked record's first publication, the
// caller's record is untouched.
int fetch(PtzCmdShm& block, Place place, void* record, int timeout, const char* complaint = kGetTimeout,
          Caller caller = {})
{
    const Hold hold{block.stateSem, timeout, complaint, caller};
    if (!hold || (place.checked && *place.published == 0))
        return -1;
    memcpy(record, place.bytes.data(), place.bytes.size());
    return 0;
}

} // namespace

int KEL_updateAbsPositon(ViscaCommHandle* hComm, const PtzAbsPos* position, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(position, "position"))
        return -1;
    // The notify service hears only the three positions; the rest is the PTZ-control side's.
    const PtzAbsPos notice{.pan = position->pan, .tilt = position->tilt, .zoom = position->zoom};
    PtzCmdShm& block = *hComm->block;
    // The notify call runs with stateSem held. It must not lead back into a function that takes
    // that lock, which would wait for a semaphore its own thread holds, and the time it takes is
    // added to every reader's wait.
    return publish(block, {block.position, block.positionUpdated}, position, timeout,
                   [&] { KEL_notifyGetPT(hComm->channel, &notice); });
}

int KEL_updatePatternProgress(ViscaCommHandle* hComm, const PtzPatternProgress* progress, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(progress, "progress"))
        return -1;
    PtzPatternProgress notice{};
    // The notify service is handed this copy of the progress array, neither the caller's record
    // nor the one in the block.
    std::ranges::copy(progress->progress, notice.progress);
    PtzCmdShm& block = *hComm->block;
    // Marks the same word as a new position does.
    return publish(block, {block.pattern, block.positionUpdated}, progress, timeout,
                   [&] { KEL_notifyGetPattern(hComm->channel, notice.progress); });
}

int KEL_getAbsPositonLocal(ViscaCommHandle* hComm, PtzAbsPos* position, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(position, "position"))
        return -1;
    PtzCmdShm& block = *hComm->block;
    // Built from a record and a separate word, this place is unchecked, so a result of 0 does not
    // prove that a position has ever been reported.
    return fetch(block, {block.position, block.positionUpdated}, position, timeout);
}

int KEL_getAbsPositon(ViscaCommHandle* hComm, PtzAbsPos* position, int timeout)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    // The chosen half checks the position pointer and the block; only the handle has to be tested
    // here, because its chip is read first.
    const auto half = hComm->chip != 0 ? KEL_getAbsPositonAdapter : KEL_getAbsPositonLocal;
    // Folds each failure, including a status from the link between the chips, into -1.
    return conclude(half(hComm, position, timeout), "KEL_getAbsPositon", *hComm);
}

int KEL_updateAlarmIO(ViscaCommHandle* hComm, uint32_t alarmIO, int timeout)
{
    // The record converts to a checked place. Its valid word lets readers tell a published value
    // of 0 from no publication at all.
    return hasBlock(hComm) ? publish(*hComm->block, hComm->block->alarmIO, &alarmIO, timeout) : -1;
}

int KEL_getAlarmIOLocal(ViscaCommHandle* hComm, uint32_t* pAlarmIO, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(pAlarmIO, "pAlarmIO"))
        return -1;
    return fetch(*hComm->block, hComm->block->alarmIO, pAlarmIO, timeout, "wait sem for get AlarmIO timeout");
}

int KEL_getAlarmIO(ViscaCommHandle* hComm, uint32_t* pAlarmIO, int timeout)
{
    if (!isGiven(hComm, "hComm") || !isGiven(pAlarmIO, "pAlarmIO"))
        return -1;
    // Returned without conclude, so a failed request to a slave gives the link's own status and
    // not always -1.
    return (hComm->chip != 0 ? KEL_getAlarmIOAdapter : KEL_getAlarmIOLocal)(hComm, pAlarmIO, timeout);
}

int KEL_updateSwitchStatus(ViscaCommHandle* hComm, const PtzSwitchStatus* pSwitch, int timeout)
{
    if (!hasBlockAndRecord(hComm, pSwitch, "pSwitch"))
        return -1;
    // Overwrites the previous status, read or not; a reader that polls slowly sees only the
    // latest.
    return publish(*hComm->block, hComm->block->switches, pSwitch, timeout);
}

int KEL_getSwitchStatusLocal(ViscaCommHandle* hComm, PtzSwitchStatus* pSwitch, int timeout)
{
    if (!hasBlockAndRecord(hComm, pSwitch, "pSwitch"))
        return -1;
    return fetch(*hComm->block, hComm->block->switches, pSwitch, timeout);
}

int KEL_getSwitchStatus(ViscaCommHandle* hComm, PtzSwitchStatus* pSwitch, int timeout)
{
    if (!isOnThisChip(hComm))
        return -1;
    // There is no request for the switches in the slave protocol, so this has a local half only.
    return conclude(KEL_getSwitchStatusLocal(hComm, pSwitch, timeout), "KEL_getSwitchStatusLocal", *hComm);
}

int KEL_updateNorthPosition(ViscaCommHandle* hComm, const PtzNorthPosition* pNorthPosition, int timeout)
{
    if (!hasBlockAndRecord(hComm, pNorthPosition, "pNorthPosition"))
        return -1;
    return publish(*hComm->block, hComm->block->north, pNorthPosition, timeout);
}

int KEL_getNorthPositionLocal(ViscaCommHandle* hComm, PtzNorthPosition* pNorthPosition, int timeout)
{
    if (!hasBlockAndRecord(hComm, pNorthPosition, "pSwitch"))
        return -1;
    // Fails until a north position has been published; after that the last one can be read again
    // and again.
    return fetch(*hComm->block, hComm->block->north, pNorthPosition, timeout);
}

int KEL_getNorthPosition(ViscaCommHandle* hComm, PtzNorthPosition* pNorthPosition, int timeout)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    const auto half = hComm->chip != 0 ? KEL_getNorthPositionAdapter : KEL_getNorthPositionLocal;
    // The half has checked the record pointer, so a null one also ends in conclude's log line.
    return conclude(half(hComm, pNorthPosition, timeout), "KEL_getNorthPosition", *hComm);
}

int KEL_updatePtzSetStatus(ViscaCommHandle* hComm, const PtzSetStatus* status, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(status, "status"))
        return -1;
    return publish(*hComm->block, hComm->block->setStatus, status, timeout);
}

int KEL_getPtzSetStatusLocal(ViscaCommHandle* hComm, PtzSetStatus* status, int timeout)
{
    if (!hasBlock(hComm) || !isGiven(status, "status"))
        return -1;
    // Fails until the first publication, so a caller can tell an unknown status from one that is
    // all zero.
    return fetch(*hComm->block, hComm->block->setStatus, status, timeout);
}

int KEL_getPtzSetStatus(ViscaCommHandle* hComm, PtzSetStatus* status, int timeout)
{
    if (!isOnThisChip(hComm))
        return -1;
    // Reached only for a handle on this chip, as with the switches.
    return conclude(KEL_getPtzSetStatusLocal(hComm, status, timeout), "KEL_getPtzSetStatus", *hComm);
}
