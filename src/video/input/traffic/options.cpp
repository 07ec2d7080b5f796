// The general options of the traffic camera: each group of values goes to the ISP or the video daemon only when it
// changed, and the shutter mode is kept in the settings, where a factory mode that the application's differs from
// costs one reboot.
#include "video/input/ipc/backlight.h"
#include "video/input/sys_files.h"
#include "video/input/traffic/operations.h"
#include "video/input/traffic/regions.h"
#include "video/input/traffic/send_rule.h"

#include "base/descriptor.h"

#include <kel/key_value.h>
#include <kel/reboot.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <array>
#include <optional>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

// Pins the layout of both option records, so a change that moves one of these members stops the
// build instead of silently shifting the fields.
static_assert(offsetof(VideoInOptions, colorTemperature) == 48 && offsetof(VideoInOptions, irPlateMode) == 122 &&
              offsetof(VideoInSnapshotOptions, colorTemperature) == 16);

namespace {

constexpr uint32_t kOptionChannels = 2;

/// The rotation, the shutter mode and the factory marker, written together.
constexpr size_t kMostKeys = 4;
// A fixed list keyed by name, so a key set twice is written once. The options use four distinct
// keys, rotate90, isRotate, Exposure and defaultExp, which fills it exactly; another key needs
// kMostKeys raised.
class KeyList {
public:
    void set(const char* key, int32_t value)
    {
        auto found = std::ranges::find_if(entries_.begin(), entries_.begin() + count_,
                                          [&](const KeyValueEntry& entry) { return strcmp(entry.key, key) == 0; });
        // A new key takes the slot at count_. With every slot used it is dropped without a word,
        // while a key already listed can still be updated.
        if (found == entries_.begin() + count_) {
            if (count_ == entries_.size())
                return;
            found = entries_.begin() + count_++;
        }
        *found = {};
        // The entry was zeroed just before and the copy stops one byte short, so even a key cut to
        // fit stays terminated for the strcmp above.
        strncpy(found->key, key, sizeof found->key - 1);
        found->value = value;
    }
    /// Writes the list to both copies of the settings. A write that fails is not reported, as the options go on.
    void save() const
    {
        KEL_INFO("keyNum = %d, keySize = %u\n", int(count_), unsigned(count_ * sizeof(KeyValueEntry)));
        (void)saveSysConfig({entries_.data(), count_});
    }

private:
    std::array<KeyValueEntry, kMostKeys> entries_{};
    size_t count_ = 0;
};

/// Whether the first options of the process have compared the stored shutter mode with the application's.
constinit bool storedModeChecked = false;

// Option values with a meaning of their own: backlight 2 makes sendCommonSet put the region too,
// and trafficWdr 2 is the one value that situationOf accepts as a request.
constexpr uint8_t kRegionBacklight = 2;
constexpr uint8_t kTrafficWdrSelected = 2;

/// Where the options' values go in the slices.
namespace at {
// Byte positions in the shutter sets. The width comes from the type handed to put: the white
// balance is widened to uint32_t at 16 and fills 16 to 19, so the red gain starts at 20. Dropping
// such a cast would leave bytes unwritten.
constexpr size_t kExposure = 0, kValue1 = 4, kValue2 = 8, kExposureByte = 12, kGainAuto = 13, kGainParam = 14,
                 kGain = 15, kWhiteBalance = 16, kRed = 20, kBlue = 21, kColourTemperature = 22, kGainMax = 28,
                 kAntiFlicker = 29;
constexpr size_t kBlc = 0, kOls = 1, kFilterCut = 3, kRegion = 4, kDayNight = 20, kIrPlate = 28, kSituation = 32,
                 kDayNightSensitivity = 36, kDayNightDelay = 37;
constexpr size_t kWdr = 14, kPictureWdr = 15;
constexpr size_t kRoiCount = 0, kRoiMode = 1, kRoiRects = 4;
} // namespace at

/// The white-balance region slices hold this many rectangles after their head.
constexpr uint32_t kRoiSlots = 7;

/// The groups of one parameter set of the shutter.
struct ShutterGroups {
    Group exposure;
    Group gain;
    Group whiteBalance;
};

/// The picture and snapshot sets, whose zero tests look at the video record's values.
int sendShutterSet(VideoInputCtl& context, uint32_t id, const ShutterGroups& groups, const VideoInOptions& video,
                   const VideoInSnapshotOptions& set, bool withMode, const char* failure, Caller caller = {})
{
    // The bytes come from `set`, but the value given to offer comes from `video`. Keep the two
    // sources apart when adding a group.
    const VideoInCaps& caps = capsOf(context);
    CachedSet cached{context, Record::Isp, id};
    // A group that the capabilities lack is neither put nor offered, so this call leaves its bytes
    // in the slice alone.
    if (caps.exposureCaps != 0) {
        cached.put(at::kExposure, set.fixedExposure).put(at::kValue1, set.minTime).put(at::kValue2, set.maxTime);
        // The picture set passes true here; the snapshot set passes false and leaves byte 12
        // untouched.
        if (withMode)
            cached.put(at::kExposureByte, set.exposureMode);
        cached.offer(groups.exposure, video.fixedExposure);
    }
    if (caps.gain != 0) {
        // Only bytes 13 and 15 are put. kGainParam and kGainMax are filled by sendVideoSet alone.
        cached.put(at::kGainAuto, set.gainMinZero).put(at::kGain, set.gainMax);
        cached.offer(groups.gain, video.trafficGain);
    }
    if (caps.whiteBalance != 0) {
        cached.put(at::kWhiteBalance, uint32_t{set.whiteBalance}).put(at::kRed, set.redGain);
        cached.put(at::kBlue, set.blueGain).put(at::kColourTemperature, set.colorTemperature);
        cached.offer(groups.whiteBalance, video.whiteBalance);
    }
    // One call closes all the groups of the slice, so it has to follow the last offer.
    if (cached.sendIfChanged() != 0)
        return fail(caller, "%s", failure);
    return 0;
}

// Stages exposure, gain and white balance of the video stream in one slice, each only where the
// capabilities have it, and closes with a single sendIfChanged. The log lines hang on what offer
// returns, so the log shows which groups were accepted in this call.
int sendVideoSet(VideoInputCtl& context, const VideoInOptions& options, Caller caller = {})
{
    const VideoInCaps& caps = capsOf(context);
    CachedSet cached{context, Record::Isp, APP_SHU_VID_PARAMS};
    if (caps.exposureCaps != 0) {
        cached.put(at::kExposure, options.fixedExposure).put(at::kValue1, options.minTime);
        cached.put(at::kValue2, options.maxTime).put(at::kExposureByte, options.exposureMode);
        // The anti-flicker byte sits at 29, apart from the other exposure values, yet belongs to
        // their group: without exposureCaps it is not put either.
        cached.put(at::kAntiFlicker, options.antiFlicker);
        if (cached.offer(Group::VideoExposure, options.fixedExposure)) {
            KEL_INFO("<APP_SHU_VID_PARAMS>: exposure = %d\n", int(options.fixedExposure));
            KEL_INFO("exposureValue1 = %f\n", double(options.minTime));
            KEL_INFO("exposureValue2 = %f\n", double(options.maxTime));
            KEL_INFO("antiFlicker = %d\n", options.antiFlicker);
        }
    }
    if (caps.gain != 0) {
        cached.put(at::kGain, options.trafficGain).put(at::kGainAuto, options.gainMinZero);
        cached.put(at::kGainParam, options.gainMin).put(at::kGainMax, options.gainMax);
        if (cached.offer(Group::VideoGain, options.trafficGain))
            KEL_INFO("<APP_SHU_VID_PARAMS>: gain = %d,gainAuto = %d,gainMax=%d\n", options.trafficGain,
                     options.gainMinZero, options.gainMax);
    }
    if (caps.whiteBalance != 0) {
        cached.put(at::kWhiteBalance, uint32_t{options.whiteBalance}).put(at::kRed, options.redGain);
        cached.put(at::kBlue, options.blueGain).put(at::kColourTemperature, options.colorTemperature);
        if (cached.offer(Group::VideoWhiteBalance, options.whiteBalance)) {
            KEL_INFO("whiteBalanc = %d\n", options.whiteBalance);
            KEL_INFO("gainRed = %d, gainBlue = %d, colorTemperatureLevel=%d\n", options.redGain, options.blueGain,
                     options.colorTemperature);
        }
    }
    if (cached.sendIfChanged() != 0)
        return fail(caller, "Set APP_SHU_VID_PARAMS fail\n");
    return 0;
}

/// One WDR level of the DN set: the video stream's at 14, the pictures' at 15.
int sendWdrLevel(VideoInputCtl& context, size_t position, Group group, uint8_t level, const char* line,
                 Caller caller = {})
{
    // The preview options fill other bytes of this same slice, so just one byte is put here. A
    // video level of 5 goes to byte 14 and leaves 15 to the picture call.
    CachedSet cached{context, Record::Isp, APP_ISP_DN_PARAMS};
    cached.put(position, level);
    // `line` serves as the format string and must hold exactly one integer conversion.
    if (cached.offer(group, level))
        KEL_INFO(line, level);
    if (cached.sendIfChanged() != 0)
        return fail(caller, "Set APP_ISP_DN_PARAMS fail\n");
    return 0;
}

/// The situation flag of the common set, or nothing where the options contradict each other.
std::optional<uint32_t> situationOf(const VideoInputCtl& context, const VideoInOptions& options)
{
    const VideoInCaps& caps = capsOf(context);
    const bool wdr = options.wdrLevel != 0;
    const bool glare = options.glareLevel != 0;
    // At most one of backlight, WDR and glare may be nonzero: backlight 1 with wdrLevel 3 gives
    // nothing. trafficWdr takes no part in this test, because it is looked at only when the other
    // three are 0.
    if ((wdr && glare) || (options.backlight != 0 && (wdr || glare))) {
        logError(Caller{"VIDEOINPUT_setAdvanceAeFlag"}, "Situation para error!\n");
        return std::nullopt;
    }
    if (options.backlight != 0)
        return ipc::kIspCompensation;
    // The kind of WDR decides which flag the same request becomes. A wdrLevel of 3 gives kIspWdr
    // for kind 1, kIspWdrKind2 for kind 2 and kIspOff for any other kind, so an unsupported
    // request is switched off rather than refused.
    const uint8_t kind = caps.wideDynamicRange;
    if (wdr)
        return kind == 1 ? ipc::kIspWdr : kind == 2 ? ipc::kIspWdrKind2 : ipc::kIspOff;
    // Glare follows the same rule, but only a capability of exactly 1 supports it.
    if (glare)
        return caps.glare == 1 ? ipc::kIspGlare : ipc::kIspOff;
    // Reached only with backlight, wdrLevel and glareLevel all 0, so the traffic WDR has the
    // lowest rank.
    if (options.trafficWdr == kTrafficWdrSelected)
        return kind == 1 ? ipc::kIspTrafficWdr : kind == 2 ? ipc::kIspTrafficWdrKind2 : ipc::kIspOff;
    return ipc::kIspOff;
}

// Gathers the values that share the common slice: first the groups with a capability, then the
// filter cut, and the situation flag last, as it sums up several of the options. One sendIfChanged
// closes them all.
int sendCommonSet(VideoInputCtl& context, const VideoInOptions& options, Caller caller = {})
{
    const VideoInCaps& caps = capsOf(context);
    CachedSet cached{context, Record::Isp, APP_ISP_COM_PARAMS};
    if (caps.backlight != 0) {
        cached.put(at::kBlc, options.backlight);
        cached.offer(Group::Backlight, options.backlight);
    }
    if (caps.glare != 0) {
        cached.put(at::kOls, options.glareLevel);
        cached.offer(Group::Glare, options.glareLevel);
    }
    if (caps.dayNight != 0) {
        // Three values form one group, though offer is given only the colour. The colour is
        // widened to four bytes at 20, while sensitivity and delay are single bytes at 36 and 37.
        cached.put(at::kDayNight, uint32_t{options.dayNightColor}).put(at::kDayNightSensitivity, options.dayNight9);
        cached.put(at::kDayNightDelay, options.dayNight10);
        cached.offer(Group::DayNight, options.dayNightColor);
    }
    if (caps.irPlate != 0) {
        cached.put(at::kIrPlate, uint32_t{options.irPlateMode});
        cached.offer(Group::IrPlate, options.irPlateMode);
    }
    // The filter cut depends on no capability, and offer gets a constant 0 instead of the option's
    // value.
    cached.put(at::kFilterCut, options.dayNight15);
    cached.offer(Group::FilterCut, 0);

    // One of the three capabilities is enough, because the single flag at byte 32 speaks for all
    // of them.
    if (caps.backlight != 0 || caps.wideDynamicRange != 0 || caps.glare != 0) {
        const std::optional<uint32_t> situation = situationOf(context, options);
        // Contradicting options do not fail the call: the flag is not put, and the other groups of
        // the set still go on to the send below.
        if (situation) {
            cached.put(at::kSituation, *situation);
            // The region is put for backlight 2 only; for other values this call leaves byte 4
            // alone.
            if (options.backlight == kRegionBacklight)
                cached.put(at::kRegion, options.backlightRegion);
            // Taken without asking offer or pending, unlike the groups above.
            cached.take();
        }
        // Reads the flag back from the slice, so after contradicting options the log shows the one
        // that was already there.
        KEL_INFO("##############flag=%d########\n", int(load<uint32_t>(cached.slice().data() + at::kSituation)));
    }
    if (cached.sendIfChanged() != 0)
        return fail(caller, "Set APP_ISP_COM_PARAMS fail\n");
    return 0;
}

/// The texts of a white-balance region list.
struct RoiTexts {
    // The number and edge texts are used as format strings and need one integer conversion each.
    // The two error texts are printed through "%s".
    const char* countError;
    const char* number;
    const char* left;
    const char* top;
    const char* right;
    const char* bottom;
    const char* sendError;
};
constexpr RoiTexts kVideoRoi{"video:roi_rect count error\n",      "video:roi_rect.num =%d\n",
                             "video:roi_rect.left =%d\n",         "video:roi_rect.top =%d\n",
                             "video:roi_rect.right =%d\n",        "video:roi_rect.bottom =%d\n",
                             "video:Set APP_WB_ROI_PARAMS fail\n"};
constexpr RoiTexts kPictureRoi{"pic:roi_rect count error\n",      "pic:roi_rect.num =%d\n",
                               "pic:roi_rect.left =%d\n",         "pic:roi_rect.top =%d\n",
                               "pic:roi_rect.right =%d\n",        "pic:roi_rect.bottom =%d\n",
                               "pic:Set APP_WB_ROI_PARAMS fail\n"};

// Builds the whole region slice anew and sends it with send, not sendIfChanged, so a valid list
// goes out on every call. The count is checked before the slice is touched, so a refused list
// changes nothing.
int sendRegions(VideoInput& object, VideoInputCtl& context, uint32_t id, const VideoInPartWhiteBalance& parts,
                const RoiTexts& texts, Caller caller = {})
{
    // A count of 0 is valid even with a null region pointer; the slice then goes out cleared but
    // for the mode. Where the capability says 8, a count of 8 still fails, as kRoiSlots is 7.
    const uint8_t count = uint8_t(parts.count);
    // The slice has room for kRoiSlots rectangles, whatever the capability says.
    if (count > capsOf(context).whiteBalanceRegions || count > kRoiSlots || (count != 0 && !parts.regions))
        return fail(caller, "%s", texts.countError);
    CachedSet cached{context, Record::Isp, id};
    std::array<uint8_t, 124> cleared{};
    // Without the clearing, going from three rectangles to one would leave the second and third of
    // the old list behind the new count.
    cached.put(0, cleared);
    cached.put(at::kRoiCount, count).put(at::kRoiMode, parts.group);
    for (uint8_t index = 0; index < count; ++index) {
        // scaleRegion needs the object and the context besides the rectangle, and is told through
        // `normalised` how to read its edges.
        const VideoInRect edges = scaleRegion(object, context, parts.regions[index], parts.normalised);
        KEL_INFO("*********roi_rect_index=%d*********\n", index);
        KEL_INFO(texts.number, index);
        KEL_INFO(texts.left, edges.left);
        KEL_INFO(texts.top, edges.top);
        KEL_INFO(texts.right, edges.right);
        KEL_INFO(texts.bottom, edges.bottom);
        // Rectangle 0 starts at byte 4 and the others follow without a gap. The count check above
        // is what keeps the last one within the slots.
        cached.put(at::kRoiRects + index * sizeof edges, edges);
    }
    cached.take();
    if (cached.send() != 0)
        return fail(caller, "%s", texts.sendError);
    return 0;
}

// Put as a whole at offset 0 of the infrared slice, so the order and the 16-bit width of these
// members are the layout of the message.
struct InfraredFields {
    uint16_t on;
    uint16_t level;
};

/// The shutter mode kept in the settings, and the reboot that the first options make when the factory's differs.
void keepShutterMode(const VideoInOptions& options, KeyList& keys)
{
    // Later calls only write the keys collected so far. The comparison with the factory marker
    // belongs to the first options of the process, which may still cost a reboot.
    if (storedModeChecked) {
        keys.save();
        return;
    }
    // A missing key counts as 0, so without a stored Exposure an application mode of 0 is taken as
    // equal and causes no reboot.
    const int32_t defaultExp = readSetting("defaultExp").value_or(0);
    const int32_t stored = readSetting("Exposure").value_or(0);
    // Both conditions are needed. With the marker present, 0 stored and 2 from the application,
    // Exposure becomes 2 and the marker 0. Once that is saved, the next start finds the stored
    // mode equal and does not reboot again for the same options.
    if (defaultExp == kFactoryExposure && options.doubleExposure != stored) {
        keys.set("Exposure", options.doubleExposure);
        keys.set("defaultExp", 0);
        keys.save();
        KEL_INFO(" The expVal of SYS is diff from the expVal of App, Need reboot\n");
        // The reboot has to come after the save, or the new mode would be lost and the next start
        // would find the same difference.
        rebootSystem();
        return;
    }
    // The modes agree here, so clearing the marker is enough and no reboot is needed.
    if (defaultExp == kFactoryExposure)
        keys.set("defaultExp", 0);
    keys.save();
}

/// The denoise of the stored shutter mode: its frame counts and its configuration.
int sendDenoise(VideoInputCtl& context, Caller caller = {})
{
    uint32_t exposure = 0;
    uint32_t denoiseNum = 0;
    const bool known = KEL_getDenoiseParams(&exposure, &denoiseNum) == 0;
    // The frame counts go once a process, to whichever channel asks first; later they go on change only.
    const bool firstOfProcess = !storedModeChecked;
    // firstOfProcess has to be read before this line; in the reverse order it would be false on
    // every call. The flag is set even when the parameters are unknown, so it marks the first
    // attempt and not the first success.
    storedModeChecked = true;
    // Without a level that the settings give there is no configuration to take from the table.
    if (!known) {
        // Unknown parameters are no failure to the caller: the 0 lets VIDEOIN_setOptions go on
        // with the remaining groups.
        logError(caller, "KEL_getDenoiseParams failed\n");
        return 0;
    }
    // The denoise group gives its type first, then the spatial and temporal frame counts.
    uint8_t extend[8]{};
    (void)KEL_getDenoiseCfgExtend(extend, exposure, denoiseNum);
    // The buffer was zeroed and the lookup's result is ignored, so a count that the lookup leaves
    // unwritten reads as 0.
    const uint8_t spatialFrames = extend[1];
    const uint8_t temporalFrames = extend[2];
    KEL_INFO("eposure = %d, denoiseNum = %d, sFrm = %d, tFrm = %d\n", int(exposure), int(denoiseNum), spatialFrames,
             temporalFrames);
    CachedSet frames{context, Record::Isp, APP_DENOISE_EXTEND};
    frames.put(0, spatialFrames).put(1, temporalFrames);
    if (firstOfProcess || frames.pending())
        frames.take();
    if (frames.sendIfChanged() != 0)
        return fail(caller, "Set APP_DENOISE_EXTEND fail\n");

    // Read before the set below is staged, to tell a change already flagged on the daemon record
    // from one made here. If there was one, mark() is called even when the configuration itself is
    // the same.
    const bool pending = changedWord(context, Record::Daemon) == 1;
    const DenoiseCfg& cfg = gDenoiseCfgTab[denoiseNum];
    CachedSet config{context, Record::Daemon, APP_DENOISE_PARAMS};
    // The table entry goes in whole at offset 0, so the layout of DenoiseCfg is the layout of the
    // message.
    config.put(0, cfg);
    if (config.pending()) {
        config.take();
        KEL_INFO("set_option:  denoiseCFG = [%d,%d,%d,%d]\n", cfg.imax[0], cfg.imax[1], int(cfg.nsf), int(cfg.cpy));
    }
    if (pending)
        config.mark();
    if (config.sendIfChanged() != 0)
        return fail(caller, "Set APP_DENOISE_PARAMS fail\n");
    return 0;
}

} // namespace

namespace kel::video::traffic {

// Callers can test capabilities without null checks: the all-zero block reads as "not supported",
// and their groups are skipped. It is static because a reference to it leaves the function.
const VideoInCaps& capsOf(const VideoInputCtl& context)
{
    static constexpr VideoInCaps kNone{};
    return context.cfg && context.cfg->caps ? *context.cfg->caps : kNone;
}

// Works like capsOf. With the zero block, sendDnSet leaves out the gamma and raw levels.
const VideoInCapsEx& capsExOf(const VideoInputCtl& context)
{
    static constexpr VideoInCapsEx kNone{};
    return context.cfg && context.cfg->capsEx ? *context.cfg->capsEx : kNone;
}

VideoInputCtl* optionsContextOf(VideoInput* thiz, const void* record, Caller caller)
{
    if (!thiz || !thiz->priv) {
        logError(caller, "Parameter thiz or thiz->priv is NULL!\n");
        return nullptr;
    }
    if (!record)
        return nullptr;
    // Tested before the lookup, so channel 2 is refused here whether or not it has a context.
    if (thiz->priv->channel >= kOptionChannels) {
        logError(caller, "Videoin id is large!\n");
        return nullptr;
    }
    VideoInputCtl* context = findContext(thiz->priv->channel);
    if (!context) {
        logError(caller, "pVideoInputCtl is NULL!\n");
        return nullptr;
    }
    KEL_INFO("[dogtest]: %s\n", caller.function);
    return context;
}

// Sends the groups in a fixed order, from window and shutter mode through the stored settings to
// the infrared light. The first failure ends the call with OSA_EFAIL: groups sent before it are
// not undone and later ones are not tried. The window set is the exception, as its failure is only
// logged.
int VIDEOIN_setOptions(VideoInput* thiz, const VideoInOptions* options)
{
    VideoInputCtl* context = optionsContextOf(thiz, options);
    if (!context)
        return OSA_EFAIL;
    const VideoInCaps& caps = capsOf(*context);

    // The message wants mirror, flip and rotation in this order, which is the reverse of the log
    // line's.
    const uint8_t window[] = {options->mirror, options->flip, uint8_t(options->rotation)};
    if (sendDaemonOnce(*context, APP_WIN_CTRL_PARAMS, Group::WinCtrl, window, [&] {
            KEL_INFO("rotate = %d, flip = %d, mirror = %d\n", options->rotation, options->flip, options->mirror);
        }) == Sent::Failed)
        KEL_ERROR("Set APP_WIN_CTRL_PARAMS fail\n");

    // Looked up once, so that the three places which depend on it agree. Without the file no
    // setting is written and no denoise is sent.
    const bool sysCaps = exists(kSysCaps);
    KeyList keys;
    if (sysCaps) {
        keys.set("rotate90", options->rotation);
        // rotate90 keeps the value as given, isRotate only whether there is one: a rotation of 3
        // is stored as 3 and 1.
        keys.set("isRotate", options->rotation != 0 ? 1 : 0);
    }

    CachedSet shutter{*context, Record::Isp, APP_SHU_MODE};
    shutter.put(0, uint32_t{options->doubleExposure});
    if (shutter.offer(Group::ShutterMode, options->doubleExposure)) {
        KEL_INFO("<APP_SHU_MODE>:doubleExposure = %d\n", options->doubleExposure);
        // Joins the list only when offer accepts the mode. keepShutterMode may set the key again,
        // which replaces this entry.
        if (sysCaps)
            keys.set("Exposure", options->doubleExposure);
        // A failure returns before keepShutterMode, so a mode that the ISP did not take is not
        // written to the settings, and neither are the rotation keys.
        if (shutter.send() != 0)
            return KEL_FAIL("Set APP_SHU_MODE fail\n");
    }

    if (sysCaps) {
        // This order matters: keepShutterMode tests storedModeChecked and sendDenoise sets it.
        // Swapped, the stored mode would never be compared with the application's.
        keepShutterMode(*options, keys);
        if (sendDenoise(*context) != 0)
            return OSA_EFAIL;
    }

    if (sendVideoSet(*context, *options) != 0)
        return OSA_EFAIL;
    // The capability is a bit mask: bits 0 and 1 stand for the picture set, bit 2 for the snapshot
    // set. A value of 4 sends only snapshot3, and 5 sends both, provided that their pointers are
    // set.
    if ((caps.doubleExposure & 0x3) != 0 && options->snapshot2) {
        if (sendShutterSet(*context, APP_SHU_PIC_PARAMS,
                           {Group::PictureExposure, Group::PictureGain, Group::PictureWhiteBalance}, *options,
                           *options->snapshot2, true, "Set APP_SHU_PIC_PARAMS fail\n") != 0)
            return OSA_EFAIL;
        // The picture level goes only along with the picture set, whereas the video level further
        // down needs just the WDR capability.
        if (caps.wideDynamicRange != 0 &&
            sendWdrLevel(*context, at::kPictureWdr, Group::PictureWdr, options->snapshot2->wdrLevel,
                         "<APP_ISP_DN_PARAM>: WDR_level[1] = %d\n") != 0)
            return OSA_EFAIL;
    }
    if ((caps.doubleExposure & 0x4) != 0 && options->snapshot3 &&
        sendShutterSet(*context, APP_SHU_SNAP_PIC_PARAMS,
                       {Group::SnapshotExposure, Group::SnapshotGain, Group::SnapshotWhiteBalance}, *options,
                       *options->snapshot3, false, "Set APP_SHU_SNAP_PIC_PARAMS fail\n") != 0)
        return OSA_EFAIL;
    if (sendCommonSet(*context, *options) != 0)
        return OSA_EFAIL;
    if (caps.wideDynamicRange != 0 &&
        sendWdrLevel(*context, at::kWdr, Group::Wdr, options->wdrLevel, "<APP_ISP_DN_PARAM>:WDR_level:%d\n") != 0)
        return OSA_EFAIL;
    // Both region lists are optional; a null pointer leaves the regions as they are instead of
    // clearing them.
    if (options->parts && sendRegions(*thiz, *context, APP_WB_ROI_PARAMS, *options->parts, kVideoRoi) != 0)
        return OSA_EFAIL;
    if (options->snapshot2 && options->snapshot2->parts &&
        sendRegions(*thiz, *context, APP_WB_ROI_PIC_PARAMS, *options->snapshot2->parts, kPictureRoi) != 0)
        return OSA_EFAIL;
    if (caps.infrared == 1) {
        KEL_INFO("##: infraRed = %d,  infraRedLevel = %d\n", options->infrared, options->redLedLevel);
        CachedSet infrared{*context, Record::Isp, APP_INFRARED_PARAMS};
        infrared.put(0, InfraredFields{uint16_t(options->infrared != 0 ? 1 : 0), options->redLedLevel});
        // Taken without a comparison, so the infrared state goes to the handler on every call that
        // gets this far.
        infrared.take();
        if (infrared.send() != 0)
            return KEL_FAIL("Set APP_INFRARED_PARAMS fail\n");
    }
    return 0;
}

} // namespace kel::video::traffic

// Answers from the stored settings, not from the channel: thiz is only tested for null. *mode is
// written on success alone, so the caller's value survives every failure.
int VIDEOIN_getDoubleExposure(VideoInput* thiz, uint8_t* mode)
{
    if (!thiz || !mode)
        return KEL_FAIL("Para is NULL!\n");
    if (!exists(kSysCaps)) {
        KEL_INFO("%s is not exist\n", kSysCaps);
        return OSA_EFAIL;
    }
    const std::optional<int32_t> exposure = readSetting("Exposure");
    if (!exposure)
        return OSA_EFAIL;
    // While the factory marker stands, the stored mode may differ from the application's, so the
    // call fails rather than report it. The first options set in a process clear the marker in
    // keepShutterMode.
    const int32_t expVal = readSetting("defaultExp").value_or(0);
    KEL_INFO("[dogtest]: expVal = 0x%x\n", unsigned(expVal));
    if (expVal == kFactoryExposure) {
        KEL_INFO("Exposure is Default, Maybe diff from  the expval of app\n");
        return OSA_EFAIL;
    }
    *mode = uint8_t(*exposure);
    KEL_INFO("VIDEOIN_getOptionsEx >> pVideoin2AParam->shu_mode = %d\n", *mode);
    return 0;
}
