// What the lens tests share: making a channel's lens, and the peers' answers.
#pragma once

#include "sim/core/video_config.h"
#include "sim/motion/lens_boards.h"
#include "sim/ready_made.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/lens.h>
#include <kel/product.h>
#include <kel/video_transport.h>

#include <cstring>
#include <vector>

using Answers = std::vector<BinderPeer::Answer>;

inline LensObject* createLensOf(unsigned channel)
{
    const LensDesc desc{.channel = channel};
    LensObject* lens = nullptr;
    return createLens(&desc, &lens) == 0 ? lens : nullptr;
}

/// A reply to every request: the request with `value` at `offset`.
inline BinderPeer::Script replyWith(size_t offset, uint32_t value)
{
    return [offset, value](ByteView request) {
        BinderPeer::Answer answer = BinderPeer::echo(request);
        if (offset + 4 <= answer.bytes.size())
            std::memcpy(answer.bytes.data() + offset, &value, 4);
        return Answers{answer};
    };
}

/// What the peer has received once it has `count` requests: a message sent without waiting arrives a little later.
inline std::vector<Bytes> receivedBy(const BinderPeer& peer, size_t count)
{
    waitUntil([&] { return peer.received().size() >= count; });
    return peer.received();
}
