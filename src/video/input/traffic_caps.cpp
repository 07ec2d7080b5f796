// What a traffic camera that takes the IP camera's video input learns from its sensor FPGA, and the frame rate that
// it tells the lamp controller.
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

Size activeArea(uint32_t value)
{
    if (settings::productBeginsWith(settings::kActiveArea3392Models))
        return {3392, 2008};
    if (settings::productBeginsWith(settings::kActiveArea2048Models))
        return {2048, 1536};
    return {value >> 16, value & 0xFFFF};
}

/// The "stm0" key, "width:height:", overrides the FPGA and the product.
Size largestPicture(uint32_t value)
{
    Size size{(value >> 12) & 0xFFF, value & 0xFFF};
    if (settings::productBeginsWith(settings::kPicture2592Models))
        size = {2592, 2048};
    else if (settings::productBeginsWith(settings::kPicture2048Models))
        size = {2048, 1536};
    else if (settings::productBeginsWith(settings::kPicture6400Models))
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
int takeFrameRate(uint32_t capsWord, VinCfg& cfg)
{
    const bool ntsc = (capsWord & kNtscBit) != 0;
    const uint32_t index = (capsWord >> kRateShift) & kRateMask;
    if (ntsc)
        KEL_INFO("NTSC\n");
    else
        KEL_INFO("PAL\n");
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
    KEL_INFO("%s fps:%f \n", "CFG_getCapFormFpga", double(fps));

    CFG_sendFpsSnap(saturate<int32_t>(fps));
    KEL_INFO("fps %f\n", double(fps));
    KEL_INFO("maxExposureTime = %d\n", milliseconds);
    KEL_INFO("maxExposureTimeFrac = %d\n", fraction);
    return 0;
}

void takeShutters(uint32_t capsWord, VideoInCaps& caps)
{
    if (capsWord & kDualShutterBit) {
        caps.doubleExposure |= kDualShutter;
        KEL_INFO("%s pVideoinCaps->doubleExposure SUPPORT_DUALSHUTTER !!!\n", "CFG_getCapFormFpga");
    }
    if (capsWord & kTripleShutterBit) {
        caps.doubleExposure |= kTripleShutter;
        KEL_INFO("%s pVideoinCaps->doubleExposure SUPPORT_THREESHUTTER !!!\n", "CFG_getCapFormFpga");
    }
    if (settings::productBeginsWith(settings::kDoubleExposureKind2Models))
        caps.doubleExposure = kDoubleExposureKind2;
    const uint32_t pictureRate = (capsWord >> kPictureRateShift) & kPictureRateMask;
    if (pictureRate == 0)
        caps.exposureRatio = kHalfExposure;
    else if (pictureRate == 1)
        caps.exposureRatio = kThirdExposure;
    KEL_INFO("pic-rate:%d\n", pictureRate);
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

int CFG_getCapFormFpga(VideoIn_Priv& priv, VinCfg& cfg)
{
    TemporaryFpga fpga;
    if (KEL_fpgaCreate(nullptr, &fpga.handle) != 0)
        return KEL_FAIL("Fail to create FPGA!\n");
    VideoInCaps& caps = *cfg.caps;

    uint32_t value = 0;
    if (KEL_fpgaGetConfig(fpga.handle, CMD_FPGA_PIXEL_CLOCK, &value) != 0)
        return KEL_FAIL("get PIXEL_CLOCK_ADDR failed!\n");
    priv.pixelClockKHz = value / 1000;
    KEL_INFO("%s PixelClock:%d \n", __func__, priv.pixelClockKHz);

    if (KEL_fpgaGetRegValue(fpga.handle, kFlashDelayRegister, &value) != 0)
        return KEL_FAIL("get FLASH_DELAY_TIME_ADDR failed!\n");
    caps.flashDelay = static_cast<uint16_t>(value);

    if (KEL_fpgaGetConfig(fpga.handle, CMD_FPGA_PIXEL_ACT, &value) != 0)
        return KEL_FAIL("get PIXEL_ACT_ADDR failed!\n");
    const Size area = activeArea(value);
    priv.phyMaxWidth = area.width;
    priv.phyMaxHeight = area.height;
    KEL_INFO("%s phyMaxWidth:%d phyMaxHeight:%d\n", __func__, priv.phyMaxWidth, priv.phyMaxHeight);
    const Size picture = largestPicture(value);
    caps.maxWidth = picture.width;
    caps.maxHeight = picture.height;

    if (KEL_fpgaGetConfig(fpga.handle, CMD_FPGA_VIDEO_CAP, &value) != 0)
        return KEL_FAIL("get FPGA_CAPS_ADDR failed!\n");
    if (takeFrameRate(value, cfg) != 0)
        return OSA_EFAIL;
    takeShutters(value, caps);

    // The kill-halo capability is read for the FPGA's sake; the sensor's limits are fixed.
    if (KEL_fpgaGetRegValue(fpga.handle, kKillHaloCapsRegister, &value) != 0)
        return KEL_FAIL("get KILLHALO_CAPS_ADDR failed!\n");
    takeKillShutLine(caps, *cfg.capsEx);
    return 0;
}

} // namespace

int kel::video::discoverTrafficCameraCaps(VideoIn_Priv* priv, VinCfg* cfg)
{
    // A record that failed to build has no blocks to fill.
    if (!priv || !cfg || !cfg->caps || !cfg->capsEx)
        return KEL_FAIL("Get vinCfg Failed\n");
    const bool fitted =
        exists(kFpgaNode) && KEL_productGetHwidInfoByChn(priv->channel, HWID_FPGA_VIDEO_STANDARD) != kNoFpgaStandard;
    if (fitted) {
        if (CFG_getCapFormFpga(*priv, *cfg) != 0)
            return KEL_FAIL("CFG_getCapFormFpga failed!\n");
        if (KEL_fpgaInit() != 0)
            return KEL_FAIL("Fail to init iris!\n");
        FpgaHandle lasting = nullptr;
        if (KEL_fpgaCreate(nullptr, &lasting) != 0)
            return KEL_FAIL("Fail to create FPGA!\n");
        priv->hFpga = lasting;
    }
    cfg->capsEx->coordinateType = fitted;
    ipc::CFG_getCapFormFile(*priv, *cfg);
    return 0;
}
