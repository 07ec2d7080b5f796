// The panel of products other than door stations, whose power and backlight lines the power control switches, and the
// calls that choose a variant by the product's category.
#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/board/power.h"

#include <kel/misc.h>
#include <kel/monitor.h>
#include <kel/product.h>

#include <osa.h>

using namespace kel;

namespace {

constexpr unsigned KEM_MISC_IOCSET_LCD_ENABLE = 0xc0044d3e;
constexpr int32_t kPoweredOn = 1;

bool onDoorStation()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_DOOR_STATION;
}

/// The words after the slots are the object's private data: the count, which every create of the module raises and
/// which a release refuses to take below 0, and the power mode last set.
struct PowerRecord {
    uint32_t refCount;
    int32_t mode;
};

constexpr CountPolicy kPowerCounts{.signedCount = true};

/// One object serves every holder, so that the power control opens once and goes with the last reference.
struct PowerPanel : Counted<PowerPanel, Monitor, kPowerCounts, PowerRecord> {
    PowerPanel();
    ~PowerPanel();

    PowerControl power;
};

constinit Mutex instanceMutex;
constinit PowerPanel* instance = nullptr;

PowerPanel* panelOf(Monitor* thiz, Caller caller = {})
{
    PowerPanel* self = PowerPanel::of(thiz);
    if (!self)
        logError(caller, "thiz is NULL\n");
    return self;
}

int MONITOR_addRef(Monitor* thiz)
{
    PowerPanel* self = PowerPanel::of(thiz);
    if (!self)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    return self->addRef() == 0 ? 0 : OSA_EFAIL;
}

int MONITOR_release(Monitor* thiz)
{
    PowerPanel* self = PowerPanel::of(thiz);
    if (!self)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    const Lock lock{instanceMutex};
    return self->release() == 0 ? 0 : KEL_FAIL("release error\n");
}

int MONITOR_getCaps(Monitor* thiz, MonitorCaps* caps)
{
    if (!panelOf(thiz))
        return OSA_EFAIL;
    if (!caps)
        return KEL_FAIL("thiz or caps is NULL\n");
    caps->capability = 1;
    return 0;
}

int MONITOR_setPowerMode(Monitor* thiz, int32_t mode)
{
    PowerPanel* self = panelOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (self->power.set(POWERON_DISPLAY, static_cast<uint32_t>(mode)) != 0)
        return KEL_FAIL("KEL_powerOnCtrl failed !\n");
    self->common.mode = mode;
    return 0;
}

int MONITOR_getPowerMode(Monitor* thiz, int32_t* mode)
{
    const PowerPanel* self = panelOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!mode)
        return KEL_FAIL("thiz or state is NULL\n");
    *mode = self->common.mode;
    return 0;
}

int MONITOR_operateOSD(Monitor* thiz, void* /*argument*/)
{
    return panelOf(thiz) ? 0 : OSA_EFAIL;
}

int MONITOR_setBackLightLevel(Monitor* thiz, int32_t level)
{
    const PowerPanel* self = panelOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (self->power.set(POWERON_BACKLIGHT, level != 0 ? 1 : 0) != 0)
        return KEL_FAIL("KEL_powerOnCtrl failed !\n");
    return 0;
}

PowerPanel::PowerPanel()
{
    common.mode = kPoweredOn;
    table.addRef = MONITOR_addRef;
    table.release = MONITOR_release;
    table.getCaps = MONITOR_getCaps;
    table.setPowerMode = MONITOR_setPowerMode;
    table.getPowerMode = MONITOR_getPowerMode;
    table.operateOSD = MONITOR_operateOSD;
    table.setBackLightLevel = MONITOR_setBackLightLevel;
}

PowerPanel::~PowerPanel()
{
    instance = nullptr;
}

} // namespace

int MONITOR_createMonitor(const MonitorDesc* desc, Monitor** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter DESC or videoOutput is NULL!\n");
    if (desc->channel != 0)
        return OSA_EFAIL;
    const Lock lock{instanceMutex};
    if (instance) {
        *out = instance->share();
        return 0;
    }

    std::unique_ptr<PowerPanel> panel = PowerPanel::make();
    if (!panel)
        return OSA_EFAIL;
    if (!panel->power.open()) {
        *out = nullptr;
        return KEL_FAIL("Fail to create poweron!\n");
    }
    instance = panel.release();
    *out = &instance->table;
    return 0;
}

int MONITOR_getMonitorCount()
{
    return 1;
}

int createMonitor(const MonitorDesc* desc, Monitor** out)
{
    return onDoorStation() ? MONITOR_RVCreate(desc, out) : MONITOR_createMonitor(desc, out);
}

int getMonitorCount()
{
    return onDoorStation() ? MONITOR_RVGetCount() : MONITOR_getMonitorCount();
}

int KEL_lcdPowerDown()
{
    return onDoorStation() ? MONITOR_RVLcdBLPowerDown() : 0;
}

int KEL_lcdEnable(int enable)
{
    uint32_t record[2] = {0, static_cast<uint32_t>(enable)};
    if (KEL_miscIoctl(KEM_MISC_IOCSET_LCD_ENABLE, record) < 0) {
        logLine(Level::Warning, "Fail to set lcd\n");
        return OSA_EFAIL;
    }
    return 0;
}
