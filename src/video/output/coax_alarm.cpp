// The coax alarm transport: the recorder at the far end of the coax cable asks for the camera's alarm capabilities
// and alarm state, and the camera answers from the records that the application last handed to its video output.
#include "base/sync.h"
#include "video/output/output.h"

#include <kel/trilo.h>

#include <array>
#include <atomic>
#include <cstring>

using namespace kel;
using namespace kel::video_output;

static_assert(sizeof(TriloAlarmCapRecord) == 32 && sizeof(TriloAlarmRecord) == 160);
static_assert(offsetof(TriloAlarmRecord, type) == 6 && offsetof(TriloAlarmRecord, value) == 32);

namespace {

constexpr int32_t kNotSet = -1;
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kReadForever = 0xFFFFFFFF;
/// A read that fails again and again would spin without this pause.
constexpr uint32_t kReadRetryMs = 100;

constexpr size_t kQuerySize = 8;
constexpr std::array<uint8_t, kQuerySize> kCapabilityQuery = {0xD6, 0xFF, 0x97, 0x00, 0x08, 0x00, 0x00, 0x74};
/// An alarm query is told by its first five bytes.
constexpr std::array<uint8_t, 5> kAlarmQuery = {0xD6, 0xFF, 0x98, 0x00, 0x08};

constexpr uint8_t kCapabilityFrame = 0x97;
constexpr uint8_t kAlarmFrame = 0x98;
constexpr uint8_t kType0Capable = 0x08;
constexpr uint8_t kType1Capable = 0x10;
constexpr uint8_t kType0Code = 0x0C;
constexpr uint8_t kType1Code = 0x0D;

/// The handle lives for the process, as the query thread does.
constinit std::atomic<TriloObj*> trilo = nullptr;
constinit std::atomic<bool> started = false;

/// The application writes the records while the query thread answers from them, so each reads and writes them whole
/// under this lock, and writes its frame after.
constinit Mutex recordsLock;
constinit TriloAlarmCapRecord storedCaps{};
constinit TriloAlarmRecord storedAlarm{};

/// The checksum that ends a frame: the sum of the bytes before it.
uint8_t sumOf(const uint8_t* bytes, size_t length)
{
    uint8_t sum = 0;
    for (size_t at = 0; at < length; ++at)
        sum = uint8_t(sum + bytes[at]);
    return sum;
}

int writeFrame(uint8_t* frame, uint32_t length, Caller caller = {})
{
    TriloData data{frame, length};
    if (const int result = KEL_triloWrite(trilo, &data, kWriteTimeoutMs); result != 0) {
        logError(caller, "Trilo Write failed, ret %d \n", result);
        return result;
    }
    return 0;
}

template <class Record>
Record readStored(const Record& stored)
{
    const Lock lock{recordsLock};
    return stored;
}

/// Keeps the application's record for the query thread and sends it when it is set. 0 when it is not.
template <class Record>
int storeAndSend(Record& stored, const Record& given, int (*send)(const Record*))
{
    Record copy{};
    {
        const Lock lock{recordsLock};
        stored = given;
        copy = stored;
    }
    return copy.valid != kNotSet ? send(&copy) : 0;
}

template <size_t N>
bool matches(const std::array<uint8_t, kQuerySize>& ring, size_t start, const std::array<uint8_t, N>& frame)
{
    for (size_t at = 0; at < N; ++at) {
        if (ring[(start + at) % kQuerySize] != frame[at])
            return false;
    }
    return true;
}

enum class Query { None, Capability, Alarm };

/// A query may start at any place of the ring.
Query queryIn(const std::array<uint8_t, kQuerySize>& ring)
{
    for (size_t start = 0; start < kQuerySize; ++start) {
        if (matches(ring, start, kCapabilityQuery))
            return Query::Capability;
        if (matches(ring, start, kAlarmQuery))
            return Query::Alarm;
    }
    return Query::None;
}

void answer(Query query)
{
    if (query == Query::Capability) {
        const TriloAlarmCapRecord caps = readStored(storedCaps);
        if (caps.valid != kNotSet)
            Trilo_transAlarmCap(&caps);
    } else if (query == Query::Alarm) {
        const TriloAlarmRecord alarm = readStored(storedAlarm);
        if (alarm.valid != kNotSet)
            Trilo_transAlarm(&alarm);
    }
}

int queryThread(void* handle)
{
    Trilo_handleQuery(handle);
    return 0;
}

} // namespace

int Trilo_transAlarmCap(const TriloAlarmCapRecord* caps)
{
    if (!caps)
        return KEL_FAIL("param is NULL!\n");
    uint8_t frame[8] = {0xD6, 0xFF, kCapabilityFrame, 0x01, sizeof frame, 0, 0, 0};
    frame[5] = uint8_t((caps->type0 ? kType0Capable : 0) | (caps->type1 ? kType1Capable : 0));
    frame[7] = sumOf(frame, 7);
    return writeFrame(frame, sizeof frame);
}

int Trilo_transAlarm(const TriloAlarmRecord* alarm)
{
    if (!alarm)
        return KEL_FAIL("param is NULL!\n");
    uint8_t frame[10] = {0xD6, 0xFF, kAlarmFrame, 0x01, sizeof frame, 0, 0, 0, 0, 0};
    if (alarm->type == 0 || alarm->type == 1) {
        frame[6] = alarm->type == 0 ? kType0Code : kType1Code;
        frame[7] = alarm->value != 0 ? 1 : 0;
        frame[8] = uint8_t(alarm->value);
    } else {
        // The type is signed and widens as it is: -1 reads 4294967295.
        KEL_ERROR("Invalid alarm type %u\n", uint32_t(int32_t(alarm->type)));
    }
    frame[9] = sumOf(frame, 9);
    return writeFrame(frame, sizeof frame);
}

int VideoOutIPC_transAlarmCap(VideoOutput* thiz, const TriloAlarmCapRecord* caps)
{
    if (!thiz || !caps)
        return KEL_FAIL("param is NULL!\n");
    return storeAndSend(storedCaps, *caps, Trilo_transAlarmCap);
}

int VideoOutIPC_transAlarm(VideoOutput* thiz, const TriloAlarmRecord* alarm)
{
    if (!thiz || !alarm)
        return KEL_FAIL("param is NULL!\n");
    return storeAndSend(storedAlarm, *alarm, Trilo_transAlarm);
}

void* Trilo_handleQuery(void* handle)
{
    auto* node = static_cast<TriloObj*>(handle);
    std::array<uint8_t, kQuerySize> ring{};
    size_t next = 0;
    while (true) {
        uint8_t received[kQuerySize] = {};
        TriloData data{received, sizeof received};
        if (KEL_triloRead(node, &data, kReadForever) != 0) {
            OSA_msleep(kReadRetryMs);
            continue;
        }
        for (uint32_t at = 0; at < data.length; ++at) {
            ring[next] = received[at];
            next = (next + 1) % kQuerySize;
        }
        const Query query = queryIn(ring);
        if (query == Query::None)
            continue;
        ring = {};
        next = 0;
        answer(query);
    }
}

int kel::video_output::startCoaxTransport(VideoOutput& object, Caller caller)
{
    if (started)
        return 0;
    TriloObj* handle = nullptr;
    const TriloDesc desc{};
    if (KEL_triloCreate(&desc, &handle) != 0)
        return fail(caller, "Fail to createTrilo !\n");
    {
        const Lock lock{recordsLock};
        storedCaps.valid = kNotSet;
        storedAlarm.valid = kNotSet;
    }
    trilo = handle;
    const OSA_ThrAttrs attrs = atLowestPriority("Trilo_handleQuery");
    if (OSA_thrCreate(&attrs, queryThread, handle, nullptr) != 0) {
        trilo = nullptr;
        KEL_triloDelete(handle);
        return fail(caller, "Fail to create Trilo_handleQuery thread!\n");
    }
    started = true;
    object.transAlarm = VideoOutIPC_transAlarm;
    object.transAlarmCap = VideoOutIPC_transAlarmCap;
    return 0;
}
