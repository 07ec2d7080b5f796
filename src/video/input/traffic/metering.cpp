// The traffic camera's metering regions, with the metering on number plates, and the FPGA's 3D denoise, both sent
// to the ISP.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"
#include "video/input/traffic/regions.h"
#include "video/input/traffic/send_rule.h"

#include "base/bytes.h"

#include <cstring>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInFpgaDenoise) == 6);

namespace {

constexpr size_t kMeteringCountAt = 1;
constexpr size_t kMeteringRegionsAt = 4;

/// The FPGA's two denoise stages in its capability mask.
constexpr uint32_t kFirstStage = 0x3;
constexpr uint32_t kSecondStage = 0xC;

/// Which stages the ISP turns on: 1 both, 2 the second alone, 3 the first alone, 0 none; a stage that the FPGA
/// lacks stays off.
uint8_t openState(uint32_t mask, const VideoInFpgaDenoise& denoise)
{
    const bool first = (mask & kFirstStage) != 0;
    const bool second = (mask & kSecondStage) != 0;
    const bool firstOn = denoise.firstEnable == 1;
    const bool secondOn = denoise.secondEnable == 1;
    if (first && second) {
        if (firstOn && secondOn)
            return 1;
        if (denoise.firstEnable == 0 && secondOn)
            return 2;
        return firstOn && denoise.secondEnable == 0 ? 3 : 0;
    }
    if (first)
        return firstOn ? 3 : 0;
    if (second)
        return secondOn ? 2 : 0;
    return 0;
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_setMeteringMode(VideoInput* thiz, const VideoInMetering* metering)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !metering)
        return OSA_EFAIL;
    if (metering->count > VIDEO_IN_METERING_REGIONS)
        return KEL_FAIL("roi_rect  count error\n ");
    if (metering->count != 0 && !metering->regions)
        return OSA_EFAIL;
    const std::span<uint8_t> slice = ispSliceOf(*context, APP_METER_ROI_PARAMS);
    std::ranges::fill(slice, 0);
    slice[0] = metering->mode;
    if (metering->count == 0) {
        KEL_INFO("roi_rect  num  is 0, mode = %d\n ", metering->mode);
        return sendIsp(*context, APP_METER_ROI_PARAMS);
    }
    slice[kMeteringCountAt] = metering->count;
    for (uint8_t i = 0; i < metering->count; ++i) {
        const VideoInRect rect = scaleRegion(*thiz, *context, metering->regions[i], metering->coordinateSystem);
        memcpy(slice.data() + kMeteringRegionsAt + i * sizeof rect, &rect, sizeof rect);
        KEL_INFO("*********roi_rect_index=%d*********\n", i);
        KEL_INFO("roi_rect.mode=%d\n", metering->mode);
        KEL_INFO("roi_rect.num =%d\n", metering->count);
        KEL_INFO("roi_rect.left=%d\n", rect.left);
        KEL_INFO("roi_rect.top=%d\n", rect.top);
        KEL_INFO("roi_rect.right=%d\n", rect.right);
        KEL_INFO("roi_rect.bottom=%d\n", rect.bottom);
    }
    if (sendIsp(*context, APP_METER_ROI_PARAMS) != 0)
        return OSA_EFAIL;
    const std::span<uint8_t> plate = ispSliceOf(*context, APP_PLATE_METER_PARAMS);
    std::ranges::fill(plate, 0);
    plate[0] = metering->plateMeterEn;
    return sendIsp(*context, APP_PLATE_METER_PARAMS);
}

int VIDEOIN_setFpga3DDenoise(VideoInput* thiz, const VideoInFpgaDenoise* denoise)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !denoise)
        return OSA_EFAIL;
    const std::optional<uint32_t> mask = fpgaDenoiseMask();
    if (!mask)
        return KEL_FAIL("get FPGADenoiseCaps Falied\n");
    KEL_INFO("denoiseMask = 0x%x\n", *mask);
    const uint8_t fields[] = {openState(*mask, *denoise), denoise->sS, denoise->sT, denoise->tS, denoise->tT};
    const std::span<uint8_t> cache = ispSliceOf(*context, APP_FPGA_DENOISE).first(sizeof fields);
    const Sent sent = sendIfChanged(
        context->channel, Group::FpgaDenoise, cache, memcmp(cache.data(), fields, sizeof fields) == 0,
        [&] {
            KEL_INFO("<APP_FPGA_DENOISE> FpgaDenoise[sS,sT,tS,tT] = [%d,%d,%d,%d]\n", denoise->sS, denoise->sT,
                     denoise->tS, denoise->tT);
            KEL_INFO("<APP_FPGA_DENOISE> FpgaDenoise.open = %d\n", fields[0]);
            memcpy(cache.data(), fields, sizeof fields);
        },
        [&] { return sendIsp(*context, APP_FPGA_DENOISE); });
    if (sent == Sent::Failed)
        return KEL_FAIL("Set APP_FPGA_DENOISE fail\n");
    return 0;
}

} // namespace kel::video::traffic
