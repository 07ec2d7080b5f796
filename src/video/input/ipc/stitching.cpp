// Panorama stitching, lens calibration and image-distortion correction: settings of the video daemon, which stitches
// the pictures of several sensors and calibrates a wide lens against a tele lens.
#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"

#include "base/buffer.h"
#include "base/descriptor.h"

#include <kel/channel_map.h>
#include <kel/video_sys_config.h>

#include <algorithm>
#include <unistd.h>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInSpliceParams) == 64 && offsetof(VideoInSpliceParams, spliceDistance) == 20);
static_assert(sizeof(VideoInStitchMode) == 24 && sizeof(VideoInAutoFTParam) == 32);
static_assert(sizeof(VideoInAutoFTMark) == 8 && sizeof(VideoInAutoFTOffset) == 8);
static_assert(sizeof(VideoInAutoFTConfig) == 68 && offsetof(VideoInAutoFTConfig, firstGroup) == 8 &&
              offsetof(VideoInAutoFTConfig, offsets) == 16 && offsetof(VideoInAutoFTConfig, secondGroup) == 24 &&
              offsetof(VideoInAutoFTConfig, words) == 32 && offsetof(VideoInAutoFTConfig, halves) == 44 &&
              offsetof(VideoInAutoFTConfig, count) == 60 && offsetof(VideoInAutoFTConfig, bytes) == 61);
static_assert(sizeof(VideoInFocusChannel) == 64 && sizeof(VideoInCaliPoint) == 16);
static_assert(sizeof(VideoInCaliParam) == 64 && offsetof(VideoInCaliParam, mode) == 8 &&
              offsetof(VideoInCaliParam, points) == 16 && offsetof(VideoInCaliParam, xMax) == 24);
static_assert(sizeof(VideoInFreeSplice) == 128 && sizeof(VideoInSysStrategy) == 32 && sizeof(IdcParam) == 40);

namespace {

constexpr size_t kRecordAt = FerrowMsg::kFieldsAt;
/// The calibration's point address in the message: the record's `points`.
constexpr size_t kCaliPointsAt = kRecordAt + offsetof(VideoInCaliParam, points);
constexpr uint32_t kCaliByPoints = 2;
constexpr uint32_t kSnapModeAt = 8;

/// The channel's context for an operation on a record of the caller's; null, logged with `text`, for a null object,
/// private record or record.
VideoInputCtl* exContextOf(const VideoInputEx* thiz, const void* record,
                           const char* text = "Parameter thiz or thiz->priv is NULL!\n", Caller caller = {})
{
    if (!thiz || !thiz->priv || !record) {
        logError(caller, "%s", text);
        return nullptr;
    }
    return kel::video::ipc::contextOf(thiz->priv->channel, caller);
}

/// Copies a record to the message's fields, leaving the bytes after it as they stand.
template <class Record>
void putRecord(DaemonCall& call, const Record& record)
{
    call.put<kRecordAt, sizeof(Record)>(&record);
}

/// Sends the record without waiting, under the context's lock. @return 0 or -1.
template <class Record>
int post(VideoInputCtl& context, const Record& record, FerrowCmd cmd, Caller caller = {})
{
    DaemonCall call{context};
    putRecord(call, record);
    return call.sendAsIs(cmd, FerrowMsg::kSize, kSendFailed, caller) == 0 ? 0 : OSA_EFAIL;
}

/// Sends the record, or the buffer as it stands for no record, and waits for an answer that is not examined.
template <class Record>
int ask(const VideoInputEx* thiz, const Record* record, FerrowCmd cmd, Caller caller = {})
{
    VideoInputCtl* context = exContextOf(thiz, record, "Parameter thiz or thiz->priv is NULL!\n", caller);
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context};
    if constexpr (!std::is_same_v<Record, VideoInputEx>)
        putRecord(call, *record);
    return call.exchangeAsIs(cmd, caller) == 0 ? 0 : OSA_EFAIL;
}

/// Copies what stands at `address` in this process, through the kernel, which refuses to take bytes into a pipe where
/// a read would fault: an address of the daemon's that this process cannot read fails the copy without a signal.
bool fetch(const void* address, Bytes into)
{
    if (!address)
        return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const Descriptor in{ends[0]};
    const Descriptor out{ends[1]};
    // A pipe takes a page at least in one write.
    constexpr size_t kPiece = 4096;
    for (auto* from = static_cast<const uint8_t*>(address); !into.empty();) {
        const size_t piece = std::min(into.size(), kPiece);
        if (out.write(ConstBytes{from, piece}) != ssize_t(piece) || in.read(into.first(piece)) != ssize_t(piece))
            return false;
        from += piece;
        into = into.subspan(piece);
    }
    return true;
}

/// The bytes that the copy reads of an array of 8-byte entries, `used` bytes of each.
size_t arrayReach(uint32_t count, size_t used)
{
    return count ? (count - 1) * 8 + used : 0;
}

/// The most entries that the count byte gives, as the daemon's arrays hold them.
constexpr size_t kMostEntries = 255;
using EntryBytes = std::array<uint8_t, kMostEntries * 8>;

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setSpliceParams(VideoInputEx* thiz, const VideoInSpliceParams* params)
{
    VideoInputCtl* context = exContextOf(thiz, params, "Parameter thiz or thiz->priv or pSpliceParams is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    logLine(Level::Notice, "SpliceParams: FovX = %d, FovY = %d, Yaw = %d,Pitch = %d, Roll = %d, spliceDistance = %d\n",
            params->fovX, params->fovY, params->yaw, params->pitch, params->roll, params->spliceDistance);
    DaemonCall call{*context};
    putRecord(call, *params);
    return call.askAsIs(kVdSplice);
}

int VIDEOINPUT_setStitchMode(VideoInputEx* thiz, const VideoInStitchMode* mode)
{
    VideoInputCtl* context = exContextOf(thiz, mode);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("StitchMode: %u \n", mode->mode);
    return post(*context, *mode, kVdStitchMode);
}

int VIDEOINPUT_setAVSAutoFTParam(VideoInputEx* thiz, const VideoInAutoFTParam* param)
{
    return ask(thiz, param, kVdAutoFTParam);
}

int VIDEOINPUT_getAVSAutoFTConfig(VideoInputEx* thiz, VideoInAutoFTConfig* config)
{
    VideoInputCtl* context = exContextOf(thiz, config);
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context};
    if (call.exchangeAsIs(kVdAutoFTConfig) != 0)
        return OSA_EFAIL;
    VideoInAutoFTConfig reply;
    memcpy(&reply, call.at(kRecordAt), sizeof reply);

    // The reply's pointers lead into the daemon's memory, which this process shares; one that does not fails here.
    const uint32_t count = reply.count;
    constexpr size_t kGroup = 3 * sizeof(int16_t);
    EntryBytes marks;
    EntryBytes offsets;
    std::array<uint8_t, kGroup> firstGroup;
    std::array<uint8_t, kGroup> secondGroup;
    const bool usable =
        fetch(reply.firstGroup, firstGroup) && fetch(reply.secondGroup, secondGroup) && config->firstGroup &&
        config->secondGroup &&
        (count == 0 ||
         (fetch(reply.marks, Bytes{marks}.first(arrayReach(count, sizeof(VideoInAutoFTMark::values)))) &&
          fetch(reply.offsets, Bytes{offsets}.first(arrayReach(count, sizeof(VideoInAutoFTOffset::values)))) &&
          config->marks && config->offsets));
    if (!usable)
        return KEL_FAIL("The fine tuning's pointers cannot be used\n");
    for (uint32_t i = 0; i < count; ++i) {
        memcpy(config->marks[i].values, &marks[8 * i], sizeof config->marks[i].values);
        memcpy(config->offsets[i].values, &offsets[8 * i], sizeof config->offsets[i].values);
    }
    memcpy(config->firstGroup, firstGroup.data(), kGroup);
    memcpy(config->secondGroup, secondGroup.data(), kGroup);
    memcpy(config->words, reply.words, sizeof config->words);
    memcpy(config->halves, reply.halves, sizeof config->halves);
    config->count = reply.count;
    memcpy(config->bytes, reply.bytes, sizeof config->bytes);
    return 0;
}

int VIDEOINPUT_genAVSAutoFTPicture(VideoInputEx* thiz)
{
    VideoInputCtl* context = exContextOf(thiz, thiz);
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context};
    if (call.exchangeAsIs(kVdAutoFTPicture) != 0)
        return OSA_EFAIL;
    const unsigned channel = thiz->priv->channel;
    ChnMapInfo where{};
    if (const int status = KEL_chnMapGetInfo(channel, &where); status != 0) {
        KEL_ERROR("get chnMapInfo failed\n");
        return status;
    }
    if (where.chip == 0)
        return 0;
    // The slave's video daemon made the pictures on its own chip: they are fetched from there.
    AvsFileList list{};
    if (const int status = KEL_Videoin_avsGetFileListAdapter(channel, &list); status != 0) {
        KEL_ERROR("avs get fileList failed\n");
        return status;
    }
    KEL_WARN("get slave pic  fileListNum=%d\n", list.count);
    for (uint32_t i = 0; i < std::min<uint32_t>(list.count, AVS_FILES_MAX); ++i) {
        KEL_INFO("file name %s\n", list.names[i]);
        (void)KEL_Videoin_avsGetSingleFileAdapter(where.chip, i, &list);
    }
    return 0;
}

int VIDEOINPUT_setFocusChannel(VideoInputEx* thiz, const VideoInFocusChannel* focus)
{
    VideoInputCtl* context = exContextOf(thiz, focus, "Parameter thiz or thiz->priv or pFocusMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("focusType: %u \n", focus->focusType);
    return post(*context, *focus, kVdFocusChannel);
}

int VIDEOINPUT_getCalibrationCoordinate(VideoInputEx* /*thiz*/, void* /*coordinate*/)
{
    KEL_ERROR("VIDEOINPUT_getCalibrationCoordinate not support yet!\n");
    return 0;
}

int VIDEOINPUT_setCalibrationParam(VideoInputEx* thiz, const VideoInCaliParam* param)
{
    VideoInputCtl* context = exContextOf(thiz, param, "Parameter thiz or thiz->priv or pCaliCoor is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context};
    KEL_INFO("CaliParam: mode=%u\n", param->mode);
    // The daemon reads the points through the message's address before it answers: a copy of them lasts until then.
    Buffer<VideoInCaliPoint> points;
    if (param->mode == kCaliByPoints) {
        if (param->pointCount == 0 || !param->points) {
            KEL_ERROR("coor num =%u\n", param->pointCount);
            KEL_ERROR("caliCoorSet.caliCoorPoints = %p\n", static_cast<const void*>(param->points));
            return OSA_EFAIL;
        }
        KEL_INFO("xMax=%u yMax=%u\n", param->xMax, param->yMax);
        for (uint32_t i = 0; i < param->pointCount; ++i) {
            const VideoInCaliPoint& point = param->points[i];
            KEL_INFO("i=%u wide Offset=(%u, %u) tele Offset=(%u, %u)\n", i, point.wideX, point.wideY, point.teleX,
                     point.teleY);
        }
        points = Buffer<VideoInCaliPoint>{param->pointCount};
        if (!points)
            return KEL_FAIL("malloc err\n");
        std::copy_n(param->points, param->pointCount, points.data());
    }
    putRecord(call, *param);
    call.put<kCaliPointsAt>(uint32_t(reinterpret_cast<uintptr_t>(points.data())));
    if (call.exchangeAsIs(kVdCalibration) != 0)
        return OSA_EFAIL;
    logLine(Level::Notice, "APP_SET_CALI_PARAM send\n");
    return 0;
}

int VIDEOINPUT_changeAVSPtoFile(VideoInputEx* thiz)
{
    return ask(thiz, thiz, kVdAvsFile);
}

int VIDEOINPUT_saveAVSPtoFile(VideoInputEx* thiz, const AvsFileParam* param)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv  is NULL!\n");
    if (!param)
        return KEL_FAIL("pAvsFileParam is NULL\n");
    if (VIDEOIN_saveAvsFile(thiz->priv->channel, param) != 0)
        return KEL_FAIL("save avs file failed\n");
    return 0;
}

int VIDEOINPUT_GenAVSFreeSplice(VideoInputEx* thiz, const VideoInFreeSplice* splice)
{
    return ask(thiz, splice, kVdFreeSplice);
}

int VIDEOINPUT_setVideoSysStrategy(VideoInputEx* thiz, const VideoInSysStrategy* strategy)
{
    VideoInputCtl* context = exContextOf(thiz, strategy, "Parameter thiz or thiz->priv or pVideoMatchParam is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context};
    putRecord(call, *strategy);
    if (call.exchangeAsIs(kVdSysStrategy) != 0)
        return OSA_EFAIL;
    KEL_SysInfo snapMode{.type = SYS_INFO_SNAP_MODE, .value = *call.at(kSnapModeAt)};
    (void)KEL_setSysConfig(&snapMode);
    return 0;
}

} // namespace kel::video::ipc

int VIDEOINPUT_setIDCParam(uint32_t channel, const IdcParam* param)
{
    // The video-process module calls it for any channel: one without an IP camera's context has no daemon to tell.
    VideoInputCtl* context = contextOf(channel);
    if (!context || !param)
        return OSA_EFAIL;
    return post(*context, *param, kVdIdc);
}
