// The regions that the ISP meters the exposure in, the metering on number plates, and the regions whose brightness it
// measures.
#include "video/input/ipc/backlight.h"
#include "video/input/ipc/coordinates.h"
#include "video/input/ipc/families.h"

#include <span>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInRect) == 16 && sizeof(VideoInMetering) == 8 && offsetof(VideoInMetering, regions) == 4);
static_assert(sizeof(VideoInPlateMetering) == 9 && sizeof(VideoInStatisticsRegion) == 8 &&
              offsetof(VideoInStatisticsRegion, count) == 4);

namespace {

/// The caller's metering modes: 0 and 2 leave the metering to the ISP's own, 1 meters in the caller's regions.
enum MeteringMode : uint8_t { kOwnMetering = 0, kRegions = 1, kOwnMetering2 = 2 };
/// The ISP's metering mode in regions, in the backlight and the metering messages.
constexpr uint32_t kMeteringInRegions = 1;

/// The metering message with its regions.
struct MeteringFields {
    uint32_t mode;
    uint16_t count;
    uint16_t reserved14;
    VideoInRect regions[VIDEO_IN_METERING_REGIONS];
};
static_assert(ISP_FIELD_AT(MeteringFields, regions) == 16);

struct PlateMeteringFields {
    uint8_t enable;
};

struct StatisticsFields {
    VideoInRect region; ///< In the sensor's pixels.
    uint32_t number;    ///< Counted from 1.
};
static_assert(ISP_FIELD_AT(StatisticsFields, number) == 24);

/// The regions of a metering record, which must be there where `read`. Null after logging a count above the ISP's.
std::optional<std::span<const VideoInRect>> regionsOf(const VideoInMetering& metering, bool read, Caller caller = {})
{
    if (metering.count > VIDEO_IN_METERING_REGIONS) {
        logError(caller, "roi_rect  count error\n ");
        return std::nullopt;
    }
    if (!read)
        return std::span<const VideoInRect>{};
    if (metering.count > 0 && !metering.regions) {
        logError(caller, "roi_rect is NULL!\n");
        return std::nullopt;
    }
    return std::span{metering.regions, metering.count};
}

void logRegion(unsigned index, unsigned count, const VideoInRect& region)
{
    KEL_INFO("*********roi_rect_index=%d*********\n", index);
    KEL_INFO("roi_rect.mode=%d\n", int(kMeteringInRegions));
    KEL_INFO("roi_rect.num =%d\n", count);
    KEL_INFO("roi_rect.left=%d\n", region.left);
    KEL_INFO("roi_rect.top=%d\n", region.top);
    KEL_INFO("roi_rect.right=%d\n", region.right);
    KEL_INFO("roi_rect.bottom=%d\n", region.bottom);
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setMeteringMode(VideoInput* thiz, const VideoInMetering* metering)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !metering)
        return OSA_EFAIL;
    // Regions are read in mode 1 only, so only there must they be.
    const auto regions = regionsOf(*metering, metering->mode == kRegions);
    if (!regions)
        return OSA_EFAIL;
    IspCall call{*context};
    switch (metering->mode) {
    case kOwnMetering:
    case kOwnMetering2:
        if (call.send(kIspBacklight, BacklightFields{}, kAdvanceAeFailed) != 0)
            return OSA_EFAIL;
        break;
    case kRegions:
        if (regions->empty())
            KEL_INFO("metering count = 0 !\n");
        for (unsigned index = 0; index < regions->size(); ++index) {
            const VideoInRect& given = (*regions)[index];
            BacklightFields fields{.mode = kIspRegionMetering, .level = kMeteringInRegions};
            fields.region = metering->coordinateSystem == 0 ? given : toPixels(*context, given);
            fields.regionIndex = uint16_t(index);
            fields.regionCount = metering->count;
            logRegion(index, metering->count, fields.region);
            if (call.send(kIspBacklight, fields, kAdvanceAeFailed) != 0)
                return OSA_EFAIL;
        }
        break;
    default:
        KEL_INFO("mode error\n");
        break;
    }
    KEL_INFO("plateMeterParam %d\n", metering->plateMeterEn);
    return call.send(kIspPlateMetering, PlateMeteringFields{metering->plateMeterEn}) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setMeteringModeExt(VideoInput* thiz, const VideoInMetering* metering)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !metering)
        return OSA_EFAIL;
    // The log reads the regions whatever the mode.
    const auto regions = regionsOf(*metering, true);
    if (!regions)
        return OSA_EFAIL;
    KEL_INFO("mode = %d, count = %d, coordinateSystem = %d, plateMeterEn = %d\n", metering->mode, metering->count,
             metering->coordinateSystem, metering->plateMeterEn);
    for (unsigned index = 0; index < regions->size(); ++index) {
        const VideoInRect& region = (*regions)[index];
        KEL_INFO("mode->regions[%d].left = %d\n", index, region.left);
        KEL_INFO("mode->regions[%d].top = %d\n", index, region.top);
        KEL_INFO("mode->regions[%d].right = %d\n", index, region.right);
        KEL_INFO("mode->regions[%d].bottom = %d\n", index, region.bottom);
    }

    IspCall call{*context};
    MeteringFields fields{};
    switch (metering->mode) {
    case kOwnMetering:
    case kOwnMetering2:
        fields.mode = metering->mode;
        break;
    case kRegions:
        if (regions->empty()) {
            KEL_INFO("metering count = 0 !\n");
            return 0;
        }
        for (unsigned index = 0; index < regions->size(); ++index) {
            const VideoInRect& given = (*regions)[index];
            const std::optional<VideoInRect> region =
                metering->coordinateSystem != 0 ? given : toNormalised(*context, given);
            if (!region)
                return KEL_FAIL("Fail to setAbsoluteCoordinateRect!\n");
            fields.regions[index] = *region;
            logRegion(index, metering->count, *region);
        }
        fields.count = metering->count;
        fields.mode = kMeteringInRegions;
        break;
    default:
        KEL_INFO("mode error\n");
        return 0;
    }
    return call.send(kIspMeteringRegions, fields, kAdvanceAeFailed) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setPlateMetering(VideoInputEx* thiz, const VideoInPlateMetering* metering)
{
    VideoInputCtl* context = contextOf(thiz, metering, "Parameter plateMetering is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    return call.send(kIspPlateMetering, *metering);
}

int VIDEOINPUT_setStatisticsRegion(VideoInput* thiz, const VideoInStatisticsRegion* region)
{
    VideoInputCtl* context = contextOf(thiz, region, "region is NULL !\n");
    if (!context)
        return OSA_EFAIL;
    if (!region->regions || region->count == 0)
        return 0;
    IspCall call{*context};
    for (unsigned index = 0; index < region->count; ++index) {
        StatisticsFields fields{toSensorPixels(*context, *thiz->priv, region->regions[index]), index + 1};
        KEL_INFO("%s: index=%d\n", __func__, index);
        KEL_INFO("%s: region.left=%d\n", __func__, fields.region.left);
        KEL_INFO("%s: region.top=%d\n", __func__, fields.region.top);
        KEL_INFO("%s: region.right=%d\n", __func__, fields.region.right);
        KEL_INFO("%s: region.bottom=%d\n", __func__, fields.region.bottom);
        if (call.send(kIspStatisticsRegion, fields) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

} // namespace kel::video::ipc
