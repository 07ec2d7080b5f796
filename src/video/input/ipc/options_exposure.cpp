// The exposure of the general options: the first set's from the record, the second's and third's from the snapshot
// records, each over the fields that the channel's options last sent for the set, and then the iris.
#include "video/input/ipc/exposure.h"
#include "video/input/ipc/options.h"

#include "base/descriptor.h"

#include <kel/product.h>

using namespace kel;
using namespace kel::video::ipc;

namespace {

/// The ISP's exposure modes that the options choose besides the caller's own.
constexpr uint32_t kFixedExposure = 3;
constexpr uint32_t kExposureMode5 = 5;
/// On traffic cameras of this kind, mode 4 with a fixed-shutter index is a fixed exposure of the index's times.
constexpr char kFixedShutterFile[] = "/mnt/mtd/vedioin_s2l";
constexpr uint32_t kFixedShutterMode = 4;

struct ShutterTimes {
    float longest;
    float shortest;
};
constexpr ShutterTimes kFixedShutters[] = {{40, 0}, {20, 20},     {10, 10},       {4, 4},      {2, 2},
                                           {1, 1},  {0.5F, 0.5F}, {0.25F, 0.25F}, {0.1F, 0.1F}};

uint32_t exposureMode(int mode, uint32_t fixedExposure)
{
    if (mode == int(kExposureMode5))
        return kExposureMode5;
    return fixedExposure != 0 ? kFixedExposure : uint32_t(mode);
}

/// The set's fields as the options last sent them, with the steps.
ExposureFields cachedFields(const VideoInputCtl& context, unsigned set, int category)
{
    ExposureFields fields = load<ExposureFields>(context.exposureCache[set].data());
    if (category != PRODUCT_TRAFFIC_CAMERA && category != PRODUCT_DOOR_STATION)
        fields.compensation = kExposureSteps;
    fields.steps = kExposureSteps;
    return fields;
}

void logExposure(const ExposureFields& fields)
{
    KEL_INFO("aeMode %d,expMin %f, expMax %f, gainMin %d, gainMax %d antiFlicker%d\n", fields.mode,
             double(fields.minTime), double(fields.maxTime), fields.gainMin, fields.gainMax, fields.antiFlicker);
}

/// Sends a set's fields over its cached ones and keeps them once sent.
int sendSet(IspCall& call, VideoInputCtl& context, unsigned set, const ExposureFields& fields)
{
    CacheArea payload = context.exposureCache[set];
    memcpy(payload.data(), &fields, sizeof fields);
    if (call.send(uint32_t{kIspExposure} | kSetFlags[set], payload) != 0)
        return OSA_EFAIL;
    context.exposureCache[set] = payload;
    return 0;
}

} // namespace

int kel::video::ipc::setOptionsExposure(IspCall& call, VideoInputCtl& context, const VideoInOptions& options)
{
    const int category = categoryOf(context);
    ExposureFields first = cachedFields(context, 0, category);
    first.mode = exposureMode(options.exposureMode, options.fixedExposure);
    first.minTime = options.minTime;
    first.maxTime = options.maxTime;
    first.gainMin = options.gainMin;
    first.gainMax = options.gainMax;
    first.antiFlicker = options.antiFlicker;
    if (category == PRODUCT_TRAFFIC_CAMERA) {
        first.options = options.fixedExposure;
        first.gainMax = options.trafficGain;
        first.gainMin = options.gainMinZero != 0 ? 0 : options.trafficGain;
        first.mode = options.exposureMode;
        if (exists(kFixedShutterFile) && first.mode == kFixedShutterMode) {
            // Indexes past the table keep the record's times.
            const uint32_t index = options.fixedExposure;
            if (index < std::size(kFixedShutters)) {
                first.maxTime = kFixedShutters[index].longest;
                first.minTime = kFixedShutters[index].shortest;
            }
            first.mode = kFixedExposure;
        }
    }
    KEL_INFO("[%d]aeMode %d,expMin %f, expMax %f, gainMin %d, gainMax %d antiFlicker%d\n", context.chn, first.mode,
             double(first.minTime), double(first.maxTime), first.gainMin, first.gainMax, first.antiFlicker);
    if (sendSet(call, context, 0, first) != 0)
        return OSA_EFAIL;

    const bool second = hasSecondSet(context);
    const bool third = hasThirdSet(context);
    if (second || third)
        KEL_WARN("VIDEOINPUT_setShuAe !\n");
    for (unsigned set = 1; set <= 2; ++set) {
        if (!(set == 1 ? second : third))
            continue;
        const VideoInSnapshotOptions* snapshot = set == 1 ? options.snapshot2 : options.snapshot3;
        if (!snapshot) {
            KEL_ERROR("pSnapshotOptions is NULL \n");
            KEL_ERROR("Fail to set ShuAe !\n");
            break;
        }
        ExposureFields fields = cachedFields(context, set, category);
        fields.mode = exposureMode(snapshot->exposureMode, snapshot->fixedExposure);
        fields.options = snapshot->fixedExposure;
        fields.minTime = snapshot->minTime;
        fields.maxTime = snapshot->maxTime;
        fields.gainMax = snapshot->gainMax;
        fields.gainMin = snapshot->gainMinZero != 0 ? 0 : snapshot->gainMax;
        logExposure(fields);
        if (sendSet(call, context, set, fields) != 0) {
            KEL_ERROR("Fail to set ShuAe !\n");
            break;
        }
    }

    if (!(capsOf(context).exposureCaps & kExposureWithIris))
        return 0;
    const IrisFields iris{.upper = irisLimit(options.irisPercent), .lower = irisLimit(options.irisPercent)};
    return call.send(kIspIris, iris) != 0 ? OSA_EFAIL : 0;
}
