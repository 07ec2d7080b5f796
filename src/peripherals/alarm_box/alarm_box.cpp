// The extension alarm modules of an alarm box: one process-wide handle on the driver's multiple-alarm node, and the
// ExtendAlarm object that applications use over it.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/kept.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/alarm_box.h>

#include <osa.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

using namespace kel;

static_assert(sizeof(MulAlmParams) == 100 && offsetof(MulAlmParams, moduleType) == 16 &&
              offsetof(MulAlmParams, address) == 20 && offsetof(MulAlmParams, moduleData) == 24);
static_assert(sizeof(MulAlmReadParams) == 564 && offsetof(MulAlmReadParams, data) == 8);
static_assert(sizeof(ExtendAlarm) == 128 * 4 && offsetof(ExtendAlarm, checkUpdate) == 10 * 4);

/// The module's record, which is also the handle that it hands out.
struct MulAlmHandle {
    Mutex mutex; ///< Guards the count and the opening and closing of the node.
    uint32_t refCount = 0;
    int fd = -1;
    bool started = false;
};

namespace {

constexpr char kNode[] = "/dev/kemMultipleAlarm";
constexpr Request<MulAlmReadParams> KEM_MULTIPLE_ALARM_READ{0xc0045300};
constexpr Request<MulAlmParams> KEM_MULTIPLE_ALARM_GET_COUNT{0xc0045301};
constexpr Request<MulAlmParams> KEM_MULTIPLE_ALARM_GET_ACTIVE_MODULES{0xc0045302};
constexpr Request<MulAlmParams> KEM_MULTIPLE_ALARM_GET_MODULE_INDEX{0xc0045303};
constexpr uint32_t kReadRetryMs = 100;
constexpr int32_t kMostWords = 8;

constinit MulAlmHandle gMultipleAlarmObj;
/// Channels at or above it are refused; no limit until the driver has told the count.
constinit std::atomic<uint32_t> channelLimit = std::numeric_limits<uint32_t>::max();

/// A getter opens the node itself when the handle has none yet, and keeps it there.
bool haveNode(MulAlmHandle& handle, const char* failure, Caller caller = {})
{
    if (handle.fd >= 1)
        return true;
    handle.fd = Descriptor::open(kNode).release();
    if (handle.fd < 0) {
        logError(caller, "%s", failure);
        return false;
    }
    return true;
}

bool channelFits(uint32_t channel, Caller caller = {})
{
    const uint32_t limit = channelLimit.load();
    if (channel < limit)
        return true;
    logError(caller, "Ch is overflow! Max:%d\n", static_cast<int>(limit));
    return false;
}

} // namespace

int KEL_MulAlmDeviceInit()
{
    const Lock lock{gMultipleAlarmObj.mutex};
    gMultipleAlarmObj.refCount = 0;
    gMultipleAlarmObj.started = true;
    return 0;
}

int KEL_MulAlmDeviceDeinit()
{
    const Lock lock{gMultipleAlarmObj.mutex};
    if (gMultipleAlarmObj.refCount != 0)
        return KEL_FAIL("The MulAlmDevice is working!\n");
    gMultipleAlarmObj.started = false;
    return 0;
}

int KEL_MulAlmCreate(const void* params, MulAlmHandle** phExAlarm)
{
    if (!params || !phExAlarm)
        return KEL_FAIL("Parameter MulAlmParams or phExAlarm is null\n");
    const Lock lock{gMultipleAlarmObj.mutex};
    // After the shut-down step the module takes no new users.
    if (!gMultipleAlarmObj.started)
        return OSA_EFAIL;
    if (gMultipleAlarmObj.refCount == 0) {
        Descriptor node = Descriptor::open(kNode);
        if (!node) {
            KEL_INFO("Can't open %s\n", "kemMultipleAlarm");
            return OSA_EFAIL;
        }
        Descriptor{gMultipleAlarmObj.fd}.close();
        gMultipleAlarmObj.fd = node.release();
    }
    ++gMultipleAlarmObj.refCount;
    *phExAlarm = &gMultipleAlarmObj;
    return 0;
}

int KEL_MulAlmDestory(const void* params, MulAlmHandle* hExAlarm)
{
    if (!params || !hExAlarm)
        return KEL_FAIL("Parameter MulAlmParams or hExAlarm is null\n");
    const Lock lock{hExAlarm->mutex};
    if (hExAlarm->refCount == 0)
        return KEL_FAIL("The MulAlmDevice interface has been delete!\n");
    if (--hExAlarm->refCount == 0)
        Descriptor{std::exchange(hExAlarm->fd, -1)}.close();
    return 0;
}

int KEL_MulAlmGetCount(MulAlmParams* params, MulAlmHandle* hExAlarm)
{
    // The handle of an ExtendAlarm that was never opened is null.
    if (!params || !hExAlarm)
        return OSA_EFAIL;
    if (!haveNode(*hExAlarm, "KEL_MulAlmGetCount open failed!\n"))
        return OSA_EFAIL;
    MulAlmParams request{};
    if (FileRef{hExAlarm->fd}.request(KEM_MULTIPLE_ALARM_GET_COUNT, request) != 0)
        return KEL_FAIL(" KEL_MulAlmGetCount failed\n");
    params->count = request.count;
    channelLimit = request.count;
    return 0;
}

int KEL_MulAlmGetActiveModules(MulAlmParams* params, MulAlmHandle* hExAlarm)
{
    if (!params || !hExAlarm)
        return KEL_FAIL("Parameter MulAlmCaps or hExAlarm is null\n");
    if (!channelFits(params->channel) || !haveNode(*hExAlarm, "KEL_MulAlmGetActiveModules open failed!\n"))
        return OSA_EFAIL;
    MulAlmParams request{.channel = params->channel};
    if (FileRef{hExAlarm->fd}.request(KEM_MULTIPLE_ALARM_GET_ACTIVE_MODULES, request) != 0)
        return KEL_FAIL(" KEM_MULTIPLE_ALARM_GET_ACTIVE_MODULES failed\n");
    *params = request;
    return 0;
}

int KEL_MulAlmGetModuleIndex(MulAlmParams* params, MulAlmHandle* hExAlarm)
{
    if (!params || !hExAlarm)
        return KEL_FAIL("Parameter MulAlmCaps or hExAlarm is null\n");
    if (!channelFits(params->channel) || !haveNode(*hExAlarm, "KEL_MulAlmGetModuleIndex open failed!\n"))
        return OSA_EFAIL;
    MulAlmParams request{.channel = params->channel, .address = params->address};
    if (FileRef{hExAlarm->fd}.request(KEM_MULTIPLE_ALARM_GET_MODULE_INDEX, request) != 0)
        return KEL_FAIL(" KEL_MulAlmGetModuleIndex failed\n");
    params->indexLow = request.indexLow;
    params->indexHigh = request.indexHigh;
    return 0;
}

int KEL_MulAlmRead(MulAlmReadParams* params, MulAlmHandle* hExAlarm)
{
    // A handle that was never opened is null.
    if (!params || !hExAlarm || hExAlarm->fd < 0)
        return KEL_FAIL("MulAlmDev must be created first\n");
    if (!channelFits(params->channel))
        return OSA_EFAIL;
    MulAlmReadParams request{.channel = params->channel, .subAddress = params->subAddress};
    if (FileRef{hExAlarm->fd}.request(KEM_MULTIPLE_ALARM_READ, request) != 0)
        return KEL_FAIL("KEL_MulAlmRead failed\n");
    memcpy(params->data, request.data, sizeof params->data);
    return 0;
}

namespace {

/// The private record that word 0 points to.
struct ExtendAlarmPriv {
    uint32_t mutexWord; ///< The count is atomic and takes no lock.
    uint32_t refCount;
    MulAlmHandle* handle;
};

struct ExtendAlarmObject : Counted<ExtendAlarmObject, ExtendAlarm, CountPolicy{.signedCount = true}, ExtendAlarmPriv> {
    ExtendAlarmObject();
    /// Callers may hold the object after their last release, so it is kept.
    void retire() {}

    ExtendAlarmObject* keptNext = nullptr;
};

constinit KeptList<ExtendAlarmObject> keptAlarms;

ExtendAlarmObject* extendAlarm(ExtendAlarm* thiz, Caller caller = {})
{
    ExtendAlarmObject* self = ExtendAlarmObject::of(thiz);
    if (!self)
        logError(caller, "Parameter thiz or thiz->priv is NULL!\n");
    return self;
}

int ExtendAlarmAddRef(ExtendAlarm* thiz)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    return self->addRef() == 0 ? 0 : KEL_FAIL("The extendalarm ref count is invalid!\n");
}

int ExtendAlarmRelease(ExtendAlarm* thiz)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    if (self->release() != 0)
        return KEL_FAIL("The ExtendAlarm is not refer!\n");
    KEL_INFO("ExtendAlarm release success !\n");
    return 0;
}

int ExtendAlarmGetCount(ExtendAlarm* thiz, uint32_t* count)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!count)
        return KEL_FAIL("count is null\n");
    MulAlmParams params{};
    if (KEL_MulAlmGetCount(&params, self->common.handle) != 0)
        return KEL_FAIL("ExAlarm Get IndexCount failed!\n");
    *count = params.count;
    return 0;
}

int ExtendAlarmGetActiveModules(ExtendAlarm* thiz, uint32_t channel, uint8_t data[32], uint32_t* type)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!data)
        return KEL_FAIL("pstData is null\n");
    if (!type)
        return KEL_FAIL("type is null\n");
    MulAlmParams params{.channel = channel};
    if (KEL_MulAlmGetActiveModules(&params, self->common.handle) != 0)
        return KEL_FAIL("ExAlarmActiveModules failed!\r\n");
    *type = params.moduleType;
    memcpy(data, params.moduleData, sizeof params.moduleData);
    return 0;
}

int ExtendAlarmGetModuleIndex(ExtendAlarm* thiz, const ExtendAlarmAddr* addr, uint8_t* high, uint8_t* low)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!addr)
        return KEL_FAIL("addr is null\n");
    if (!high || !low)
        return KEL_FAIL("AlarmOut is null\n");
    MulAlmParams params{.channel = addr->channel, .address = addr->second};
    if (KEL_MulAlmGetModuleIndex(&params, self->common.handle) != 0)
        return KEL_FAIL("ExtendAlarm Get IndexCaps failed!\r\n");
    *high = static_cast<uint8_t>(params.indexHigh);
    *low = static_cast<uint8_t>(params.indexLow);
    return 0;
}

int ExtendAlarmOpen(ExtendAlarm* thiz, uint32_t param)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    const uint32_t params[1] = {param};
    return KEL_MulAlmCreate(params, &self->common.handle) == -1 ? KEL_FAIL("ExAlarmCreate error\n") : 0;
}

int ExtendAlarmClose(ExtendAlarm* thiz, uint32_t param)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    const uint32_t params[1] = {param};
    return KEL_MulAlmDestory(params, self->common.handle) == -1 ? KEL_FAIL("ExAlarmDestory error!\n") : 0;
}

/// One read of the alarm data into `data`, logged when it fails.
bool readOnce(MulAlmHandle* handle, MulAlmReadParams& params, Caller caller = {})
{
    if (KEL_MulAlmRead(&params, handle) == 0)
        return true;
    logError(caller, "ExtendAlarmRead fail\r\n");
    return false;
}

int ExtendAlarmRead(ExtendAlarm* thiz, const ExtendAlarmAddr* addr, uint32_t* buf, int32_t count, int32_t timeoutMs)
{
    ExtendAlarmObject* self = extendAlarm(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!addr)
        return KEL_FAIL("addr is null\n");
    if (!buf)
        return KEL_FAIL("buf is null\n");
    MulAlmReadParams params{.channel = addr->channel, .subAddress = static_cast<uint8_t>(addr->second)};
    MulAlmHandle* handle = self->common.handle;
    if (timeoutMs == 0) {
        if (!readOnce(handle, params))
            return OSA_EFAIL;
    } else if (timeoutMs < 0) {
        while (!readOnce(handle, params))
            OSA_msleep(kReadRetryMs);
    } else {
        const uint64_t now = OSA_getTimeOfJiffies();
        const uint64_t deadline = now + static_cast<uint64_t>(timeoutMs);
        if (deadline < now)
            return OSA_EFAIL;
        // The time-out bounds the reads: none starts once the deadline has passed.
        while (!readOnce(handle, params)) {
            OSA_msleep(kReadRetryMs);
            if (OSA_getTimeOfJiffies() > deadline)
                return OSA_EFAIL;
        }
    }
    const int32_t words = count > 0 ? std::min(count, kMostWords) : 0;
    memcpy(buf, params.data, static_cast<size_t>(words) * sizeof(uint32_t));
    return words;
}

int ExtendAlarmWrite(ExtendAlarm* thiz, const ExtendAlarmAddr* addr, const uint32_t* buf)
{
    if (!extendAlarm(thiz))
        return OSA_EFAIL;
    if (!addr)
        return KEL_FAIL("addr is null\n");
    if (!buf)
        return KEL_FAIL("buf is null\n");
    return OSA_EFAIL;
}

int ExtendAlarmCheckUpdate(ExtendAlarm* thiz, uint32_t* flag)
{
    if (!extendAlarm(thiz))
        return OSA_EFAIL;
    if (!flag)
        return KEL_FAIL("flag is null\n");
    return OSA_EFAIL;
}

ExtendAlarmObject::ExtendAlarmObject()
{
    table.addRef = ExtendAlarmAddRef;
    table.release = ExtendAlarmRelease;
    table.getCount = ExtendAlarmGetCount;
    table.getActiveModules = ExtendAlarmGetActiveModules;
    table.getModuleIndex = ExtendAlarmGetModuleIndex;
    table.open = ExtendAlarmOpen;
    table.close = ExtendAlarmClose;
    table.read = ExtendAlarmRead;
    table.write = ExtendAlarmWrite;
    table.checkUpdate = ExtendAlarmCheckUpdate;
}

} // namespace

int createExtendAlarm(const void* desc, ExtendAlarm** exAlarm)
{
    if (!desc || !exAlarm)
        return KEL_FAIL("Parameter desc or exAlarm is NULL!\n");
    ExtendAlarmObject* object = ExtendAlarmObject::make().release();
    if (!object)
        return KEL_FAIL("Fail to malloc ExtendAlarm!\n");
    keptAlarms.keep(*object);
    *exAlarm = &object->table;
    KEL_INFO("create ExtendAlarm channel success.\n");
    return 0;
}
