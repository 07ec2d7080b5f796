#include "video/input/ipc/context.h"

#include <kel/fpga.h>
#include <kel/product.h>

#include <atomic>
#include <new>
#include <utility>

namespace kel::video::ipc {
namespace {

/// Operations by channel number read an entry without the factory's lock.
constinit std::array<std::atomic<VideoInputCtl*>, VIDEO_INPUT_CHANNELS> contexts{};

constinit const VideoInCaps kNoCaps{};
constinit const VideoInCapsEx kNoCapsEx{};

} // namespace

namespace {

/// Either object of a channel: both begin with the channel's private record.
template <class Object>
VideoInputCtl* contextOfObject(const Object* thiz, ObjectCheck check, Caller caller)
{
    if (!thiz || !thiz->priv) {
        logError(caller, check == ObjectCheck::Upper ? "Parameter thiz or thiz->priv is NULL!\n"
                                                     : "param thiz or thiz->priv is null!\n");
        return nullptr;
    }
    return contextOf(thiz->priv->channel, caller);
}

template <class Object>
VideoInputCtl* contextOfObject(const Object* thiz, const void* record, const char* nullRecord, ObjectCheck check,
                               Caller caller)
{
    VideoInputCtl* context = contextOfObject(thiz, check, caller);
    if (context && !record) {
        logError(caller, "%s", nullRecord);
        return nullptr;
    }
    return context;
}

} // namespace

VideoInputCtl* contextOf(const VideoInput* thiz, ObjectCheck check, Caller caller)
{
    return contextOfObject(thiz, check, caller);
}

VideoInputCtl* contextOf(const VideoInput* thiz, const void* record, const char* nullRecord, ObjectCheck check,
                         Caller caller)
{
    return contextOfObject(thiz, record, nullRecord, check, caller);
}

VideoInputCtl* contextOf(const VideoInputEx* thiz, ObjectCheck check, Caller caller)
{
    return contextOfObject(thiz, check, caller);
}

VideoInputCtl* contextOf(const VideoInputEx* thiz, const void* record, const char* nullRecord, ObjectCheck check,
                         Caller caller)
{
    return contextOfObject(thiz, record, nullRecord, check, caller);
}

VideoInputCtl* findContext(unsigned channel)
{
    return channel < contexts.size() ? contexts[channel].load() : nullptr;
}

VideoInputCtl* contextOf(unsigned channel, Caller caller)
{
    VideoInputCtl* context = findContext(channel);
    if (!context)
        logError(caller, "pVideoInputCtl is NULL!\n");
    return context;
}

VideoInputCtl* makeContext(unsigned channel)
{
    if (channel >= contexts.size())
        return nullptr;
    auto* context = new (std::nothrow) VideoInputCtl{};
    if (context) {
        context->chn = channel;
        contexts[channel] = context;
    }
    return context;
}

void dropContext(unsigned channel)
{
    if (channel < contexts.size())
        delete contexts[channel].exchange(nullptr);
}

void releaseContext(VideoInput* thiz)
{
    if (!thiz || !thiz->priv) {
        KEL_ERROR("Parameter thiz or thiz->priv is NULL!\n");
        return;
    }
    // A traffic camera's discovery took a reference on the FPGA node for the object's lifetime.
    if (void* fpga = std::exchange(thiz->priv->hFpga, nullptr))
        KEL_fpgaDelete(static_cast<FpgaHandle>(fpga));
    dropContext(thiz->priv->channel);
}

const VideoInCaps& capsOf(const VideoInputCtl& context)
{
    return context.cfg && context.cfg->caps ? *context.cfg->caps : kNoCaps;
}

const VideoInCapsEx& capsExOf(const VideoInputCtl& context)
{
    return context.cfg && context.cfg->capsEx ? *context.cfg->capsEx : kNoCapsEx;
}

bool hasSecondSet(const VideoInputCtl& context)
{
    return (capsOf(context).doubleExposure & 0x03) != 0;
}

bool hasThirdSet(const VideoInputCtl& context)
{
    return (capsOf(context).doubleExposure & 0x04) != 0;
}

int categoryOf(const VideoInputCtl& context)
{
    return KEL_productGetHwidInfoByChn(context.chn, HWID_CATEGORY);
}

bool imageByDaemon(const VideoInputCtl& context)
{
    const uint8_t byDaemon = capsExOf(context).imageByVideoDaemon;
    return byDaemon == 1 || byDaemon == 2;
}

bool isTrafficCamera(const VideoInputCtl& context)
{
    return categoryOf(context) == PRODUCT_TRAFFIC_CAMERA;
}

} // namespace kel::video::ipc
