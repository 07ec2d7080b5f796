// Image work that cameras with an FPGA in the video path do there: the line-lock synchronisation to the mains, an iris
// motor, halo suppression around bright lights (in the FPGA or in the video daemon), and the FPGA's states.
#include "video/input/ipc/coordinates.h"
#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"
#include "video/input/sys_files.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "core/product_settings.h"

#include <kel/fpga.h>
#include <kel/object.h>

using namespace kel;
using namespace kel::video::ipc;

// Drives the FPGA in a camera's video path through KEL_fpgaSetConfig and KEL_fpgaGetConfig, with
// the video daemon as the other target for halo regions. Most functions use the channel's handle
// from the private data, whereas the sensor id and DDR queries share one process-wide handle under
// its own lock. The sync phase remembers the last values that the FPGA took, for all channels
// together, and sends only changes. Halo suppression clears the old regions first and then sets
// the new ones one by one, scaled with the format that VIDEOINPUT_setFormat kept in the channel's
// cache.
static_assert(sizeof(VideoInSyncPhase) == 8 && offsetof(VideoInSyncPhase, control) == 4);
static_assert(sizeof(VideoInKillHaloRegion) == 64 && offsetof(VideoInKillHaloRegion, coefficient) == 16);
static_assert(sizeof(VideoInDefogStats) == 128 && sizeof(VideoInFpgaState) == 16);

namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";

/// The last control and delay that the FPGA took, for all channels: 0xFFFFFFFF until the first.
constexpr uint32_t kNoneSent = 0xFFFFFFFF;
// Shared by all channels, so a value sent through one channel is not sent again through another.
constinit uint32_t lastSyncControl = kNoneSent;
// A computed delay is at most 0xFFFF and so can never equal the start value: the first call always
// sends its delay.
constinit uint32_t lastSyncDelay = kNoneSent;
/// The FPGA's delay steps per degree of phase.
constexpr double kDelayPerDegree = 5.55;

constexpr uint32_t kIrisMotorMode = 0x110;
constexpr uint32_t kIrisOpen = 0x500000;
constexpr uint32_t kIrisClose = 0x300000;
// The step count has 12 bits, so a move of more than 4095 steps does not survive the mask.
constexpr uint32_t kIrisSteps = 0xFFF;

/// Where the kill-halo regions go, by the product's capability file.
enum KillHaloMode : int32_t { kHaloInFpga = 0, kHaloInDaemon = 1 };

/// The FPGA's kill-halo region; 40 zero bytes clear all regions.
struct HaloRecord {
    uint32_t reserved0;
    uint32_t index; ///< From 1; for the region control, 1.
    int32_t left;   ///< For the region control, 1.
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t coefficient; ///< In 1/1024.
    uint32_t reserved7[3];
};
// KEL_fpgaSetConfig gets only a pointer and no length, so the record's size has to be right here:
// seven 4-byte fields and three reserved words make 40.
static_assert(sizeof(HaloRecord) == 40);

// The video daemon's kill-halo message, by its offsets.
constexpr size_t kHaloKindAt = 8;
constexpr uint32_t kHaloKind = 0x00010001;
constexpr size_t kHaloSizeAt = 12;
constexpr uint32_t kHaloSize = 56;
// The fields follow each other without gaps: the index at 16, the four 4-byte edges from 20 to 35,
// then the coefficient at 36.
constexpr size_t kHaloIndexAt = 16;
constexpr size_t kHaloRectAt = 20;
constexpr size_t kHaloCoefficientAt = 36;
constexpr size_t kHaloOnAt = 40;
constexpr size_t kHaloEnabledAt = 44;

FpgaHandle fpgaOf(const VideoIn_Priv& priv)
{
    return static_cast<FpgaHandle>(priv.hFpga);
}

/// The channel's FPGA, or null after its log line under the caller's name.
FpgaHandle requireFpga(const VideoIn_Priv& priv, Caller caller = {})
{
    FpgaHandle fpga = fpgaOf(priv);
    if (!fpga)
        logError(caller, "hFpga is NULL!\n");
    return fpga;
}

/// The process's own handle to the FPGA for the state queries, which keep it open once a read went through.
constinit FpgaHandle stateFpga = nullptr;
// Guards stateFpga through opening, reading and closing, so that one query cannot delete the
// handle while another reads with it.
constinit Mutex stateFpgaLock;

int readFpgaState(const VideoInputEx* thiz, VideoInFpgaState* state, uint32_t cmd, Caller caller)
{
    if (!thiz || !state)
        return OSA_EFAIL;
    *state = {};
    const Lock lock{stateFpgaLock};
    // Opens the handle on first use, or again after a failed read dropped it. Without the device
    // node no creation is tried, the handle stays null, and the query ends in the common failure
    // path below.
    if (!stateFpga && exists(kFpgaNode) && KEL_fpgaCreate(nullptr, &stateFpga) != 0) {
        // A failed creation must not leave a value behind that the next query would take for an
        // open handle.
        stateFpga = nullptr;
        logWarning(caller, "Fail to create FPGA!\n");
        return OSA_EFAIL;
    }
    if (stateFpga && KEL_fpgaGetConfig(stateFpga, cmd, state) == 0)
        return 0;
    // Reached both when there is no handle and when the read failed. The state is zeroed once more
    // because a failed read may have written part of it.
    KEL_INFO("KEL_fpgaGetConfig failed!");
    *state = {};
    // The handle is emptied and deleted together, so the next query starts with a fresh one
    // instead of repeating the failure on this one.
    if (FpgaHandle fpga = std::exchange(stateFpga, nullptr))
        KEL_fpgaDelete(fpga);
    return OSA_EFAIL;
}

/// Clears every kill-halo region. @return 0 or -1.
int clearHalos(int32_t mode, FpgaHandle fpga, VideoInputCtl& context)
{
    if (mode == kHaloInFpga) {
        HaloRecord none{};
        if (KEL_fpgaSetConfig(fpga, IOCTL_REGION_CTRL, &none) < 0)
            return fail(Caller{"VIDEOINPUT_setKillHalo"}, "KEL_fpgaSetConfig failed\n");
    } else if (mode == kHaloInDaemon) {
        // NoLock, because VIDEOINPUT_setKillHalo already holds the context's mutex when it calls
        // this.
        DaemonCall call{context, Hold::NoLock};
        call.clear();
        call.put<kHaloKindAt>(kHaloKind);
        call.put<kHaloSizeAt>(kHaloSize);
        // A zero here, with no region index, is what makes the message a clear; setting a region
        // sends 1 in the same place.
        call.put<kHaloEnabledAt>(uint32_t{0});
        if (call.sendAsIs(kVdKillHalo, FerrowMsg::kSize, kSendFailed, Caller{"VIDEOINPUT_setKillHalo"}) != 0)
            return OSA_EFAIL;
    }
    return 0;
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setSyncPhase(VideoInput* thiz, const VideoInSyncPhase* phase)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    KEL_INFO("VIDEOIN_setSyncPhase !\n");
    FpgaHandle fpga = requireFpga(*thiz->priv);
    // A missing phase fails without a log line, whereas a missing FPGA has been logged by
    // requireFpga.
    if (!fpga || !phase)
        return OSA_EFAIL;

    // Each value is kept once the FPGA took it, so that a retry after a refusal sends it again.
    if (phase->control != lastSyncControl) {
        // KEL_fpgaSetConfig takes a writable pointer, so it gets a copy and the caller's const
        // record stays as it is.
        uint32_t control = phase->control;
        if (KEL_fpgaSetConfig(fpga, CMD_SYNC_CTRL, &control) < 0)
            return KEL_FAIL("CMD_SYNC_CTRL failed\n");
        lastSyncControl = phase->control;
    }
    const float product = float(double(phase->phase) * kDelayPerDegree);
    // A phase of 180 gives 180 * 5.55 = 999 steps. Saturation comes first and keeps the conversion
    // in range; the mask then leaves the low 16 bits.
    const uint32_t delay = saturate<uint32_t>(product) & 0xFFFF;
    if (delay != lastSyncDelay) {
        // The FPGA object limits the delay in the record: the limited value is what the FPGA holds.
        uint32_t sent = delay;
        if (KEL_fpgaSetConfig(fpga, CMD_SYNC_DELAY, &sent) < 0)
            return KEL_FAIL("CMD_SYNC_DELAY failed\n");
        // A request above the FPGA's limit differs from the limited value kept here, so repeating
        // it sends it again.
        lastSyncDelay = sent;
    }
    return 0;
}

int VIDEOINPUT_adjustIris(VideoInput* thiz, int32_t step)
{
    return VIDEOINPUT_adjustIris(thiz, step, Caller{});
}

// The Caller parameter lets another function use this one and have the log lines appear under its
// own name.
int VIDEOINPUT_adjustIris(VideoInput* thiz, int32_t step, Caller caller)
{
    if (!thiz || !thiz->priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    FpgaHandle fpga = requireFpga(*thiz->priv, caller);
    if (!fpga)
        return OSA_EFAIL;
    // The motor mode is written before each move, and a refusal ends the call before any movement
    // is commanded.
    uint32_t mode = kIrisMotorMode;
    if (KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_MODE_CTRL, &mode) < 0)
        return fail(caller, "CMD_MOTOR_MODE, failed\n");
    // A step of 5 gives 0x500005 and -5 gives 0x300005; 0 takes the closing branch with no steps.
    // The negation is done unsigned because negating the lowest int32_t would overflow.
    uint32_t command =
        step > 0 ? (uint32_t(step) & kIrisSteps) | kIrisOpen : ((0U - uint32_t(step)) & kIrisSteps) | kIrisClose;
    if (KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_CTRL, &command) < 0)
        return fail(caller, "CMD_MOTOR_SET, failed\n");
    return 0;
}

int VIDEOINPUT_setKillHalo(VideoInput* thiz, const VideoInKillHaloRegion* regions, int32_t count)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    // Null regions are accepted only with a count of 0, which is the request to clear everything.
    if ((!regions && count != 0) || count < 0 || count > capsOf(*context).killHaloRegions)
        return OSA_EFAIL;
    const VideoIn_Priv& priv = *thiz->priv;
    // The FPGA handle is required even where the regions go to the daemon.
    FpgaHandle fpga = requireFpga(priv);
    if (!fpga)
        return OSA_EFAIL;

    // Held to the end, so that clearing and setting form one step for the channel and the cached
    // format is read under the same lock.
    const Lock lock{context->mutex};
    // A product without this tag in its capability file has the regions set in the FPGA.
    const int32_t mode = video::readTagNumber(video::kSysCaps, "setKillHaloCAPS", "zrkFlag").value_or(kHaloInFpga);
    const VideoInFormat& format = context->vdCache.lastFormat;
    KEL_INFO("%s: fpga out img wxh=%ux%u winFormat=%ux%u\n", __func__, priv.phyMaxWidth, priv.phyMaxHeight,
             format.width, format.height);
    // The image of these products is turned against the FPGA's, by 90 degrees.
    const bool rotated = settings::productBeginsWith(settings::kRotatedModels);
    // On a rotated product a 1920x1080 format is scaled as 1080x1920.
    const uint32_t width = rotated ? format.height : format.width;
    const uint32_t height = rotated ? format.width : format.height;

    // Clearing first makes each call replace the whole set. If a later region fails, the ones
    // before it stay set and the old ones are gone.
    if (clearHalos(mode, fpga, *context) != 0)
        return OSA_EFAIL;
    if (count == 0)
        return mode == kHaloInFpga || mode == kHaloInDaemon ? 0 : OSA_EFAIL;

    for (int32_t i = 0; i < count; ++i) {
        const VideoInKillHaloRegion& region = regions[i];
        const uint32_t index = uint32_t(i) + 1;
        // The coefficient comes in tenths and goes out in 1/1024: 5 becomes 512 and 10 becomes
        // 1024.
        const int32_t coefficient = saturate<int32_t>(region.coefficient / 10.0 * 1024.0);
        if (mode == kHaloInFpga) {
            // A quarter turn: the old top and bottom become left and right, and the mirrored old
            // right and left become top and bottom. Left 100, top 200, right 300, bottom 400 turn
            // into left 200, top max - 300, right 400, bottom max - 100. Taking right before left
            // keeps top above bottom.
            const VideoInRect given = rotated ? VideoInRect{region.top, kNormalisedMax - region.right, region.bottom,
                                                            kNormalisedMax - region.left}
                                              : VideoInRect{region.left, region.top, region.right, region.bottom};
            const VideoInRect pixels = toSensorPixels(width, height, priv, given);
            KEL_INFO("%s: index=%d\n", __func__, index);
            KEL_INFO("%s: region.left=%d webLef=%d\n", __func__, pixels.left, given.left);
            KEL_INFO("%s: region.top=%d webTop=%d\n", __func__, pixels.top, given.top);
            KEL_INFO("%s: region.right=%d webRight=%d\n", __func__, pixels.right, given.right);
            KEL_INFO("%s: region.bottom=%d webBott=%d\n", __func__, pixels.bottom, given.bottom);
            KEL_INFO("coefficient=%d\n", coefficient);
            HaloRecord record{0, index, pixels.left, pixels.top, pixels.right, pixels.bottom, coefficient, {}};
            if (KEL_fpgaSetConfig(fpga, IOCTL_REGION_INFO, &record) < 0)
                return KEL_FAIL("KEL_fpgaSetConfig failed\n");
            // The record is reused for the control command: left and top turn into switches, while
            // index, right, bottom and coefficient stay as sent. The region's data must therefore
            // go out before this.
            record.left = 1;
            record.top = 1;
            if (KEL_fpgaSetConfig(fpga, IOCTL_REGION_CTRL, &record) < 0)
                return KEL_FAIL("KEL_fpgaSetConfig failed\n");
        } else if (mode == kHaloInDaemon) {
            const VideoInRect pixels =
                toSensorPixels(width, height, priv, {region.left, region.top, region.right, region.bottom});
            DaemonCall call{*context, Hold::NoLock};
            call.clear();
            call.put<kHaloKindAt>(kHaloKind);
            call.put<kHaloSizeAt>(kHaloSize);
            call.put<kHaloIndexAt>(index);
            call.put<kHaloRectAt>(pixels);
            call.put<kHaloCoefficientAt>(coefficient);
            call.put<kHaloOnAt>(uint32_t{1});
            call.put<kHaloEnabledAt>(uint32_t{1});
            KEL_INFO("test DEBUG coefficient=%d\n", coefficient);
            // The status is kept so that the message can be cleared whether or not the send
            // worked, which leaves no halo fields in it for a later message.
            const int status = call.sendAsIs(kVdKillHalo);
            call.clear();
            if (status != 0)
                return OSA_EFAIL;
        }
    }
    return 0;
}

int VIDEOINPUT_getExternalSyncState(VideoInput* thiz, uint8_t* state)
{
    return VIDEOINPUT_getExternalSyncState(thiz, state, Caller{});
}

int VIDEOINPUT_getExternalSyncState(VideoInput* thiz, uint8_t* state, Caller caller)
{
    if (!thiz || !thiz->priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    if (!state)
        return OSA_EFAIL;
    FpgaHandle fpga = requireFpga(*thiz->priv, caller);
    if (!fpga)
        return OSA_EFAIL;
    uint32_t value = 0;
    // Read into a 32-bit local first, since the caller's state is a single byte. Only the low byte
    // is handed on, and only after a successful read.
    if (KEL_fpgaGetConfig(fpga, CMD_FPGA_EX_SYNC, &value) < 0)
        return fail(caller, "KEL_fpgaGetConfig failed\n");
    *state = uint8_t(value);
    return 0;
}

int VIDEOINPUT_getSyncPhaseState(VideoInput* thiz, uint32_t* state)
{
    if (verify_para_comm(thiz, VERIFY_PRIVATE_DATA, __func__) != 0 || !state)
        return OSA_EFAIL;
    uint32_t value = 0;
    // Any nonzero result counts as failure here, while the neighbouring reads with the channel's
    // handle fail only on negative ones.
    if (KEL_fpgaGetConfig(fpgaOf(*thiz->priv), IOCTL_GET_WORKSTATE, &value) != 0)
        return KEL_FAIL("KEL_fpgaGetConfig failed\n");
    *state = value;
    return 0;
}

int VIDEOINPUT_getSensorIDParam(VideoInputEx* thiz, VideoInFpgaState* state)
{
    // The object is only checked for null: the read goes through the process's own handle, not the
    // channel's.
    return readFpgaState(thiz, state, CMD_FPGA_GET_SENSORID, Caller{});
}

int VIDEOINPUT_getDDRInitState(VideoInputEx* thiz, VideoInFpgaState* state)
{
    return readFpgaState(thiz, state, CMD_FPGA_GET_DDR_STATE, Caller{});
}

} // namespace kel::video::ipc

int VIDEOINPUT_getDefog(VideoInput* thiz, VideoInDefogStats* stats)
{
    return kel::video::ipc::VIDEOINPUT_getDefog(thiz, stats, Caller{});
}

int kel::video::ipc::VIDEOINPUT_getDefog(VideoInput* thiz, VideoInDefogStats* stats, Caller caller)
{
    if (!thiz || !thiz->priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    if (!stats)
        return OSA_EFAIL;
    FpgaHandle fpga = requireFpga(*thiz->priv, caller);
    if (!fpga)
        return OSA_EFAIL;
    // Reading into a local record keeps the caller's stats unchanged when the FPGA refuses.
    VideoInDefogStats read{};
    if (KEL_fpgaGetConfig(fpga, CMD_FPGA_GET_DEFOG, &read) < 0)
        return fail(caller, "KEL_fpgaGetConfig failed\n");
    *stats = read;
    return 0;
}
