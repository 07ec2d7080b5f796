// The video system's settings: their two copies, their defaults, and their use by the running system.
#include "video/input/sys_files.h"

#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"
#include "core/util/settings_file.h"

#include <kel/boot_env.h>
#include <kel/flag_file.h>
#include <kel/video_sys_config.h>
#include <kel/video_traffic.h>

#include <osa.h>

#include <cstdlib>

using namespace kel;
using namespace kel::video;

static_assert(sizeof(KEL_SysInfo) == 8 && offsetof(KEL_SysInfo, value) == 4 && offsetof(KEL_SysInfo, isRotate) == 5);

namespace {

using Word = char[KEY_VALUE_TEXT_SIZE];

constexpr char kCompatibleKey[] = "COMPATIBILITY";
constexpr const char* kOldConfigFiles[] = {"/mnt/mtd/Config/Config1", "/mnt/backup/Config/Config1"};
/// "defaultExp" tells where the defaults came from.
constexpr int32_t kDefaultsFromConfiguration = 90;
constexpr int32_t kDefaultsFromBootParameter = 0;
constexpr int kDjflagSize = 8;
constexpr int kDjflagSizeForCaps = 16;
constexpr int kDenoiseModes = 4;

uint32_t decimal(const char* text)
{
    return static_cast<uint32_t>(strtol(text, nullptr, 10));
}

/// The settings are ours, and each key stands as a whole name there.
int readStored(const char* path, const char* key, Word& word)
{
    return findCheckedValue(path, key, word, KeyMatch::NoDigitAfter);
}

/// Puts a key that only the backup had into the primary copy. A primary copy that fails its check is replaced whole, so
/// that mending one key does not give its other, damaged values a valid checksum.
void repairPrimary(const char* key, uint32_t value)
{
    if (!exists(kSysConfigPrimary) || !checksumHolds(kSysConfigPrimary)) {
        restoreSettingsFile(kSysConfigBackup, kSysConfigPrimary);
        return;
    }
    KeyValueEntry entry{.value = static_cast<int32_t>(value)};
    if (copyText(entry.key, key))
        KEL_saveKeysValue(kSysConfigPrimary, &entry, 1);
}

/// The business type and where the defaults come from: the product's configuration file, by the device parameter's
/// section when it can be read, on products that keep their old configuration; the boot parameter "djflag" otherwise.
struct DefaultSource {
    bool fromConfiguration = false;
    std::optional<uint8_t> section;
    uint32_t businessType = kBusinessMr;
};

DefaultSource findDefaultSource()
{
    DefaultSource source;
    Word word{};
    source.fromConfiguration = findValue(kSysCaps, kCompatibleKey, word, KeyMatch::Anywhere) == 0 &&
                               (exists(kOldConfigFiles[0]) || exists(kOldConfigFiles[1]));
    if (!source.fromConfiguration) {
        char flag[kDjflagSize]{};
        if (getBootParameter("djflag", flag, sizeof flag) == 0 && decimal(flag) == kBusinessQb)
            source.businessType = kBusinessQb;
        return source;
    }

    if (uint8_t section = 0; KEL_getDevicePara(&section) == 0)
        source.section = section;
    const int found = source.section ? KEL_strGetValIdx(kSysConfig, *source.section, "alarmType", '=', word, nullptr)
                                     : string_get_value(kSysConfig, "alarmType", '=', word, nullptr);
    if (found == 0)
        source.businessType = decimal(word);
    else
        KEL_ERROR("Get businessType falied\n");
    return source;
}

int32_t defaultStandard()
{
    if (const auto standard = readTagNumber(kSysCaps, "CommCaps", "Stand")) {
        KEL_INFO("#####set default Stand=%d\n", *standard);
        return *standard;
    }
    if (const auto standard = readNumber(kSysConfig, "Stand")) {
        KEL_INFO("#####set default Stand2=%d\n", *standard);
        return *standard;
    }
    uint32_t standard = 0;
    if (getVideoInputStandard(nullptr, &standard) != 0) {
        KEL_ERROR("Get standard falied\n");
        return 0;
    }
    return static_cast<int32_t>(standard);
}

int32_t defaultRotation(const DefaultSource& source)
{
    if (!source.fromConfiguration)
        return readTagNumber(kSysCaps, defaultGroupOf(source.businessType), "Rotation").value_or(0);
    Word word{};
    const int found = source.section ? KEL_strGetValIdx(kSysConfig, *source.section, "RotateMode", '=', word, nullptr)
                                     : string_get_value(kSysConfig, "RotateMode", '=', word, nullptr);
    return found == 0 ? static_cast<int32_t>(decimal(word)) : 0;
}

bool saveOne(const char* key, int32_t value)
{
    KeyValueEntry entry{.value = value};
    copyText(entry.key, key);
    return saveSysConfig({&entry, 1});
}

} // namespace

int KEL_getSysParam(const char* key, uint32_t* value)
{
    if (!key || !value)
        return OSA_EFAIL;
    Word word{};
    if (readStored(kSysConfigPrimary, key, word) == 0) {
        *value = decimal(word);
        return 0;
    }
    if (readStored(kSysConfigBackup, key, word) == 0) {
        *value = decimal(word);
        repairPrimary(key, *value);
        return 0;
    }
    KEL_setDefaultSysCfg();
    if (readStored(kSysConfigPrimary, key, word) != 0)
        return OSA_EFAIL;
    *value = decimal(word);
    return 0;
}

int KEL_setDefaultSysCfg()
{
    // Read in the order in which the log reports the sources.
    const DefaultSource source = findDefaultSource();
    const char* group = defaultGroupOf(source.businessType);
    const int32_t standard = defaultStandard();
    const int32_t exposure = readTagNumber(kSysCaps, group, "Exposure").value_or(0);
    const int32_t snapMode = readTagNumber(kSysCaps, group, "SnapMode").value_or(0);
    const int32_t rotation = defaultRotation(source);
    uint32_t denoise[kDenoiseModes]{};
    KEL_getDefaultDenoisCfg(denoise, sizeof denoise, source.businessType, 0);

    const KeyValueEntry entries[] = {
        {"businessType", static_cast<int32_t>(source.businessType)},
        {"standard", standard},
        {"Exposure", exposure},
        {"rotate90", rotation},
        {"isRotate", rotation != 0},
        {"Denoise1", static_cast<int32_t>(denoise[0])},
        {"Denoise2", static_cast<int32_t>(denoise[1])},
        {"Denoise3", static_cast<int32_t>(denoise[2])},
        {"Denoise4", static_cast<int32_t>(denoise[3])},
        {"defaultExp", source.fromConfiguration ? kDefaultsFromConfiguration : kDefaultsFromBootParameter},
        {"SnapMode", snapMode},
    };
    return saveSysConfig(entries) ? 0 : OSA_EFAIL;
}

int KEL_getSysConfig(KEL_SysInfo* info)
{
    if (!info)
        return OSA_EFAIL;
    const char* key = nullptr;
    switch (info->type) {
    case SYS_INFO_STANDARD:
        key = "standard";
        break;
    case SYS_INFO_BUSINESS_TYPE:
        key = "businessType";
        break;
    case SYS_INFO_ROTATION:
        key = "rotate90";
        break;
    case SYS_INFO_SNAP_MODE:
        key = "SnapMode";
        break;
    default:
        return 0;
    }
    uint32_t value = 0;
    if (KEL_getSysParam(key, &value) != 0)
        return OSA_EFAIL;
    info->value = static_cast<uint8_t>(value);
    if (info->type == SYS_INFO_ROTATION)
        info->isRotate = value != 0;
    return 0;
}

int KEL_setSysConfig(KEL_SysInfo* info)
{
    if (!info) {
        KEL_INFO("KEL_setSysConfig >> KEL_SysInfo is NULL\n");
        return OSA_EFAIL;
    }
    const int32_t value = info->value;
    bool saved = true;
    switch (info->type) {
    case SYS_INFO_STANDARD:
        saved = saveOne("standard", value);
        KEL_setDeviceConfig(info);
        break;
    case SYS_INFO_BUSINESS_TYPE: {
        if (uint32_t stored = 0; KEL_getSysParam("businessType", &stored) == 0 && stored == info->value) {
            saved = saveOne("businessType", value);
        } else {
            // The levels and the exposure mode of the other product line come with it.
            uint32_t denoise[kDenoiseModes]{};
            KEL_getDefaultDenoisCfg(denoise, sizeof denoise, info->value, 0);
            const KeyValueEntry entries[] = {
                {"businessType", value},
                {"Denoise1", static_cast<int32_t>(denoise[0])},
                {"Denoise2", static_cast<int32_t>(denoise[1])},
                {"Denoise3", static_cast<int32_t>(denoise[2])},
                {"Denoise4", static_cast<int32_t>(denoise[3])},
                {"Exposure", readTagNumber(kSysCaps, defaultGroupOf(info->value), "Exposure").value_or(0)},
            };
            saved = saveSysConfig(entries);
        }
        KEL_setDeviceConfig(info);
        break;
    }
    case SYS_INFO_ROTATION: {
        const KeyValueEntry entries[] = {{"rotate90", value}, {"isRotate", value != 0}};
        KEL_INFO("keyName=[%s,%s]\n", entries[0].key, entries[1].key);
        saved = saveSysConfig(entries);
        break;
    }
    case SYS_INFO_SNAP_MODE:
        saved = saveOne("SnapMode", value);
        break;
    default:
        KEL_setDeviceConfig(info);
    }
    return saved ? 0 : OSA_EFAIL;
}

int KEL_setDeviceConfig(KEL_SysInfo* info)
{
    if (!info)
        return OSA_EFAIL;
    if (info->type == SYS_INFO_STANDARD) {
        if (!setVSTDTo2A)
            return KEL_FAIL("function ptr setVSTDTo2A is NULL\n");
        if (setVSTDTo2A(info->value) < 0)
            return KEL_FAIL("2A msgsnd APP_VSTD_PARAMS message error\n");
    } else if (info->type == SYS_INFO_BUSINESS_TYPE) {
        KEL_setDevicePara(&info->value);
    }
    return 0;
}

int KEL_getSysCaps(uint8_t* pSysCaps)
{
    if (!pSysCaps)
        return KEL_FAIL("%s >> pSysCaps is NULL\n", __func__);
    if (!exists(kSysCaps)) {
        KEL_INFO("%sis not exist\n", kSysCaps);
        return OSA_EFAIL;
    }

    uint32_t businessType = kBusinessMr;
    Word word{};
    if (readStored(kSysConfigPrimary, "businessType", word) == 0 ||
        readStored(kSysConfigBackup, "businessType", word) == 0) {
        businessType = decimal(word);
    } else if (char flag[kDjflagSizeForCaps]{}; getBootParameter("djflag", flag, sizeof flag) == 0) {
        businessType = decimal(flag);
    } else {
        KEL_ERROR("getBootParameter is failed \n");
    }

    const char* key = productLineOf(businessType).rotateMode;
    if (string_get_value(kSysCaps, key, '=', word, nullptr) != 0)
        return KEL_FAIL("%s >> Get %s from %s failed.\n", __func__, key, kSysCaps);
    *pSysCaps = static_cast<uint8_t>(decimal(word));
    return 0;
}
