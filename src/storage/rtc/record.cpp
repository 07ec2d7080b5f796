#include "base/descriptor.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/record.h>
#include <kel/rtc.h>

#include <osa.h>

#include <algorithm>
#include <array>

using namespace kel;

namespace {

using Time = std::array<uint32_t, RTC_TIME_WORDS>;
using MacQuery = std::array<uint32_t, 2>;

struct MacChange {
    Time time;
    uint8_t kind;
    uint8_t mac[6];
};
static_assert(offsetof(MacChange, kind) == 28 && offsetof(MacChange, mac) == 29);

constexpr Request<void*> KEM_RECORD_IOCGET_RUN_TIME{0xc0045200};
constexpr Request<Time> KEM_RECORD_IOC_COMPLETE_UPDATE{0xc0045201}; // The record is only scratch.
constexpr Request<void*> KEM_RECORD_IOCGET_UPDATE_TIME{0xc0045202};
constexpr Request<MacQuery> KEM_RECORD_IOCGET_MAC{0xc0045203};
constexpr Request<MacChange> KEM_RECORD_IOCSET_MAC_CHANGE{0xc0045205};
constexpr Request<Time> KEM_RECORD_IOC_INIT{0xc0045206};

constexpr char kNoDevice[] = "Record device isn't exist!\n";

constinit ShownNode node{"/dev/kemRecord"};

template <class Record>
int send(Request<Record> request, std::type_identity_t<Record> record, Caller caller = {})
{
    if (!node.file())
        return fail(caller, kNoDevice);
    return node.file().request(request, record) >= 0 ? 0 : fail(caller, "Fail to ioctl record\n");
}

} // namespace

int KEL_recordInit()
{
    if (access(node.path(), W_OK) != 0)
        return KEL_FAIL("Record device is not exists\n");
    if (!node.open())
        return KEL_FAIL("Can't open %s\n", node.path());
    Time now{};
    return KEL_rtcReadTime(now.data()) == 0 ? send(KEM_RECORD_IOC_INIT, now) : OSA_EFAIL;
}

int KEL_recordDeinit()
{
    node.withdraw();
    return 0;
}

int KEL_recordGetRunTime(void* buffer)
{
    return send(KEM_RECORD_IOCGET_RUN_TIME, buffer);
}

int KEL_recordCompleteUpdate()
{
    return send(KEM_RECORD_IOC_COMPLETE_UPDATE, {});
}

int KEL_recordGetUpdateTime(void* buffer)
{
    return send(KEM_RECORD_IOCGET_UPDATE_TIME, buffer);
}

int KEL_recordGetMac(uint32_t first, uint32_t second)
{
    return send(KEM_RECORD_IOCGET_MAC, {first, second});
}

int KEL_recordSetMacChange(const RecordMacChange* change)
{
    if (!node.file())
        return KEL_FAIL(kNoDevice);
    if (!change)
        return failAssertion();
    MacChange record{.kind = static_cast<uint8_t>(change->kind)};
    std::ranges::copy(change->mac, record.mac);
    return KEL_rtcReadTime(record.time.data()) == 0 ? send(KEM_RECORD_IOCSET_MAC_CHANGE, record) : OSA_EFAIL;
}
