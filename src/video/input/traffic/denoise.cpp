// The traffic camera's denoise: the level of each exposure mode, stored in the settings file, and what it turns on in
// the ISP, the FPGA and the video daemon. A level that changes the stages that the sensor path starts with takes
// effect only after a reboot, which the system object reads from gNeedReboot.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"
#include "video/input/traffic/send_rule.h"

#include "video/input/sys_files.h"

#include "base/text.h"

#include <kel/video_sys_config.h>

#include <array>
#include <cstring>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

static_assert(offsetof(VideoInDenoise, denoiseModes) == 24);

int gNeedReboot = 0;

namespace {

constexpr size_t kModes = 4;
constexpr uint32_t kLastExposure = kModes - 1;
constexpr unsigned kChannelsWithDenoise = 2;
constexpr uint32_t kLastShutterMode = 3;

/// The turn-on bits whose change needs a reboot, and the pairs of which a change of either bit to none does too.
constexpr uint32_t kRebootBits = 0x1F0;
constexpr uint32_t kRebootPairs[] = {0x3, 0xC, 0x30, 0xC0};

constexpr size_t kExtensionSize = 8;
constexpr size_t kExtensionTypeAt = 0;
constexpr size_t kExtensionFramesAt = 1; ///< The spatial and temporal frame counts.

constexpr std::array<const char*, DENOISE_LEVEL_MAX + 1> kDenoiseNames{
    "", "PI_1", "PI", "PTI", "PSI", "PSI_1", "VSI", "VSN_PTI", "VSN_PSI", "PN_1", "PN", "PN_VSI", "VSN"};

constexpr uint32_t kUnknownIntensity = 3;

using Modes = std::array<uint8_t, kModes>;

Modes storedModes()
{
    Modes modes{};
    for (size_t i = 0; i < kModes; ++i) {
        const FixedText<16> key{"Denoise%u", unsigned(i + 1)};
        uint32_t value = 0;
        (void)KEL_getSysParam(key.c_str(), &value);
        modes[i] = uint8_t(value);
    }
    return modes;
}

bool needsReboot(uint32_t before, uint32_t after)
{
    if (((before ^ after) & kRebootBits) != 0)
        return true;
    for (const uint32_t pair : kRebootPairs)
        if (((before & pair) != 0) != ((after & pair) != 0))
            return true;
    return false;
}

/// The intensity mask of a denoise type, by what the product's video and picture paths can do.
uint8_t intensityMask(uint8_t type)
{
    const uint32_t video = uint32_t(readTagNumber(kSysCaps, "DENOISE_TYPE", "vidDenoise").value_or(kUnknownIntensity));
    const uint32_t picture =
        uint32_t(readTagNumber(kSysCaps, "DENOISE_TYPE", "picDenoise").value_or(kUnknownIntensity));
    switch (type) {
    case 1:
        return uint8_t(video & 3);
    case 2:
        return uint8_t((picture & 3) << 2);
    case 3:
        return uint8_t((video | picture << 2) & 0xF);
    default:
        return 0;
    }
}

int sendExtension(VideoInputCtl& context, uint32_t exposure, uint8_t mode)
{
    std::array<uint8_t, kExtensionSize> extension{};
    (void)KEL_getDenoiseCfgExtend(extension.data(), exposure, mode);
    const std::span<uint8_t> frames = ispSliceOf(context, APP_DENOISE_EXTEND).first(2);
    if (memcmp(frames.data(), extension.data() + kExtensionFramesAt, frames.size()) == 0)
        return 0;
    const Modes old{frames[0], frames[1]};
    memcpy(frames.data(), extension.data() + kExtensionFramesAt, frames.size());
    if (sendIsp(context, APP_DENOISE_EXTEND) == 0)
        return 0;
    memcpy(frames.data(), old.data(), frames.size());
    return KEL_FAIL("Set APP_DENOISE_EXTEND fail\n");
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_getDenoise(VideoInput* thiz, VideoInDenoise* denoise)
{
    if (!thiz || !thiz->priv || !denoise)
        return OSA_EFAIL;
    KEL_INFO("[dogtest]: %s\n", __func__);
    if (thiz->priv->channel >= kChannelsWithDenoise)
        return KEL_FAIL("Videoin id is large!\n");
    const Modes modes = storedModes();
    memcpy(denoise->denoiseModes, modes.data(), modes.size());
    KEL_INFO("VIDEOIN_getDenoise >> denoise->denoiseMode = [%d,%d,%d,%d]\n", modes[0], modes[1], modes[2], modes[3]);
    return 0;
}

int VIDEOIN_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise)
{
    if (!thiz || !thiz->priv || !denoise)
        return OSA_EFAIL;
    VideoInputCtl* context = findContext(thiz->priv->channel);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("[dogtest]: %s\n", __func__);
    uint32_t exposure = 0;
    if (KEL_getSysParam("Exposure", &exposure) != 0) {
        KEL_WARN("Exposure Not Exist! So set Denoise fail\n");
        return OSA_EFAIL;
    }
    // The exposure modes are four: a stored index above them takes the last.
    exposure = std::min(exposure, kLastExposure);
    Modes modes{};
    memcpy(modes.data(), denoise->denoiseModes, modes.size());
    // The tables have an entry for each level: another is refused before anything is stored.
    for (const uint8_t mode : modes)
        if (mode > DENOISE_LEVEL_MAX)
            return OSA_EFAIL;

    VideoInDenoise current{};
    if (VIDEOIN_getDenoise(thiz, &current) != 0)
        return OSA_EFAIL;
    Modes stored{};
    memcpy(stored.data(), current.denoiseModes, stored.size());
    if (stored != modes)
        (void)KEL_saveDenoiseCfg(modes[0], modes[1], modes[2], modes[3]);
    const uint8_t before = stored[exposure];
    const uint8_t after = modes[exposure];
    // A stored level outside the table says nothing of the stages that run: only a reboot sets them right.
    if (before > DENOISE_LEVEL_MAX || needsReboot(gDenoiseTurnOnTab[before], gDenoiseTurnOnTab[after]))
        gNeedReboot = 1;
    if (gNeedReboot == 1)
        KEL_INFO("Denoise Case differ Happen error gNeedReboot = %d\n", gNeedReboot);

    if (sendExtension(*context, exposure, after) != 0)
        return OSA_EFAIL;

    const DenoiseCfg& cfg = gDenoiseCfgTab[after];
    const std::span<uint8_t> cache = daemonSliceOf(*context, *daemonSlice(APP_DENOISE_PARAMS)).first(sizeof cfg);
    const Sent sent = sendIfChanged(
        context->channel, Group::DenoiseCfg, cache, memcmp(cache.data(), &cfg, sizeof cfg) == 0,
        [&] {
            memcpy(cache.data(), &cfg, sizeof cfg);
            KEL_INFO("<APP_DENOISE_CFG> denoiseCFG = [%u,%u,%u,%u]\n", cfg.imax[0], cfg.imax[1], cfg.nsf, cfg.cpy);
        },
        [&] { return sendDaemon(*context, APP_DENOISE_PARAMS); });
    if (sent == Sent::Failed)
        return KEL_FAIL("Set APP_DENOISE_PARAMS fail\n");
    return 0;
}

int VIDEOIN_getDenoiseInfo(VideoInput* thiz, const VideoInDenoiseSelector* selector, VideoInDenoiseInfo* info)
{
    if (!contextOf(thiz) || !selector || !info)
        return OSA_EFAIL;
    KEL_INFO("[dogtest]: %s\n", __func__);
    if (selector->index > DENOISE_LEVEL_MAX)
        return OSA_EFAIL;
    (void)copyText(info->name, kDenoiseNames[selector->index]);
    if (selector->shutterMode > kLastShutterMode)
        return KEL_FAIL("@@@@: App's Shutter is exceed(%d) \n", selector->shutterMode);
    KEL_INFO("mode = %d, index = %d\n", selector->shutterMode, selector->index);
    std::array<uint8_t, kExtensionSize> extension{};
    (void)KEL_getDenoiseCfgExtend(extension.data(), selector->shutterMode, selector->index);
    info->intensityMask = intensityMask(extension[kExtensionTypeAt]);
    KEL_INFO("intensityMask = 0x%x\n", info->intensityMask);
    return 0;
}

} // namespace kel::video::traffic
