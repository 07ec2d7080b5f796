// The image work that a traffic camera's sensor FPGA does itself: statistics windows, kill-halo regions, red-light
// windows, lamp-flicker compensation, the synchronisation to the mains and the kill-shut line. The FPGA works in the
// pixels of the active sensor area; the application gives regions normalised from 0 to 8191 over the window format,
// which the ISP scales to the sensor in steps of 1/256, so each conversion corrects by the part of a step dropped.
#include "video/input/traffic/context.h"
#include "video/input/traffic/families.h"
#include "video/input/traffic/regions.h"

#include "video/input/ipc/coordinates.h"
#include "video/input/ipc/families.h"
#include "video/input/sys_files.h"

#include "base/bytes.h"

#include <kel/fpga.h>
#include <kel/object.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInRedLightWindow) == 136 && offsetof(VideoInRedLightWindow, secondLevel) == 36);
static_assert(sizeof(VideoInFlickerOptions) == 28 && offsetof(VideoInFlickerOptions, first) == 12);
static_assert(sizeof(VideoInStatisticsInfo) == 20);

namespace {

constexpr int32_t kNormalisedMax = ipc::kNormalisedMax;

/// The FPGA's record of a region or window: its kind, its index from 1, then four edges and a coefficient, or for
/// the region control an enable and 1.
struct RegionRecord {
    uint32_t kind;
    uint32_t index;
    int32_t words[5];
    uint32_t reserved7[3];
};
static_assert(sizeof(RegionRecord) == 40);

enum RegionKind : uint32_t { kKillHalo = 0, kRedLightWindow = 1, kRedLightCoefficient = 2, kStatistics = 3 };

/// The last sync enable and delay that the FPGA took, for every channel: all ones until the first.
constexpr uint32_t kNoneSent = 0xFFFFFFFF;
constinit uint32_t lastSyncEnable = kNoneSent;
constinit uint32_t lastSyncDelay = kNoneSent;
/// The FPGA's delay steps per degree of phase.
constexpr double kDelayPerDegree = 11.1;
constexpr uint32_t kDelayBits = 0xFFFF;

constexpr uint32_t kSyncStateBits = 0x3FF;
constexpr unsigned kSyncStateShift = 8;

/// The flicker's sine table is written with pi in single precision, so that its peak stays below 128.
constexpr double kPi = 3.141592502593994;
constexpr double kSineScale = 128.0;
constexpr uint32_t kSineRecord = 5;
constexpr uint32_t kAmplitudeRecord = 6;
constexpr uint32_t kBiasingRecord = 7;
constexpr size_t kFlickerSteps = 4;
constexpr uint32_t kPixelTotalRegister = 0xFD;
constexpr uint32_t kPixelTotalBits = 0xFFF;

/// The channel's FPGA, or null after its log line under the caller's name.
FpgaHandle requireFpga(const VideoIn_Priv& priv, Caller caller = {})
{
    auto* fpga = static_cast<FpgaHandle>(priv.hFpga);
    if (!fpga)
        logError(caller, "hFpga is NULL!\n");
    return fpga;
}

/// The object's channel context and FPGA, both present, or nulls after the operation's log line.
struct Target {
    VideoInputCtl* context = nullptr;
    FpgaHandle fpga = nullptr;
    explicit operator bool() const { return context && fpga; }
};

Target targetOf(const VideoInput* thiz, Caller caller = {})
{
    if (!thiz || !thiz->priv) {
        logError(caller, "Parameter thiz or thiz->priv is NULL!\n");
        return {};
    }
    FpgaHandle fpga = requireFpga(*thiz->priv, caller);
    if (!fpga)
        return {};
    VideoInputCtl* context = findContext(thiz->priv->channel);
    if (!context)
        logError(caller, "pVideoInputCtl is NULL!\n");
    return {context, fpga};
}

int setRegion(FpgaHandle fpga, uint32_t command, RegionRecord record, Caller caller = {})
{
    if (KEL_fpgaSetConfig(fpga, command, &record) < 0)
        return fail(caller, "KEL_fpgaSetConfig failed\n");
    return 0;
}

/// A product of a coordinate and a size, wrapping as the device's 32-bit multiply does.
int32_t times(int32_t value, int32_t size)
{
    return int32_t(uint32_t(value) * uint32_t(size));
}

/// One axis of the conversion: the sensor's size and the part of the format's scale that is kept.
struct Axis {
    int32_t sensor;
    float kept;
};

struct Axes {
    Axis x;
    Axis y;
};

Axes axesOf(VideoInputCtl& context, const VideoIn_Priv& priv)
{
    const std::span<const uint8_t> format = daemonSliceOf(context, *daemonSlice(APP_WIN_FORMAT_PARAMS));
    const uint32_t width = load<uint32_t>(format.data());
    const uint32_t height = load<uint32_t>(format.data() + 4);
    return {{int32_t(priv.phyMaxWidth), ipc::keptShare(width, priv.phyMaxWidth)},
            {int32_t(priv.phyMaxHeight), ipc::keptShare(height, priv.phyMaxHeight)}};
}

/// A normalised coordinate in sensor pixels, the sensor's size first divided by `divisor`.
int32_t toSensor(int32_t value, Axis axis, int32_t divisor = 1)
{
    // The FPGA's driver scales in whole pixels first.
    const int32_t pixels = times(value, axis.sensor) / divisor / kNormalisedMax;
    return saturate<int32_t>(float(pixels) * axis.kept);
}

/// A normalised coordinate in the sensor pixels inside a margin at each end.
int32_t toSensorWithin(int32_t value, Axis axis, int32_t margin)
{
    const int32_t inside = axis.sensor - 2 * margin;
    const int32_t pixels = times(value, inside) / kNormalisedMax + margin;
    return saturate<int32_t>(float(pixels) * axis.kept);
}

void logRegion(const char* name, uint32_t index, const int32_t (&edges)[4])
{
    KEL_INFO("%s: index=%d\n", name, index);
    KEL_INFO("%s: region.left=%d\n", name, edges[0]);
    KEL_INFO("%s: region.top=%d\n", name, edges[1]);
    KEL_INFO("%s: region.right=%d\n", name, edges[2]);
    KEL_INFO("%s: region.bottom=%d\n", name, edges[3]);
}

/// x mod y as the FPGA's table is laid out: unsigned, and x itself where y is 0.
uint32_t modulo(uint32_t x, uint32_t y)
{
    return y == 0 ? x : x % y;
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_setStatisticsRegion(VideoInput* thiz, const VideoInStatisticsRegion* list)
{
    const Target target = targetOf(thiz);
    if (!target || !list)
        return OSA_EFAIL;
    const int32_t divisor = acrossDivisor(*thiz, *target.context);
    if (!list->regions || list->count == 0)
        return 0;
    const Axes axes = axesOf(*target.context, *thiz->priv);
    for (uint32_t i = 0; i < list->count; ++i) {
        const VideoInRect& rect = list->regions[i];
        const int32_t edges[4] = {toSensor(rect.left, axes.x, divisor), toSensor(rect.top, axes.y),
                                  toSensor(rect.right, axes.x, divisor), toSensor(rect.bottom, axes.y)};
        logRegion(__func__, i + 1, edges);
        if (setRegion(target.fpga, IOCTL_REGION_INFO,
                      {kStatistics, i + 1, {edges[0], edges[1], edges[2], edges[3]}, {}}) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOIN_getStatisticsRegionInfo(VideoInput* thiz, VideoInStatisticsInfo* info)
{
    const Target target = targetOf(thiz);
    if (!target || !info)
        return OSA_EFAIL;
    // The FPGA answers in the words of the edges.
    RegionRecord asked{0, uint32_t(info->index) + 1, {info->selector}, {}};
    if (KEL_fpgaGetConfig(target.fpga, IOCTL_GET_REGION_INFO, &asked) < 0)
        return KEL_FAIL("KEL_fpgaGetConfig failed\n");
    info->rBrightness = asked.words[1];
    info->grBrightness = asked.words[2];
    info->gbBrightness = asked.words[3];
    info->bBrightness = asked.words[4];
    return 0;
}

int VIDEOIN_setKillHalo(VideoInput* thiz, const VideoInKillHaloRegion* regions, int32_t count)
{
    const Target target = targetOf(thiz);
    if (!target)
        return OSA_EFAIL;
    VideoInputCtl& context = *target.context;
    const VideoInCaps* caps = context.cfg ? context.cfg->caps : nullptr;
    const int32_t most = caps ? caps->killHaloRegions : 0;
    if (count < 0 || count > most || (count != 0 && !regions))
        return OSA_EFAIL;
    if (setRegion(target.fpga, IOCTL_REGION_CTRL, {}) != 0)
        return OSA_EFAIL;

    const Axes axes = axesOf(context, *thiz->priv);
    const int32_t marginLeft = load<uint16_t>(context.cropCopy.data() + 0);
    const int32_t marginRight = load<uint16_t>(context.cropCopy.data() + 2);
    const int32_t marginTop = load<uint16_t>(context.cropCopy.data() + 4);
    const int32_t marginBottom = load<uint16_t>(context.cropCopy.data() + 6);
    for (int32_t i = 0; i < count; ++i) {
        const VideoInKillHaloRegion& region = regions[i];
        const uint32_t index = uint32_t(i) + 1;
        const int32_t edges[4] = {
            toSensorWithin(region.left, axes.x, marginLeft), toSensorWithin(region.top, axes.y, marginTop),
            toSensorWithin(region.right, axes.x, marginRight), toSensorWithin(region.bottom, axes.y, marginBottom)};
        const int32_t coefficient = saturate<int32_t>(region.coefficient / 10.0 * 1024.0);
        logRegion(__func__, index, edges);
        KEL_INFO("coefficient=%d\n", coefficient);
        if (setRegion(target.fpga, IOCTL_REGION_INFO,
                      {kKillHalo, index, {edges[0], edges[1], edges[2], edges[3], coefficient}, {}}) != 0 ||
            setRegion(target.fpga, IOCTL_REGION_CTRL, {kKillHalo, index, {1, 1}, {}}) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOIN_setRedLightAdjust(VideoInput* thiz, const VideoInRedLightWindow* windows, int32_t count)
{
    const Target target = targetOf(thiz);
    if (!target)
        return OSA_EFAIL;
    VideoInputCtl& context = *target.context;
    const VideoInCapsEx* capsEx = context.cfg ? context.cfg->capsEx : nullptr;
    const uint32_t most = capsEx ? capsEx->maxRedLightWindows : 0;
    if (count > 0 && uint32_t(count) > most)
        return KEL_FAIL("maxWindows: %d\n", most);
    if (count > 0 && !windows)
        return OSA_EFAIL;
    if (setRegion(target.fpga, IOCTL_REGION_CTRL, {kRedLightCoefficient, 0, {}, {}}) != 0 ||
        setRegion(target.fpga, IOCTL_REGION_CTRL, {kRedLightWindow, 0, {}, {}}) != 0)
        return OSA_EFAIL;
    if (count < 1)
        return 0;

    const Axes axes = axesOf(context, *thiz->priv);
    const std::span<uint8_t> paintRed = sliceOf(context, *ispSlice(APP_PAINTRED_PARAMS));
    for (int32_t i = 0; i < count; ++i) {
        const VideoInRedLightWindow& window = windows[i];
        const uint32_t index = uint32_t(i) + 1;
        const int32_t edges[4] = {toSensor(window.region.left, axes.x), toSensor(window.region.top, axes.y),
                                  toSensor(window.region.right, axes.x), toSensor(window.region.bottom, axes.y)};
        logRegion(__func__, index, edges);
        if (setRegion(target.fpga, IOCTL_REGION_INFO,
                      {kRedLightWindow, index, {edges[0], edges[1], edges[2], edges[3]}, {}}) != 0)
            return OSA_EFAIL;

        // The ISP paints the window's red with its levels, in the order it takes them.
        paintRed[0] = uint8_t(count);
        paintRed[1] = uint8_t(i);
        paintRed[2] = uint8_t(window.isp[2]);
        paintRed[3] = uint8_t(window.isp[0]);
        paintRed[4] = uint8_t(window.isp[1]);
        if (VIDEOIN_msghander_2A(&context.channel, context.ispParams.data(), APP_PAINTRED_PARAMS) != 0)
            return KEL_FAIL("Set APP_PAINTRED_PARAMS fail\n");

        const int32_t coefficient = saturate<int32_t>(int32_t(window.secondLevel) / 10.0) * 1024;
        if (setRegion(target.fpga, IOCTL_REGION_CTRL, {kRedLightWindow, index, {int32_t(window.firstLayer), 1}, {}}) !=
                0 ||
            setRegion(target.fpga, IOCTL_REGION_INFO, {kRedLightCoefficient, 0, {0, 0, 0, 0, coefficient}, {}}) != 0 ||
            setRegion(target.fpga, IOCTL_REGION_CTRL,
                      {kRedLightCoefficient, index, {int32_t(window.secondLayer), 1}, {}}) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOIN_setFlickerOptions(VideoInput* thiz, const VideoInFlickerOptions* options)
{
    const Target target = targetOf(thiz);
    if (!target || !options)
        return OSA_EFAIL;
    const auto setFlicker = [&](uint32_t command, auto value) {
        if (KEL_fpgaSetConfig(target.fpga, command, &value) < 0)
            return fail(Caller{"VIDEOIN_setFlickerOptions"}, "VIDEOIN_setFlickerOption failed\n");
        return 0;
    };
    const uint32_t enable = options->values[0];
    KEL_INFO("option->enable = %d\n", enable);
    if (setFlicker(CMD_FLICKER_ENABLE, enable) != 0)
        return OSA_EFAIL;
    if (enable == 0)
        return 0;

    const int32_t row = int32_t(options->values[1]);
    KEL_INFO("option->coordinateOne = %d\n", row);
    const uint32_t formatHeight =
        load<uint32_t>(daemonSliceOf(*target.context, *daemonSlice(APP_WIN_FORMAT_PARAMS)).data() + 4);
    const uint32_t sensorHeight = thiz->priv->phyMaxHeight;
    const int32_t yTemp = formatHeight != 0 ? times(row, int32_t(sensorHeight)) / kNormalisedMax : 0;
    const float rectifyHeight = formatHeight != 0 ? float(sensorHeight) / float(formatHeight) : 0.0F;
    KEL_INFO("pVideoinVdParam->win_format.height = %d\n", formatHeight);
    KEL_INFO("rectifyHeight = %f, priv->phyMaxHeight = %d, yTemp = %d\n", double(rectifyHeight), sensorHeight, yTemp);

    uint32_t cycle = 0;
    if (KEL_fpgaGetConfig(target.fpga, CMD_FLICKER_CYCLE, &cycle) < 0)
        return KEL_FAIL("VIDEOIN_setFlickerOption failed\n");
    const int32_t newVersion = readNumber(kSysConfig, "Sys_Fpga_State").value_or(0);
    KEL_INFO("newVersionFlag = %d\n", newVersion);
    if (newVersion != 0) {
        uint32_t pixelTotal = 0;
        if (KEL_fpgaGetRegValue(target.fpga, kPixelTotalRegister, &pixelTotal) != 0)
            return KEL_FAIL("get ADDR_PIXEL_TOTAL failed!\n");
        const double framePeriod = 1000.0 / double(sensorFrameRate());
        cycle = saturate<uint32_t>(int32_t((pixelTotal & kPixelTotalBits) * 10) / framePeriod);
        KEL_INFO("cycle=%d\n", cycle);
    } else {
        KEL_INFO("cycle = %d\n", cycle);
    }

    const uint32_t offset = modulo((cycle * 7) / 4 - modulo(uint32_t(yTemp), cycle), cycle);
    if (newVersion != 0)
        KEL_INFO("yTemp = %d,offset=%d\n", yTemp, offset);
    else
        KEL_INFO("offset = %d\n", offset);
    if (setFlicker(CMD_FLICKER_OFFSET, offset) != 0)
        return OSA_EFAIL;

    for (uint32_t i = 0; i < kFlickerSteps; ++i) {
        const uint16_t amplitude = load<uint16_t>(options->first + i * 2);
        KEL_INFO("amplitude[%d] = %d\n", i, amplitude);
        if (setFlicker(CMD_FLICKER_AMPLITUDE,
                       std::array<uint32_t, 2>{kAmplitudeRecord, uint32_t(amplitude) << 16 | i}) != 0)
            return OSA_EFAIL;
    }
    for (uint32_t i = 0; i < kFlickerSteps; ++i) {
        const uint16_t biasing = load<uint16_t>(options->second + i * 2);
        KEL_INFO("biasing[%d] = %d\n", i, biasing);
        if (setFlicker(CMD_FLICKER_BIASING, std::array<uint32_t, 2>{kBiasingRecord, uint32_t(biasing) << 16 | i}) != 0)
            return OSA_EFAIL;
    }
    for (uint32_t j = 0; j < cycle; ++j) {
        const int32_t value = saturate<int32_t>(std::sin(2.0 * j * kPi / cycle) * kSineScale);
        if (setFlicker(CMD_FLICKER_SIN_WR, std::array<uint32_t, 3>{kSineRecord, j, uint32_t(value)}) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOIN_setSyncPhase(VideoInput* thiz, const VideoInSyncPhase* phase)
{
    const Target target = targetOf(thiz);
    if (!target || !phase)
        return OSA_EFAIL;
    // Each value is kept once the FPGA took it, so that a retry after a refusal sends it again.
    if (phase->control != lastSyncEnable) {
        uint32_t enable = phase->control;
        if (KEL_fpgaSetConfig(target.fpga, CMD_SYNC_CTRL, &enable) < 0)
            return KEL_FAIL("CMD_SYNC_CTRL failed\n");
        lastSyncEnable = phase->control;
    }
    const uint32_t delay = saturate<uint32_t>(float(double(phase->phase) * kDelayPerDegree)) & kDelayBits;
    if (delay != lastSyncDelay) {
        uint32_t sent = delay;
        if (KEL_fpgaSetConfig(target.fpga, CMD_SYNC_DELAY, &sent) < 0)
            return KEL_FAIL("CMD_SYNC_DELAY failed\n");
        lastSyncDelay = delay;
    }
    return 0;
}

int VIDEOIN_getSyncPhaseState(VideoInput* thiz, uint32_t* state)
{
    if (verify_para_comm(thiz, VERIFY_PRIVATE_DATA, __func__) != 0 || !state)
        return OSA_EFAIL;
    FpgaHandle fpga = requireFpga(*thiz->priv);
    if (!fpga)
        return OSA_EFAIL;
    uint32_t value = 0;
    if (KEL_fpgaGetConfig(fpga, IOCTL_GET_WORKSTATE, &value) != 0)
        return KEL_FAIL("KEL_fpgaGetConfig failed\n");
    *state = (value & kSyncStateBits) >> kSyncStateShift;
    return 0;
}

int VIDEOIN_getKillShutLine(VideoInput* thiz, KillShutLineOption* option)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    if (!requireFpga(*thiz->priv))
        return OSA_EFAIL;
    return ipc::VIDEOINPUT_getKillShutLine(thiz, option, Caller{});
}

// The IP camera's operations, with the error lines under this variant's names.
int VIDEOIN_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option)
{
    return ipc::VIDEOINPUT_setKillShutLine(thiz, option, Caller{});
}

int VIDEOIN_adjustIris(VideoInput* thiz, int32_t step)
{
    return ipc::VIDEOINPUT_adjustIris(thiz, step, Caller{});
}

int VIDEOIN_getExternalSyncState(VideoInput* thiz, uint8_t* state)
{
    return ipc::VIDEOINPUT_getExternalSyncState(thiz, state, Caller{});
}

int VIDEOIN_getDefog(VideoInput* thiz, VideoInDefogStats* stats)
{
    return ipc::VIDEOINPUT_getDefog(thiz, stats, Caller{});
}

} // namespace kel::video::traffic
