// What the traffic camera's operations on a channel share: the context of their object, and the sends of a slice of
// its records.
#pragma once

#include "video/input/traffic/context.h"

#include <optional>

namespace kel::video::traffic {

/// The object's context, or null after the operation's log line.
VideoInputCtl* contextOf(const VideoInput* thiz, Caller caller = {});

/// Sends the slice of `id` of the channel's ISP record. @return 0, or -1 after the handler's log line.
int sendIsp(VideoInputCtl& context, uint32_t id);
/// Sends the slice of `command` of the channel's video-daemon record. @return 0 or -1.
int sendDaemon(VideoInputCtl& context, uint32_t command);

/// The mask of the FPGA's denoise stages that the product's capability file gives, or where it has none its
/// configuration file. Nothing without the key.
std::optional<uint32_t> fpgaDenoiseMask();

/// The channel's slice of `id`, which has one.
inline std::span<uint8_t> ispSliceOf(VideoInputCtl& context, uint32_t id)
{
    return sliceOf(context, *ispSlice(id));
}

} // namespace kel::video::traffic
