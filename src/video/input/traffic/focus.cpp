// The traffic camera's focus and zoom through the focus motor process: each message carries the 76-byte motor
// record, zeroed first.
#include "video/input/traffic/families.h"
#include "video/input/traffic/operation.h"

#include "base/bytes.h"

#include <bit>
#include <cstring>

using namespace kel;
using namespace kel::video::traffic;

static_assert(sizeof(VideoInRegionFocus) == 20 && sizeof(VideoInFocusStatus) == 24);

namespace {

constexpr size_t kRegionModeAt = 20;
constexpr size_t kRegionRectAt = 24;
// Where the motor process puts the state in its answer's record.
constexpr size_t kStateAt = 8;
constexpr size_t kZoomStepsAt = 40;
constexpr size_t kFocusStepsAt = 42;

/// Sends the channel's motor record, with `fill` writing into it once zeroed. @return 0 or -1.
template <class Fill>
int sendMotor(VideoInputCtl& context, uint32_t type, Fill&& fill)
{
    context.motorParams = {};
    fill(context.motorParams.data());
    return VIDEOIN_msghander_Motor(&context.channel, context.motorParams.data(), type) == 0 ? 0 : OSA_EFAIL;
}

int sendMotor(VideoInputCtl& context, uint32_t type)
{
    return sendMotor(context, type, [](uint8_t*) {});
}

/// The two words of a message, at bytes 0 and 4.
auto twoWords(uint32_t first, uint32_t second)
{
    return [=](uint8_t* record) {
        memcpy(record, &first, sizeof first);
        memcpy(record + 4, &second, sizeof second);
    };
}

} // namespace

namespace kel::video::traffic {

int VIDEOIN_adjustFocus(VideoInput* thiz, uint32_t focus, uint32_t zoom)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    // The application hands the positions over as the bits of floats.
    KEL_INFO("focus.focusPos = %f, focus.zoomPos = %f\n", double(std::bit_cast<float>(focus)),
             double(std::bit_cast<float>(zoom)));
    if (sendMotor(*context, kAdjustFocus, twoWords(focus, zoom)) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    return 0;
}

int VIDEOIN_autoFocus(VideoInput* thiz)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (sendMotor(*context, kAutoFocus) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    return 0;
}

int VIDEOIN_adjustFocusByMsg(VideoInput* thiz, uint32_t first, uint32_t second)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (sendMotor(*context, kFocusByMsg, twoWords(first, second)) != 0)
        return KEL_FAIL("Fail to send message!\n");
    return 0;
}

int VIDEOIN_getFocusStatus(VideoInput* thiz, VideoInFocusStatus* status)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context || !status)
        return OSA_EFAIL;
    context->motorParams = {};
    MotorSend call{context->channel, context->motorMsg};
    call.clear();
    if (call.askAsIs(kFocusStatus) != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    const uint8_t* payload = call.at(MotorIoMsg::kFieldsAt);
    memcpy(context->motorParams.data(), payload, context->motorParams.size());
    status->reserved0 = 0;
    status->focus = load<uint32_t>(payload);
    status->zoom = load<uint32_t>(payload + 4);
    status->state12 = payload[kStateAt];
    status->zoomSteps = load<uint16_t>(payload + kZoomStepsAt);
    status->focusSteps = load<uint16_t>(payload + kFocusStepsAt);
    return 0;
}

int VIDEOIN_regionFocus(VideoInput* thiz, const VideoInRegionFocus* region)
{
    VideoInputCtl* context = contextOf(thiz);
    if (!context)
        return OSA_EFAIL;
    if (!region)
        return KEL_FAIL("regionFocus is NULL\n");
    KEL_INFO("mode:%d, left:%d, top:%d, right:%d, bottom:%d\n", region->mode, region->left, region->top, region->right,
             region->bottom);
    const int status = sendMotor(*context, kRegionFocus, [&](uint8_t* record) {
        memcpy(record + kRegionModeAt, &region->mode, sizeof region->mode);
        memcpy(record + kRegionRectAt, &region->left, 4 * sizeof(int32_t));
    });
    if (status != 0)
        return KEL_FAIL("VIDEOIN_msghander_2A\n");
    return 0;
}

} // namespace kel::video::traffic
