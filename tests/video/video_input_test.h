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

/// Channel 0 of a speed dome whose camera has its own ISP, and with `lens` its own lens too.
inline void makeDomeWithOwnIsp(const Board& board, bool lens = false)
{
    board.part<Identity>().setItem(19, 3);
    setChannelMap(board, {{0, 0, 40, 0, 3}});
    board.part<VideoConfig>().input(0).words.u32(56, 1).u32(60, lens ? 1 : 0);
}
