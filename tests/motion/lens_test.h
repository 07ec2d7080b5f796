// What the lens tests share: boards whose channels have a camera module, a lens process or lens motors, and the peers
// that answer them.
#pragma once

#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/lens.h>
#include <kel/product.h>
#include <kel/video_transport.h>

#include <cstring>
#include <vector>

using Answers = std::vector<BinderPeer::Answer>;

/// Byte offsets of the words of a channel's configuration that choose its lens.
inline constexpr size_t kCapsWord = 20;   // bits 0x08 and 0x10: a dual-zoom lens
inline constexpr size_t kBindersWord = 32; // the peers that the channel reaches
inline constexpr size_t kIspIrisWord = 56; // non-zero: the ISP steers the iris
inline constexpr size_t kLensWord = 60;    // non-zero: a lens process drives the lens
inline constexpr uint32_t kDualZoom = 0x18;
inline constexpr uint32_t kMiscLensInfo = 0xC0044D3C;
inline constexpr uint32_t kMiscLensType = 0xC0044D1E;

struct LensChannel {
    uint32_t lensProcess = 0; ///< The configuration's word 15.
    uint32_t ispIris = 0;     ///< Word 14.
    bool dualZoom = false;
};

/// A speed dome of sub-category 4 on one chip, with a channel for each entry.
inline Board lensDome(const std::vector<LensChannel>& channels, uint16_t subCategory = 4)
{
    const Board board = Board::speedDome();
    board.part<Identity>().setItem(HWID_SUB_CATEGORY, subCategory).setItem(HWID_VIDEO_CHANNELS, channels.size());
    std::vector<Channel> map;
    for (uint8_t index = 0; index < channels.size(); ++index) {
        map.push_back({index, 0, 40, index, PRODUCT_SPEED_DOME});
        VideoConfig::Input& input = board.part<VideoConfig>().input(index);
        input.words.u32(kBindersWord, VIDEO_BINDER_ISP | VIDEO_BINDER_CAMERA_MODULE | VIDEO_BINDER_LENS)
            .u32(kIspIrisWord, channels[index].ispIris)
            .u32(kLensWord, channels[index].lensProcess)
            .u32(kCapsWord, channels[index].dualZoom ? kDualZoom : 0);
    }
    setChannelMap(board, map);
    return board;
}

/// An IP camera on one chip whose lens has motors.
inline Board motorCamera()
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(kBindersWord, VIDEO_BINDER_ISP | VIDEO_BINDER_MOTOR);
    return board;
}

/// The driver's lens description with its scaled fields.
inline Record lensDescription(uint8_t type = 7, int32_t zoom = 30)
{
    Record description{84};
    description.u16(0, 0x1234).u8(2, type).u8(3, 9).u32(4, 450000).u32(28, 16).u32(36, 62).u32(40, 35).u32(44, zoom);
    return description;
}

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
