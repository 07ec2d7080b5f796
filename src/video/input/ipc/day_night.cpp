// The day and night switch and the IR-cut filter through the ISP.
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInDayNight) == 128 && sizeof(VideoInIcrLock) == 2);

namespace {

struct DayNightFields {
    uint8_t mode;
    uint8_t value9;
    uint8_t value10;
    uint8_t value11;
    uint8_t reserved12[3];
    uint8_t value15;
    uint32_t value16;
};
static_assert(ISP_FIELD_AT(DayNightFields, value15) == 15 && ISP_FIELD_AT(DayNightFields, value16) == 16);

/// What the camera protocol's IR-cut record always carries to the ISP, by message offset.
constexpr size_t kIcrByte9At = 9;
constexpr uint8_t kIcrByte9 = 2;
constexpr size_t kIcrByte10At = 10;
constexpr uint8_t kIcrByte10 = 10;
constexpr size_t kIcrByte15At = 15;

} // namespace

namespace kel::video::ipc {

int IPCVIN_setDayNight(VideoInput* thiz, const VideoInDayNight* dayNight)
{
    VideoInputCtl* context = contextOf(thiz, dayNight, "param pDayNight is null!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    KEL_INFO("VIN_setDayNight: chId %u, mode %d\n", context->chn, dayNight->mode);
    const DayNightFields fields{.mode = dayNight->mode,
                                .value9 = dayNight->value2,
                                .value10 = dayNight->value3,
                                .value11 = dayNight->value0,
                                .value15 = dayNight->value5,
                                .value16 = dayNight->value4};
    IspCall call{*context};
    return call.send(kIspDayNight, fields, "Fail to send dayNight message!\n");
}

int VIDEOINPUT_setIrcutDir(VideoInput* thiz, uint32_t direction)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    const int status = call.send(kIspIrcutDirection, direction);
    if (status == 0)
        KEL_INFO("VIDEOINPUT_setIrcutDir_novisca ircutDir=%d\n", direction);
    return status;
}

int VIDEOINPUT_setIcrLock(VideoInputEx* thiz, const VideoInIcrLock* lock)
{
    VideoInputCtl* context = contextOf(thiz, lock, "Parameter lockMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    return call.send(kIspIcrLock, *lock) != 0 ? OSA_EFAIL : 0;
}

} // namespace kel::video::ipc

using namespace kel::video::ipc;

int VIDEOINPUT_protocolCtlIcr(unsigned channel, const void* record)
{
    // A traffic camera's channel and a channel beyond the table have no context to send with.
    VideoInputCtl* context = contextOf(channel);
    if (!context)
        return OSA_EFAIL;
    if (!record)
        return KEL_FAIL("payload is NULL!\n");
    IspCall call{*context};
    call.clear();
    call.put<AewMsg::kFieldsAt, sizeof(AewMsg::fields)>(record);
    call.put<kIcrByte9At>(kIcrByte9);
    call.put<kIcrByte10At>(kIcrByte10);
    call.put<kIcrByte15At>(uint8_t{0});
    return call.sendAsIs(kIspDayNight) != 0 ? OSA_EFAIL : 0;
}
