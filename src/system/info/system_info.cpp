// What the device is: its processor, names, versions, what it lacks, and the modules behind its MCU. Everything is
// read on each call from the hardware identity, the boot parameters and the drivers.
#include "core/product_settings.h"
#include "system/mcu/mcu_list.h"
#include "system/object/object.h"

#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/fingerprint.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/rtc.h>
#include <kel/serial_map.h>
#include <kel/video_config.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

using namespace kel;

static_assert(sizeof(SystemInfo) == 304 && offsetof(SystemInfo, deviceChannel) == 256);
static_assert(offsetof(SystemInfo, appAutoStart) == 104 && offsetof(SystemInfo, deviceClass) == 108);
static_assert(offsetof(SystemInfo, hwidItem23) == 140 && offsetof(SystemInfo, bandWidth) == 144);
static_assert(offsetof(SystemInfo, authcode) == 148 && offsetof(SystemInfo, noCardReader) == 181);
static_assert(offsetof(SystemInfo, mcuModuleVer) == 184 && offsetof(SystemInfo, cpuInfo) == 224);
static_assert(offsetof(SystemInfo, productDate) == 260 && offsetof(SystemInfo, BSN) == 271);
static_assert(sizeof(PerformanceInfo) == 8 && sizeof(MemoryInfo) == 8);

namespace {

constexpr unsigned KEM_CPU_IOCGET_INFO = 0xc0044300;
constexpr unsigned KEM_MISC_IOCGET_SD_STATE = 0xc0044d0e;
constexpr unsigned KEM_MISC_IOCGET_PARTITIONS = 0xc0044d07;
constexpr unsigned KEM_MISC_IOCGET_DEV_CFG = 0xc0044d43;
constexpr int kDspWithCpuInfo = 9;
constexpr size_t kParameterRoom = 128;
constexpr size_t kMcuModulesRoom = 10;
constexpr uint32_t kPtzFunctions[] = {1, 6, 29, 30};
constexpr uint32_t kPeripheralPtz = 8;
constexpr uint16_t kNoSdState = 0xFFFF;

/// The two forms of the call: the object's slot, and the older free function, which fills less and differs in its
/// tables.
enum class Form { Slot, Legacy };

struct DspName {
    int type;
    const char* name;
    bool legacy; ///< Also in the older function's table.
};

constexpr DspName kDspNames[] = {
    {1, "hi3510", true},        {2, "hi3511", true},       {3, "dm6441", true},       {4, "dm6446", true},
    {5, "dm365", true},         {6, "dm368", true},        {7, "dm6448", true},       {9, "dm8127", true},
    {10, "A5S88", true},        {11, "A5S55", true},       {13, "S2", true},          {14, "HI3518", true},
    {15, "DM38X", false},       {16, "DM38X", false},      {17, "HI3518E", false},    {19, "HI3516C", false},
    {20, "S2", true},           {21, "S2L", true},         {22, "S2LM", true},        {23, "HI3516A", true},
    {24, "S2LM", true},         {25, "S2LM", true},        {26, "HI3516D", true},     {28, "QX6000", false},
    {30, "HI3516CV200", false}, {31, "HI3519", true},      {32, "S3LM", true},        {33, "S3LM", true},
    {35, "HI3519_V101", true},  {37, "S3LM", true},        {40, "HI3516CV300", true}, {42, "APQ8053", false},
    {43, "corvx", false},       {44, "QX7200", false},     {45, "HI3559AV100", true}, {48, "CORVQ", false},
    {50, "HI3516AV200", true},  {51, "QX4100A", true},     {52, "HI3519AV100", true}, {53, "HI3516CV500", true},
    {54, "HI3516DV300", true},  {56, "HI3516EV300", true}, {57, "SSC325", true},      {58, "QX7300", false},
    {59, "SSC325DE", true},     {60, "SSC327DE", true},    {61, "SSC328Q", true},     {63, "AMBACV22", true},
    {64, "AMBACV22", true},     {65, "SSC339", true},      {67, "HOBOTX3", true},     {69, "SSD201", true},
    {70, "SSD202", true},       {73, "SSC30KD", true},     {74, "AMBACV2", true},     {76, "NT98529", true},
    {77, "SSC336", true},       {78, "SSC335DE", false},
};
constexpr int kDspType75 = 75;

struct BandWidth {
    int item;
    uint32_t value;
    bool legacy; ///< The older function knows it.
};

constexpr BandWidth kBandWidths[] = {
    {216, 12, true},  {270, 16, true}, {300, 24, true}, {351, 24, true},   {400, 24, true},
    {440, 24, false}, {432, 32, true}, {486, 32, true}, {500, 48, false},  {528, 48, true},
    {1000, 64, true}, {600, 80, true}, {720, 80, true}, {1008, 100, true},
};

/// The driver's list of partitions: a count, then entries that begin with the name.
struct PartitionEntry {
    char name[32];
    uint8_t reserved[16];
};

struct PartitionList {
    uint32_t count;
    PartitionEntry entries[32];
};

static_assert(sizeof(PartitionList) == 1540);

/// Copies @p text into @p field as the information record's texts are: at most the field's size less one, padded
/// with zeros only when shorter, so that the last byte stays the caller's.
template <size_t Size>
void putText(char (&field)[Size], std::string_view text, size_t room = Size - 1)
{
    const size_t length = std::min(text.size(), room);
    text.copy(field, length);
    std::fill(field + length, field + room, '\0');
}

/// A boot parameter's value, or nothing.
std::optional<std::string_view> parameter(const char* name, std::span<char> value)
{
    if (getBootParameter(name, value.data(), static_cast<int>(value.size())) != 0)
        return std::nullopt;
    return textIn(value);
}

void fillDeviceType(SystemInfo& info, Caller caller)
{
    char value[kParameterRoom];
    if (const auto alias = parameter("devalias", value))
        putText(info.deviceType, *alias);
    else if (KEL_productTypeGet(&info) != 0)
        logError(caller, "Get product type error\n");
    // A later source, when present, overrides: the customer's name, then the OEM's.
    char dvname[32];
    if (const auto name = parameter("dvname", dvname))
        putText(info.deviceType, *name);
    if (const auto oem = parameter("devOEM", value))
        putText(info.deviceType, *oem);
}

void fillHardwareVersion(SystemInfo& info, Form form, Caller caller)
{
    int item = KEL_productGetHwidInfo(HWID_HARDWARE_VERSION);
    if (item < 0 && form == Form::Slot)
        logError(caller, "get hwinfo failed, set hwinfo =0!\n");
    else if (item < 0)
        fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nget hwinfo failed, set 0\n", __FILE__, __LINE__);
    item = std::max(item, 0);
    const auto bits = static_cast<unsigned>(item);
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    char text[16] = {};
    if (category == PRODUCT_TRAFFIC_CAMERA || category == PRODUCT_DOOR_STATION)
        formatText(text, "%u.%d0", ((bits >> 4) & 0xF) + 1, static_cast<int>(bits & 0xF));
    else
        formatText(text, "1.%d0", static_cast<int>(bits & 0x7));
    memcpy(info.hardwareVersion, text, sizeof info.hardwareVersion);
}

const char* processorName(int type, Form form)
{
    // Both tables name this type as the product's settings do.
    if (type == kDspType75)
        return settings::kDspType75Name;
    const auto* row = std::ranges::find_if(kDspNames, [type, form](const DspName& entry) {
        return entry.type == type && (form == Form::Slot || entry.legacy);
    });
    if (row != std::end(kDspNames))
        return row->name;
    return form == Form::Slot ? "Unknown" : "Unknown DspType";
}

/// True when the serial-port map names a port that drives a PTZ.
bool mapHasPtzPort()
{
    ComMapInfo map{};
    if (KEL_comGetMapInfo(&map) != 0)
        return false;
    return std::any_of(map.entries, map.entries + 10, [](const ComMapEntry& entry) {
        return std::ranges::find(kPtzFunctions, entry.function) != std::end(kPtzFunctions);
    });
}

uint8_t noPtz(Form form)
{
    const bool ptzPort = mapHasPtzPort();
    if (form == Form::Legacy)
        return ptzPort ? 0 : 1;
    uint8_t lacks = ptzPort || exists("/dev/motorPtz") ? 0 : 1;
    uint32_t flag = 0;
    if (KEL_getPeripheralPtzflag(&flag) == 0 && flag == kPeripheralPtz)
        lacks = 0;
    // A door station never drives a PTZ, whatever its map and nodes say.
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_DOOR_STATION)
        lacks = 1;
    return lacks;
}

/// The product line's name from the table, or null when no row fits.
const char* deviceClass(std::span<const settings::DeviceClass> table)
{
    const int category = KEL_productGetHwidInfoByChip(0, HWID_CATEGORY);
    const int subCategory = KEL_productGetHwidInfoByChip(0, HWID_SUB_CATEGORY);
    const auto row = std::ranges::find_if(table, [category, subCategory](const settings::DeviceClass& entry) {
        return entry.category == category && (entry.subCategory == -1 || entry.subCategory == subCategory);
    });
    return row == table.end() ? nullptr : row->name;
}

const BandWidth* bandWidth(Form form)
{
    const int item = KEL_productGetHwidInfo(HWID_ITEM_25);
    const auto* row = std::ranges::find_if(kBandWidths, [item, form](const BandWidth& entry) {
        return entry.item == item && (form == Form::Slot || entry.legacy);
    });
    return row == std::end(kBandWidths) ? nullptr : row;
}

/// True when the partition list has an eMMC partition that stands in for the SD card.
bool hasVirtualSd(Caller caller)
{
    PartitionList list{};
    if (KEL_miscIoctl(KEM_MISC_IOCGET_PARTITIONS, &list) != 0) {
        logError(caller, "get partion info failed\n");
        return false;
    }
    const uint32_t count = std::min<uint32_t>(list.count, std::size(list.entries));
    for (uint32_t index = 0; index < count; ++index) {
        const std::string_view name = textIn(list.entries[index].name);
        if (name == "virtual_sd") {
            KEL_INFO("found emmc virtual_sd partion[%d] = %.*s, assume emmc as SDCard\n", static_cast<int>(index),
                     static_cast<int>(name.size()), name.data());
            return true;
        }
    }
    return false;
}

uint8_t noSdCard(Form form, Caller caller)
{
    uint16_t state[16] = {};
    const bool answered = KEL_miscIoctl(KEM_MISC_IOCGET_SD_STATE, state) == 0;
    if (answered && (form == Form::Slot || state[0] != kNoSdState))
        return 0;
    return hasVirtualSd(caller) ? 0 : 1;
}

uint8_t noCardReader()
{
    constexpr size_t kCardReaderAt = 22;
    FaceboardCfg* cfg = nullptr;
    if (KEL_getKEMFacebdCfg(&cfg) != 0 || !cfg)
        return 1;
    return reinterpret_cast<const uint8_t*>(&cfg->caps)[kCardReaderAt] != 0 ? 0 : 1;
}

uint8_t frontFaceRecognition(Caller caller)
{
    uint8_t record[32] = {};
    if (KEL_miscIoctl(KEM_MISC_IOCGET_DEV_CFG, record) != 0) {
        logError(caller, "get pKEM_DevCfgInfo info failed\n");
        return 0;
    }
    return record[0];
}

/// Asks each MCU behind the node for its version, in the capabilities' order.
void fillMcuModules(SystemInfo& info, McuObj* mcu)
{
    uint8_t caps[MCU_CAPS_SIZE] = {};
    system::McuList list;
    if (KEL_McuGetGaps(mcu, caps) == 0)
        list = system::McuList::of(caps);
    // Without a list the one MCU is asked as type 0.
    const size_t count = std::min(std::max<size_t>(list.count(), 1), kMcuModulesRoom);
    uint8_t modules = 0;
    for (size_t position = 0; position < count; ++position) {
        const system::McuAddress address = list.empty() ? system::McuAddress{} : list.address(position);
        uint32_t request[8] = {address.type, address.index};
        if (KEL_McuGetInfo(mcu, MCU_GET_VERSION, request) != 0)
            continue;
        uint8_t answer[4];
        memcpy(answer, request, sizeof answer);
        info.mcuModuleVer[position] =
            uint32_t{answer[0]} << 24 | uint32_t{answer[1]} << 16 | uint32_t{answer[2]} << 8 | answer[3];
        if (info.mcuModuleVer[position] != 0)
            ++modules;
    }
    info.mcuModuleNum = modules;
}

void fillSerialNumber(SystemInfo& info)
{
    char serial[kParameterRoom] = {};
    if (__sys_get_serialnumber(serial, sizeof serial) == 0)
        putText(info.serialNumber, textIn(serial));
}

/// The parts that both forms fill alike, in the slot's order.
void fillAfterIdentity(SystemInfo& info, Form form, Caller caller)
{
    const int type = KEL_productGetHwidInfoByChip(0, HWID_SOC_TYPE);
    putText(info.processorName, processorName(type, form));
    if (form == Form::Slot && type == kDspWithCpuInfo)
        KEL_cpuIoctl(KEM_CPU_IOCGET_INFO, info.cpuInfo);
    info.noPtz = noPtz(form);
    const char* line = deviceClass(form == Form::Slot ? settings::kDeviceClasses : settings::kLegacyDeviceClasses);
    if (line || form == Form::Slot)
        putText(info.deviceClass, line ? line : "Unknown");
    else
        logError(caller, "get deviceClass error\n");
    if (const BandWidth* row = bandWidth(form))
        info.bandWidth = row->value;
    else if (form == Form::Slot)
        info.bandWidth = 0;
    else
        logError(caller, "get bandWidth error\n");
    info.noSdCard = noSdCard(form, caller);
    info.noRTC = KEL_rtcIsDevExist() != 0 ? 1 : 0;
    info.noCardReader = noCardReader();
}

void readAuthcode(SystemInfo& info)
{
    // The code is a secret: only its absence is logged.
    if (getBootParameter("authcode", info.authcode, sizeof info.authcode) != 0)
        KEL_INFO("Get authcode error\n");
}

} // namespace

int System_getSystemInfo(SystemWrapper* thiz, SystemInfo* info)
{
    if (!thiz || !info || !thiz->priv)
        return KEL_FAIL("para: thiz or info or thiz->priv is NULL\n");
    const Caller caller{__func__};
    fillDeviceType(*info, caller);
    readAuthcode(*info);
    char value[kParameterRoom];
    if (const auto date = parameter("productDate", value))
        putText(info->productDate, *date, sizeof info->productDate - 1);
    // The field may hold no terminator: the caller's last byte stays.
    KEL_INFO("productDate:           %.*s\n", static_cast<int>(sizeof info->productDate), info->productDate);
    if (const auto bsn = parameter("BSN", value))
        putText(info->BSN, *bsn);
    fillHardwareVersion(*info, Form::Slot, caller);
    info->appAutoStart = static_cast<uint8_t>(KEL_productGetHwidInfo(HWID_AUTO_START));
    fillSerialNumber(*info);
    info->hwidItem23 = static_cast<uint8_t>(KEL_productGetHwidInfo(HWID_ITEM_23));
    fillAfterIdentity(*info, Form::Slot, caller);
    info->mcuModuleNum = 0;
    if (McuObj* mcu = system::mcuOf(thiz))
        fillMcuModules(*info, mcu);
    info->fingerPrintCnt = static_cast<uint8_t>(KEL_fingerGetCount());
    info->frontFaceRecognition = frontFaceRecognition(caller);
    const std::span<const char* const> channels = system::channelsOf(thiz);
    info->deviceChannel = channels.empty() ? nullptr : channels.data();
    for (size_t channel = 0; channel < channels.size(); ++channel)
        KEL_INFO(" deviceChannel[%d]:          %s\n", static_cast<int>(channel), channels[channel]);
    return 0;
}

int getSystemInfo(SystemInfo* info)
{
    KEL_INFO(">-------getSystemInfo------->\n");
    const Caller caller{__func__};
    fillDeviceType(*info, caller);
    readAuthcode(*info);
    fillHardwareVersion(*info, Form::Legacy, caller);
    info->appAutoStart = static_cast<uint8_t>(app_auto());
    fillSerialNumber(*info);
    info->hwidItem23 = static_cast<uint8_t>(KEL_productGetHwidInfo(HWID_ITEM_23));
    fillAfterIdentity(*info, Form::Legacy, caller);
    info->fingerPrintCnt = static_cast<uint8_t>(KEL_fingerGetCount());
    info->frontFaceRecognition = frontFaceRecognition(caller);

    KEL_INFO(" deviceType:         %.*s\n", static_cast<int>(sizeof info->deviceType), info->deviceType);
    KEL_INFO(" processorType:      %d\n", KEL_productGetHwidInfoByChip(0, HWID_SOC_TYPE));
    KEL_INFO(" hardwareVersion:    %.*s\n", static_cast<int>(sizeof info->hardwareVersion), info->hardwareVersion);
    KEL_INFO(" appAutoStart:       %d\n", info->appAutoStart);
    KEL_INFO(" deviceClass:        %.*s\n", static_cast<int>(sizeof info->deviceClass), info->deviceClass);
    KEL_INFO(" noPtz:              %d\n", info->noPtz);
    KEL_INFO(" noSdCard:           %d\n", info->noSdCard);
    KEL_INFO(" noRTC:              %d\n", info->noRTC);
    KEL_INFO(" bandWidth:          %d\n", static_cast<int>(info->bandWidth));
    KEL_INFO(" fingerPrintCnt           %d\n", info->fingerPrintCnt);
    KEL_INFO(" frontFaceRecognition     %d\n", info->frontFaceRecognition);
    KEL_INFO(" noCardReader             %d\n", info->noCardReader);
    KEL_INFO("<-------getSystemInfo-------<\n");
    return 0;
}
