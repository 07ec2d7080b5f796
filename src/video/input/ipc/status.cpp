// What the ISP reports of a channel.
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp.h"

using namespace kel;

static_assert(sizeof(VideoInStatus) == 128 && offsetof(VideoInStatus, ispByte) == 80 &&
              offsetof(VideoInStatus, ispWords) == 84);

namespace kel::video::ipc {
namespace {

/// The status reply's fields, from byte 8 of the message.
struct StatusFields {
    uint8_t block[80];
    uint8_t irisPosition; ///< 88
    uint8_t ispByte;      ///< 89
    uint16_t irisRealValue;
    uint16_t ispHalfWords[2]; ///< 92
    uint32_t ispWords[2];     ///< 96
};
static_assert(sizeof(StatusFields) == 104 - AewMsg::kFieldsAt && offsetof(StatusFields, ispHalfWords) == 84);

} // namespace

int VIDEOINPUT_getStatus(VideoInput* thiz, VideoInStatus* status)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!status)
        return KEL_FAIL("status is NULL\n");
    StatusFields reply{};
    IspCall call{*context};
    if (call.ask(kIspStatus, reply) != 0)
        return OSA_EFAIL;
    memcpy(status->block, reply.block, sizeof status->block);
    status->ispByte = reply.ispByte;
    status->ispWords[0] = reply.ispHalfWords[0];
    status->ispWords[1] = reply.ispHalfWords[1];
    status->ispWords[2] = reply.ispWords[0];
    status->ispWords[3] = reply.ispWords[1];
    return 0;
}

} // namespace kel::video::ipc
