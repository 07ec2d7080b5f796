// The identity records of this chip and, on the master, of the slaves.
#include "base/lasting.h"
#include "base/shown.h"
#include "base/sync.h"
#include "base/text.h"
#include "core/adapter/call.h"
#include "core/product/hwid_node.h"

#include <algorithm>
#include <span>

using namespace kel;

static_assert(sizeof(HwidInfo) == 456 && offsetof(HwidInfo, chip) == 37 && offsetof(HwidInfo, productInfo) == 68);
static_assert(offsetof(HwidInfo, name) == 112 && offsetof(HwidInfo, item3) == 184);
static_assert(offsetof(HwidInfo, baseCfg) == 328);

namespace {

constexpr Request<HwidInfo> KEM_HWID_IOCGET_INFO{0xc0044800};
constexpr uint32_t kFetchIdentity = 0; // The adapter module's one command.

constexpr struct {
    HwidInfoId id;
    uint16_t HwidInfo::*field;
} kItems[] = {
    {HWID_VIDEO_CHANNELS, &HwidInfo::videoChannels},
    {HWID_ITEM_3, &HwidInfo::item3},
    {HWID_SENSOR_INTERFACE, &HwidInfo::sensorInterface},
    {HWID_SOC_TYPE, &HwidInfo::socType},
    {HWID_ITEM_6, &HwidInfo::item6},
    {HWID_ITEM_8, &HwidInfo::item8},
    {HWID_DISK_INTERFACE, &HwidInfo::diskInterface},
    {HWID_ITEM_11, &HwidInfo::item11},
    {HWID_ITEM_12, &HwidInfo::item12},
    {HWID_HARDWARE_VERSION, &HwidInfo::hardwareVersion},
    {HWID_VIDEO_OUTPUTS, &HwidInfo::videoOutputs},
    {HWID_ITEM_15, &HwidInfo::item15},
    {HWID_ITEM_16, &HwidInfo::item16},
    {HWID_ITEM_18, &HwidInfo::item18},
    {HWID_CATEGORY, &HwidInfo::category},
    {HWID_SUB_CATEGORY, &HwidInfo::subCategory},
    {HWID_ITEM_21, &HwidInfo::item21},
    {HWID_ITEM_22, &HwidInfo::item22},
    {HWID_ITEM_23, &HwidInfo::item23},
    {HWID_VIDEO_STANDARDS, &HwidInfo::videoStandards},
    {HWID_ITEM_25, &HwidInfo::item25},
    {HWID_AUTO_START, &HwidInfo::autoStart},
    {HWID_ITEM_27, &HwidInfo::item27},
    {HWID_ITEM_28, &HwidInfo::item28},
    {HWID_FPGA_VIDEO_STANDARD, &HwidInfo::fpgaVideoStandard},
};

constinit DeviceNode hwidNode{kHwidNode};
constinit Mutex recordsMutex;

/// Threads that outlive the unload may still read a record, or hold the name that KEL_productGetName() gave them, so
/// the shut-down step only withdraws the records and their memory stays. Only a second start-up step frees it; the
/// library runs that step once, before its threads.
struct Records {
    Shown<size_t> count; ///< How many of `entries` readers may see.
    Buffer<HwidInfo> entries;

    std::span<HwidInfo> shown() const { return {entries.data(), count.get()}; }
};

/// By chip index on the master; elsewhere only this chip's, as entry 0. Fixed once start-up is over.
constinit Lasting<Records> records;

/// This chip's record; null, and logged, when start-up could not read it or shut-down has withdrawn it.
HwidInfo* ownRecord(Caller caller = {})
{
    const std::span<HwidInfo> shown = records->shown();
    if (shown.empty()) {
        (void)failAssertion(caller);
        return nullptr;
    }
    return shown.data();
}

template <class Field>
int copyOwn(Field HwidInfo::*field, Field* out, Caller caller = {})
{
    const HwidInfo* own = ownRecord(caller);
    if (!own || !out)
        return OSA_EFAIL;
    *out = own->*field;
    return 0;
}

int ownItem(uint16_t HwidInfo::*field, Caller caller = {})
{
    const HwidInfo* own = ownRecord(caller);
    return own ? own->*field : OSA_EFAIL;
}

void store(uint32_t chip, const HwidInfo& record)
{
    HwidInfo& stored = records->entries[chip];
    stored = record;
    // Callers get the name as a C string.
    stored.name[sizeof stored.name - 1] = '\0';
}

int KEL_productMasterIoctl(uint32_t chip)
{
    adapter::Message<HwidInfo> message{};
    const int status = message.send({.chip = chip, .module = ADAPTER_MODULE_PRODUCT, .command = kFetchIdentity});
    if (status == 0)
        store(chip, message.payload);
    return status;
}

} // namespace

int kel::readHwidInfo(FileRef node, HwidInfo& info, Caller caller)
{
    const int status = node.request(KEM_HWID_IOCGET_INFO, info);
    if (status != 0)
        logError(caller, "Ioctl execute error\n");
    return status;
}

int KEL_productInit()
{
    if (!hwidNode.open())
        return KEL_FAIL("Can't open %s\n", hwidNode.path());
    AtExit closeNode{[] { hwidNode.close(); }};
    HwidInfo own{};
    if (readHwidInfo(hwidNode, own) != 0)
        return OSA_EFAIL;

    const unsigned count = KEL_adapterGetChipNum();
    KEL_INFO("KEL product has %d configs!!!\r\n", count);
    records->count.withdraw();
    records->entries = Buffer<HwidInfo>{count};
    if (!records->entries)
        return KEL_FAIL("malloc pHwidInfo error\n");
    store(0, own);
    records->count.show(records->entries.size());
    closeNode.cancel();

    // The node stays open for the slave's requests, so the list is read through it rather than a second descriptor.
    readSensorDrivers(hwidNode, Caller{"KEL_getSensorDrvInfo"});
    KEL_INFO("KEL product Init OK!\n");
    return 0;
}

int KEL_hwidGet()
{
    const Lock lock{recordsMutex};
    for (uint32_t chip = 1; chip < records->shown().size(); ++chip) {
        if (const int status = KEL_productMasterIoctl(chip); status != 0) {
            KEL_ERROR("KEL_productMasterIoctl error\n");
            return status;
        }
    }
    KEL_INFO("KEL hwid Get OK!\n");
    return 0;
}

int KEL_productDeinit()
{
    if (ChipInfo chip{}; KEL_getChipInfo(&chip) != 0)
        return KEL_FAIL("KEL_getChipInfo err\n");
    const Lock lock{recordsMutex};
    records->count.withdraw();
    hwidNode.close();
    return 0;
}

int PRODUCT_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_PRODUCT, KEL_productSlaveProc);
}

int PRODUCT_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_PRODUCT);
}

int KEL_productSlaveProc(AdapterMsgHeader* message)
{
    if (!message || message->module != ADAPTER_MODULE_PRODUCT)
        return failAssertion();
    if (message->command != kFetchIdentity) {
        KEL_WARN("ioctl xcc cmd:%d err\n", message->command);
        return OSA_EFAIL;
    }
    auto* record = adapter::payloadAs<HwidInfo>(*message);
    if (!record)
        return OSA_EFAIL;
    // The adapter's thread outlives the unload, which closes the node.
    const Lock lock{recordsMutex};
    return readHwidInfo(hwidNode, *record);
}

int KEL_productGetHwidInfoByChip(unsigned chip, int item)
{
    const Lock lock{recordsMutex};
    const std::span<const HwidInfo> shown = records->shown();
    if (chip >= shown.size())
        return OSA_EFAIL;
    for (const auto& known : kItems) {
        if (known.id == item)
            return shown[chip].*known.field;
    }
    fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nInvalid HWID Info Command\n", "kel_product", __LINE__);
    return OSA_EFAIL;
}

int KEL_productGetHwidInfo(int item)
{
    return KEL_productGetHwidInfoByChip(0, item);
}

int KEL_productGetHwidInfoByChn(unsigned channel, int item)
{
    ChnMapInfo map{};
    if (KEL_chnMapGetInfo(channel, &map) != 0)
        return KEL_FAIL("KEL_chnMapGetInfo error\n");
    if (item == HWID_CATEGORY)
        return map.category;
    if (item == HWID_SOC_TYPE)
        return map.chipType;
    return KEL_productGetHwidInfoByChip(map.chip, item);
}

int KEL_productGetCfgNum()
{
    return static_cast<int>(records->shown().size());
}

int KEL_getChipInfo(ChipInfo* info)
{
    if (!info)
        return OSA_EFAIL;
    const Lock lock{recordsMutex};
    HwidInfo* own = ownRecord();
    if (!own)
        return OSA_EFAIL;
    // Drivers of single-chip boards leave both bytes unset.
    if (own->chip.count == 0)
        own->chip = {.count = 1, .index = 0};
    *info = own->chip;
    return 0;
}

int KEL_getMasterSlaveMark(uint8_t* mark)
{
    return copyOwn(&HwidInfo::masterSlaveMark, mark);
}

int KEL_productGetName(const char** pProductName)
{
    if (!pProductName)
        return KEL_FAIL("The paramenter pProductName is NULL\n");
    const HwidInfo* own = ownRecord();
    if (!own)
        return OSA_EFAIL;
    *pProductName = own->name;
    return 0;
}

int KEL_isModel(const char* prefix)
{
    const HwidInfo* own = prefix ? ownRecord() : nullptr;
    return own ? textIn(own->name).starts_with(prefix) : OSA_EFAIL;
}

int KEL_checkProductType(const char* name)
{
    const HwidInfo* own = name ? ownRecord() : nullptr;
    return own && textIn(own->name) == name ? 0 : OSA_EFAIL;
}

int KEL_productTypeGet(void* systemInfo)
{
    struct SystemInfoHead {
        uint8_t reserved[64];
        char productType[sizeof(HwidInfo::name)];
    };
    const HwidInfo* own = ownRecord();
    if (!own || !systemInfo)
        return OSA_EFAIL;
    std::ranges::copy(own->name, static_cast<SystemInfoHead*>(systemInfo)->productType);
    return 0;
}

int KEL_productGetInfo(ProductInfo* info)
{
    if (!info)
        return KEL_FAIL("The paramenter pProductName is NULL\n");
    return copyOwn(&HwidInfo::productInfo, info);
}

int KEL_productGetBaseCfg(ProductBaseCfg* pBaseCfg)
{
    if (!pBaseCfg)
        return KEL_FAIL("The paramenter pBaseCfg is NULL\n");
    return copyOwn(&HwidInfo::baseCfg, pBaseCfg);
}

int KEL_getExtFlashInfo(ExtFlashInfo* info)
{
    const Lock lock{recordsMutex};
    const HwidInfo* own = info ? ownRecord() : nullptr;
    if (!own)
        return OSA_EFAIL;
    info->count = own->extFlash.count;
    if (info->count > std::size(info->channels))
        return KEL_FAIL("flashChnNum = %d should less %d\n", info->count, std::size(info->channels));
    std::copy_n(own->extFlash.channels, info->count, info->channels);
    return 0;
}

int app_auto()
{
    return ownItem(&HwidInfo::autoStart);
}

int KEL_printkeyGet()
{
    return ownItem(&HwidInfo::item27);
}

int KEL_phwinfoGet()
{
    return ownItem(&HwidInfo::item27);
}

void KEL_staticInit()
{
    KEL_INFO("%s\n", __func__);
}

int sysStaticInit()
{
    KEL_staticInit();
    return 0;
}
