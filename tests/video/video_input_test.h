// What the video-input tests share.
#pragma once

#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <vector>

using Answers = std::vector<BinderPeer::Answer>;

/// The channel's object, or null when the library refuses to create it.
inline VideoInput* create(unsigned channel)
{
    VideoInputDesc desc{.channel = channel};
    VideoInput* object = nullptr;
    return createVideoInput(&desc, &object) == 0 ? object : nullptr;
}
