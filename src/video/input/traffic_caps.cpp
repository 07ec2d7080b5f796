// What a traffic camera learns from its sensor FPGA, whichever variant of the video input it takes, and the frame
// rate that it tells the lamp controller.
#include "video/input/traffic_caps.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "core/product_settings.h"
#include "video/input/sys_files.h"

#include <kel/fpga.h>
#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <cstdio>
#include <span>

using namespace kel;
using namespace kel::video;

static_assert(offsetof(VideoInCaps, formatCount) == 34 && offsetof(VideoInCaps, fixedLow) == 50 &&
              offsetof(VideoInCaps, maxExposureTime) == 56 && offsetof(VideoInCaps, maxExposureFraction) == 68 &&
              offsetof(VideoInCaps, exposureRatio) == 88 && offsetof(VideoInCaps, flashDelay) == 124);
static_assert(offsetof(VideoInCapsEx, killShutLineMin) == 8 && offsetof(VideoInCapsEx, coordinateType) == 135 &&
              offsetof(VideoInCapsEx, sysCapsPresent) == 221 && offsetof(VideoInCapsEx, supportCompensation) == 252);

namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr int kNoFpgaStandard = 255;

/// Registers of the sensor FPGA.
constexpr uint32_t kFlashDelayRegister = 0xDF;
constexpr uint32_t kKillHaloCapsRegister = 0xE7;

/// The FPGA's capability word.
constexpr uint32_t kDualShutterBit = 1U << 8;
constexpr uint32_t kNtscBit = 1U << 15;
constexpr uint32_t kTripleShutterBit = 1U << 19;
constexpr unsigned kRateShift = 12;
constexpr uint32_t kRateMask = 0x7;
constexpr unsigned kPictureRateShift = 17;
constexpr uint32_t kPictureRateMask = 0x3;

/// By the rate index of the capability word, in frames per second.
constexpr float kPalRates[] = {50.0F, 25.0F, 16.7F, 12.5F, 10.0F, 8.3F};
constexpr float kNtscRates[] = {60.0F, 30.0F, 20.0F, 15.0F, 12.0F, 10.0F};
static_assert(std::size(kPalRates) == std::size(kNtscRates));

constexpr uint8_t kDualShutter = 0x3;
constexpr uint8_t kTripleShutter = 0x4;
constexpr uint8_t kDoubleExposureKind2 = 2;
constexpr float kHalfExposure = 0.5F;
constexpr float kThirdExposure = 1.0F / 3.0F;

/// What the sensor can take, whatever the FPGA says.
constexpr int32_t kKillShutLineRange = 8191;
constexpr uint8_t kKillShutLineStep = 4;
constexpr uint16_t kFixedHigh = 80;

/// The lamp controller times its flashes by the frame rate.
constexpr char kLampController[] = "/dev/cap485";
constexpr Request<int32_t> CAP485_SET_FPS{0x40046726};

struct Size {
    uint32_t width;
    uint32_t height;
};

/// Where the FPGA keeps one of its words: behind a command of its driver, or in a register.
struct FpgaWord {
    bool isRegister;
    uint32_t number;
};

/// How the two video-input variants of a traffic camera differ in what they ask of the FPGA and the product's files,
/// and in what they log.
struct FpgaRules {
    FpgaWord pixelClock;
    FpgaWord activeArea;
    FpgaWord capsWord;
    /// The active area by bits 16 to 31 and 0 to 15, or the area that a product fixes; else by bits 12 to 24 and 0
    /// to 11.
    bool activeAreaByHalves;
    /// Whether the products of kPicture6400Models take a largest picture of 6400 x 4400.
    bool has6400Models;
    /// Whether the kill-halo register gives the kill-halo and red-light window counts.
    bool killHaloCounts;
    /// Whether the probe logs the standard, its own name with each step and the shutters it finds.
    bool logsSteps;
    /// Whether the FPGA's standard is the channel's, through the channel map, or this chip's.
    bool standardByChannel;
    CapsFileKeys files;
};

constexpr FpgaRules kIpCameraRules{
    .pixelClock = {false, CMD_FPGA_PIXEL_CLOCK},
    .activeArea = {false, CMD_FPGA_PIXEL_ACT},
    .capsWord = {false, CMD_FPGA_VIDEO_CAP},
    .activeAreaByHalves = true,
    .has6400Models = true,
    .killHaloCounts = false,
    .logsSteps = true,
    .standardByChannel = true,
    .files = {.doubleExposureMode = true, .ipCameraLimits = true},
};

constexpr FpgaRules kTrafficCameraRules{
    .pixelClock = {true, 0xFB},
    .activeArea = {true, 0xF9},
    .capsWord = {true, 0xFF},
    .activeAreaByHalves = false,
    .has6400Models = false,
    .killHaloCounts = true,
    .logsSteps = false,
    .standardByChannel = false,
    .files = {.doubleExposureMode = false, .ipCameraLimits = false},
};

int readWord(FpgaHandle fpga, FpgaWord word, uint32_t& value)
{
    return word.isRegister ? KEL_fpgaGetRegValue(fpga, word.number, &value)
                           : KEL_fpgaGetConfig(fpga, word.number, &value);
}

/// The handle of the probe, given back at its end.
class TemporaryFpga {
public:
    TemporaryFpga() = default;
    TemporaryFpga(const TemporaryFpga&) = delete;
    ~TemporaryFpga()
    {
        if (handle)
            KEL_fpgaDelete(handle);
    }

    FpgaHandle handle = nullptr;
};

Size activeArea(uint32_t value, const FpgaRules& rules)
{
    if (!rules.activeAreaByHalves)
        return {(value >> 12) & 0x1FFF, value & 0xFFF};
    if (settings::productBeginsWith(settings::kActiveArea3392Models))
        return {3392, 2008};
    if (settings::productBeginsWith(settings::kActiveArea2048Models))
        return {2048, 1536};
    return {value >> 16, value & 0xFFFF};
}

/// The "stm0" key, "width:height:", overrides the FPGA and the product.
Size largestPicture(uint32_t value, const FpgaRules& rules)
{
    Size size{(value >> 12) & 0xFFF, value & 0xFFF};
    if (settings::productBeginsWith(settings::kPicture2592Models))
        size = {2592, 2048};
    else if (settings::productBeginsWith(settings::kPicture2048Models))
        size = {2048, 1536};
    else if (rules.has6400Models && settings::productBeginsWith(settings::kPicture6400Models))
        size = {6400, 4400};

    char word[KEY_VALUE_TEXT_SIZE]{};
    int width = 0;
    int height = 0;
    if ((findValue(kSysConfig, "stm0", word, KeyMatch::Anywhere) == 0 ||
         findValue(kSysCaps, "stm0", word, KeyMatch::Anywhere) == 0) &&
        sscanf(word, "%d:%d:", &width, &height) == 2)
        size = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    return size;
}

void CFG_sendFpsSnap(int32_t fps)
{
    const Descriptor lamp = Descriptor::open(kLampController, O_RDWR);
    if (!lamp)
        KEL_ERROR("open %s failed\n", kLampController);
    else if (lamp.request(CAP485_SET_FPS, fps) < 0)
        KEL_ERROR("send fps to cap485  failed \n");
}

/// The frame rate of the standard that the FPGA reports, given to every format of that standard and to what follows
/// from it. -1 for a rate that the table lacks.
int takeFrameRate(uint32_t capsWord, VinCfg& cfg, const FpgaRules& rules, float& ntscRate)
{
    const bool ntsc = (capsWord & kNtscBit) != 0;
    const uint32_t index = (capsWord >> kRateShift) & kRateMask;
    if (rules.logsSteps) {
        if (ntsc)
            KEL_INFO("NTSC\n");
        else
            KEL_INFO("PAL\n");
    }
    if (index >= std::size(kPalRates))
        return ntsc ? KEL_FAIL("unknow NTSC fps\n") : KEL_FAIL("unknow PAL fps\n");
    const float fps = ntsc ? kNtscRates[index] : kPalRates[index];

    VideoInFormat* formats = ntsc ? cfg.ntscFormats : cfg.palFormats;
    if (!formats)
        return KEL_FAIL("pFormat is NULL!\n");
    VideoInCaps& caps = *cfg.caps;
    for (VideoInFormat& format : std::span{formats, std::min<size_t>(caps.formatCount, VIDEO_IN_FORMATS)})
        format.frameRate = fps;
    formats[0].width = caps.maxWidth;
    formats[0].height = caps.maxHeight;
    caps.throughput = saturate<uint32_t>(double(caps.maxWidth) * caps.maxHeight * fps * 16 * 0.5 / 1024);
    const float period = 1000.0F / fps;
    const auto milliseconds = saturate<uint16_t>(period);
    const auto fraction = saturate<uint8_t>((period - milliseconds) * 100);
    std::fill(std::begin(caps.maxExposureTime), std::end(caps.maxExposureTime), milliseconds);
    std::fill(std::begin(caps.maxExposureFraction), std::end(caps.maxExposureFraction), fraction);
    if (rules.logsSteps)
        KEL_INFO("%s fps:%f \n", "CFG_getCapFormFpga", double(fps));
    if (ntsc)
        ntscRate = fps;

    CFG_sendFpsSnap(saturate<int32_t>(fps));
    KEL_INFO("fps %f\n", double(fps));
    KEL_INFO("maxExposureTime = %d\n", milliseconds);
    KEL_INFO("maxExposureTimeFrac = %d\n", fraction);
    return 0;
}

void takeShutters(uint32_t capsWord, VideoInCaps& caps, const FpgaRules& rules)
{
    if (capsWord & kDualShutterBit) {
        caps.doubleExposure |= kDualShutter;
        if (rules.logsSteps)
            KEL_INFO("%s pVideoinCaps->doubleExposure SUPPORT_DUALSHUTTER !!!\n", "CFG_getCapFormFpga");
    }
    if (capsWord & kTripleShutterBit) {
        caps.doubleExposure |= kTripleShutter;
        if (rules.logsSteps)
            KEL_INFO("%s pVideoinCaps->doubleExposure SUPPORT_THREESHUTTER !!!\n", "CFG_getCapFormFpga");
    }
    if (settings::productBeginsWith(settings::kDoubleExposureKind2Models))
        caps.doubleExposure = kDoubleExposureKind2;
    const uint32_t pictureRate = (capsWord >> kPictureRateShift) & kPictureRateMask;
    if (pictureRate == 0)
        caps.exposureRatio = kHalfExposure;
    else if (pictureRate == 1)
        caps.exposureRatio = kThirdExposure;
    if (rules.logsSteps)
        KEL_INFO("pic-rate:%d\n", pictureRate);
}

/// The kill-halo register: bit 0 says whether bits 4 to 11 count kill-halo regions, bit 12 whether bits 16 to 23
/// count red-light windows.
void takeKillHaloCounts(uint32_t value, VideoInCaps& caps, VideoInCapsEx& capsEx)
{
    caps.killHaloRegions = (value & 0x1) ? (value >> 4) & 0xFF : 0;
    capsEx.maxRedLightWindows = (value & 0x1000) ? (value >> 16) & 0xFF : 0;
}

void takeKillShutLine(VideoInCaps& caps, VideoInCapsEx& capsEx)
{
    caps.fixedLow = 0;
    caps.fixedHigh = kFixedHigh;
    capsEx.killShutLineMin = -kKillShutLineRange;
    capsEx.killShutLineMax = kKillShutLineRange;
    capsEx.killShutLineStep = kKillShutLineStep;
    capsEx.killShutLine = 1;
    if (const auto configured = readNumber(kSysCaps, "killShutLineCaps"))
        capsEx.killShutLine = *configured != 0;
    KEL_INFO("killHaloRegionCount = %d\n", caps.killHaloRegions);
    KEL_INFO("redLightAdjustCpas.MaxWindows = %d\n", capsEx.maxRedLightWindows);
}

int CFG_getCapFormFpga(VideoIn_Priv& priv, VinCfg& cfg, const FpgaRules& rules, float& ntscRate)
{
    TemporaryFpga fpga;
    if (KEL_fpgaCreate(nullptr, &fpga.handle) != 0)
        return KEL_FAIL("Fail to create FPGA!\n");
    VideoInCaps& caps = *cfg.caps;

    uint32_t value = 0;
    if (readWord(fpga.handle, rules.pixelClock, value) != 0)
        return KEL_FAIL("get PIXEL_CLOCK_ADDR failed!\n");
    priv.pixelClockKHz = value / 1000;
    if (rules.logsSteps)
        KEL_INFO("%s PixelClock:%d \n", __func__, priv.pixelClockKHz);

    if (KEL_fpgaGetRegValue(fpga.handle, kFlashDelayRegister, &value) != 0)
        return KEL_FAIL("get FLASH_DELAY_TIME_ADDR failed!\n");
    caps.flashDelay = static_cast<uint16_t>(value);

    if (readWord(fpga.handle, rules.activeArea, value) != 0)
        return KEL_FAIL("get PIXEL_ACT_ADDR failed!\n");
    const Size area = activeArea(value, rules);
    priv.phyMaxWidth = area.width;
    priv.phyMaxHeight = area.height;
    if (rules.logsSteps)
        KEL_INFO("%s phyMaxWidth:%d phyMaxHeight:%d\n", __func__, priv.phyMaxWidth, priv.phyMaxHeight);
    const Size picture = largestPicture(value, rules);
    caps.maxWidth = picture.width;
    caps.maxHeight = picture.height;

    if (readWord(fpga.handle, rules.capsWord, value) != 0)
        return KEL_FAIL("get FPGA_CAPS_ADDR failed!\n");
    if (takeFrameRate(value, cfg, rules, ntscRate) != 0)
        return OSA_EFAIL;
    takeShutters(value, caps, rules);

    // The IP camera's variant reads the kill-halo capability only for the FPGA's sake.
    if (KEL_fpgaGetRegValue(fpga.handle, kKillHaloCapsRegister, &value) != 0)
        return KEL_FAIL("get KILLHALO_CAPS_ADDR failed!\n");
    if (rules.killHaloCounts)
        takeKillHaloCounts(value, caps, *cfg.capsEx);
    takeKillShutLine(caps, *cfg.capsEx);
    return 0;
}

/// The FPGA's part of the discovery, and the lasting handle of the object, with its failures logged under the
/// assembler's name. @p ntscRate gets the frame rate of an NTSC sensor.
int discoverFromFpga(VideoIn_Priv& priv, VinCfg& cfg, const FpgaRules& rules, float& ntscRate, Caller caller)
{
    const int standard = rules.standardByChannel ? KEL_productGetHwidInfoByChn(priv.channel, HWID_FPGA_VIDEO_STANDARD)
                                                 : KEL_productGetHwidInfo(HWID_FPGA_VIDEO_STANDARD);
    const bool fitted = exists(kFpgaNode) && standard != kNoFpgaStandard;
    cfg.capsEx->coordinateType = fitted;
    if (!fitted)
        return 0;
    if (CFG_getCapFormFpga(priv, cfg, rules, ntscRate) != 0)
        return fail(caller, "CFG_getCapFormFpga failed!\n");
    if (KEL_fpgaInit() != 0)
        return fail(caller, "Fail to init iris!\n");
    FpgaHandle lasting = nullptr;
    if (KEL_fpgaCreate(nullptr, &lasting) != 0)
        return fail(caller, "Fail to create FPGA!\n");
    priv.hFpga = lasting;
    return 0;
}

} // namespace

int kel::video::discoverTrafficCameraCaps(VideoIn_Priv* priv, VinCfg* cfg)
{
    // A record that failed to build has no blocks to fill.
    if (!priv || !cfg || !cfg->caps || !cfg->capsEx)
        return KEL_FAIL("Get vinCfg Failed\n");
    float ntscRate = 0;
    if (discoverFromFpga(*priv, *cfg, kIpCameraRules, ntscRate, Caller{}) != 0)
        return OSA_EFAIL;
    ipc::CFG_getCapFormFile(*priv, *cfg, kIpCameraRules.files);
    return 0;
}

int kel::video::discoverOwnTrafficCaps(VideoIn_Priv& priv, VinCfg& cfg, float& ntscRate, Caller caller)
{
    if (!cfg.caps || !cfg.capsEx)
        return fail(caller, "Get vinCfg Failed\n");
    if (discoverFromFpga(priv, cfg, kTrafficCameraRules, ntscRate, caller) != 0)
        return OSA_EFAIL;
    ipc::CFG_getCapFormFile(priv, cfg, kTrafficCameraRules.files);
    return 0;
}
