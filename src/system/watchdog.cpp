// The board's watchdog: the free functions over gWdtObj, the Watchdog object and the system object's watchdog slots.
#include "base/counted.h"
#include "base/log.h"
#include "system/object/object.h"

#include <kel/backup_boot.h>
#include <kel/flash.h>
#include <kel/object.h>
#include <kel/product.h>
#include <kel/reboot.h>
#include <kel/watchdog.h>

#include <osa.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kel;

static_assert(sizeof(WdtObj) == 12 && offsetof(WdtObj, period) == 8);
static_assert(offsetof(Watchdog, feed) == 8 * 4);

constinit WdtObj gWdtObj{.reserved = 0, .fd = 0, .period = 60000};

namespace {

/// Every command carries this record; the driver reads only the words named.
struct WdtRecord {
    int32_t value;
    uint16_t type;
    uint8_t reserved[10];
};
static_assert(sizeof(WdtRecord) == 16 && offsetof(WdtRecord, type) == 4);

constexpr unsigned KEM_WDT_IOCSET_FEED = 0xC0105700;
constexpr unsigned KEM_WDT_IOCGET_TIME = 0x80105701;
constexpr unsigned KEM_WDT_IOCSET_START = 0xC0105702;
constexpr unsigned KEM_WDT_IOCSET_STOP = 0xC0105703;

/// After so many good feeds the start counts as good, where the product has no faster proof.
constexpr unsigned kDoorStationFeeds = 5;
constexpr unsigned kOtherFeeds = 60;
constexpr uint8_t kUpgradeStarted = 0x55;

constinit bool objectFed = false;
constinit bool slotCleared = false;
constinit unsigned slotCalls = 0;

int command(unsigned request, WdtRecord& record)
{
    return ioctl(gWdtObj.fd, request, &record);
}

bool openNode()
{
    if (gWdtObj.fd != 0)
        return true;
    const int fd = open("/dev/kemWdt", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    gWdtObj.fd = fd;
    return true;
}

/// The private record: the count, a reserved word, a descriptor and a period. Only the count is used; the operations
/// act on gWdtObj.
struct WdtPriv {
    uint32_t refCount;
    uint32_t reserved;
    int32_t fd;
    uint32_t period = 100;
};
static_assert(sizeof(WdtPriv) == 16 && offsetof(WdtPriv, fd) == 8);

constexpr uint32_t kWatchdogBit = 1;

bool watchdogExists()
{
    return (__atomic_load_n(&g_obj_created_libkel[OBJ_FAMILY_WATCHDOG], __ATOMIC_ACQUIRE) & kWatchdogBit) != 0;
}

constexpr CountPolicy kWatchdogCounts{
    .firstCount = 0,     // A holder calls addRef once after the create, or the object never goes.
    .releaseTooMany = 0, // A release without a holder keeps the object.
    .signedCount = true,
};

struct WatchdogObject : Counted<WatchdogObject, Watchdog, kWatchdogCounts, WdtPriv> {
    WatchdogObject();

    void retire()
    {
        KEL_wdtClose();
        delete this;
        __atomic_and_fetch(&g_obj_created_libkel[OBJ_FAMILY_WATCHDOG], ~kWatchdogBit, __ATOMIC_RELEASE);
    }
};

WatchdogObject* checked(Watchdog* thiz, const char* name)
{
    return verify_para_comm(thiz, VERIFY_PRIVATE_DATA, name) == 0 ? WatchdogObject::of(thiz) : nullptr;
}

int watchdogAddRef(Watchdog* thiz)
{
    WatchdogObject* self = checked(thiz, "watchdog_addref");
    return self ? self->addRef() : -1;
}

int watchdogRelease(Watchdog* thiz)
{
    WatchdogObject* self = checked(thiz, "watchdog_release");
    return self ? self->release() : -1;
}

int watchdogDoNothing(Watchdog*)
{
    return 0;
}

int watchdogSetTime(Watchdog*, uint32_t period)
{
    return KEL_wdtSetPeriod(period) == 0 ? 0 : KEL_FAIL("Watchdog set period failed!\n");
}

int watchdogStart(Watchdog*)
{
    return KEL_wdtOpen(WDT_STORED_PERIOD) == 0 ? 0 : KEL_FAIL("Watchdog start failed!\n");
}

int watchdogStop(Watchdog*)
{
    return KEL_wdtStop() == 0 ? 0 : KEL_FAIL("Watchdog stop failed!\n");
}

int watchdogFeed(Watchdog* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    if (!objectFed) {
        KEL_clearResetCount();
        objectFed = true;
    }
    return KEL_wdtFeed(WDT_FEED_BOTH) == 0 ? 0 : KEL_FAIL("feed  software&hardware  watchdog  failed\n");
}

WatchdogObject::WatchdogObject()
{
    table = {.priv = &common,
             .addRef = watchdogAddRef,
             .release = watchdogRelease,
             .getCaps = watchdogDoNothing,
             .setTime = watchdogSetTime,
             .start = watchdogStart,
             .stop = watchdogStop,
             .reserved = watchdogDoNothing,
             .feed = watchdogFeed};
}

/// The start has proved good once the product's proof is in: at once on an IP camera, after some feeds elsewhere.
void clearCountOnceStartIsGood()
{
    if (!system::backupControlAllowsClear() || slotCleared || KEL_aolNeedClearCount() == 0 ||
        gBackupState == kUpgradeStarted)
        return;
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    if (category == PRODUCT_IP_CAMERA) {
        KEL_clearResetCount();
        slotCleared = true;
        return;
    }
    if (slotCalls == (category == PRODUCT_DOOR_STATION ? kDoorStationFeeds : kOtherFeeds)) {
        KEL_clearResetCount();
        slotCleared = true;
    }
    ++slotCalls;
}

} // namespace

int KEL_wdtOpen(uint32_t period)
{
    if (gWdtObj.fd != 0)
        return 0;
    if (!openNode())
        return KEL_FAIL("wdt open error\n");
    if (period == 0) {
        KEL_INFO("just open hardware watchdog dev!\n");
        return 0;
    }
    if (period == WDT_STORED_PERIOD)
        period = gWdtObj.period;
    WdtRecord record{.value = static_cast<int32_t>(period), .type = 0, .reserved = {}};
    if (command(KEM_WDT_IOCSET_START, record) != 0)
        return KEL_FAIL("wdt ioctl error\n");
    return 0;
}

int KEL_wdtClose()
{
    if (gWdtObj.fd != 0) {
        close(gWdtObj.fd);
        gWdtObj.fd = 0;
    }
    return 0;
}

int KEL_wdtFeed(int type)
{
    if (!openNode())
        return KEL_FAIL("wdt open error\n");
    if (type != WDT_FEED_1 && type != WDT_FEED_2 && type != WDT_FEED_BOTH)
        return KEL_FAIL("The Wdt type is invalid\n");
    WdtRecord record{.value = -1, .type = static_cast<uint16_t>(type), .reserved = {}};
    if (command(KEM_WDT_IOCSET_FEED, record) != 0)
        return KEL_FAIL("Fail to ioctl wdt\n");
    return 0;
}

int KEL_wdtSetPeriod(uint32_t period)
{
    if (period == 0)
        return KEL_FAIL("just open hardware watchdog dev!\n");
    gWdtObj.period = period;
    return 0;
}

int KEL_wdtTime(uint32_t* time)
{
    WdtRecord record{.value = -1, .type = 0, .reserved = {}};
    if (!time || gWdtObj.fd == 0 || command(KEM_WDT_IOCGET_TIME, record) != 0)
        return KEL_FAIL("Fail to ioctl wdt\n");
    *time = static_cast<uint32_t>(record.value);
    return 0;
}

int KEL_wdtStop()
{
    if (!openNode())
        return KEL_FAIL("wdt open error\n");
    WdtRecord record{};
    if (command(KEM_WDT_IOCSET_STOP, record) != 0)
        return KEL_FAIL("Fail to ioctl wdt\n");
    return 0;
}

int createWatchdog(Watchdog** out)
{
    if (!out || watchdogExists())
        return -1;
    WatchdogObject* object = WatchdogObject::make().release();
    if (!object) {
        *out = nullptr;
        return KEL_FAIL("err: %s malloc(Watchdog) failed \n", "createWatchdog");
    }
    __atomic_or_fetch(&g_obj_created_libkel[OBJ_FAMILY_WATCHDOG], kWatchdogBit, __ATOMIC_RELEASE);
    *out = &object->table;
    return 0;
}

int System_startWatchDogTimer(SystemWrapper* thiz, uint32_t period)
{
    if (!thiz)
        return fail(Caller{"System_startWatchDogTimer"}, "para: thiz is NULL\n");
    if (KEL_productGetHwidInfo(HWID_AUTO_START) != 1)
        return -1;
    // The board allows a watchdog; a failed start is logged by the open and does not stop the caller's start-up.
    KEL_wdtOpen(period);
    return 0;
}

int System_resetWatchDogTimer(SystemWrapper* thiz)
{
    if (!thiz)
        return fail(Caller{"System_resetWatchDogTimer"}, "para: thiz is NULL\n");
    if (KEL_productGetHwidInfo(HWID_AUTO_START) == 0)
        return -1;
    if (KEL_wdtFeed(WDT_FEED_BOTH) == -1)
        return -1;
    clearCountOnceStartIsGood();
    return 0;
}

int System_aolNeedWatchDog(SystemWrapper* thiz)
{
    if (!thiz)
        return fail(Caller{"System_aolNeedWatchDog"}, "para: thiz is NULL\n");
    return KEL_aolNeedWatchdog();
}
