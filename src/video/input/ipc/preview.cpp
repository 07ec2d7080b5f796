// The preview options: a record of image settings that the ISP takes in several messages. The channel keeps what it
// last applied of each, so that a step sends only what changed.
#include "video/input/ipc/colour.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp_denoise.h"
#include "video/input/ipc/video_daemon.h"

#include <kel/product.h>

#include <algorithm>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInPreviewOptions) == 50 && offsetof(VideoInPreviewOptions, exposureBytes) == 4 &&
              offsetof(VideoInPreviewOptions, currentMode) == 20 && offsetof(VideoInPreviewOptions, dpcMode) == 24 &&
              offsetof(VideoInPreviewOptions, tridimDenoiseLevel) == 28 &&
              offsetof(VideoInPreviewOptions, plateRegion) == 30 && offsetof(VideoInPreviewOptions, tridimT2) == 39 &&
              offsetof(VideoInPreviewOptions, currentMode2) == 43 && offsetof(VideoInPreviewOptions, gammaLevel) == 46);

namespace {

/// The preview cache keeps the last value applied of record byte k at byte k.
class PreviewCache {
public:
    PreviewCache(CacheArea& cache, const VideoInPreviewOptions& options)
        : cache_{cache}, record_{reinterpret_cast<const uint8_t*>(&options)}
    {
    }

    /// Whether record bytes `at` to `at + size - 1` differ from what was applied.
    bool differs(size_t at, size_t size = 1) const
    {
        return !std::equal(record_ + at, record_ + at + size, cache_.begin() + long(at));
    }
    void keep(size_t at, size_t size = 1) { std::copy_n(record_ + at, size, cache_.begin() + long(at)); }

private:
    CacheArea& cache_;
    const uint8_t* record_;
};

#define AT(field) offsetof(VideoInPreviewOptions, field)
#define SIZE(field) sizeof(VideoInPreviewOptions::field)

/// The parameter sets that the channel's sensor keeps.
unsigned setsOf(const VideoInputCtl& context)
{
    if (!hasSecondSet(context))
        return 1;
    return hasThirdSet(context) ? 3 : 2;
}

struct StabilizationFields {
    uint8_t mode;
};
struct SharpnessFields {
    uint8_t value;
};
struct DaemonSharpnessFields {
    uint8_t reserved8;
    uint8_t value; ///< 9
};
struct TridimDenoiseFields {
    uint32_t mode;
    uint32_t level;
};
struct PlateExposureFields {
    uint8_t bytes[2];
    uint8_t region[6];
};
struct BlackLevelFields {
    uint16_t value;
    uint16_t value2;
};

/// The exposure's fine parameters within its fields.
constexpr size_t kExposureWordAt = 34 - AewMsg::kFieldsAt;
constexpr size_t kCompensationAt = 36 - AewMsg::kFieldsAt;
constexpr size_t kExposureBytesAt = 53 - AewMsg::kFieldsAt;
constexpr uint16_t kUsualCompensation = 50;

/// The traffic camera's 3D denoise of one set.
struct TrafficDenoiseFields {
    uint32_t mode;
    uint32_t t1;
    uint8_t reserved16[8];
    uint32_t enable; ///< 24
    uint32_t t;
    uint32_t s;
};
static_assert(ISP_FIELD_AT(TrafficDenoiseFields, enable) == 24 && ISP_FIELD_AT(TrafficDenoiseFields, s) == 32);

/// The ISP's denoise parameters of each set, where they differ from those it has.
int VIDEOINPUT_setIspDnParam(IspCall& call, VideoInputCtl& context, const VideoInPreviewOptions& options)
{
    const VideoInCapsEx& capsEx = capsExOf(context);
    const bool gammaByMode = capsOf(context).gammaMode != 0;
    const unsigned sets = hasSecondSet(context) ? 2 : 1;
    for (unsigned set = 0; set < sets; ++set) {
        CacheArea& cache = context.ispDenoiseCache[set];
        const IspDenoiseFields sent{.dpcMode = options.dpcMode,
                                    .nfMode = options.nfMode[set],
                                    .gammaMode = options.gammaMode[set],
                                    .eeMode = options.eeMode[set],
                                    .cfaMode = options.cfaMode[set],
                                    .ccmMode = options.ccmMode[set],
                                    .cgsMode = options.cgsMode[set],
                                    .wdrLevel = load<IspDenoiseFields>(cache.data()).wdrLevel,
                                    .rawLevel = options.rawLevel[set],
                                    .gammaLevel = options.gammaLevel[set]};
        KEL_INFO("[%d]IspDnParam: dpcMode:%d nfMode:%d gammaMode:%d eeMode:%d cfaMode:%d ccmMode:%d \n", context.chn,
                 sent.dpcMode, sent.nfMode, sent.gammaMode, sent.eeMode, sent.cfaMode, sent.ccmMode);
        KEL_INFO("[%d]cgsMode:%d rawLevel:%d wdrLevel:%d \n", context.chn, sent.cgsMode, sent.gammaLevel,
                 sent.wdrLevel);

        // What the cache becomes once the set is sent: a failed send leaves it, so that the next call sends again.
        IspDenoiseFields kept = load<IspDenoiseFields>(cache.data());
        bool changed = false;
        if (memcmp(&sent, &kept, offsetof(IspDenoiseFields, wdrLevel)) != 0) {
            memcpy(&kept, &sent, offsetof(IspDenoiseFields, wdrLevel));
            KEL_WARN("<APP_ISP_DN_PARAMS>: Set\n");
            changed = true;
        }
        if (capsEx.maxGammaLevel && sent.gammaLevel != kept.gammaLevel) {
            kept.gammaLevel = sent.gammaLevel;
            KEL_INFO("GammLevel[%d] = %d\n", set, sent.gammaLevel);
            changed = true;
        }
        if (capsEx.maxRAWLevel && sent.rawLevel != kept.rawLevel) {
            kept.rawLevel = sent.rawLevel;
            KEL_INFO("rawLevel[%d] = %d\n", set, sent.rawLevel);
            changed = true;
        }
        if (gammaByMode && sent.gammaMode != kept.gammaMode) {
            kept.gammaMode = sent.gammaMode;
            KEL_WARN("GammaMode[%d]=%d\n", set, sent.gammaMode);
            changed = true;
        }
        if (!changed)
            continue;
        if (call.send(uint32_t{kIspDenoiseParams} | kSetFlags[set], sent) != 0)
            return OSA_EFAIL;
        memcpy(cache.data(), &kept, sizeof kept);
    }
    return 0;
}

/// The traffic camera's 3D denoise of both sets; nothing elsewhere.
int VIDEOINPUT_set3Ddenoise(IspCall& call, VideoInputCtl& context, const VideoInPreviewOptions& options)
{
    if (categoryOf(context) != PRODUCT_TRAFFIC_CAMERA)
        return 0;
    struct Enables {
        uint32_t first;
        uint32_t second;
    };
    constexpr Enables kEnables[] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    const uint8_t mode = options.tridimDenoiseMode;
    Enables enables{};
    if (mode < std::size(kEnables))
        enables = kEnables[mode];
    else
        KEL_ERROR("tridimDenoise mode error !");
    const TrafficDenoiseFields first{
        .mode = mode, .t1 = options.tridimT1, .enable = enables.first, .t = options.tridimT1, .s = options.tridimS1};
    const TrafficDenoiseFields second{
        .mode = mode, .t1 = options.tridimT1, .enable = enables.second, .t = options.tridimT2, .s = options.tridimS2};
    KEL_INFO("tridimDenoise:%d t1:%d t2:%d s1:%d s2:%d \n", mode, options.tridimT1, options.tridimT2, options.tridimS1,
             options.tridimS2);
    constexpr char kDenoiseFailed[] = "Fail to send Denoise message!\n";
    if (call.send(kIspDenoise, first, kDenoiseFailed) != 0)
        return OSA_EFAIL;
    if (hasSecondSet(context) && call.send(uint32_t{kIspDenoise} | kIspSecondSet, second, kDenoiseFailed) != 0)
        return OSA_EFAIL;
    PreviewCache cache{context.previewCache, options};
    for (const size_t at : {AT(tridimDenoiseMode), AT(tridimT1), AT(tridimT2), AT(tridimS1), AT(tridimS2)})
        cache.keep(at);
    return 0;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setPreviewOptions(VideoInput* thiz, const VideoInPreviewOptions* options)
{
    VideoInputCtl* context = contextOf(thiz, options, "pOptions is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    const VideoInCaps& caps = capsOf(*context);
    PreviewCache cache{context->previewCache, *options};
    const int category = categoryOf(*context);

    if (caps.imageStabilization == 1) {
        KEL_INFO("imageStabilization = %d \n", options->imageStabilization);
        if (call.send(kIspStabilization, StabilizationFields{options->imageStabilization}) != 0)
            return OSA_EFAIL;
    }

    if (caps.eeModeRange) {
        const uint8_t value = options->eeMode[0];
        int status = 0;
        if (imageByDaemon(*context)) {
            DaemonCall daemon{*context, Hold::NoLock};
            status = daemon.send(kVdSharpness, DaemonSharpnessFields{.value = value});
        } else {
            status = call.send(kIspSharpness, SharpnessFields{value});
        }
        if (status != 0)
            return KEL_FAIL("Fail to set EEModee!\n");
        KEL_WARN("EEMode %d\n", value);
    }

    if (caps.gammaMode) {
        ColorFields colour = unchangedColor();
        colour.gammaLevel = category == PRODUCT_TRAFFIC_CAMERA ? options->gammaLevel[0] : options->gammaMode[0];
        KEL_INFO("pColorParam->gamLevel = %d\n", colour.gammaLevel);
        if (call.send(kIspColor, colour) != 0)
            return KEL_FAIL("Fail to set GammaMode!\n");
    }

    if (caps.tridimDenoise && (cache.differs(AT(tridimDenoiseMode)) || cache.differs(AT(tridimDenoiseLevel)))) {
        if (call.send(kIspDenoise, TridimDenoiseFields{options->tridimDenoiseMode, options->tridimDenoiseLevel}) != 0)
            return KEL_FAIL("Fail to set TridimDenoise!\n");
        cache.keep(AT(tridimDenoiseMode));
        cache.keep(AT(tridimDenoiseLevel));
    }

    // Byte 0 is compared with a cache byte that nothing writes, so the step runs unless the record's byte 0 is 0xff.
    if (cache.differs(AT(exposureBytes), 4) || cache.differs(AT(compensation))) {
        KEL_INFO("VIDEOINPUT_setAeParam \n");
        const unsigned sets = setsOf(*context);
        const bool ownCompensation = category == PRODUCT_TRAFFIC_CAMERA || category == PRODUCT_DOOR_STATION;
        for (unsigned set = 0; set < sets; ++set) {
            CacheArea fields = context->exposureCache[set];
            const uint16_t compensation = ownCompensation ? options->compensation : kUsualCompensation;
            const uint16_t value = options->exposureValue;
            memcpy(fields.data() + kCompensationAt, &compensation, sizeof compensation);
            memcpy(fields.data() + kExposureBytesAt, options->exposureBytes, sizeof options->exposureBytes);
            memcpy(fields.data() + kExposureWordAt, &value, sizeof value);
            if (call.send(uint32_t{kIspExposure} | kSetFlags[set], fields) != 0)
                return KEL_FAIL("Fail to set AeParam!\n");
            context->exposureCache[set] = fields;
        }
        if (sets == 3)
            cache.keep(AT(exposureBytes), 4);
    }

    if (cache.differs(AT(plateRegion), SIZE(plateRegion)) || cache.differs(AT(plateExposure), SIZE(plateExposure))) {
        KEL_INFO("VIDEOINPUT_setAePlateParam !\n");
        PlateExposureFields plate{};
        std::ranges::copy(options->plateExposure, plate.bytes);
        std::ranges::copy(options->plateRegion, plate.region);
        if (call.send(kIspPlateExposure, plate) != 0)
            return KEL_FAIL("Fail to set AePlateParam!\n");
        cache.keep(AT(plateRegion), SIZE(plateRegion));
        cache.keep(AT(plateExposure), SIZE(plateExposure));
    }

    if (cache.differs(AT(currentMode))) {
        KEL_INFO("VIDEOINPUT_setCurrModeParam \n");
        if (call.send(kIspSceneMode, uint32_t{options->currentMode}) != 0)
            return KEL_FAIL("Fail to set CurrModeParam!\n");
        cache.keep(AT(currentMode));
    }
    if (hasSecondSet(*context) && cache.differs(AT(currentMode2))) {
        if (call.send(uint32_t{kIspSceneMode} | kIspSecondSet, uint32_t{options->currentMode2}) != 0)
            return KEL_FAIL("Fail to set CurrModeParam!\n");
        cache.keep(AT(currentMode2));
    }

    if (cache.differs(AT(blackLevel), 3)) {
        KEL_INFO("VIDEOINPUT_setObParam \n");
        if (call.send(kIspBlackLevel, BlackLevelFields{options->blackLevel, options->blackLevel2}) != 0)
            return KEL_FAIL("Fail to set ObParam!\n");
        cache.keep(AT(blackLevel), 3);
    }

    if (VIDEOINPUT_setIspDnParam(call, *context, *options) != 0)
        return KEL_FAIL("Fail to set IspDnParam!\n");
    if (VIDEOINPUT_set3Ddenoise(call, *context, *options) != 0)
        return KEL_FAIL("Fail to set VIDEOINPUT_setDenoiseParam!\n");
    return 0;
}

} // namespace kel::video::ipc
