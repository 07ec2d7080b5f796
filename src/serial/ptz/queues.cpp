// The four byte queues, which the dome's virtual ports read as if they were serial lines.
#include "serial/ptz/block.h"

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::ptz;

namespace {

constexpr int kTimeoutMs = 100;

using Queue = ByteQueue PtzCmdShm::*;

// Stores all the bytes or none. Returns the count, PTZ_QUEUE_FULL when they do not fit behind the
// unread ones, or -1 for bad arguments, an oversized count or a time-out.
int append(ViscaCommHandle* handle, Queue which, const void* data, int count, Caller caller = {})
{
    if (!isLocalEntry(handle) || !data || count < 0)
        return fail(caller, "pObj=%p,pData=%p param error\n", static_cast<void*>(handle), data);
    // More than an empty queue could hold, so waiting for a reader would not help; hence -1 and
    // not PTZ_QUEUE_FULL.
    if (count > PTZ_QUEUE_SIZE) {
        logWarning(caller, "storage data too large\n");
        return -1;
    }
    const Hold hold{handle->block->stateSem, kTimeoutMs, kUpdateTimeout, caller};
    if (!hold)
        return -1;

    ByteQueue& queue = handle->block->*which;
    // The length counts only while pending is set; otherwise the new bytes start at the front.
    const int held = queue.pending ? queue.length : 0;
    // The first test also stops a length beyond the array, which would put the copy outside it. In
    // a queue of 64 with 60 unread bytes, 4 more fit and 5 are refused.
    if (held >= PTZ_QUEUE_SIZE || count > PTZ_QUEUE_SIZE - held)
        return PTZ_QUEUE_FULL;
    memcpy(queue.data + held, data, count);
    queue.length = held + count;
    // Set even for a count of 0; the next take then finds no bytes and clears it again.
    queue.pending = 1;
    return count;
}

// Removes up to the wanted number of bytes, oldest first. Returns how many were copied, 0 for an
// empty queue, or -1 for bad arguments or a time-out.
int take(ViscaCommHandle* handle, Queue which, void* data, int wanted, Caller caller = {})
{
    if (!isLocalEntry(handle) || !data || wanted < 0)
        return fail(caller, "pObj=%p, pData=%p param error\n", static_cast<void*>(handle), data);
    const Hold hold{handle->block->stateSem, kTimeoutMs, kUpdateTimeout, caller};
    if (!hold)
        return -1;

    ByteQueue& queue = handle->block->*which;
    if (!queue.pending)
        return 0;
    // The length is read from shared memory, so it is capped at the array size before it bounds
    // the copies below.
    const int held = std::min<int>(queue.length, PTZ_QUEUE_SIZE);
    const int count = std::min(held, wanted);
    memcpy(data, queue.data, count);
    // The two ranges can overlap, hence memmove. With 10 bytes held and 4 wanted, bytes 4 to 9
    // move to 0 to 5, the length becomes 6 and pending stays set.
    memmove(queue.data, queue.data + count, held - count);
    queue.length = held - count;
    queue.pending = held > count;
    return count;
}

} // namespace

int KEL_updateProtoData(ViscaCommHandle* hComm, const void* pData, int count)
{
    return append(hComm, &PtzCmdShm::proto, pData, count);
}

int KEL_readProtoDataLocal(ViscaCommHandle* hComm, void* pData, int count)
{
    return take(hComm, &PtzCmdShm::proto, pData, count);
}

int KEL_readProtoData(ViscaCommHandle* hComm, void* pData, int count)
{
    return isOnThisChip(hComm) ? KEL_readProtoDataLocal(hComm, pData, count) : -1;
}

int KEL_updateProtoGpsData(ViscaCommHandle* hComm, const void* pData, int count)
{
    return append(hComm, &PtzCmdShm::gps, pData, count);
}

int KEL_readProtoGpsDataLocal(ViscaCommHandle* hComm, void* pData, int count)
{
    return take(hComm, &PtzCmdShm::gps, pData, count);
}

int KEL_readProtoGpsData(ViscaCommHandle* hComm, void* pData, int count)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    // GPS is the one queue that can also be read from a slave chip; the public reads of the other
    // three go through isOnThisChip and have no adapter half.
    return (hComm->chip != 0 ? KEL_readProtoGpsDataAdapter : KEL_readProtoGpsDataLocal)(hComm, pData, count);
}

int KEL_updateProtoPtzlogData(ViscaCommHandle* hComm, const void* pData, int count)
{
    return append(hComm, &PtzCmdShm::ptzlog, pData, count);
}

int KEL_readPtzlogProtoDataLocal(ViscaCommHandle* hComm, void* pData, int count)
{
    return take(hComm, &PtzCmdShm::ptzlog, pData, count);
}

int KEL_readPtzlogProtoData(ViscaCommHandle* hComm, void* pData, int count)
{
    return isOnThisChip(hComm) ? KEL_readPtzlogProtoDataLocal(hComm, pData, count) : -1;
}

int KEL_updatePeripheralFuncData(ViscaCommHandle* hComm, const void* pData, int count)
{
    return append(hComm, &PtzCmdShm::periph, pData, count);
}

int KEL_readPeripheralFuncDataLocal(ViscaCommHandle* hComm, void* pData, int count)
{
    return take(hComm, &PtzCmdShm::periph, pData, count);
}

int KEL_readPeripheralFuncData(ViscaCommHandle* hComm, void* pData, int count)
{
    return isOnThisChip(hComm) ? KEL_readPeripheralFuncDataLocal(hComm, pData, count) : -1;
}
