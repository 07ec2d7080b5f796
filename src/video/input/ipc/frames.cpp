// Raw frames and frame buffers that the video daemon lends to the caller.
#include "video/input/ipc/video_daemon.h"

#include "base/bytes.h"

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(RawFrameInfo) == 128 && offsetof(RawFrameInfo, answer24) == 24 &&
              offsetof(RawFrameInfo, request28) == 28);
static_assert(sizeof(VideoInFrameBuf) == 128);

namespace {

/// The request of a raw frame, from the start of the message.
struct RawFrameRequest {
    uint32_t request0; ///< 8
    uint32_t request4;
    uint32_t daemon16[4];
    uint32_t request28; ///< 32
};
static_assert(sizeof(RawFrameRequest) == 28);

/// The daemon's description of the frame, from byte 16 of the message.
struct RawFrameAnswer {
    uint32_t answer8;
    uint32_t answer12;
    uint32_t answer16;
    uint32_t answer24;
};
constexpr size_t kRawFrameAnswerAt = 16;

/// A frame buffer is asked for at the frame rate: the wait is short unless the caller gives one.
constexpr uint32_t kFrameBufTimeoutMs = 100;

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_getRawFrameInfo(VideoInput* thiz, RawFrameInfo* frame)
{
    KEL_INFO("VIDEOINPUT_getRawFrameInfo\n");
    VideoInputCtl* context = contextOf(thiz, frame, "Parameter RawFrameInfo is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    call.clear();
    call.put<FerrowMsg::kFieldsAt>(RawFrameRequest{
        .request0 = frame->request0, .request4 = frame->request4, .daemon16 = {}, .request28 = frame->request28});
    if (call.askAsIs(kVdRawFrameGet) != 0)
        return OSA_EFAIL;
    const auto answer = load<RawFrameAnswer>(call.at(kRawFrameAnswerAt));
    frame->answer8 = answer.answer8;
    frame->answer12 = answer.answer12;
    frame->answer16 = answer.answer16;
    frame->answer24 = answer.answer24;
    return 0;
}

int VIDEOINPUT_releaseRawFrameInfo(VideoInput* thiz, const RawFrameInfo* frame)
{
    VideoInputCtl* context = contextOf(thiz, frame, "Parameter RawFrameInfo is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    DaemonCall call{*context, Hold::Lock};
    return call.send(kVdRawFrameRelease, *frame) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_getVideoFrameBuf(VideoInput* thiz, VideoInFrameBuf* frame, uint32_t timeoutMs)
{
    KEL_INFO("VIDEOINPUT_getVideoFrameBuf\n");
    VideoInputCtl* context = contextOf(thiz, frame, "Parameter pFrame is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    // Its own buffer, so that it may run beside the channel's other operations.
    FerrowMsg msg{};
    DaemonCall call{context->chn, msg};
    return call.within(int(timeoutMs ? timeoutMs : kFrameBufTimeoutMs)).ask(kVdFrameBufGet, *frame);
}

int VIDEOINPUT_releaseVideoFrameBuf(VideoInput* thiz, const VideoInFrameBuf* frame)
{
    KEL_INFO("VIDEOINPUT_releaseVideoFrameBuf\n");
    VideoInputCtl* context = contextOf(thiz, frame, "Parameter pFrame is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    FerrowMsg msg{};
    DaemonCall call{context->chn, msg};
    return call.send(kVdFrameBufRelease, *frame) != 0 ? OSA_EFAIL : 0;
}

} // namespace kel::video::ipc
