// The boards of the video-output tests: a product with its output's configuration and the video daemon's channel.
#pragma once

#include "sim/core/video_config.h"
#include "sim/ready_made.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/product.h>
#include <kel/video_output.h>

using Answers = std::vector<BinderPeer::Answer>;

namespace output_test {

/// The video input's binder flags: the usual peers, and bit 0x10 for the output's channel.
inline constexpr uint32_t kWithOutputChannel = 0x43 | 0x10;
inline constexpr size_t kBinderFlagOffset = 32;
inline constexpr uint32_t kMiscLcdEnable = 0xc0044d3e;

struct Product {
    const char* name = "DEMO-IP-CAMERA";
    uint8_t category = PRODUCT_IP_CAMERA;
    uint8_t soc = kMasterSoc;
    uint16_t outputs = 1; ///< The hardware identity's video-output count.
    uint32_t binders = kWithOutputChannel;
    uint32_t modes = 0; ///< The count word of the output's mode table.
    uint32_t functions = 0x6;
    uint8_t coaxAlarm = 0;
};

/// The product, with its output's capabilities 1 2 3 4 5 6 and its mode table of `modes` records, each with its
/// index as format and 640 + index as width.
inline Board productBoard(const Product& product)
{
    const Board board = chipOf(product.name, product.category, product.soc);
    setChannelMap(board, {{0, 0, product.soc, 0, product.category}});
    board.part<Identity>().setItem(HWID_VIDEO_OUTPUTS, product.outputs);
    VideoConfig& config = board.part<VideoConfig>();
    config.input(0).words.u32(kBinderFlagOffset, product.binders);
    config.output.words.u32(12, product.functions);
    config.output.caps.put(0, hex("01 02 03 04 05 06")).u8(6, product.coaxAlarm);
    config.output.modes.u32(0, product.modes);
    for (uint32_t at = 0; at < 16; ++at)
        config.output.modes.u32(4 + at * 128, 640 + at).u32(8 + at * 128, 480).u8(12 + at * 128, uint8_t(at));
    board.node(kMiscNode).accept(kMiscLcdEnable, 8);
    return board;
}

/// The daemon's requests once `count` have come: a put that wants no reply returns before the daemon has read it.
inline std::vector<BinderPeer::Request> requestsOf(const BinderPeer& daemon, size_t count)
{
    waitUntil([&] { return daemon.requests().size() >= count; }, 1000);
    return daemon.requests();
}

inline VideoOutput* create(int32_t channel = 0, int (*factory)(const VideoOutputDesc*, VideoOutput**) = nullptr)
{
    const VideoOutputDesc desc{.channel = channel};
    VideoOutput* output = nullptr;
    const int result = factory ? factory(&desc, &output) : createVideoOutput(&desc, &output);
    return result == 0 ? output : nullptr;
}

} // namespace output_test
