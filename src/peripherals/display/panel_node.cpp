// The panels of door stations: each has a backlight-power node of its own, which keeps the panel's power state and
// backlight level.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "core/product_settings.h"

#include <kel/monitor.h>
#include <kel/product.h>

#include <osa.h>

#include <cstdio>

using namespace kel;

static_assert(sizeof(PbDev) == 28 && offsetof(PbDev, refCount) == 24);
static_assert(sizeof(Monitor) == 130 * sizeof(void*) && offsetof(Monitor, setBackLightLevel) == 7 * sizeof(void*));

namespace {

constexpr uint32_t kPanelCount = 2;
constexpr char kPanelNode[] = "/dev/dispBP";

constexpr Request<int32_t> PB_IOCSET_POWER{0xc0045100};
constexpr Request<int32_t> PB_IOCSET_BACKLIGHT{0xc0045101};
constexpr Request<int32_t> PB_IOCGET_POWER{0xc0045102};
constexpr Request<int32_t> PB_IOCGET_BACKLIGHT{0xc0045103};
constexpr Request<int32_t> PB_IOCGET_CAPABILITY{0xc0045104};
constexpr Request<int32_t> PB_IOCGET_LEVELS{0xc0045105};

/// "/dev/dispBP" and the panel's number.
struct PanelPath {
    explicit PanelPath(uint32_t panel) { snprintf(text, sizeof text, "%s%u", kPanelNode, panel); }
    char text[sizeof kPanelNode + 10];
};

bool ask(FileRef node, Request<int32_t> request, int32_t& value)
{
    return node.request(request, value) >= 0;
}

bool tell(FileRef node, Request<int32_t> request, int32_t value)
{
    return node.request(request, value) >= 0;
}

/// The count starts at the creator's reference. It is a signed word of a public record: addRef refuses it once it
/// reads negative, and a release with no reference held does nothing.
constexpr CountPolicy kPanelCounts{.releaseTooMany = 0, .signedCount = true};

struct NodePanel : Counted<NodePanel, Monitor, kPanelCounts, PbDev> {
    NodePanel();
    ~NodePanel() { KEL_pbDelete(&common); }

    FileRef node() const { return FileRef{common.fd}; }
};

int refuseNull(Caller caller = {})
{
    return fail(caller, "Parameter DESC or videoOutput is NULL!\n");
}

int MONITOR_RVAddRef(Monitor* thiz)
{
    NodePanel* self = NodePanel::of(thiz);
    if (!self)
        return refuseNull();
    return self->addRef() == 0 ? 0 : OSA_EFAIL;
}

int MONITOR_RVRelease(Monitor* thiz)
{
    NodePanel* self = NodePanel::of(thiz);
    if (!self)
        return refuseNull();
    if (References<kPanelCounts>{self->common.refCount}.drop() != Dropped::Last)
        return 0;
    // The panel's callers take the freeing release for a failure, and stop using the object.
    self->retire();
    return OSA_EFAIL;
}

int MONITOR_RVGetCaps(Monitor* thiz, MonitorCaps* caps)
{
    const NodePanel* self = NodePanel::of(thiz);
    if (!self)
        return refuseNull();
    if (!caps)
        return KEL_FAIL("thiz or caps is NULL\n");
    caps->levels = static_cast<uint8_t>(self->common.levels);
    caps->capability = static_cast<uint8_t>(self->common.capability);
    return 0;
}

int MONITOR_RVGetPowerMode(Monitor* thiz, int32_t* state)
{
    const NodePanel* self = NodePanel::of(thiz);
    if (!self)
        return refuseNull();
    if (!state)
        return KEL_FAIL("thiz or state is NULL\n");
    *state = self->common.power;
    return 0;
}

int MONITOR_RVSetPowerMode(Monitor* thiz, int32_t state)
{
    NodePanel* self = NodePanel::of(thiz);
    if (!self || state < 0)
        return KEL_FAIL("Parameter DESC or videoOutput is NULL or state < 0!\n");
    if (state == self->common.power)
        return 0;
    KEL_INFO("MONITOR set power %d\n", state);
    if (!tell(self->node(), PB_IOCSET_POWER, state))
        return KEL_FAIL("Fail to ioctl!\n");
    self->common.power = state;
    return 0;
}

int MONITOR_setBLLevel(Monitor* thiz, int32_t level)
{
    NodePanel* self = NodePanel::of(thiz);
    if (!self)
        return refuseNull();
    PbDev& panel = self->common;
    const auto levels = static_cast<int32_t>(panel.levels);
    if (levels <= 0)
        return KEL_FAIL("BL level doesn't support\n");
    if (level < 0)
        return KEL_FAIL("level error %d, max %d\n", level, levels);
    if (level >= levels) {
        KEL_WARN("level error %d, max %d\n", level, levels);
        level = levels - 1;
    }
    if (level == panel.backlight) {
        if (!settings::productIs(settings::kForcedBacklightModels))
            return 0;
        // This panel's driver may have dropped the level on its own, so the level is sent again.
        KEL_INFO("%s: set backLight again\n", settings::kForcedBacklightModels.front());
    }
    KEL_INFO("MONITOR set backLight %d\n", level);
    if (!tell(self->node(), PB_IOCSET_BACKLIGHT, level))
        return KEL_FAIL("Fail to ioctl!\n");
    panel.backlight = level;
    return 0;
}

int MONITOR_RVOperateOSD(Monitor* /*thiz*/, void* /*argument*/)
{
    return 0;
}

NodePanel::NodePanel()
{
    table.addRef = MONITOR_RVAddRef;
    table.release = MONITOR_RVRelease;
    table.getCaps = MONITOR_RVGetCaps;
    table.setPowerMode = MONITOR_RVSetPowerMode;
    table.getPowerMode = MONITOR_RVGetPowerMode;
    table.operateOSD = MONITOR_RVOperateOSD;
    table.setBackLightLevel = MONITOR_setBLLevel;
}

/// The panel's state as its driver keeps it, in this order. Each answer lands in a word of its own, which the driver
/// may write whole, and only a complete state reaches the record.
bool readState(PbDev& panel)
{
    const FileRef node{panel.fd};
    int32_t capability = 0;
    int32_t levels = 0;
    int32_t power = 0;
    int32_t backlight = 0;
    if (!ask(node, PB_IOCGET_CAPABILITY, capability) || !ask(node, PB_IOCGET_LEVELS, levels) ||
        !ask(node, PB_IOCGET_POWER, power) || !ask(node, PB_IOCGET_BACKLIGHT, backlight))
        return false;
    panel.capability = static_cast<uint32_t>(capability);
    panel.levels = static_cast<uint32_t>(levels);
    panel.power = power;
    panel.backlight = backlight;
    return true;
}

} // namespace

int KEL_pbGetCount()
{
    int found = 0;
    for (uint32_t panel = 0; panel < kPanelCount; ++panel) {
        if (!Descriptor::open(PanelPath{panel}.text))
            break;
        ++found;
    }
    KEL_INFO("found %d devices\n", found);
    return found;
}

int KEL_pbCreate(PbDev* dev)
{
    if (!dev)
        return OSA_EFAIL;
    dev->fd = Descriptor::open(PanelPath{dev->channel}.text).release();
    return dev->fd >= 0 ? 0 : KEL_FAIL("Can't open %s\n", kPanelNode);
}

int KEL_pbDelete(PbDev* dev)
{
    if (!dev)
        return OSA_EFAIL;
    if (dev->fd >= 1)
        Descriptor{dev->fd}.close();
    dev->fd = 0;
    return 0;
}

int MONITOR_RVCreate(const MonitorDesc* desc, Monitor** out)
{
    if (!desc || !out)
        return refuseNull();
    if (desc->channel >= kPanelCount)
        return KEL_FAIL("channel id = %d error\n", desc->channel);
    if (g_obj_created_libkel[OBJ_FAMILY_MONITOR] & (1U << desc->channel))
        return OSA_EFAIL;

    std::unique_ptr<NodePanel> panel = NodePanel::make();
    if (!panel)
        return KEL_FAIL("OSA_memCalloc Failed!\n");
    panel->common.channel = desc->channel;
    if (KEL_pbCreate(&panel->common) != 0)
        return KEL_FAIL("Fail to create PB!\n");
    if (!readState(panel->common))
        return KEL_FAIL("Fail to ioctl!\n");
    KEL_INFO("init status b %d, p %d\n", panel->common.backlight, panel->common.power);
    *out = &panel.release()->table;
    return 0;
}

int MONITOR_RVGetCount()
{
    return KEL_pbGetCount();
}

int MONITOR_RVLcdBLPowerDown()
{
    for (uint32_t panel = 0; panel < kPanelCount; ++panel) {
        const Descriptor node = Descriptor::open(PanelPath{panel}.text);
        if (!node)
            continue;
        KEL_INFO("MONITOR(%u) set BL and power 0\n", panel);
        const bool backlightOff = tell(node, PB_IOCSET_BACKLIGHT, 0);
        const bool powerOff = tell(node, PB_IOCSET_POWER, 0);
        if (!backlightOff || !powerOff)
            return KEL_FAIL("Fail to ioctl!\n");
    }
    return 0;
}
