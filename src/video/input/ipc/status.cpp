// What the ISP reports of a channel: its status, its capabilities, its iris and its life counters.
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"

#include <kel/video_transport.h>

#include <algorithm>

using namespace kel;

static_assert(sizeof(VideoInStatus) == 128 && offsetof(VideoInStatus, ispByte) == 80 &&
              offsetof(VideoInStatus, ispWords) == 84);
static_assert(sizeof(VideoInStatisticsInfo) == 20 && offsetof(VideoInStatisticsInfo, rBrightness) == 4);
static_assert(sizeof(VideoInLifeCount) == 44 && offsetof(VideoInLifeCount, icrCutUseNum) == 40);
static_assert(sizeof(VideoInImageCaps) == 128 && sizeof(VideoInGrayScale) == 4);
static_assert(sizeof(VideoInIrisInfo) == 32 && offsetof(VideoInIrisInfo, value3) == 6);

namespace kel::video::ipc {
namespace {

/// The status reply's fields, from byte 8 of the message. The first 80 bytes are the ISP's block, which the caller
/// gets whole.
struct StatusFields {
    uint8_t isp8[44];
    uint8_t icrMode; ///< 52
    uint8_t isp53[11];
    uint32_t icrSwitchCount; ///< 64
    int32_t brightness[4];   ///< 68: of the statistics region, in r, gr, gb and b.
    uint8_t isp84[4];
    uint8_t irisPosition; ///< 88
    uint8_t ispByte;      ///< 89
    uint16_t irisRealValue;
    uint16_t ispHalfWords[2]; ///< 92
    uint32_t ispWords[2];     ///< 96
};
constexpr size_t kStatusBlock = sizeof VideoInStatus::block;
static_assert(sizeof(StatusFields) == 104 - AewMsg::kFieldsAt && ISP_FIELD_AT(StatusFields, icrMode) == 52 &&
              ISP_FIELD_AT(StatusFields, icrSwitchCount) == 64 && ISP_FIELD_AT(StatusFields, brightness) == 68 &&
              offsetof(StatusFields, irisPosition) == kStatusBlock && ISP_FIELD_AT(StatusFields, irisRealValue) == 90 &&
              ISP_FIELD_AT(StatusFields, ispHalfWords) == 92 && ISP_FIELD_AT(StatusFields, ispWords) == 96);

struct GrayScaleFields {
    uint32_t count; ///< Valid below 4.
    VideoInGrayScale entries[VIDEO_IN_GRAY_SCALES];
};

/// The iris information, from byte 8: four half-words for each entry, the first of which is the ISP's own, then a
/// byte for each.
struct IrisInfoFields {
    int32_t count;
    uint16_t entries[VIDEO_IN_IRIS_ENTRIES][4];
    uint8_t bytes[VIDEO_IN_IRIS_ENTRIES];
};
static_assert(ISP_FIELD_AT(IrisInfoFields, entries) == 12 && ISP_FIELD_AT(IrisInfoFields, bytes) == 76);

struct SaveLifeCountFields {
    uint32_t reserved8;
    uint32_t save; ///< 1
};

/// Asks the channel's status. @return 0, or -1 after logging why.
int askStatus(VideoInputCtl& context, StatusFields& reply, Caller caller = {})
{
    IspCall call{context};
    return call.ask(kIspStatus, reply, caller);
}

/// One value of the status of a channel by number. @return 0, or -1 without a context or status.
template <class Read>
int statusValue(unsigned channel, uint32_t* value, Read read, Caller caller = {})
{
    VideoInputCtl* context = contextOf(channel, caller);
    if (!context)
        return OSA_EFAIL;
    if (!value)
        return fail(caller, "value is NULL\n");
    StatusFields reply{};
    if (askStatus(*context, reply, caller) != 0)
        return OSA_EFAIL;
    *value = read(reply);
    return 0;
}

} // namespace

int VIDEOINPUT_getStatus(VideoInput* thiz, VideoInStatus* status)
{
    VideoInputCtl* context = contextOf(thiz, status, "status is NULL\n");
    if (!context)
        return OSA_EFAIL;
    StatusFields reply{};
    if (askStatus(*context, reply) != 0)
        return OSA_EFAIL;
    memcpy(status->block, &reply, kStatusBlock);
    status->ispByte = reply.ispByte;
    status->ispWords[0] = reply.ispHalfWords[0];
    status->ispWords[1] = reply.ispHalfWords[1];
    status->ispWords[2] = reply.ispWords[0];
    status->ispWords[3] = reply.ispWords[1];
    return 0;
}

int VIDEOINPUT_getStatisticsRegionInfo(VideoInput* thiz, VideoInStatisticsInfo* info)
{
    VideoInputCtl* context = contextOf(thiz, info, "info is NULL\n");
    if (!context)
        return OSA_EFAIL;
    StatusFields reply{};
    if (askStatus(*context, reply) != 0)
        return OSA_EFAIL;
    info->rBrightness = reply.brightness[0];
    info->grBrightness = reply.brightness[1];
    info->gbBrightness = reply.brightness[2];
    info->bBrightness = reply.brightness[3];
    KEL_INFO("rBrightness:%d grBrightness:%d gbBrightness:%d bBrightness:%d \n", info->rBrightness, info->grBrightness,
             info->gbBrightness, info->bBrightness);
    return 0;
}

int VIDEOINPUT_getLifeCntData(VideoInputEx* thiz, VideoInLifeCount* data)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    VideoInputCtl* context = contextOf(thiz->priv->channel);
    if (!context)
        return OSA_EFAIL;
    if (!data)
        return KEL_FAIL("data is NULL\n");
    // Both replies are taken as they come: the ISP of some products answers the second with another type.
    IspCall call{*context};
    if (const int status = call.exchange(kIspStatus); status != 0)
        return status;
    const uint32_t icrCutUseNum = load<StatusFields>(call.message().fields.data()).icrSwitchCount;
    if (const int status = call.exchange(kIspLifeCounters); status != 0)
        return status;
    memcpy(data->counters, call.message().fields.data(), sizeof data->counters);
    data->icrCutUseNum = icrCutUseNum;
    KEL_INFO("VIDEOINPUT_getLifeCntData icrCutUseNum %d\n", icrCutUseNum);
    return 0;
}

int VIDEOINPUT_getImageCaps(VideoInput* thiz, VideoInImageCaps* caps)
{
    VideoInputCtl* context = contextOf(thiz, caps, "imageCaps is NULL\n");
    if (!context)
        return OSA_EFAIL;
    VideoInImageCaps reply{};
    IspCall call{*context};
    if (call.ask(kIspImageCaps, reply) != 0)
        return OSA_EFAIL;
    *caps = reply;
    return 0;
}

int VIDEOINPUT_getGrayScaleCaps(VideoInput* thiz, uint32_t* count, VideoInGrayScale* entries)
{
    VideoInputCtl* context = contextOf(thiz, count, "pCount is NULL\n");
    if (!context)
        return OSA_EFAIL;
    if (!entries)
        return KEL_FAIL("pArray is NULL\n");
    GrayScaleFields reply{};
    IspCall call{*context};
    if (call.ask(kIspGrayScaleCaps, reply) != 0)
        return OSA_EFAIL;
    // The caller learns the count even when it is wrong.
    *count = reply.count;
    if (reply.count > VIDEO_IN_GRAY_SCALES)
        return KEL_FAIL("The pCount %d isn't correct!\n", reply.count);
    std::copy_n(reply.entries, reply.count, entries);
    KEL_INFO("pCount = %d\n", reply.count);
    KEL_INFO("grayMin[0] = %d, grayMax[0] = %d\n", reply.entries[0].grayMin, reply.entries[0].grayMax);
    return 0;
}

int VIDEOINPUT_getIrisInfo(VideoInput* thiz, VideoInIrisInfo* entries, int32_t* count)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!entries || !count)
        return KEL_FAIL("pIrisInfo or pNum is NULL\n");
    KEL_INFO("%s \n", __func__);
    // A message of its own, without the channel's lock: the lens client asks this while other operations run.
    AewMsg msg{};
    IspCall call{context->chn, msg};
    if (call.exchange(kIspIrisInfo) != 0)
        return OSA_EFAIL;
    if (msg.msgType != kIspIrisInfo)
        return KEL_FAIL("The data type %d isn't correct!\n", msg.msgType);
    const auto reply = load<IrisInfoFields>(msg.fields.data());
    // The reply has room for eight entries whatever count it gives.
    const int32_t copied =
        reply.count > 0 && *count > 0 ? std::min({reply.count, *count, int32_t(VIDEO_IN_IRIS_ENTRIES)}) : 0;
    for (int32_t index = 0; index < copied; ++index) {
        VideoInIrisInfo& entry = entries[index];
        entry.values[0] = reply.entries[index][1];
        entry.values[1] = reply.entries[index][2];
        entry.values[2] = reply.entries[index][3];
        entry.value3 = reply.bytes[index];
        KEL_INFO("irisInfo[%d] = [%d,%d,%d,%d]\n", index, entry.values[0], entry.values[1], entry.values[2],
                 entry.value3);
    }
    *count = copied;
    KEL_INFO("VIDEOINPUT_getIrisInfo irisNum = [%d]\n", copied);
    return 0;
}

} // namespace kel::video::ipc

using namespace kel::video::ipc;

int VIDEOINPUT_getIrisRealValue(unsigned channel, uint32_t* value)
{
    return statusValue(channel, value, [](const StatusFields& reply) { return uint32_t(reply.irisRealValue); });
}

int VIDEOINPUT_getIrisPos(unsigned channel, uint32_t* position)
{
    return statusValue(channel, position, [](const StatusFields& reply) { return uint32_t(reply.irisPosition); });
}

int VIDEOINPUT_getIcrStatus(unsigned channel, uint32_t* mode)
{
    return statusValue(channel, mode, [](const StatusFields& reply) {
        KEL_INFO("irMode is %d\n", reply.icrMode);
        return uint32_t(reply.icrMode);
    });
}

int VIDEOINPUT_saveLifeCount(unsigned channel)
{
    VideoInputCtl* context = contextOf(channel);
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    return call.send(kIspSaveLifeCount, SaveLifeCountFields{.reserved8 = 0, .save = 1}) != 0 ? OSA_EFAIL : 0;
}
