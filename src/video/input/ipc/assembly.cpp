// The IP camera's video input of a channel: its context, and the slots that its capabilities call for.
#include "video/input/ipc/context.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"
#include "video/input/traffic_caps.h"

#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_transport.h>

#include <algorithm>

using namespace kel;
using namespace kel::video;
using namespace kel::video::ipc;

namespace {

/// The slot of an operation, counted in words from the object's start.
#define SLOT(name) uint8_t(offsetof(VideoInput, name) / sizeof(void*))
static_assert(sizeof(VideoInput) == 128 * sizeof(void*));

/// What a rule asks of the channel besides its masks.
enum class Where : uint8_t {
    Any,
    DomeModule, ///< A dome whose camera is a camera module: category 3 and no `bnd`.
    NotDomeModule,
    Category2,
    NotCategory2,
    Categories1And2,
    NotCategories1And2,
    LampsByIsp,        ///< Categories 1, 2, 4, 7 and 11.
    DomeWithBnd,       ///< Category 3 with `bnd`.
    LampsByModule,     ///< Any other category.
    LocalDome,         ///< This chip's category is 3.
    OwnIsp,            ///< Categories 1, 2, 4 and 7, and 3 and 11 with `bnd`.
    DomeWithBndAndLen, ///< Category 3 with `bnd` and `bndLen`.
    MultiSensorWithBnd,
};

/// The rules' sections: the four masks, then the category.
constexpr uint8_t kCategorySection = 4;

struct SlotRule {
    uint8_t section; ///< The mask that `bit` tests, 0 to 3; kCategorySection for the category rules.
    uint32_t bit;    ///< 0: the rule holds whatever the mask.
    bool whenClear;  ///< The rule holds while the bit is clear.
    Where where;
    uint8_t slot;
    const VideoInput* family;
    const char* notice = nullptr; ///< Logged when the rule holds.
};

constexpr const VideoInput* V = &kVideoInputOps;
constexpr const VideoInput* S = &kViscaInputOps;
constexpr const VideoInput* I = &kIpcVinOps;
constexpr const VideoInput* D = &kIpdVinOps;
constexpr const VideoInput* N = &kNrvVinOps;

constexpr SlotRule on(uint8_t mask, uint32_t bit, uint8_t slot, const VideoInput* family, Where where = Where::Any)
{
    return {mask, bit, false, where, slot, family};
}

constexpr SlotRule always(uint8_t mask, uint8_t slot, const VideoInput* family, Where where = Where::Any)
{
    return {mask, 0, false, where, slot, family};
}

constexpr SlotRule byCategory(Where where, uint8_t slot, const VideoInput* family)
{
    return {kCategorySection, 0, false, where, slot, family};
}

/// In order: a later rule overwrites an earlier one's choice for the same slot, with null where its family does not
/// have the operation.
constexpr SlotRule kSlotRules[] = {
    always(0, SLOT(reset), V),
    on(0, 0x00000001, SLOT(getCaps), V),
    on(0, 0x00001000, SLOT(getFormatCaps), V),
    on(0, 0x00000002, SLOT(setFormat), V),
    on(0, 0x00000080, SLOT(setStandard), V),
    on(0, 0x00000008, SLOT(setColor), V),
    on(0, 0x00000200, SLOT(enableAutoIris), S, Where::DomeModule),
    on(0, 0x00000200, SLOT(enableAutoIris), V, Where::NotDomeModule),
    on(0, 0x00000100, SLOT(setOptions), V),
    on(0, 0x00004000, SLOT(getStatus), S, Where::DomeModule),
    on(0, 0x00004000, SLOT(getStatus), V, Where::NotDomeModule),
    on(0, 0x00100000, SLOT(setFocusMode), V),
    on(0, 0x00080000, SLOT(setPreviewOptions), V),
    on(0, 0x08000000, SLOT(setMonitorMode), V),
    on(0, 0x20000000, SLOT(setDenoiseParamsMaps), V),
    on(0, 0x10000000, SLOT(setDenoise), V),
    on(0, 0x04000000, SLOT(setSensorOptions), V),
    on(0, 0x40000000, SLOT(setKillHalo), V),
    on(0, 0x80000000, SLOT(setSyncPhase), V),
    on(0, 0x00008000, SLOT(setMode), V),
    on(0, 0x00000400, SLOT(adjustIris), V),
    on(0, 0x00040000, SLOT(setMeteringMode), V),

    on(1, 0x00000001, SLOT(setWhiteBalance), S),
    on(1, 0x00000002, SLOT(setExposure), S),
    on(1, 0x00000002, SLOT(setBacklight), S),
    on(1, 0x00000002, SLOT(setScene), V),
    on(1, 0x00000004, SLOT(setDayNight), S),
    on(1, 0x00000004, SLOT(setIrcutDir), S),
    always(1, SLOT(setFocus), V, Where::Category2),
    on(1, 0x00000008, SLOT(setFocus), V, Where::Categories1And2),
    on(1, 0x00000008, SLOT(setFocus), S, Where::NotCategories1And2),
    on(1, 0x00000010, SLOT(setZoom), S),
    on(1, 0x00000020, SLOT(setSharpness), S),
    on(1, 0x00000040, SLOT(setVideoInColor), S),
    on(1, 0x00000040, SLOT(setVideoInAdapt), S),
    on(1, 0x00000080, SLOT(setRotate), S),
    on(1, 0x00000100, SLOT(setSpaceCover), V, Where::Category2),
    on(1, 0x00000100, SLOT(setScenicSpot), V, Where::Category2),
    on(1, 0x00000100, SLOT(setSpaceCover), S, Where::NotCategory2),
    on(1, 0x00000100, SLOT(setScenicSpot), S, Where::NotCategory2),
    always(1, SLOT(setCover), V),
    on(1, 0x00000200, SLOT(setDefog), V),
    on(1, 0x00000400, SLOT(setAutoIrisOptions), V),
    on(1, 0x00000800, SLOT(getDynamicCaps), V),
    on(1, 0x00001000, SLOT(getFishEyeCaps), V),
    on(1, 0x00002000, SLOT(setFishEyeEPtz), V),
    on(1, 0x00004000, SLOT(setFishEyeWinInfo), V),
    on(1, 0x00008000, SLOT(getFishEyeWinInfo), V),
    on(1, 0x00010000, SLOT(setFaceAutoExposure), V),
    on(1, 0x00020000, SLOT(getCapsEx), V),
    on(1, 0x00080000, SLOT(getGrayScaleCaps), V),
    on(1, 0x00100000, SLOT(setGrayScaleMode), V),
    on(1, 0x00040000, SLOT(getConflictCfg), V),
    {1, 0x00200000, false, Where::Any, SLOT(savePreviewOptions), V,
     "VIDEOINPUT_savePreviewOptions has been register!!\n"},
    on(1, 0x00400000, SLOT(setDenoiseParam), V),
    on(1, 0x00800000, SLOT(setAutoContrast), V),
    on(1, 0x01000000, SLOT(setLightParam), V, Where::LampsByIsp),
    on(1, 0x01000000, SLOT(setLightParam), V, Where::DomeWithBnd),
    on(1, 0x01000000, SLOT(startLightingFilcker), V, Where::DomeWithBnd),
    on(1, 0x01000000, SLOT(setLightParam), S, Where::LampsByModule),
    on(1, 0x01000000, SLOT(startLightingFilcker), S, Where::LampsByModule),
    always(1, SLOT(getLightingControlCaps), V),
    {1, 0x08000000, true, Where::LocalDome, SLOT(getLightingControlCaps), S},
    on(1, 0x10000000, SLOT(setWorkMode), V),
    on(1, 0x02000000, SLOT(getFishEyeOverlay), V),
    on(1, 0x04000000, SLOT(setFishEyeOverlay), V),

    on(2, 0x01, SLOT(adjustFocus), V),
    on(2, 0x02, SLOT(autoFocus), V),
    on(2, 0x04, SLOT(adjustFocusByMsg), V),
    on(2, 0x08, SLOT(getFocusStatus), V),
    on(2, 0x10, SLOT(regionFocus), V),
    on(2, 0x20, SLOT(stopFocus), V),

    on(3, 0x00000002, SLOT(getCapsEx), N),
    on(3, 0x00004000, SLOT(getDoubleExposure), V),
    on(3, 0x00000004, SLOT(setRedLightAdjust), V),
    on(3, 0x00000040, SLOT(setPeripheralState), V),
    on(3, 0x00000080, SLOT(setFlickerOptions), V),
    on(3, 0x00000200, SLOT(setMatchMode), V),
    on(3, 0x00010000, SLOT(getIrisInfo), V),
    on(3, 0x00010000, SLOT(setIrisPrecise), V),
    on(3, 0x00008000, SLOT(getDenoiseInfo), V),
    on(3, 0x00020000, SLOT(getExternalSyncState), V),
    on(3, 0x00000800, SLOT(getSyncPhaseState), V),
    on(3, 0x00000020, SLOT(setKillShutLine), V),
    on(3, 0x00000020, SLOT(getKillShutLine), V),
    on(3, 0x00000008, SLOT(getStatisticsRegionInfo), V),
    on(3, 0x00000010, SLOT(setStatisticsRegion), V),
    on(3, 0x00040000, SLOT(getDayNightMode), V),

    // Cameras with their own ISP have these whatever their masks say.
    byCategory(Where::OwnIsp, SLOT(setExposure), I),
    byCategory(Where::OwnIsp, SLOT(setWhiteBalance), I),
    byCategory(Where::OwnIsp, SLOT(setDayNight), I),
    byCategory(Where::OwnIsp, SLOT(setRotate), I),
    byCategory(Where::OwnIsp, SLOT(setSmartIRExposure), I),
    byCategory(Where::OwnIsp, SLOT(setFishEyeOptions), I),
    byCategory(Where::OwnIsp, SLOT(setSharpness), I),
    byCategory(Where::OwnIsp, SLOT(setVideoInColor), I),
    byCategory(Where::OwnIsp, SLOT(setDenoise), I),
    byCategory(Where::OwnIsp, SLOT(setBacklight), I),
    byCategory(Where::OwnIsp, SLOT(getImageCaps), V),
    byCategory(Where::OwnIsp, SLOT(setImageStabilization), I),
    byCategory(Where::OwnIsp, SLOT(setFlickerOptions), V),
    byCategory(Where::OwnIsp, SLOT(setExpertOptions), V),
    byCategory(Where::OwnIsp, SLOT(setScene), V),
    byCategory(Where::OwnIsp, SLOT(setFPN), V),
    byCategory(Where::OwnIsp, SLOT(setFrockOptions), V),
    byCategory(Where::OwnIsp, SLOT(setMeteringModeExt), V),
    byCategory(Where::OwnIsp, SLOT(getRawFrameInfo), V),
    byCategory(Where::OwnIsp, SLOT(releaseRawFrameInfo), V),
    byCategory(Where::OwnIsp, SLOT(setHighBeam), V),
    byCategory(Where::OwnIsp, SLOT(getVideoFrameBuf), V),
    byCategory(Where::OwnIsp, SLOT(releaseVideoFrameBuf), V),
    byCategory(Where::OwnIsp, SLOT(setFusionMode), V),
    byCategory(Where::OwnIsp, SLOT(setCameraMode), V),
    byCategory(Where::DomeWithBnd, SLOT(setExposure), D),
    byCategory(Where::DomeWithBndAndLen, SLOT(setIrcutDir), V),
    byCategory(Where::DomeWithBndAndLen, SLOT(setFocus), D),
    byCategory(Where::DomeWithBndAndLen, SLOT(setZoom), V),
    byCategory(Where::DomeWithBndAndLen, SLOT(setVideoInAdapt), V),
    byCategory(Where::MultiSensorWithBnd, SLOT(setIrcutDir), V),
    byCategory(Where::MultiSensorWithBnd, SLOT(setExposure), D),
    byCategory(Where::MultiSensorWithBnd, SLOT(setVideoInAdapt), V),
};

/// What the rules read of the channel.
struct Channel {
    const VinCfg& cfg;
    int category;      ///< Through the channel map.
    int localCategory; ///< Of this chip.
};

bool holds(Where where, const Channel& channel)
{
    const int category = channel.category;
    const bool bnd = channel.cfg.bnd != 0;
    const auto in = [category](std::initializer_list<int> categories) {
        return std::ranges::find(categories, category) != categories.end();
    };
    switch (where) {
    case Where::Any:
        return true;
    case Where::DomeModule:
        return category == PRODUCT_SPEED_DOME && !bnd;
    case Where::NotDomeModule:
        return !holds(Where::DomeModule, channel);
    case Where::Category2:
        return category == PRODUCT_IP_CAMERA;
    case Where::NotCategory2:
        return category != PRODUCT_IP_CAMERA;
    case Where::Categories1And2:
        return in({PRODUCT_TRAFFIC_CAMERA, PRODUCT_IP_CAMERA});
    case Where::NotCategories1And2:
        return !holds(Where::Categories1And2, channel);
    case Where::LampsByIsp:
        return in({1, 2, 4, 7, 11});
    case Where::DomeWithBnd:
        return category == PRODUCT_SPEED_DOME && bnd;
    case Where::LampsByModule:
        return !holds(Where::LampsByIsp, channel) && !holds(Where::DomeWithBnd, channel);
    case Where::LocalDome:
        return channel.localCategory == PRODUCT_SPEED_DOME;
    case Where::OwnIsp:
        return in({1, 2, 4, 7}) || (in({PRODUCT_SPEED_DOME, PRODUCT_MULTI_SENSOR}) && bnd);
    case Where::DomeWithBndAndLen:
        return category == PRODUCT_SPEED_DOME && bnd && channel.cfg.bndLen != 0;
    case Where::MultiSensorWithBnd:
        return category == PRODUCT_MULTI_SENSOR && bnd;
    }
    return false;
}

bool holds(const SlotRule& rule, const Channel& channel)
{
    if (rule.bit && rule.section < kCategorySection) {
        const bool set = (channel.cfg.functions[rule.section] & rule.bit) != 0;
        if (set == rule.whenClear)
            return false;
    }
    return holds(rule.where, channel);
}

/// Copies one slot of a family into the object.
template <class Object>
void copySlot(Object& object, const Object& family, size_t slot)
{
    memcpy(reinterpret_cast<uint8_t*>(&object) + slot * sizeof(void*),
           reinterpret_cast<const uint8_t*>(&family) + slot * sizeof(void*), sizeof(void*));
}

void fillSlots(VideoInput& object, const Channel& channel)
{
    const VinCfg& cfg = channel.cfg;
    KEL_INFO("id:%d getConfig fun[1]: 0x%x  bnd: 0x%x, bndLen:0x%x\n", object.priv->channel, cfg.functions[0], cfg.bnd,
             cfg.bndLen);
    uint8_t section = 0;
    for (const SlotRule& rule : kSlotRules) {
        if (rule.section != section) {
            section = rule.section;
            if (section == 1)
                KEL_INFO("id:%d getConfig fun[1]: 0x%x  bnd: 0x%x\n", object.priv->channel, cfg.functions[1], cfg.bnd);
            else if (section < kCategorySection)
                KEL_INFO("getConfig fun[%d]: 0x%x \n", section, cfg.functions[section]);
        }
        if (!holds(rule, channel))
            continue;
        copySlot(object, *rule.family, rule.slot);
        if (rule.notice)
            KEL_INFO("%s", rule.notice);
    }
}

/// Sends a change of the video standard to the ISP, for channel 0.
int KEL_CFGsetVSTDParam(uint32_t standard)
{
    AewMsg msg{};
    IspCall call{0, msg};
    call.put<AewMsg::kFieldsAt>(standard);
    if (call.post(kIspStandard) != 0)
        return KEL_FAIL("2A msgsnd message error,APP_PARM_ID = 0x%x\n", kIspStandard);
    return 0;
}

} // namespace

int createVideoInput_IPC(VideoInput* object, VideoIn_Priv* priv)
{
    if (!object || !priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    KEL_INFO("%s pVideoInput->priv=%p, priv = %p\n", __func__, static_cast<void*>(object->priv),
             static_cast<void*>(priv));
    const unsigned channel = priv->channel;
    VideoInputCtl* context = makeContext(channel);
    if (!context)
        return KEL_FAIL("Fail to malloc pVideoInputCtl!\n");
    AtExit dropOnFailure{[channel] { dropContext(channel); }};

    if (KEL_videoGetConfigByChn(channel, &context->cfg) != 0 || !context->cfg)
        return KEL_FAIL("Fail to get video config!\n");
    const Channel facts{*context->cfg, KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY),
                        KEL_productGetHwidInfo(HWID_CATEGORY)};
    if (facts.category == PRODUCT_TRAFFIC_CAMERA && discoverTrafficCameraCaps(priv, context->cfg) != 0)
        return OSA_EFAIL;
    fillSlots(*object, facts);

    priv->releaseHook = releaseContext;
    constexpr uint8_t kUnset = 0xff;
    for (CacheArea& cache : context->optionsCache)
        cache.fill(kUnset);
    context->previewCache.fill(kUnset);
    setVSTDTo2A = KEL_CFGsetVSTDParam;
    dropOnFailure.cancel();
    return 0;
}

namespace kel::video {

int assembleIpCamera(VideoInput* object, VideoIn_Priv* priv)
{
    return createVideoInput_IPC(object, priv);
}

int assembleIpCameraEx(VideoInputEx* object)
{
    constexpr size_t kDynamicRangeSlot = offsetof(VideoInputEx, setDynamicRangeParam) / sizeof(void*);
    constexpr size_t kLastSlot = offsetof(VideoInputEx, getDDRInitState) / sizeof(void*);
    const unsigned channel = object->priv->channel;
    for (size_t slot = offsetof(VideoInputEx, setPlateMetering) / sizeof(void*); slot <= kLastSlot; ++slot) {
        if (slot != kDynamicRangeSlot)
            copySlot(*object, kVideoInputExOps, slot);
    }
    // The context is there only when the channel's first object is an IP camera's.
    const VideoInputCtl* context = findContext(channel);
    const bool bnd = context && context->cfg && context->cfg->bnd != 0;
    if (KEL_productGetHwidInfoByChn(channel, HWID_CATEGORY) == PRODUCT_SPEED_DOME && bnd)
        copySlot(*object, kVideoInputExOps, kDynamicRangeSlot);
    return 0;
}

} // namespace kel::video
