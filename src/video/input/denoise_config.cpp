// The denoise level of each exposure mode, and what the ISP does at each level.
#include "video/input/sys_files.h"

#include "base/log.h"
#include "base/text.h"

#include <kel/video_sys_config.h>

#include <osa.h>

#include <algorithm>
#include <cstddef>

using namespace kel;
using namespace kel::video;

static_assert(sizeof(DenoiseCfg) == 32 && offsetof(DenoiseCfg, nsf) == 2 && offsetof(DenoiseCfg, cpy) == 4);
static_assert(sizeof gDenoiseCfgTab == 416 && sizeof gDenoiseTurnOnTab == 52);

// By level: imax, nsf, cpy.
DenoiseCfg gDenoiseCfgTab[DENOISE_LEVEL_MAX + 1] = {
    {.imax = {0, 0}, .nsf = 0, .cpy = 0},   {.imax = {2, 255}, .nsf = 0, .cpy = 2},
    {.imax = {2, 255}, .nsf = 0, .cpy = 0}, {.imax = {2, 1}, .nsf = 0, .cpy = 0},
    {.imax = {2, 0}, .nsf = 0, .cpy = 0},   {.imax = {2, 0}, .nsf = 0, .cpy = 2},
    {.imax = {1, 0}, .nsf = 0, .cpy = 0},   {.imax = {2, 1}, .nsf = 1, .cpy = 0},
    {.imax = {2, 0}, .nsf = 1, .cpy = 0},   {.imax = {0, 0}, .nsf = 2, .cpy = 2},
    {.imax = {0, 0}, .nsf = 2, .cpy = 0},   {.imax = {1, 0}, .nsf = 2, .cpy = 0},
    {.imax = {0, 0}, .nsf = 1, .cpy = 0},
};

uint32_t gDenoiseTurnOnTab[DENOISE_LEVEL_MAX + 1] = {0x000, 0x103, 0x003, 0x001, 0x002, 0x102, 0x008,
                                                     0x081, 0x082, 0x130, 0x030, 0x038, 0x080};

namespace {

constexpr size_t kExtendedGroupSize = 8;
constexpr size_t kExtendedValues = 3;

} // namespace

int KEL_getDefaultDenoisCfg(uint32_t* levels, uint32_t size, uint32_t businessType, uint32_t /*unused*/)
{
    const auto count = static_cast<int8_t>(std::min<uint32_t>(size / sizeof *levels, INT8_MAX));
    // The reader takes signed numbers, which the levels are in the file.
    KEL_getGropKeyVal(kSysCaps, defaultGroupOf(businessType), "DenoiseMode", reinterpret_cast<int*>(levels), count);
    return 0;
}

int KEL_getDenoiseParams(uint32_t* exposure, uint32_t* denoise)
{
    constexpr const char* kKeys[] = {"Denoise1", "Denoise2", "Denoise3", "Denoise4"};
    uint32_t mode = 0;
    uint32_t level = 0;
    if (!exposure || !denoise || KEL_getSysParam("Exposure", &mode) != 0 ||
        KEL_getSysParam(kKeys[std::min<uint32_t>(mode, std::size(kKeys) - 1)], &level) != 0)
        return OSA_EFAIL;
    if (level > DENOISE_LEVEL_MAX)
        return KEL_FAIL("denoise = %d\n", level);
    *exposure = mode;
    *denoise = level;
    return 0;
}

int KEL_getDenoiseCfg(DenoiseCfg* cfg)
{
    if (!cfg)
        return OSA_EFAIL;
    *cfg = {};
    uint32_t exposure = 0;
    uint32_t level = 0;
    if (const int status = KEL_getDenoiseParams(&exposure, &level); status != 0)
        return status;
    *cfg = gDenoiseCfgTab[level];
    KEL_INFO("KEL_getDenoiseCfg >> denoise[%X], imax[%d][%d], nsf[%d], cpy[%d]\n", level, cfg->imax[0], cfg->imax[1],
             cfg->nsf, cfg->cpy);
    return 0;
}

int KEL_setDenoiseCfg()
{
    return 0;
}

int KEL_saveDenoiseCfg(uint8_t denoise1, uint8_t denoise2, uint8_t denoise3, uint8_t denoise4)
{
    const KeyValueEntry entries[] = {
        {"Denoise1", denoise1}, {"Denoise2", denoise2}, {"Denoise3", denoise3}, {"Denoise4", denoise4}};
    return saveSysConfig(entries) ? 0 : OSA_EFAIL;
}

int KEL_getDenoiseCfgExtend(uint8_t* group, uint32_t exposure, uint32_t index)
{
    if (!group)
        return OSA_EFAIL;
    std::fill_n(group, kExtendedGroupSize, 0);
    const FixedText<24> name{"Denoise%d", index};
    KEL_INFO("denoiseName = %s\n", name.c_str());
    const char* shutter = exposure <= 1 ? "SINGLE_SHUTTER" : exposure <= 3 ? "DOUBLE_SHUTTER" : nullptr;
    if (!shutter) {
        KEL_WARN("exposure is not right\n");
        return OSA_EFAIL;
    }
    int values[kExtendedValues]{};
    findGroupValues(kSysCaps, shutter, name.c_str(), values, KeyMatch::NoDigitAfter);
    KEL_INFO("denoiseGrp: %u, %u, %u\n", values[0], values[1], values[2]);
    std::copy(std::begin(values), std::end(values), group);
    return 0;
}
