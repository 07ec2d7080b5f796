// This chip's part of the upgrade object: one object for the process, which owns what the back-ends share (the MCU
// link, the power control and the serial ports used for upgrades) and hands each call to the back-end of its type.
#include "serial/upgrade/local.h"

#include "base/counted.h"

#include <kel/flash.h>
#include <kel/object.h>
#include <kel/product.h>
#include <kel/serial_map.h>
#include <kel/wifi_collector.h>

#include <osa.h>

static_assert(sizeof(PeripheralUpgradeDesc) == 128 && sizeof(PeripheralUpgradeInfo) == 256);
static_assert(sizeof(PeripheralUpgrade) == 40 && offsetof(PeripheralUpgrade, getCaps) == 12 &&
              offsetof(PeripheralUpgrade, updateWirelessMcu) == 36);

namespace kel::upgrade {

constinit LocalState local{};

namespace {

constexpr uint32_t kRegistryBit = 1U << 0;

// The API codes of the ports that upgrades use.
constexpr uint32_t kCodeUart = 0;
constexpr uint32_t kCodePtz = 2;
constexpr uint32_t kCodeOwnPlace = 13; ///< Keeps its place in the map.
constexpr uint32_t kCodeReplacesOwnPlace = 17;
constexpr uint32_t kCodeAnyPort = 20;

constinit PeripheralUpgrade object{};

/// Word 0 of the one local object stays null, its state being `local`, so it is not `Counted`. Its count is 1 at
/// creation, a second create adds one, a release at 0 is refused, and the last release lets go of what the back-ends
/// share: the object itself stays. The count is a signed word.
constexpr CountPolicy kLocalCounts{.signedCount = true};

References<kLocalCounts> references()
{
    return References<kLocalCounts>{local.refCount};
}

uint32_t& registry()
{
    return g_obj_created_libkel[OBJ_FAMILY_PERIPHERAL_UPGRADE];
}

void releasePort(CommPort*& port)
{
    if (!port)
        return;
    if (!port->release || port->release(port) != 0)
        KEL_ERROR("Fail to release com!\n");
    port = nullptr;
}

/// Where a port of the map goes in the table, or -1 for none. `next` is the running index of the ports that take
/// places in turn.
int placeOf(uint32_t code, uint32_t position, int category, uint32_t& next, bool& needsRs485)
{
    needsRs485 = false;
    if (code == kCodeOwnPlace)
        return static_cast<int>(position);
    if (code == kCodePtz || code == kCodeReplacesOwnPlace || (code == kCodeUart && category == PRODUCT_SPEED_DOME) ||
        (code == kCodeAnyPort && category == PRODUCT_IP_CAMERA))
        return static_cast<int>(next++);
    if (code == kCodeUart && category == PRODUCT_IP_CAMERA) {
        needsRs485 = true;
        return static_cast<int>(next);
    }
    return -1;
}

void buildPortTable()
{
    local.portCount = getCommPortCount();
    CommMapInfoItem list[COMM_MAP_LIST_SIZE]{};
    if (getCommMapInfoList(list) != 0 || local.portCount == 0)
        return;
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    uint32_t next = 0;
    for (uint32_t position = 0; position < local.portCount && position < COMM_MAP_LIST_SIZE; ++position) {
        bool needsRs485 = false;
        const int place = placeOf(list[position].apiCode, position, category, next, needsRs485);
        if (place < 0) {
            KEL_WARN("comm type(%d) not support!\n", static_cast<int>(list[position].apiCode));
            continue;
        }
        CommPort*& entry = local.ports[static_cast<size_t>(place)];
        releasePort(entry);
        const CommPortDesc desc{.port = list[position].portNumber};
        if (createCommPort(&desc, &entry) != 0) {
            KEL_WARN("Fail to create com %d!\n", static_cast<int>(position));
            continue;
        }
        if (!needsRs485)
            continue;
        // On an IP camera a UART counts only where it is an RS-485 port.
        CommCaps caps{};
        if (entry->getCaps && entry->getCaps(entry, &caps) == 0 && caps.type == COMM_CAPS_RS485)
            ++next;
        else
            releasePort(entry);
    }
}

void releaseAll()
{
    if (local.mcu)
        KEL_mcuDelete(local.mcu);
    if (local.powerOn)
        KEL_powerOnDelete(local.powerOn);
    for (uint32_t port = 0; port < local.portCount && port < kPortSlots; ++port) {
        // A port that a failed upgrade left open would keep its descriptor, and refuses its release.
        closeIfOpen(port, Caller{});
        releasePort(local.ports[port]);
    }
    dropSparseImage();
    local = {};
    __atomic_and_fetch(&registry(), ~kRegistryBit, __ATOMIC_RELEASE);
}

int unsupported(const Info& info, Caller caller = {})
{
    logError(caller, "Nonsupport devType:%d upgrade\n", static_cast<int>(info.deviceType & 0xFF));
    return OSA_EFAIL;
}

McuUpgradeData wirelessRecord(const Info& info)
{
    const bool takesParameter = info.target == 0 || info.target == 3;
    return {.target = info.target, .address = 0, .length = takesParameter ? info.mode : 0, .extra = info.parameter};
}

} // namespace

CommPort* portAt(uint32_t port, Caller caller)
{
    if (port >= local.portCount || port >= kPortSlots) {
        logError(caller, "Nonsupport port:%d\n", static_cast<int>(port));
        return nullptr;
    }
    if (!local.ports[port])
        logError(caller, "commPort is null\n");
    return local.ports[port];
}

int openPort(uint32_t number, const ComAttribute& line, Caller caller)
{
    CommPort* port = portAt(number, caller);
    if (!port)
        return OSA_EFAIL;
    if (!local.opened[number]) {
        if (!port->open || port->open(port) < 0)
            return fail(caller, "Fail to open com!\n");
        local.opened[number] = true;
    }
    if (!port->setAttribute)
        return 0;
    const int result = port->setAttribute(port, &line);
    if (result < 0)
        logError(caller, "Fail to setAttribute com%d!\n", static_cast<int>(number));
    return result < 0 ? result : 0;
}

int reopenPort(uint32_t number, const ComAttribute& line, Caller caller)
{
    closeIfOpen(number, caller);
    return openPort(number, line, caller);
}

int closePort(uint32_t number, Caller caller)
{
    CommPort* port = portAt(number, caller);
    if (!port)
        return OSA_EFAIL;
    if (!port->close || port->close(port) < 0)
        return fail(caller, "Fail to close com!\n");
    local.opened[number] = false;
    return 0;
}

void closeIfOpen(uint32_t number, Caller caller)
{
    if (number < kPortSlots && local.opened[number])
        (void)closePort(number, caller);
}

void forgetOpen(uint32_t number)
{
    if (number < kPortSlots)
        local.opened[number] = false;
}

int replacePort(uint32_t number, Caller caller)
{
    CommMapInfoItem list[COMM_MAP_LIST_SIZE]{};
    if (getCommMapInfoList(list) != 0)
        return fail(caller, "Nonsupport Comm\n");
    if (number >= local.portCount || number >= COMM_MAP_LIST_SIZE) {
        logError(caller, "Nonsupport port:%d\n", static_cast<int>(number));
        return OSA_EFAIL;
    }
    closeIfOpen(number, caller);
    releasePort(local.ports[number]);
    const CommPortDesc desc{.port = list[number].portNumber};
    if (createCommPort(&desc, &local.ports[number]) != 0) {
        logWarning(caller, "Fail to create com %d!\n", static_cast<int>(desc.port));
        return OSA_EFAIL;
    }
    return 0;
}

} // namespace kel::upgrade

using namespace kel;
using namespace kel::upgrade;

namespace {

int PERUPGRADE_addref(PeripheralUpgrade* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    return references().addRef();
}

int PERUPGRADE_release(PeripheralUpgrade* thiz)
{
    if (!thiz)
        return KEL_FAIL("pThiz is NULL\n");
    return references().release(releaseAll) == 0 ? 0 : KEL_FAIL("release error\n");
}

int PERUPGRADE_getcaps(PeripheralUpgrade* thiz, int deviceType, void* caps)
{
    if (!thiz || !caps)
        return KEL_FAIL("pThiz or pCaps is NULL\n");
    const Backend* backend = backendOf(static_cast<uint32_t>(deviceType));
    return backend && backend->getCaps ? backend->getCaps(caps, Caller{}) : 0;
}

int PERUPGRADE_begin(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("pThiz or info is NULL\n");
    const Backend* backend = backendOf(info->deviceType);
    return backend ? backend->begin(*info, Caller{}) : unsupported(*info);
}

int PERUPGRADE_end(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("pThiz or info is NULL\n");
    const Backend* backend = backendOf(info->deviceType);
    return backend ? backend->end(*info, Caller{}) : unsupported(*info);
}

int PERUPGRADE_read(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, void* buffer, uint32_t length)
{
    if (!thiz || !info)
        return KEL_FAIL("pThiz is NULL\n");
    const Backend* backend = backendOf(info->deviceType);
    if (!backend || !backend->read) {
        (void)unsupported(*info);
        return 0;
    }
    return backend->read(*info, buffer, length, Caller{});
}

int PERUPGRADE_write(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, const void* data, uint32_t length)
{
    if (!thiz || !info)
        return KEL_FAIL("pThiz is NULL\n");
    const Backend* backend = backendOf(info->deviceType);
    if (!backend) {
        (void)unsupported(*info);
        return 0;
    }
    return backend->write(*info, data, length, Caller{});
}

int PERUPGRADE_getVer(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, char* version, uint32_t* length)
{
    if (!thiz || !version)
        return KEL_FAIL("pThiz or pCaps is NULL\n");
    const Backend* backend = info && length ? backendOf(info->deviceType) : nullptr;
    if (!backend || !backend->getVer)
        return KEL_FAIL("Not support MCU version!\n");
    return backend->getVer(*info, version, length, Caller{});
}

int PERUPGRADE_updateWirelessMcu(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("pThiz or info is NULL\n");
    if ((info->deviceType & 0xFF) != UPGRADE_DEVICE_MCU)
        return unsupported(*info);
    if (!local.mcu)
        return KEL_FAIL("mcu is NULL\n");
    const McuUpgradeData record = wirelessRecord(*info);
    const int result = KEL_upgradeWirelessMcu(local.mcu, &record);
    if (result != 0)
        KEL_ERROR("KEL_upgradeWirelessMcu failed\n");
    return result;
}

} // namespace

int PERUPGRADE_beginSpecial(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info)
{
    if (!info)
        return KEL_FAIL("info is NULL\n");
    KEL_INFO("enter : PERUPGRADE begin Special.\n");
    const int result = (info->deviceType & 0xFF) == UPGRADE_DEVICE_CAMERA_MODULE
                           ? beginCameraModuleSpecial(*info, Caller{})
                           : PERUPGRADE_begin(thiz, info);
    if (result != 0)
        return KEL_FAIL("PERUPGRADE begin Special fail, p1 = %d, p2 = %d.\n", static_cast<int>(info->deviceType),
                        result);
    return 0;
}

int PERUPGRADE_getVerSpecial(PeripheralUpgrade* thiz, PeripheralUpgradeInfo* info, char* version, uint32_t* length)
{
    if (!thiz || !version)
        return KEL_FAIL("pThiz or pCaps is NULL\n");
    if (!info)
        return KEL_FAIL("Not support MCU version!\n");
    const uint32_t type = info->deviceType & 0xFF;
    int result = OSA_EFAIL;
    if (type == UPGRADE_DEVICE_MCU)
        result = PERUPGRADE_getVer(thiz, info, version, length);
    else if (type == UPGRADE_DEVICE_CAMERA_MODULE)
        result = cameraModuleVersion(version, length);
    else
        return KEL_FAIL("Not support MCU version!\n");
    if (result != 0)
        return KEL_FAIL("PERUPGRADE get Ver Special fail, p1 = %d, p2 = %d.\n", static_cast<int>(type), result);
    return 0;
}

int createPeripheralUpgradeLocal(const PeripheralUpgradeDesc* desc, PeripheralUpgrade** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    if (__atomic_load_n(&registry(), __ATOMIC_ACQUIRE) & kRegistryBit) {
        if (!local.exists)
            return OSA_EFAIL;
        *out = &object;
        references().share();
        return 0;
    }
    if (uint32_t fpgaStart = 0; KEL_getFpgaStartAddress(&fpgaStart) != 0)
        return KEL_FAIL("get fpga start address failed !!\n");

    local = {};
    references().start();
    // A new object: the slots that an SD-card upgrade replaced are the ordinary ones again.
    object = {.priv = nullptr,
              .addRef = PERUPGRADE_addref,
              .release = PERUPGRADE_release,
              .getCaps = PERUPGRADE_getcaps,
              .begin = PERUPGRADE_begin,
              .end = PERUPGRADE_end,
              .read = PERUPGRADE_read,
              .write = PERUPGRADE_write,
              .getVer = PERUPGRADE_getVer,
              .updateWirelessMcu = PERUPGRADE_updateWirelessMcu};
    if (KEL_mcuCreate(0, &local.mcu) != 0) {
        local.mcu = nullptr;
        KEL_WARN("Fail to create mcu!\n");
    }
    if (KEL_powerOnCreate(nullptr, &local.powerOn) != 0) {
        local.powerOn = nullptr;
        KEL_WARN("Fail to create poweron!\n");
    }
    buildPortTable();
    if (KEL_WifiCollectInit() != 0)
        KEL_WARN("fail to init wifi collect upgrade\n");
    local.exists = true;
    *out = &object;
    __atomic_or_fetch(&registry(), kRegistryBit, __ATOMIC_RELEASE);
    return 0;
}
