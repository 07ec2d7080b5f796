// What identifies a device: the board serial number, the market district, the chips' hardware ids and the crypto
// chip's language; and the switch that lets the watchdog clear the boot-failure count.
#include "base/log.h"
#include "base/text.h"
#include "system/object/object.h"

#include <kel/boot_env.h>
#include <kel/channel_map.h>
#include <kel/otp.h>
#include <kel/product.h>

#include <atomic>
#include <cstring>
#include <optional>

using namespace kel;

namespace {

constexpr size_t kSerialLength = 32;
constexpr size_t kDistrictLength = 64;
constexpr size_t kLanguageLength = sizeof(SystemCryptInfo::language);

constinit std::atomic<uint8_t> backupControl = 1;

/// Reads the language into the 16 bytes, which are zero first: a board without the chip answers without filling them.
int readLanguage(char (&language)[kLanguageLength])
{
    std::memset(language, 0, sizeof language);
    CryptBuffer buffer{language, sizeof language};
    return KEL_cryptGetLanguage(&buffer);
}

/// The first logical channel that the chip serves: boot parameters of a slave chip are reached through a channel.
std::optional<unsigned> firstChannelOf(uint32_t chip)
{
    const unsigned total = KEL_chnMapGetTotalNum();
    for (unsigned channel = 0; channel < total; ++channel) {
        ChnMapInfo info{};
        if (KEL_chnMapGetInfo(channel, &info) != 0)
            break;
        if (info.chip == chip)
            return channel;
    }
    return std::nullopt;
}

} // namespace

bool kel::system::backupControlAllowsClear()
{
    return backupControl == 1;
}

int System_getDeviceDistricts(SystemWrapper* thiz, char* district, uint32_t* isSet)
{
    if (!thiz || !district || !isSet)
        return KEL_FAIL("System_getDeviceDistricts >> para is NULL");
    if (getBootParameter("MarketArea", district, kDistrictLength) == 0) {
        *isSet = 1;
        return 0;
    }
    std::memset(district, 0, kDistrictLength);
    *isSet = 0;
    return -1;
}

int System_setDeviceDistricts(SystemWrapper* thiz, const char* district)
{
    if (!thiz || !district)
        return KEL_FAIL("System_setDeviceDistricts >> para is NULL\n");
    char present[kDistrictLength] = {};
    if (getBootParameter("MarketArea", present, sizeof present) == 0)
        return KEL_FAIL("System_setDeviceDistricts >> MarketArea = %.*s", static_cast<int>(sizeof present), present);
    return setBootParameter("MarketArea", district) == 0 ? 0 : -1;
}

int System_getDeviceBSN(SystemWrapper* thiz, char* serial)
{
    if (!thiz || !serial)
        return KEL_FAIL("%s : input wrong!\n", __func__);
    if (getBootParameter("BSN_MAIN", serial, kSerialLength) != 0)
        return KEL_FAIL("%s : getBootParameter failed\n", __func__);
    return 0;
}

int System_setDeviceBSN(SystemWrapper* thiz, const char* serial)
{
    if (!thiz || !serial)
        return KEL_FAIL("%s : input wrong!\n", __func__);
    if (setBootParameter("BSN_MAIN", serial) != 0)
        return KEL_FAIL("%s : setBootParameter failed\n", __func__);
    return 0;
}

int System_getHwidList(SystemWrapper* thiz, SystemHwidEntry* list, uint32_t* count)
{
    if (!thiz || !count)
        return KEL_FAIL("pHwidList is null\n");
    ChipInfo chips{};
    if (KEL_getChipInfo(&chips) != 0) {
        KEL_WARN("System_getHwidList getChipInfo failed!\n");
        return -1;
    }
    const uint32_t chipCount = chips.count > 0 ? chips.count : 1;
    if (*count < chipCount)
        return KEL_FAIL("count is too small\n");
    *count = chipCount;
    if (!list)
        return KEL_FAIL("pHwidList is null\n");
    // The slave chips come first, in order, and this chip last.
    for (uint32_t chip = 1; chip < chipCount; ++chip) {
        SystemHwidEntry& entry = list[chip - 1];
        entry.chip = chip;
        const std::optional<unsigned> channel = firstChannelOf(chip);
        if (!channel || getBootParameterByChn(*channel, "HWID", entry.hwid, sizeof entry.hwid) != 0)
            return KEL_FAIL("getBootParameterByChn failed\n");
    }
    SystemHwidEntry& local = list[chipCount - 1];
    local.chip = 0;
    if (getBootParameter("HWID", local.hwid, sizeof local.hwid) != 0)
        return KEL_FAIL("getBootParameter failed\n");
    return 0;
}

int System_sysBackupCtrl(SystemWrapper* thiz, const uint8_t* flag)
{
    if (!thiz || !flag)
        return KEL_FAIL("sysBackupCtrl para is NULL\n");
    if (*flag > 1)
        return KEL_FAIL("sysBackupCtrl flag %d\n", *flag);
    backupControl = *flag;
    KEL_INFO("BackupCtl %d\n", *flag);
    return 0;
}

int System_getCryptInfo(SystemWrapper* thiz, SystemCryptInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("para: thiz or crptInfo is NULL\n");
    *info = {};
    char text[kLanguageLength];
    const int language = readLanguage(text);
    if (language == 0)
        std::memcpy(info->language, text, sizeof text);
    uint32_t attribute = 0;
    const int result = KEL_cryptGetUserAttr(&attribute);
    if (result != 0)
        return result;
    info->userAttribute = attribute != 0 ? 1 : 0;
    KEL_INFO("%.*s\n", static_cast<int>(sizeof info->language), info->language);
    // The attribute is filled either way; a language left empty by a failed read is no success.
    return language;
}

int getCryptInfo(SystemCryptInfo* info)
{
    if (!info)
        return KEL_FAIL("crptInfo is NULL \n");
    // Legacy callers hand in the 16 bytes of the language alone.
    return readLanguage(info->language);
}
