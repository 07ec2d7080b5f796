// The command channel of a dome on a slave chip: the master's requests, and the slave's handler.
#include "base/lasting.h"
#include "core/adapter/call.h"
#include "serial/ptz/block.h"

#include <kel/product.h>

#include <algorithm>

using namespace kel;
using namespace kel::ptz;

namespace {

// These numbers cross the link, so master and slave must agree on them: a new command goes at the
// end, or the later ones shift. Counting from Open, ReadGps is 7.
enum ViscaCommAdapterCmd : uint32_t { Open = 1, Close, Send, ReadPosition, ReadAlarmIO, ReadNorth, ReadGps };

// A command as it crosses the link, in both directions. The reserved fields hold the other fields
// at their offsets.
struct SendPayload {
    int32_t result;
    uint32_t reserved0;
    uint32_t command;
    uint32_t answerWanted;
    int32_t timeoutMs;
    uint32_t reserved1;
    uint8_t params[256];
    PtzCmdAnswer answer;
    uint8_t reserved2[112];
};

// The time-out follows the record, so its offset depends on the record's type; both chips must use
// the same one for a command.
template <class Record>
struct ReadPayload {
    int32_t result;
    uint32_t reserved;
    Record record;
    int32_t timeout;
};

struct GpsPayload {
    int32_t result; // The count that was read, or negative.
    uint32_t wanted;
    uint8_t data[PTZ_QUEUE_SIZE];
};

// The layout is shared by two chips, so a changed size must stop the build. Six words of 4 bytes
// and 256 bytes of parameters put the answer at 24 + 256 = 280.
static_assert(sizeof(SendPayload) == 652 && offsetof(SendPayload, answer) == 280 && sizeof(GpsPayload) == 72);
static_assert(sizeof(ReadPayload<PtzAbsPos>) == 44 && sizeof(ReadPayload<PtzNorthPosition>) == 28);

constexpr uint32_t kGpsPauseMs = 40;
constexpr int kGpsTimeoutMs = 2000;

struct RemoteTable {
    Mutex mutex;
    Buffer<ViscaCommHandle> handles; // That of chip c at c - 1.
};

constinit Lasting<RemoteTable> remoteTable;
// Set by an Open request and used by the others. Null before the first successful open; a Close
// leaves it set, since the entry it points to is static and outlives the block.
constinit std::atomic<ViscaCommHandle*> slaveHandle = nullptr;

/// Between a record and a payload, either way. The reserved bytes do not travel.
void copyCommand(auto& to, const auto& from)
{
    to.command = from.command;
    to.answerWanted = from.answerWanted;
    to.timeoutMs = from.timeoutMs;
    std::ranges::copy(from.params, to.params);
    to.answer = from.answer;
}

// Returns the link's status if the message fails, otherwise the slave's own result. Only the
// second case says anything about the channel on the slave.
int openOrClose(uint32_t chip, ViscaCommAdapterCmd command, Caller caller = {})
{
    adapter::Message<int32_t> message{};
    if (const int status = message.send({chip, ADAPTER_MODULE_PTZ_CHANNEL, command}, caller); status != 0) {
        logError(caller, "KEL_commViscaInitAdapter xcc ack failed\n");
        return status;
    }
    if (message.payload != 0)
        logError(caller, "KEL_commViscaInitAdapter failed\n");
    return message.payload;
}

template <class Record>
int requestRecord(const ViscaCommHandle* handle, ViscaCommAdapterCmd command, Record* record, const char* name,
                  int timeout, Caller caller = {})
{
    if (!isGiven(handle, "hComm", caller))
        return -1;
    if (!record)
        return fail(caller, "%s is null!\n", name);
    adapter::Message<ReadPayload<Record>> message{.payload{.timeout = timeout}};
    // The time-out is used twice: the slave waits that long for its lock, and the message carries
    // it as well.
    if (const int status = message.send({handle->chip, ADAPTER_MODULE_PTZ_CHANNEL, command, timeout}, caller))
        return status;
    *record = message.payload.record;
    // The record was copied before this result is known to the caller, who must go by the result
    // and not by the contents.
    return message.payload.result;
}

// The return value tells only whether the message could be handled; the outcome of the open or
// close travels in the payload.
int serveOpenOrClose(AdapterMsgHeader& message, Caller caller = {})
{
    auto* result = adapter::payloadAs<int32_t>(message, caller);
    if (!result)
        return -1;
    if (message.command == Open) {
        // The slave opens its own channel 0, whatever channel number the master used. The create
        // flag formats the block on the first open; further opens only raise the count.
        constexpr ViscaCommDesc kOwnDome{.createFlag = 1, .channel = 0};
        ViscaCommHandle* handle = nullptr;
        *result = KEL_commViscaInitLocal(&kOwnDome, &handle);
        // A failed open leaves the handle null, and an earlier one then stays in use.
        if (handle)
            slaveHandle = handle;
    } else {
        *result = KEL_commViscaDeInitLocal(slaveHandle);
    }
    if (*result != 0)
        logWarning(caller, "visca adapter comm %s failed\n", message.command == Open ? "init" : "deinit");
    return 0;
}

int serveSend(AdapterMsgHeader& message, Caller caller = {})
{
    auto* payload = adapter::payloadAs<SendPayload>(message, caller);
    if (!payload)
        return -1;
    PtzCmdRecord record{};
    copyCommand(record, *payload);
    payload->result = KEL_commViscaSendLocal(slaveHandle, &record);
    if (payload->result < 0)
        logWarning(caller, "KEL_commViscaSendLocal failed with %d \n", payload->result);
    // Brings the answer back to the master. It does not touch the result, which was stored before,
    // and it runs after a failed send too.
    copyCommand(*payload, record);
    return 0;
}

// The record type is deduced from the read function, so the payload's layout always fits the
// function that fills it.
template <class Record>
int serveRecord(AdapterMsgHeader& message, int (*read)(ViscaCommHandle*, Record*, int), Caller caller = {})
{
    auto* payload = adapter::payloadAs<ReadPayload<Record>>(message, caller);
    if (!payload)
        return -1;
    payload->result = read(slaveHandle, &payload->record, payload->timeout);
    return 0;
}

int serveGps(AdapterMsgHeader& message, Caller caller = {})
{
    auto* payload = adapter::payloadAs<GpsPayload>(message, caller);
    if (!payload)
        return -1;
    // The number comes from the other chip, so it is cut to the array before it becomes an int; a
    // larger request gets at most a full array.
    const uint32_t wanted = std::min<uint32_t>(payload->wanted, sizeof payload->data);
    payload->result = KEL_readProtoGpsDataLocal(slaveHandle, payload->data, static_cast<int>(wanted));
    return 0;
}

} // namespace

int KEL_commViscaInitAdapter(const ViscaCommDesc* pCreate, ViscaCommHandle** phComm)
{
    ChipInfo chips{};
    if (KEL_getChipInfo(&chips) != 0)
        return KEL_FAIL("KEL_getChipInfo err\n");
    if (chips.count <= 1)
        return KEL_FAIL("KEL_commViscaInitAdapter err: dspSums is equal one\n");
    if (!pCreate || !phComm)
        return KEL_FAIL("KEL_commViscaInitAdapter pCreate is null\n");
    ChnMapInfo place{};
    // Chip 0 is the master itself and has no entry in the table. With three chips, 1 and 2 pass.
    if (KEL_chnMapGetInfo(pCreate->channel, &place) != 0 || place.chip == 0 || place.chip >= chips.count)
        return KEL_FAIL("KEL_chnMapGetInfo err\n");

    ViscaCommHandle* entry = nullptr;
    {
        const Lock lock{remoteTable->mutex};
        // Allocated at the first open and kept, because callers hold pointers into it; replacing
        // it would leave their handles dangling.
        if (!remoteTable->handles)
            remoteTable->handles = Buffer<ViscaCommHandle>{chips.count - 1U};
        if (!remoteTable->handles) {
            KEL_WARN("KEL_commViscaInit malloc err\n");
            return -1;
        }
        // Chip 1 has index 0, chip 2 index 1. A slave has one entry, so all who open it share the
        // handle, and the latest open sets its channel number.
        entry = &remoteTable->handles[place.chip - 1];
        entry->chip = place.chip;
        entry->channel = pCreate->channel;
    }
    // Sent after the lock has been released, so a slow slave does not hold up opens for other
    // chips.
    const int result = openOrClose(place.chip, Open);
    if (result == 0)
        *phComm = entry;
    return result;
}

int KEL_commViscaDeInitAdapter(ViscaCommHandle* hComm)
{
    // Asks the slave to close its side; the entry stays in the table for the next open.
    return isGiven(hComm, "hComm") ? openOrClose(hComm->chip, Close) : -1;
}

int KEL_commViscaSendAdapter(ViscaCommHandle* hComm, PtzCmdRecord* pCmdDetail)
{
    if (!isGiven(hComm, "hComm") || !isGiven(pCmdDetail, "pCmdDetail"))
        return -1;
    adapter::Message<SendPayload> message{};
    copyCommand(message.payload, *pCmdDetail);
    const bool needReply = pCmdDetail->answerWanted != 0;
    const int status = message.send({hComm->chip, ADAPTER_MODULE_PTZ_CHANNEL, Send, pCmdDetail->timeoutMs, needReply});
    // When no answer is wanted, the caller learns only that the message was sent: the slave's
    // result is not reported and the record stays as it was.
    if (status != 0 || !needReply)
        return status;
    // Overwrites the command fields and parameters along with the answer, even if the slave
    // reports a failure.
    copyCommand(*pCmdDetail, message.payload);
    return message.payload.result;
}

int KEL_getAbsPositonAdapter(ViscaCommHandle* hComm, PtzAbsPos* position, int timeout)
{
    return requestRecord(hComm, ReadPosition, position, "position", timeout);
}

int KEL_getAlarmIOAdapter(ViscaCommHandle* hComm, uint32_t* pAlarmIO, int timeout)
{
    return requestRecord(hComm, ReadAlarmIO, pAlarmIO, "pAlarmIO", timeout);
}

int KEL_getNorthPositionAdapter(ViscaCommHandle* hComm, PtzNorthPosition* pNorthPosition, int timeout)
{
    return requestRecord(hComm, ReadNorth, pNorthPosition, "pNorthPosition", timeout);
}

int KEL_readProtoGpsDataAdapter(ViscaCommHandle* hComm, void* pData, int count)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    if (!pData)
        return KEL_FAIL("pData is null!\n");
    if (count < 0)
        return KEL_FAIL("gpsdata read failed!\n");
    // Readers poll in a tight loop, which must not flood the link between the chips.
    OSA_msleep(kGpsPauseMs);

    // A larger buffer is filled by repeated calls, each bringing at most one queue's worth.
    const int wanted = std::min<int>(count, PTZ_QUEUE_SIZE);
    adapter::Message<GpsPayload> message{.payload{.wanted = static_cast<uint32_t>(wanted)}};
    if (const int status = message.send({hComm->chip, ADAPTER_MODULE_PTZ_CHANNEL, ReadGps, kGpsTimeoutMs}))
        return status;
    const int delivered = message.payload.result;
    // Checked before it sizes the copy: a count above the wanted one would write past the end of
    // the caller's buffer. Zero is a normal result and copies nothing.
    if (delivered < 0 || delivered > wanted)
        return KEL_FAIL("gpsdata read failed!\n");
    memcpy(pData, message.payload.data, delivered);
    return delivered;
}

// Runs on the slave for each request of this module. A return of 0 means that the payload holds a
// result, which may itself be a failure.
int KEL_VISCA_COMM_SlaveProc(AdapterMsgHeader* message)
{
    if (!message || message->module != ADAPTER_MODULE_PTZ_CHANNEL)
        return failAssertion();
    switch (message->command) {
    case Open:
    case Close:
        return serveOpenOrClose(*message);
    case Send:
        return serveSend(*message);
    case ReadPosition:
        // The local halves are used from here on, as the dome is on this chip; the public
        // functions would choose by the handle's chip again.
        return serveRecord(*message, KEL_getAbsPositonLocal);
    case ReadAlarmIO:
        return serveRecord(*message, KEL_getAlarmIOLocal);
    case ReadNorth:
        return serveRecord(*message, KEL_getNorthPositionLocal);
    case ReadGps:
        return serveGps(*message);
    default:
        KEL_WARN("ioctl xcc cmd:%d err\n", message->command);
        return -1;
    }
}

int VISCA_COMM_adapterInit()
{
    // Registers under the same module number that the handler checks and the master's requests
    // carry.
    return adapter::attachOnSlave(ADAPTER_MODULE_PTZ_CHANNEL, KEL_VISCA_COMM_SlaveProc);
}

int VISCA_COMM_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_PTZ_CHANNEL);
}
