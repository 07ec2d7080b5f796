// The fingerprint object: the factory asks the driver which module is fitted and binds the object's slots to it.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/kept.h"
#include "base/log.h"

#include <kel/fingerprint.h>
#include <kel/object.h>

#include <atomic>
#include <new>

using namespace kel;

static_assert(sizeof(FingerDevInfo) == 40 && offsetof(FingerDevInfo, mcuType) == 12 &&
              offsetof(FingerDevInfo, mcuIndex) == 13);
static_assert(sizeof(FingerRecord) == 16 && offsetof(FingerRecord, index) == 12);
static_assert(offsetof(QX_PAL_FingerPrint, isFingerPresent) == 13 * sizeof(void*));
static_assert(offsetof(QX_PAL_FingerPrint, getImageFormat) == 19 * sizeof(void*));
static_assert(sizeof(FingerModuleInfo) == 68 && offsetof(FingerModuleInfo, version) == 32 &&
              offsetof(FingerModuleInfo, serial) == 64);
static_assert(sizeof(FingerImageFormat) == 6 && offsetof(FingerImageFormat, width) == 2);

namespace {

constexpr Request<FingerDevInfo> KEM_FINGER_GET_DEVINFO{0xce475200};
constexpr char kFingerNode[] = "/dev/kemFinger";
constexpr uint32_t kFingerBit = 1U << 0;

/// One count for every holder of the generic object, whichever object they hold: a create while it is positive
/// hands out the cached object and leaves the count alone; a count that reads negative refuses an addref.
constexpr CountPolicy kFingerCount{.createAddsReference = false, .signedCount = true};

/// A generic object. Holders may still call it after the last release, so it is never freed.
struct KeptFinger {
    QX_PAL_FingerPrint table{};
    KeptFinger* keptNext = nullptr;
};

struct FingerModule {
    DeviceNode node{kFingerNode};
    FingerDevInfo info{};
    bool initialised = false;
    uint32_t count = 0;
    QX_PAL_FingerPrint* cached = nullptr;
    KeptList<KeptFinger> kept;
};

constinit FingerModule finger;
/// What KEL_fingerGetCount() found: -1 before it asked.
constinit std::atomic<int> presence = -1;

References<kFingerCount> references()
{
    return References<kFingerCount>{finger.count};
}

bool isAlgbr(const FingerDevInfo& info)
{
    return info.kind == FINGER_KIND_MCU && info.type == FINGER_TYPE_ALGBR;
}

int FINGERPRINT_addref(QX_PAL_FingerPrint* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    return references().addRef();
}

int FINGERPRINT_release(QX_PAL_FingerPrint* pThiz)
{
    if (!pThiz)
        return KEL_FAIL("pThiz is NULL\n");
    switch (references().drop()) {
    case Dropped::TooMany:
        return KEL_FAIL("release error\n");
    case Dropped::Held:
        return 0;
    case Dropped::Last:
        break;
    }
    __atomic_and_fetch(&g_obj_created_libkel[OBJ_FAMILY_FINGERPRINT], ~kFingerBit, __ATOMIC_RELEASE);
    return 0;
}

// What a slot gives when the module lacks the operation.
int FINGERPRINT_collect(QX_PAL_FingerPrint*, uint32_t)
{
    return -1;
}

int FINGERPRINT_compose(QX_PAL_FingerPrint*)
{
    return -1;
}

int FINGERPRINT_insert(QX_PAL_FingerPrint*, FingerRecord*)
{
    return -1;
}

int FINGERPRINT_remove(QX_PAL_FingerPrint*, int32_t)
{
    return -1;
}

int FINGERPRINT_removeAll(QX_PAL_FingerPrint*)
{
    return -1;
}

// Callers read a result of 0 as an empty template.
int FINGERPRINT_find(QX_PAL_FingerPrint*, int32_t, uint32_t, void*)
{
    return 0;
}

int FINGERPRINT_getCapacity(QX_PAL_FingerPrint*, uint32_t*)
{
    return -1;
}

int FINGERPRINT_getSize(QX_PAL_FingerPrint*, uint32_t*)
{
    return -1;
}

int FINGERPRINT_read(QX_PAL_FingerPrint*, FingerRecord*)
{
    return -1;
}

int FINGERPRINT_insertData(QX_PAL_FingerPrint*, FingerRecord*)
{
    return -1;
}

int FINGERPRINT_isFingerPresent(QX_PAL_FingerPrint*)
{
    return -1;
}

void fillGeneric(QX_PAL_FingerPrint& object)
{
    object.addref = FINGERPRINT_addref;
    object.release = FINGERPRINT_release;
    object.collect = FINGERPRINT_collect;
    object.compose = FINGERPRINT_compose;
    object.insert = FINGERPRINT_insert;
    object.remove = FINGERPRINT_remove;
    object.removeAll = FINGERPRINT_removeAll;
    object.find = FINGERPRINT_find;
    object.getCapacity = FINGERPRINT_getCapacity;
    object.getSize = FINGERPRINT_getSize;
    object.read = FINGERPRINT_read;
    object.insertData = FINGERPRINT_insertData;
    object.isFingerPresent = FINGERPRINT_isFingerPresent;
}

/// Opens the node, reads what is fitted and starts the ALGBR module. The node stays open until KEL_fingerExit().
int KEL_fingerInit()
{
    if (!finger.node.open()) {
        KEL_INFO("Can't open %s \n", kFingerNode);
        KEL_fingerExit();
        return -1;
    }
    if (finger.node.request(KEM_FINGER_GET_DEVINFO, finger.info) < 0) {
        KEL_ERROR("get finger devinfo failed\n");
        (void)finger.node.close();
        KEL_fingerExit();
        return -1;
    }
    if (isAlgbr(finger.info) && KEL_fingerAlgbrMcuInit(&finger.info, finger.node.fd()) != 0) {
        KEL_ERROR("finger mcu init failed\n");
        (void)finger.node.close();
        KEL_fingerExit();
        return -1;
    }
    finger.initialised = true;
    return 0;
}

/// Logs under the factory's name.
int makeGeneric(QX_PAL_FingerPrint** fingerPrint, Caller caller = {})
{
    auto* made = new (std::nothrow) KeptFinger;
    if (!made) {
        logError(caller, "malloc(QX_PAL_FingerPrint) failed \n");
        KEL_fingerExit();
        return -1;
    }
    finger.kept.keep(*made);
    references().start();
    fillGeneric(made->table);
    if (isAlgbr(finger.info))
        KEL_fingerAlgbrOptByMcu(&made->table);
    *fingerPrint = finger.cached = &made->table;
    __atomic_or_fetch(&g_obj_created_libkel[OBJ_FAMILY_FINGERPRINT], kFingerBit, __ATOMIC_RELEASE);
    return 0;
}

} // namespace

int createFingerPrint(const void* desc, QX_PAL_FingerPrint** fingerPrint)
{
    // A null out-pointer is refused before anything is stored through it.
    if (!desc || !fingerPrint)
        return -1;
    if (references().held() > 0) {
        if (!finger.cached)
            return -1;
        references().share();
        *fingerPrint = finger.cached;
        return 0;
    }
    if (!finger.initialised && KEL_fingerInit() != 0)
        return -1;
    if (finger.info.kind == FINGER_KIND_USB) {
        if (createFingerPrintBR6211(desc, fingerPrint, &finger.info) == 0)
            return 0;
        KEL_ERROR("createFingerPrintBR6211 failed\n");
        KEL_fingerExit();
        return -1;
    }
    return makeGeneric(fingerPrint);
}

int KEL_fingerGetCount()
{
    if (const int known = presence.load(); known >= 0)
        return known;
    const Descriptor node = Descriptor::open(kFingerNode);
    if (!node) {
        KEL_INFO("Can't open %s \n", kFingerNode);
        presence = 0;
        return 0;
    }
    FingerDevInfo scratch{};
    if (node.request(KEM_FINGER_GET_DEVINFO, scratch) < 0) {
        KEL_ERROR("get finger devinfo failed\n");
        presence = 0;
        return 0;
    }
    presence = 1;
    return 1;
}

void KEL_fingerExit()
{
    KEL_fingerAlgbrMcuExit();
    if (finger.initialised)
        (void)finger.node.close();
    finger.initialised = false;
}
