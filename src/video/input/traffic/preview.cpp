// The preview options of the traffic camera: the ISP's advanced, DN and own-settings sets, the day/night and picture
// modes, the LUT switch and the video daemon's image stabilisation, each sent only when it changed.
#include "video/input/sys_files.h"
#include "video/input/traffic/operations.h"
#include "video/input/traffic/send_rule.h"

#include "base/descriptor.h"

#include <kel/reserved_ram.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <array>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

// sendOwnSettings copies raw bytes starting at plateExposure: 14 bytes from 22 end at 35, right
// before tridimModes at 36. A moved member would put wrong values into that message, so the layout
// is checked here.
static_assert(sizeof(VideoInPreviewOptions) == 50 && offsetof(VideoInPreviewOptions, plateExposure) == 22 &&
              offsetof(VideoInPreviewOptions, tridimModes) == 36 && offsetof(VideoInPreviewOptions, traffic48) == 48);

namespace {

namespace at {
/// The shutter's, the aperture's and the gain's step levels follow each other from kSteps.
constexpr size_t kReference = 0, kBlackMode = 1, kBlack = 2, kSteps = 4, kAeSensitivity = 7, kNf3dEnable = 8,
                 kNoiseEstimate = 9, kIntensity = 10, kModes = 11, kTemporal = 13, kSpatial = 14;
// Bytes 14 and 15, just before kRaw, hold the WDR levels that the general options put into the
// same slice.
constexpr size_t kDpc = 0, kNfMode = 2, kGammaMode = 4, kRaw = 16, kGamma = 18;
} // namespace at

/// The ISP's own settings (0x200B): the 14 bytes of the record from here; only the first two and the last six are
/// compared, as the others go with the DN and advanced sets too.
constexpr size_t kOwnAt = offsetof(VideoInPreviewOptions, plateExposure);
constexpr size_t kOwnBytes = 14;
constexpr size_t kOwnComparedHead = 2;
// This is the index where the tail starts, not its length: bytes 8 to 13 are compared, 2 to 7 are
// not.
constexpr size_t kOwnComparedTail = 8;

/// The 3D denoise types, which decide what a request of the 3D state becomes.
enum DenoiseType : uint32_t { kTypeNone = 0, kTypeVideo = 1, kTypePicture = 2, kTypeUnknown = 0xFF };
constexpr uint8_t kTridimAllModes = 3;
constexpr uint8_t kVideoMask = 0x3;
constexpr uint8_t kPictureMask = 0xC;

// Takes the type from the capabilities where kSysCaps does not exist, and otherwise from the
// denoise group of the stored parameters. Whatever cannot be determined becomes kTypeUnknown, with
// which tridimState passes requests through unchanged.
uint32_t denoiseType(const VideoInputCtl& context, Caller caller = {})
{
    if (!exists(kSysCaps)) {
        const VideoInCaps& caps = capsOf(context);
        if (caps.tridimDenoiseMode != kTridimAllModes)
            return kTypeUnknown;
        // The mask has to match exactly: 0x3 is video and 0xC is picture, but 0xF, with both, is
        // unknown.
        return caps.tridimDenoiseMask == kVideoMask     ? kTypeVideo
               : caps.tridimDenoiseMask == kPictureMask ? kTypePicture
                                                        : kTypeUnknown;
    }
    uint32_t exposure = 0;
    uint32_t denoise = 0;
    uint8_t group[8]{};
    int status = KEL_getDenoiseParams(&exposure, &denoise);
    KEL_INFO("[Fliter]: exposure = %d, denoiseNum = %d\n", int(exposure), int(denoise));
    // Runs only after the first lookup succeeded, since it needs that one's results. `status` then
    // carries a failure of either to the single test below.
    if (status == 0)
        status = KEL_getDenoiseCfgExtend(group, exposure, denoise);
    // The buffer starts zeroed, which reads as kTypeNone. Without the override below, a failed
    // lookup could therefore switch the 3D denoise off.
    uint32_t type = group[0];
    if (status != 0) {
        logError(caller, "denoise = %d\n", int(denoise));
        type = kTypeUnknown;
    }
    KEL_INFO("vidOrPic = %d\n", int(type));
    return type;
}

/// What the ISP's 3D state becomes of a request, by the denoise type.
uint8_t tridimState(uint32_t type, uint8_t request)
{
    if (type == kTypeNone)
        return 0;
    // For video, request 1 becomes 2 and 3 becomes 0, while 0 and 2 pass unchanged. For picture, 1
    // becomes 3 and 2 becomes 0, while 0 and 3 pass.
    if (type == kTypeVideo && request == 1)
        return 2;
    if (type == kTypeVideo && request == 3)
        return 0;
    if (type == kTypePicture && request == 1)
        return 3;
    if (type == kTypePicture && request == 2)
        return 0;
    return request;
}

// Puts and offers the groups one after another in a single slice, which one sendIfChanged closes.
// Only the reference level depends on a capability.
int sendAdvancedSet(VideoInputCtl& context, const VideoInPreviewOptions& options, Caller caller = {})
{
    const VideoInCaps& caps = capsOf(context);
    CachedSet cached{context, Record::Isp, APP_ISP_ADV_PARAMS};
    if (caps.referenceLevel != 0) {
        cached.put(at::kReference, options.compensation);
        if (cached.offer(Group::ReferenceLevel, options.compensation))
            KEL_INFO("<APP_ISP_ADV_PARAMS>: refrenceLevel = %d\n", options.compensation);
    }
    cached.put(at::kBlackMode, options.blackLevel).put(at::kBlack, options.blackLevel2);
    if (cached.offer(Group::BlackLevel, options.blackLevel))
        KEL_INFO("blackLevelMode = %d, blackLevel = %d\n", options.blackLevel, int16_t(options.blackLevel2));
    cached.put(at::kSteps, options.exposureBytes);
    if (cached.offer(Group::StepLevels, 0))
        KEL_INFO("shutterStepLevel = %d, apertureStepLevel = %d, gainStepLevel = %d\n", options.exposureBytes[0],
                 options.exposureBytes[1], options.exposureBytes[2]);
    cached.put(at::kAeSensitivity, options.exposureValue);
    if (cached.offer(Group::AeSensitivity, options.exposureValue))
        KEL_INFO("aeSensitivity = %d\n", options.exposureValue);
    // The slice gets the translated state but offer gets the raw request: request 1 with the video
    // type puts 2 and offers 1.
    const uint8_t state = tridimState(denoiseType(context, caller), options.tridimDenoiseMode);
    cached.put(at::kNf3dEnable, state).put(at::kNoiseEstimate, options.tridimDenoiseLevel);
    if (cached.offer(Group::Tridim, options.tridimDenoiseMode))
        KEL_INFO("Nf3DEnable = %d,NF3DNioseEst=%d\n", state, options.tridimDenoiseLevel);
    cached.put(at::kModes, options.tridimModes);
    if (cached.offer(Group::TridimModes, 0))
        KEL_INFO("NF_3D_mode[0] = %d, NF_3D_mode[1] = %d\n", options.tridimModes[0], options.tridimModes[1]);
    cached.put(at::kIntensity, options.tridimT1);
    if (cached.offer(Group::TridimIntensity, 0))
        KEL_INFO("tridimIntensity = %d\n", options.tridimT1);
    cached.put(at::kTemporal, options.tridimT2);
    if (cached.offer(Group::TridimTemporal, 0))
        KEL_INFO("tridimIntensityTemporal = %d\n", options.tridimT2);
    cached.put(at::kSpatial, options.tridimS1).put(at::kSpatial + 1, options.tridimS2);
    if (cached.offer(Group::TridimSpatial, 0))
        KEL_INFO("tridimIntensitySpatial[0] = %d, [1] = %d\n", options.tridimS1, options.tridimS2);
    if (cached.sendIfChanged() != 0)
        return fail(caller, "Set APP_ISP_ADV_PARAMS fail\n");
    return 0;
}

int sendDnSet(VideoInputCtl& context, const VideoInPreviewOptions& options, Caller caller = {})
{
    const VideoInCapsEx& capsEx = capsExOf(context);
    CachedSet cached{context, Record::Isp, APP_ISP_DN_PARAMS};
    // A trial run: all four values are put only to learn whether something differs, and drop()
    // then discards them. The real puts follow if something did, or if the group has not been sent
    // yet.
    cached.put(at::kDpc, options.dpcMode).put(at::kNfMode, options.nfMode);
    cached.put(at::kRaw, options.rawLevel).put(at::kGamma, options.gammaLevel);
    const bool due = cached.pending() || sentOnce(context.channel, Group::DenoiseNight) == 0;
    cached.drop();
    if (due) {
        // Unlike the trial, this pass puts the gamma and raw levels only where the extended
        // capabilities have them.
        cached.put(at::kDpc, options.dpcMode).put(at::kNfMode, options.nfMode);
        if (capsEx.maxGammaLevel != 0) {
            cached.put(at::kGamma, options.gammaLevel);
            KEL_INFO("GammLevel = %d, %d\n", options.gammaLevel[0], options.gammaLevel[1]);
        }
        if (capsEx.maxRAWLevel != 0) {
            cached.put(at::kRaw, options.rawLevel);
            KEL_INFO("RAW_level = %d, %d\n", options.rawLevel[0], options.rawLevel[1]);
        }
        KEL_INFO("<APP_ISP_DN_PARAMS>: Set\n");
        cached.takeAs(Group::DenoiseNight);
    }
    // Stands apart from `due`: with the capability, the gamma mode is put and taken on every call,
    // and only its first element is used.
    if (capsOf(context).gammaMode != 0) {
        cached.put(at::kGammaMode, options.gammaMode[0]);
        KEL_INFO("GammaMode[0]=%d\n", options.gammaMode[0]);
        cached.take();
    }
    if (cached.sendIfChanged() != 0)
        return fail(caller, "Set APP_ISP_DN_PARAMS fail\n");
    return 0;
}

int sendCurrentModes(VideoInputCtl& context, const VideoInPreviewOptions& options, Caller caller = {})
{
    CachedSet current{context, Record::Isp, APP_CURR_MODE};
    CachedSet picture{context, Record::Isp, APP_PIC_CURR_MODE};
    current.put(0, uint32_t{options.currentMode});
    picture.put(0, uint32_t{options.currentMode2});
    // Two messages share one decision. If only currentMode2 changed, both still go out, and both
    // go out the first time.
    if (!current.pending() && !picture.pending() && sentOnce(context.channel, Group::CurrentMode) != 0)
        return 0;
    current.takeAs(Group::CurrentMode);
    picture.take();
    // The modes are handed over before either message, and the result is ignored, so a failure
    // there does not hold back the sends.
    const uint8_t modes[] = {options.currentMode, options.currentMode2};
    (void)KEL_memSetDayModeFlag(modes, int(std::size(modes)));
    KEL_INFO("<APP_CURR_MODE>: curr_mode = %d\n", options.currentMode);
    if (current.send() != 0) {
        // The picture mode was already taken, but its message will not go out now; restore()
        // withdraws it so that it does not pass for sent.
        picture.restore();
        return fail(caller, "Set APP_CURR_MODE fail\n");
    }
    KEL_INFO("<APP_CURR_MODE>: pic_mode = %d\n", options.currentMode2);
    if (picture.send() != 0)
        return fail(caller, "Set APP_PIC_CURR_MODE fail\n");
    return 0;
}

int sendOwnSettings(VideoInputCtl& context, const VideoInPreviewOptions& options, Caller caller = {})
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&options) + kOwnAt;
    CachedSet cached{context, Record::Isp, APP_NRV_SPEC_PARAMS};
    std::array<uint8_t, kOwnBytes> own{};
    std::copy_n(bytes, kOwnBytes, own.begin());
    // Starts from what the slice holds and overlays only bytes 0, 1 and 8 to 13. A change in byte
    // 5 alone thus leaves the copy equal to the slice, and nothing is sent unless the group is
    // still due for its first time.
    std::array<uint8_t, kOwnBytes> compared = load<std::array<uint8_t, kOwnBytes>>(cached.slice().data());
    std::copy_n(bytes, kOwnComparedHead, compared.begin());
    std::copy_n(bytes + kOwnComparedTail, kOwnBytes - kOwnComparedTail, compared.begin() + kOwnComparedTail);
    cached.put(0, compared);
    const bool due = cached.pending() || sentOnce(context.channel, Group::OwnSettings) == 0;
    // The partly old copy served the comparison only. It has to be dropped before the early return
    // as well, or it would stay in the slice.
    cached.drop();
    if (!due)
        return 0;
    // Once due, all 14 bytes go, including the six that were not compared.
    cached.put(0, own);
    cached.takeAs(Group::OwnSettings);
    KEL_INFO("<APP_NRV_SPEC_PARAMS>: brightnessCompensation1 = %d, brightnessCompensation2 = %d\n", own[0], own[1]);
    KEL_INFO("<APP_NRV_SPEC_PARAMS>:  blBrightnessCompensation = %d, olBrightnessCompensation = %d\n", own[8], own[9]);
    KEL_INFO("<APP_NRV_SPEC_PARAMS>:  expBlThr1 = %d, expBlThr2 = %d, expOlThr1 = %d, expOlThr2 = %d\n", own[10],
             own[11], own[12], own[13]);
    if (cached.send() != 0)
        return fail(caller, "Set APP_NRV_SPEC_PARAMS fail\n");
    return 0;
}

} // namespace

namespace kel::video::traffic {

// Runs the sets in order and stops at the first failure, leaving the later ones unsent. The LUT
// switch is the exception: its failure is logged and the call goes on.
int VIDEOIN_setPreviewOptions(VideoInput* thiz, const VideoInPreviewOptions* options)
{
    VideoInputCtl* context = optionsContextOf(thiz, options);
    if (!context)
        return OSA_EFAIL;

    if (sendAdvancedSet(*context, *options) != 0 || sendDnSet(*context, *options) != 0 ||
        sendCurrentModes(*context, *options) != 0)
        return OSA_EFAIL;

    CachedSet lut{*context, Record::Isp, APP_ISP_ADV_PARAMS_EX};
    lut.put(0, options->traffic48[0]);
    // offer has already decided, so a plain send follows.
    if (lut.offer(Group::Lut, 0)) {
        KEL_INFO("LutTableOpen\n");
        // The table is the ISP's refinement; the other settings stand without it.
        if (lut.send() != 0)
            KEL_ERROR("Set APP_ISP_ADV_PARAMS_EX fail\n");
    }

    if (sendOwnSettings(*context, *options) != 0)
        return OSA_EFAIL;

    // Only Sent::Failed makes the call fail; any other result counts as success.
    const uint8_t stabilisation[] = {options->imageStabilization};
    if (sendDaemonOnce(*context, APP_IMAGE_STABLE_PARAMS, Group::ImageStable, stabilisation, [&] {
            KEL_INFO("<APP_IMG_STABLE> imgStab.enable = [%d]\n", options->imageStabilization);
        }) == Sent::Failed)
        return KEL_FAIL("Set APP_IMAGE_STABLE_PARAMS fail\n");
    return 0;
}

} // namespace kel::video::traffic
