// The white balance of the general options: the first set's from the record, the second's and third's from the
// snapshot records, each as one region or in parts.
#include "video/input/ipc/coordinates.h"
#include "video/input/ipc/options.h"
#include "video/input/ipc/white_balance.h"

#include <algorithm>
#include <span>

using namespace kel;
using namespace kel::video::ipc;

namespace {

/// Modes that the ISP takes again even when they did not change.
constexpr uint8_t kAlwaysSentModes[] = {7, 11, 19, 20};

bool wanted(uint32_t mode, uint32_t last)
{
    return mode != last || std::ranges::find(kAlwaysSentModes, mode) != std::end(kAlwaysSentModes);
}

/// The snapshot sets by their flag.
const VideoInSnapshotOptions* snapshotOf(const VideoInOptions& options, uint32_t mask)
{
    return mask == kIspSecondSet ? options.snapshot2 : options.snapshot3;
}

VideoInRect regionOf(const VideoInputCtl& context, const VideoInPartWhiteBalance& parts, size_t index)
{
    const VideoInRect& region = parts.regions[index];
    return parts.normalised ? toPixels(context, region) : region;
}

/// Sends each part of a set's list on the message that the caller prepared with the set's mode and gains.
int VIDEOINPUT_setPartWhiteBalance(IspCall& call, VideoInputCtl& context, const VideoInOptions& options, uint32_t mask)
{
    const VideoInPartWhiteBalance* parts = nullptr;
    if (mask == 0) {
        parts = options.parts;
    } else if (mask == kIspSecondSet || mask == kIspThirdSet) {
        const VideoInSnapshotOptions* snapshot = snapshotOf(options, mask);
        parts = snapshot ? snapshot->parts : nullptr;
    } else {
        return KEL_FAIL("Mask err:0x%x!\n", mask);
    }
    if (!parts)
        return KEL_FAIL("MASK:0x%x partWhiteBalance is NULL \n", mask);
    if (parts->count == 0)
        return 0;
    if (!parts->regions)
        return KEL_FAIL("MASK:0x%x partWhiteBalance regions are NULL \n", mask);
    const uint16_t group = parts->group;
    call.put<ISP_FIELD_AT(WhiteBalanceFields, group)>(group);
    for (size_t index = 0; index < parts->count; ++index) {
        call.put<ISP_FIELD_AT(WhiteBalanceFields, region)>(regionOf(context, *parts, index));
        call.put<ISP_FIELD_AT(WhiteBalanceFields, part)>(uint16_t(index));
        if (call.sendAsIs(uint32_t{kIspWhiteBalance} + mask) != 0)
            return OSA_EFAIL;
        if (mask == 0 && index == 0)
            std::ranges::copy(call.message().fields, context.whiteBalanceCache.begin());
    }
    return 0;
}

/// The second or the third set's. Its failures end the white balance without failing the options.
int sendSnapshotWhiteBalance(IspCall& call, VideoInputCtl& context, const VideoInOptions& options, uint32_t mask)
{
    const VideoInSnapshotOptions* snapshot = snapshotOf(options, mask);
    constexpr char kSnapshotFailed[] = "Fail to set ShuWhiteBalance !\n";
    if (!snapshot) {
        KEL_ERROR("pSnapshotOptions is NULL \n");
        return KEL_FAIL("%s", kSnapshotFailed);
    }
    uint32_t& last = context.snapshotWhiteBalanceMode[mask == kIspSecondSet ? 0 : 1];
    if (!wanted(snapshot->whiteBalance, last))
        return 0;
    KEL_INFO("whiteBalance %d, gainBlue %d, gainRed %d\n", snapshot->whiteBalance, snapshot->blueGain,
             snapshot->redGain);
    WhiteBalanceFields fields{
        .mode = snapshot->whiteBalance, .redGain = snapshot->redGain, .blueGain = snapshot->blueGain};
    const VideoInPartWhiteBalance* parts = snapshot->parts;
    const bool inParts = parts && parts->count != 0;
    if (inParts) {
        if (!parts->regions)
            return KEL_FAIL("%s", kSnapshotFailed);
        KEL_WARN("region :%d \n", parts->count);
        fields.region = regionOf(context, *parts, 0);
    }
    if (call.send(uint32_t{kIspWhiteBalance} + mask, fields) != 0)
        return KEL_FAIL("%s", kSnapshotFailed);
    // Kept once the ISP has it, so that a set whose send failed goes again.
    last = snapshot->whiteBalance;
    if (inParts)
        (void)VIDEOINPUT_setPartWhiteBalance(call, context, options, mask);
    return 0;
}

} // namespace

int kel::video::ipc::setOptionsWhiteBalance(IspCall& call, VideoInputCtl& context, const VideoInOptions& options,
                                            const VideoInOptions& applied)
{
    if (wanted(options.whiteBalance, applied.whiteBalance)) {
        const VideoInRect& region = options.whiteBalanceRegion;
        KEL_INFO("whiteBalance %d, gainBlue %d, gainRed %d\n", options.whiteBalance, options.blueGain, options.redGain);
        KEL_INFO("top %d, left %d, right %d, bottom %d\n", region.top, region.left, region.right, region.bottom);
        WhiteBalanceFields fields{.mode = options.whiteBalance,
                                  .redGain = options.redGain,
                                  .blueGain = options.blueGain,
                                  .matchMode = load<WhiteBalanceFields>(context.whiteBalanceCache.data()).matchMode};
        if (!options.parts) {
            fields.region = region;
            if (call.send(kIspWhiteBalance, fields) != 0)
                return OSA_EFAIL;
            std::ranges::copy(call.message().fields, context.whiteBalanceCache.begin());
        } else {
            call.clear();
            fields.group = options.parts->group;
            call.put<AewMsg::kFieldsAt>(fields);
            (void)VIDEOINPUT_setPartWhiteBalance(call, context, options, 0);
        }
    }
    // A failure of either set ends the white balance, and the options go on.
    if (hasSecondSet(context) && sendSnapshotWhiteBalance(call, context, options, kIspSecondSet) != 0)
        return 0;
    if (hasThirdSet(context))
        (void)sendSnapshotWhiteBalance(call, context, options, kIspThirdSet);
    return 0;
}
