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
