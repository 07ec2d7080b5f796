// The view range of a zoom camera: how wide it sees at the current zoom, from the lens's table of view angles per zoom
// step, and how far away a person is still recognisable, from the focal length that the motor process reports.
#include "video/input/ipc/families.h"
#include "video/input/ipc/motor.h"

#include "base/bytes.h"
#include "base/descriptor.h"

#include <kel/video_config.h>

#include <cmath>
#include <cstdlib>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(ViewRangeParams) == 12);
static_assert(sizeof(ViewRangeData) == 24 && offsetof(ViewRangeData, visibleDistance) == 16);

namespace {

constexpr char kTableFile[] = "/var/tmp/lensAngle.bin";
constexpr uint32_t kMaxEntries = 20;

struct AngleEntry {
    uint32_t step;
    int32_t horizontal; ///< In hundredths.
    int32_t vertical;
};
static_assert(sizeof(AngleEntry) == 12);

/// The table as the file lays it out, and as the module keeps it.
struct AngleTable {
    uint32_t count;
    std::array<AngleEntry, kMaxEntries> entries;
};
static_assert(sizeof(AngleTable) == 244);

/// Read and written without a lock: the file is read once, by the first caller.
constinit AngleTable table{};
constinit bool loaded = false;

/// The camera's height at which the distance is the view distance itself, in centimetres: a person's face.
constexpr double kFaceHeightCm = 170.0;
constexpr double kCentimetresPerMetre = 100.0;
/// The table's angles are in hundredths of a degree.
constexpr double kAngleScale = 100.0;
/// The view distance in metres is the focal length times this, over the pixel width times the divisor.
constexpr double kViewDistanceFactor = 180.0;
constexpr double kViewDistanceDivisor = 50.0;

/// a + (z - za) x (b - a) / (zb - za) in 32-bit integers as the device computes them: the product and the sum wrap,
/// the division truncates toward zero.
int32_t interpolate(uint32_t z, const AngleEntry& lo, const AngleEntry& hi, int32_t AngleEntry::*angle)
{
    const auto numerator = int32_t(uint32_t(z - lo.step) * (uint32_t(hi.*angle) - uint32_t(lo.*angle)));
    const auto denominator = int32_t(hi.step - lo.step);
    // The one quotient that does not fit, which ARM gives as the dividend.
    const int32_t quotient = denominator == -1 ? int32_t(0U - uint32_t(numerator)) : numerator / denominator;
    return int32_t(uint32_t(lo.*angle) + uint32_t(quotient));
}

/// Checks the arguments and asks the motor process, logging under the caller's name. @return 0 or -1.
int askMotor(const VideoInputEx* thiz, const ViewRangeParams* params, const ViewRangeData* data, MotorStatus& status,
             Caller caller = {})
{
    if (!thiz || !params || !data)
        return fail(caller, "Invalid param! pVideoInput2=%p, pParams=%p, pData=%p\n", static_cast<const void*>(thiz),
                    static_cast<const void*>(params), static_cast<const void*>(data));
    if (getFocusByMsg(thiz->priv, status) != 0)
        return fail(caller, "VIDEOINPUT_getFocusByMsg failed %d\n", OSA_EFAIL);
    return 0;
}

} // namespace

int VIDEOINPUT_readViewRangleTable()
{
    KEL_INFO("Read viewRange table\n");
    if (exists(kTableFile)) {
        const Descriptor file = Descriptor::open(kTableFile, O_RDONLY);
        if (!file)
            return KEL_FAIL("ViewRange table: failed to open config file!\n");
        // Whatever fails below leaves the table empty, so that no entry of a bad file is interpolated.
        table = {};
        AngleTable read{};
        if (!file.readAll(bytesOf(read.count)))
            return KEL_FAIL("ViewRange table: failed to read config file!\n");
        if (read.count == 0 || read.count > kMaxEntries)
            return KEL_FAIL("ViewRange table err!\n");
        if (!file.readAll(Bytes{reinterpret_cast<uint8_t*>(read.entries.data()), read.count * sizeof(AngleEntry)}))
            return KEL_FAIL("ViewRange: failed to read config file!\n");
        table = read;
    }
    for (uint32_t i = 0; i < table.count; ++i) {
        const AngleEntry& entry = table.entries[i];
        KEL_INFO("steps=[%d], horizon=[%d], vertical=[%d]\n", entry.step, entry.horizontal, entry.vertical);
    }
    return 0;
}

int VIDEOINPUT_getViewRangeParam(uint32_t zoomPosition, int32_t* horizontal, int32_t* vertical)
{
    KEL_INFO("viewRange input zoomPos=%d\n", zoomPosition);
    const uint32_t count = table.count;
    if (!horizontal || !vertical || count == 0 || count > kMaxEntries)
        return KEL_FAIL("view range data err!\n");

    const AngleEntry* lo = &table.entries[0];
    const AngleEntry* hi = lo;
    if (zoomPosition >= table.entries[count - 1].step && zoomPosition > lo->step) {
        lo = hi = &table.entries[count - 1];
    } else if (zoomPosition > lo->step) {
        uint32_t low = 0;
        uint32_t high = count - 1;
        while (high - low > 1) {
            const uint32_t middle = (low + high) / 2;
            if (zoomPosition > table.entries[middle].step)
                low = middle;
            else
                high = middle;
        }
        lo = &table.entries[low];
        hi = &table.entries[high];
    }
    if (lo->step == hi->step) {
        *horizontal = lo->horizontal;
        *vertical = lo->vertical;
    } else {
        *horizontal = interpolate(zoomPosition, *lo, *hi, &AngleEntry::horizontal);
        *vertical = interpolate(zoomPosition, *lo, *hi, &AngleEntry::vertical);
    }
    KEL_INFO("viewRange output pHorizonAngle=%d,pVerticalAngle=%d\n", *horizontal, *vertical);
    return 0;
}

int VIDEOINPUT_viewRange_getAngle(VideoInputEx* thiz, const ViewRangeParams* params, ViewRangeData* data)
{
    MotorStatus status{};
    if (askMotor(thiz, params, data, status) != 0)
        return OSA_EFAIL;
    const float position = float(status.zoomStepRange()) * status.zoomRatio();
    int32_t horizontal = 0;
    int32_t vertical = 0;
    if (VIDEOINPUT_getViewRangeParam(saturate<uint32_t>(position), &horizontal, &vertical) != 0)
        return KEL_FAIL("VIDEOINPUT_getViewRangeParam failed\n");
    data->verticalAngle = vertical / kAngleScale;
    data->horizontalAngle = horizontal / kAngleScale;
    return 0;
}

int VIDEOINPUT_viewRange_getDistance(VideoInputEx* thiz, const ViewRangeParams* params, ViewRangeData* data)
{
    MotorStatus status{};
    if (askMotor(thiz, params, data, status) != 0)
        return OSA_EFAIL;
    VinCfg* cfg = nullptr;
    const int result = KEL_videoGetConfig(&cfg);
    if (result != 0 || !cfg)
        return KEL_FAIL("KEL_videoGetConfig failed %d\n", result != 0 ? result : OSA_EFAIL);

    const double focal = status.focalLength();
    const double pixel = cfg->pixelWidth / 1000.0;
    const double viewDistance = focal * kViewDistanceFactor / (pixel * kViewDistanceDivisor); // metres
    double visible = viewDistance * kCentimetresPerMetre;                                     // centimetres
    if (cfg->fullWidth > params->width)
        visible *= std::sqrt(double(params->width) / cfg->fullWidth);
    if (cfg->fullHeight > params->height)
        visible *= std::sqrt(double(params->height) / cfg->fullHeight);
    KEL_INFO("%s focalLen = %lf mm, sensorPixWidth = %lf, w[%d], orgw[%d], h[%d], orgh[%d], viewDistance = %lf m, "
             "visibleDistance= %lf cm\n",
             __func__, focal, pixel, params->width, cfg->fullWidth, params->height, cfg->fullHeight, viewDistance,
             visible);

    const double vertical = std::fabs(double(params->cameraHeight) - kFaceHeightCm);
    double horizontal = 0.0;
    double distance = 0.0;
    if (vertical == 0.0) {
        horizontal = visible;
        distance = visible / kCentimetresPerMetre;
    } else if (visible > vertical) {
        horizontal = std::sqrt(visible * visible - vertical * vertical);
        distance = horizontal / kCentimetresPerMetre;
    }
    data->visibleDistance = distance;
    KEL_INFO("%s cameraHeight = %d cm, verticalDistance = %lf cm, horizontalDistance = %lf cm, "
             "pData->visibleDistance = %lf m\n",
             __func__, params->cameraHeight, vertical, horizontal, data->visibleDistance);
    return 0;
}

int VIDEOINPUT_viewRange_getData(VideoInputEx* thiz, const ViewRangeParams* params, ViewRangeData* data)
{
    if (!thiz || !params || !data)
        return KEL_FAIL("Invalid param!\n");
    if (!loaded && VIDEOINPUT_readViewRangleTable() == 0) {
        logLine(Level::Warning, "%s VIDEOINPUT_readViewRangleTable success\n", __func__);
        loaded = true;
    }
    if (VIDEOINPUT_viewRange_getAngle(thiz, params, data) != 0)
        return KEL_FAIL("%s VIDEOINPUT_viewRange_getAngle failed\n", __func__);
    if (VIDEOINPUT_viewRange_getDistance(thiz, params, data) != 0)
        return KEL_FAIL("%s VIDEOINPUT_viewRange_getDistance failed\n", __func__);
    return 0;
}
