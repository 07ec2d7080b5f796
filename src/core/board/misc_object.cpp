// The misc object, whose one working operation rings the door bell.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/board/power.h"

#include <kel/misc.h>

using namespace kel;

static_assert(sizeof(MiscCaps) == 512 && offsetof(MiscObject_t, GetValue) == 5 * 4);
static_assert(sizeof(PowerControl) == 4);

namespace {

constexpr int kNullArgument = -3;

/// The words after the slots, which a caller may read: a lock's word, the count, then the power control's handle.
struct MiscRecord {
    uint32_t reserved; ///< The count is atomic and takes no lock.
    uint32_t refCount;
};

/// The count is a signed word that callers can see.
struct MiscModule : Counted<MiscModule, MiscObject_t, CountPolicy{.signedCount = true}, MiscRecord> {
    MiscModule();
    ~MiscModule();

    PowerControl power; // Closed on a board without power control.
};

constinit Mutex instanceMutex;
constinit MiscModule* instance = nullptr;

int refuseNull(Caller caller = {})
{
    logError(caller, "input ptr is NULL\n");
    return kNullArgument;
}

int KEL_miscCtrlObjAddRef(MiscObject_t* thiz)
{
    MiscModule* self = MiscModule::of(thiz);
    if (!self)
        return refuseNull();
    return self->addRef() == 0 ? 0 : KEL_FAIL("ref is valid!\n");
}

int KEL_miscCtrlObjRelease(MiscObject_t* thiz)
{
    MiscModule* self = MiscModule::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{instanceMutex};
    return self->release() == 0 ? 0 : KEL_FAIL("ref is valid!\n");
}

int KEL_miscCtrlObjGetCaps(MiscObject_t* thiz, MiscCaps* caps)
{
    if (!MiscModule::of(thiz) || !caps)
        return refuseNull();
    *caps = {};
    return 0;
}

int KEL_miscCtrlObjSetValue(MiscObject_t* thiz, int moduleType, const uint32_t* value)
{
    const MiscModule* self = MiscModule::of(thiz);
    if (!self || !value)
        return refuseNull();
    if (moduleType != MISC_MODULE_DOOR_BELL)
        return KEL_FAIL("do not suport moduletype %d\n", moduleType);
    if (!self->power) {
        KEL_INFO("Nonsupport DoorBellCtrl.\n");
        return OSA_EFAIL;
    }
    return self->power.set(POWERON_DOOR_BELL, *value) == 0 ? 0 : KEL_FAIL("KEL_powerOnCtrl failed !\n");
}

int KEL_miscCtrlObjGetValue(MiscObject_t* thiz, int /*moduleType*/, uint32_t* value)
{
    return MiscModule::of(thiz) && value ? 0 : refuseNull();
}

MiscModule::MiscModule()
{
    table = {.priv = &table,
             .AddRef = KEL_miscCtrlObjAddRef,
             .Release = KEL_miscCtrlObjRelease,
             .GetCaps = KEL_miscCtrlObjGetCaps,
             .SetValue = KEL_miscCtrlObjSetValue,
             .GetValue = KEL_miscCtrlObjGetValue};
}

MiscModule::~MiscModule()
{
    instance = nullptr;
}

} // namespace

int createMiscModule(const void* desc, MiscObject_t** object)
{
    if (!desc || !object)
        return refuseNull();
    const Lock lock{instanceMutex};
    if (instance) {
        *object = instance->share();
        return 0;
    }

    instance = MiscModule::make().release();
    if (!instance)
        return KEL_FAIL("malloc MiscObject_t failed\n");
    if (exists(kPowerNode) && !instance->power.open())
        KEL_WARN("Fail to create poweron!\n");
    *object = &instance->table;
    KEL_INFO("createMiscModule success\n");
    return 0;
}

int getMiscModuleCount(uint32_t* pCount)
{
    if (!pCount) {
        KEL_ERROR("pCount is NULL\n");
        return kNullArgument;
    }
    *pCount = 1;
    return 0;
}
