// The output format of a channel, and the formats that the video daemon and the board offer.
#include "video/input/ipc/video_daemon.h"

#include "base/bytes.h"

#include <algorithm>

using namespace kel;
using namespace kel::video::ipc;

static_assert(offsetof(VideoInFormat, sensorNum) == 34 && offsetof(VideoInFormat, sensorInfo) == 36 &&
              offsetof(VideoInFormat, stitchOutputSize.height) == 56);

namespace {

enum Standard : uint32_t { kPal = 0, kNtsc = 1 };

/// Where the daemon's answer to a format-caps request puts what it knows of the sensors.
constexpr size_t kReplySensorCount = 8;
constexpr size_t kReplyFormatBytes = 40;
constexpr size_t kReplySensorRecords = 48;
constexpr size_t kReplyFormatWord = 176;
constexpr size_t kSensorRecordSize = 16;
constexpr uint8_t kMostSensors = 8;
constexpr uint8_t kMostSplices = 8;
static_assert(kReplySensorRecords + kMostSensors * kSensorRecordSize <= kReplyFormatWord);

/// The head of a free-splice entry.
struct SpliceHead {
    uint32_t num; ///< Sensors that the splice joins.
    uint32_t width;
    uint32_t height;
};

/// The output size of the free-splice entry that joins the most sensors; the earlier of equal entries.
void chooseStitchOutput(VideoInFormat& entry)
{
    uint32_t most = 0;
    for (unsigned j = 0; j < entry.freeSpliceArrayNum; ++j) {
        const auto head = load<SpliceHead>(entry.splices[j].bytes);
        KEL_INFO("stitchOutputSize j %d num %d w %d h %d\n", j, head.num, head.width, head.height);
        if (head.num > most) {
            most = head.num;
            entry.stitchOutputSize = {.width = head.width, .height = head.height};
        }
    }
}

/// Hands the board's format to the caller with the daemon's sensor facts, into the caller's own buffers.
void giveFormat(VideoInFormat& entry, const VideoInFormat& board, unsigned index, uint32_t standard, DaemonCall& call)
{
    uint8_t* const sensorInfo = entry.sensorInfo;
    VideoInSplice* const splices = entry.splices;
    entry = board;
    if (standard == kPal)
        KEL_INFO("%d format P width:%d height:%d fps:%f\n", index, entry.width, entry.height, double(entry.frameRate));
    else
        KEL_INFO("format N width:%d height:%d fps:%f\n", entry.width, entry.height, double(entry.frameRate));
    if (entry.freeSpliceArrayNum > kMostSplices) {
        KEL_WARN("freeSpliceArrayNum = %d\n", entry.freeSpliceArrayNum);
        entry.freeSpliceArrayNum = kMostSplices;
    }
    if (entry.freeSpliceArrayNum && splices && board.splices) {
        std::copy_n(board.splices, entry.freeSpliceArrayNum, splices);
        const auto first = load<SpliceHead>(board.splices[0].bytes);
        KEL_INFO(standard == kPal ? "pal freeSplice num %d w %d h %d\n" : "ntsc freeSplice num %d w %d h %d\n",
                 first.num, first.width, first.height);
    }
    entry.sensorInfo = sensorInfo;
    entry.splices = splices;

    uint8_t& sensors = *call.at(kReplySensorCount);
    entry.sensorNum = sensors;
    KEL_INFO("formats i %d sensorNum %d sensorMask 0x%x\n", index, entry.sensorNum, entry.sensorMask);
    if (entry.sensorNum > kMostSensors) {
        KEL_WARN("sensorNum = %d\n", entry.sensorNum);
        sensors = kMostSensors;
        entry.sensorNum = kMostSensors;
    }
    if (entry.freeSpliceArrayNum && splices)
        chooseStitchOutput(entry);
    memcpy(entry.driver40, call.at(kReplyFormatBytes), sizeof entry.driver40);
    if (sensorInfo)
        memcpy(sensorInfo, call.at(kReplySensorRecords), entry.sensorNum * kSensorRecordSize);
    entry.driver48 = uint16_t(load<uint32_t>(call.at(kReplyFormatWord)));
}

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setFormat(VideoInput* thiz, const VideoInFormat* format)
{
    KEL_INFO("VIDEOINPUT_setFormat start\n");
    VideoInputCtl* context = contextOf(thiz, format, "Parameter pInfo is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    call.clear();
    VideoInFormat sent = *format;
    // The daemon reads the channel from the byte where the splice count stands.
    sent.freeSpliceArrayNum = uint8_t(context->chn);
    call.put<FerrowMsg::kFieldsAt>(sent);

    VideoDaemonCache& cache = context->vdCache;
    cache.lastFormat = *format;
    if (!cache.fpgaOutWidth && !cache.fpgaOutHeight) {
        cache.fpgaOutWidth = thiz->priv->phyMaxWidth;
        cache.fpgaOutHeight = thiz->priv->phyMaxHeight;
    }
    return call.askAsIs(kVdFormat);
}

int VIDEOINPUT_getFormatCaps(VideoInput* thiz, uint32_t standard, VideoInFormat* formats)
{
    VideoInputCtl* context = contextOf(thiz, formats, "Parameter formats is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIDEOINPUT_getFormatCaps\n");
    if (standard > kNtsc) {
        KEL_WARN("Parameter standard is Not PAL or NTSC!\nParameter standard = %d, 2:stand for standard SECAM, 3:stand "
                 "for standard Nr\n",
                 standard);
        return OSA_EFAIL;
    }
    DaemonCall call{*context, Hold::Lock};
    if (call.askAsIs(kVdFormatCaps) != 0)
        return OSA_EFAIL;
    const VinCfg* cfg = context->cfg;
    // The board's tables have room for VIDEO_IN_FORMATS entries whatever the capabilities say.
    const unsigned count = std::min<unsigned>(capsOf(*context).formatCount, VIDEO_IN_FORMATS);
    if (!count || !cfg || !cfg->palFormats || !cfg->ntscFormats)
        return KEL_FAIL("Format table is NULL\n");
    const VideoInFormat* table = standard == kPal ? cfg->palFormats : cfg->ntscFormats;
    for (unsigned index = 0; index < count; ++index)
        giveFormat(formats[index], table[index], index, standard, call);
    return 0;
}

} // namespace kel::video::ipc
