// What a traffic camera learns from the product's capability file, or without it from the product's configuration
// file: denoise, rotation, wide dynamic range and, for the IP camera's video input, exposure limits.
#include "video/input/sys_files.h"
#include "video/input/traffic_caps.h"

#include "base/descriptor.h"
#include "base/log.h"

#include <kel/flag_file.h>
#include <kel/key_value.h>
#include <kel/video_sys_config.h>

#include <cstdlib>

using namespace kel;
using namespace kel::video;

namespace {

/// The three 3D-denoise stages of the configuration file.
enum Stage { kVnf, kNsf, kImx, kStages };
constexpr const char* kStageKeys[kStages] = {"Vnf3DState", "Nsf3DState", "Imx3DState"};
constexpr const char* kIllegalStage[kStages] = {"vnf3DState value is Illegal\n", "nsf3DState value is Illegal\n",
                                                "imx3DState value is Illegal\n"};
constexpr uint8_t kStageOn = 1;
constexpr uint8_t kStageStrong = 2;
constexpr uint8_t kAllStagesMode = 3;

void readProductLine(VideoInCaps& caps, VideoInCapsEx& capsEx)
{
    uint32_t businessType = 0;
    if (KEL_getSysParam("businessType", &businessType) != 0 ||
        (businessType != kBusinessQb && businessType != kBusinessMr))
        return;
    const ProductLineKeys& keys = productLineOf(businessType);
    if (const auto rotateMode = readNumber(kSysCaps, keys.rotateMode))
        caps.rotateMode = *rotateMode;
    readDenoiseLevels(keys, capsEx.denoiseCaps);
}

/// The stages by state, where the vnf and nsf states are both configured.
void takeStages(VideoInCaps& caps, bool imxConfigured, const int32_t (&states)[kStages])
{
    KEL_INFO("vnf3DState = %d, nsf3DState = %d, imx3DState = %d\n", states[kVnf], states[kNsf], states[kImx]);
    if (states[kVnf] == 0 && states[kNsf] == 0 && states[kImx] == 0)
        return;
    caps.tridimDenoise = 1;
    caps.tridimDenoiseMode = kAllStagesMode;
    for (int stage = kVnf; stage < (imxConfigured ? kStages : kImx); ++stage) {
        if (states[stage] == kStageOn)
            caps.tridimDenoiseMask |= 0x3;
        else if (states[stage] == kStageStrong)
            caps.tridimDenoiseMask |= 0xC;
        else if (states[stage] != 0)
            KEL_ERROR("%s", kIllegalStage[stage]);
    }
}

/// 3D denoise and rotation from the configuration file. False when the rotation is not configured, or nothing of
/// 3D denoise is: the exposure keys are then not read either.
bool readConfiguredDenoise(VideoInCaps& caps)
{
    int32_t states[kStages]{};
    bool found[kStages]{};
    for (int stage = kVnf; stage < kStages; ++stage) {
        const auto state = readNumber(kSysConfig, kStageKeys[stage]);
        found[stage] = state.has_value();
        states[stage] = state.value_or(0);
    }

    if (found[kVnf] && found[kNsf]) {
        // A product of several configurations has its own states in the section of its device parameter.
        if (uint8_t section = 0; KEL_getDevicePara(&section) == 0) {
            for (int stage = kVnf; stage < kStages; ++stage) {
                char word[KEY_VALUE_TEXT_SIZE]{};
                if (found[stage] && KEL_strGetValIdx(kSysConfig, section, kStageKeys[stage], '=', word, nullptr) == 0)
                    states[stage] = static_cast<int32_t>(strtol(word, nullptr, 10));
            }
        }
        takeStages(caps, found[kImx], states);
    } else {
        const auto mode = readNumber(kSysConfig, "Vnf3DMode");
        if (!mode) {
            KEL_ERROR("Find no any 3DMode Paramters\n");
            return false;
        }
        caps.tridimDenoise = *mode != 0;
        caps.tridimDenoiseMode = *mode != 0 ? *mode - 1 : 0;
        caps.tridimDenoiseMask = 0;
    }
    KEL_INFO("tridimDenoise = %d, tridimDenoiseMode = %d, mask = 0x%x\n", caps.tridimDenoise, caps.tridimDenoiseMode,
             caps.tridimDenoiseMask);

    const auto rotateMode = readNumber(kSysConfig, "RotateMode");
    if (rotateMode)
        caps.rotateMode = *rotateMode;
    return rotateMode.has_value();
}

void readDoubleExposure(const char* source, VideoInCaps& caps, const CapsFileKeys& keys)
{
    if (const auto mode = keys.doubleExposureMode ? readNumber(source, "doubleExposureMode") : std::nullopt) {
        caps.doubleExposure = *mode;
        KEL_INFO("doubleExposure = %d\n", *mode);
    }
    if (const auto disabled = readNumber(source, "doubleExposureDisable")) {
        KEL_INFO("douExposureDis = %d\n", *disabled);
        if (*disabled == 1)
            caps.doubleExposure = 0;
    }
}

/// The file keeps a maximum exposure time in one signed byte.
void readExposureLimit(const char* source, const char* key, uint16_t& limit)
{
    if (const auto value = readNumber(source, key, KeyMatch::NoDigitAfter)) {
        const int32_t low = *value & 0xFF;
        limit = static_cast<uint16_t>(low > INT8_MAX ? low - 0x100 : low);
        KEL_INFO("%s = %d\n", key, limit);
    }
}

/// What both variants read.
void readRanges(const char* source, VideoInCaps& caps, VideoInCapsEx& capsEx, const CapsFileKeys& keys)
{
    caps.wideDynamicRange = readNumber(source, "Sys_WideDynamic_Cap").value_or(0);
    KEL_INFO("wideDynamicRange = %d\n", caps.wideDynamicRange);
    if (keys.ipCameraLimits) {
        capsEx.autoWideDynamic = readNumber(source, "Auto_WideDynamic").value_or(0);
        KEL_INFO("Auto_WideDynamic = %d\n", capsEx.autoWideDynamic);
    }
    capsEx.maxNFMode = readNumber(source, "maxNFMode").value_or(0);
    capsEx.maxRAWLevel = readNumber(source, "maxRAWLevel").value_or(0);
    capsEx.maxGammaLevel = readNumber(source, "maxGammaLevel").value_or(0);
    KEL_INFO("maxNFMode = %d, maxRAWLevel = %d, maxGammaLevel = %d\n", capsEx.maxNFMode, capsEx.maxRAWLevel,
             capsEx.maxGammaLevel);
    caps.eeModeRange = readNumber(source, "eeModeRange").value_or(0);
    KEL_INFO("eeModeRange = %d\n", caps.eeModeRange);
    caps.autoIris = readNumber(source, "autoIrisCaps").value_or(caps.autoIris);
}

/// The rest of CapsFileKeys::ipCameraLimits.
void readLimits(const char* source, VideoIn_Priv& priv, VideoInCaps& caps, VideoInCapsEx& capsEx)
{
    capsEx.coordinateType = readNumber(source, "coordinateType").value_or(capsEx.coordinateType);
    KEL_INFO("coordinateType = %d\n", capsEx.coordinateType);
    capsEx.supportCompensation = readNumber(source, "supportCompensation").value_or(capsEx.supportCompensation);
    KEL_INFO("supportCompensation = %d\n", capsEx.supportCompensation);
    readExposureLimit(source, "maxExposureTime", caps.maxExposureTime[0]);
    readExposureLimit(source, "maxExposureTime1", caps.maxExposureTime[1]);
    priv.phyMaxWidth = readNumber(source, "phyMaxWidth").value_or(static_cast<int32_t>(priv.phyMaxWidth));
    KEL_INFO("phyMaxWidth = %d\n", priv.phyMaxWidth);
    priv.phyMaxHeight = readNumber(source, "phyMaxHeight").value_or(static_cast<int32_t>(priv.phyMaxHeight));
    KEL_INFO("phyMaxHeight = %d\n", priv.phyMaxHeight);
}

} // namespace

void kel::video::ipc::CFG_getCapFormFile(VideoIn_Priv& priv, VinCfg& cfg, const CapsFileKeys& keys)
{
    VideoInCaps& caps = *cfg.caps;
    VideoInCapsEx& capsEx = *cfg.capsEx;
    caps.tridimDenoise = 0;
    caps.tridimDenoiseMode = 0;
    caps.tridimDenoiseMask = 0;

    const bool hasCaps = exists(kSysCaps);
    capsEx.sysCapsPresent = hasCaps;
    bool readsExposure = true;
    if (hasCaps)
        readProductLine(caps, capsEx);
    else
        readsExposure = readConfiguredDenoise(caps);
    const char* source = hasCaps ? kSysCaps : kSysConfig;
    if (readsExposure)
        readDoubleExposure(source, caps, keys);
    readRanges(source, caps, capsEx, keys);
    if (keys.ipCameraLimits)
        readLimits(source, priv, caps, capsEx);
    KEL_INFO("maxWidth %d,maxHeight %d\n", caps.maxWidth, caps.maxHeight);
}
