// What the tests of the image settings share: a camera whose channel 0 has every image operation, and the messages
// that reach its ISP.
#pragma once

#include "tests/video/video_input_test.h"

#include <functional>
#include <span>

namespace image {

inline constexpr size_t kIspMsg = 136;

/// An ISP message of channel 0 with its type; fields are added by offset.
inline Record isp(uint32_t type, uint32_t channel = 0)
{
    Record msg{kIspMsg};
    msg.u32(0, channel).u32(4, type);
    return msg;
}

/// Channel 0 takes every operation of the image settings that its masks choose, and talks to the ISP.
inline void describe(const Board& board, uint8_t sets = 0)
{
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(16, 0xffffffff).u32(20, 0xffffffff).u32(24, 0xffffffff).u32(28, 0xffffffff);
    input.words.u32(32, VIDEO_BINDER_ISP);
    input.caps.u8(55, sets);
}

inline VideoInputPair createPair(unsigned channel = 0)
{
    VideoInputDesc desc{.channel = channel};
    VideoInputPair pair{};
    return createVideoInputEx(&desc, &pair) == 0 ? pair : VideoInputPair{};
}

/// The messages that the peer received from `before` on, once `count` have come.
inline std::vector<Bytes> receivedFrom(const BinderPeer& peer, size_t before, size_t count)
{
    EXPECT_TRUE(waitUntil([&] { return peer.requests().size() >= before + count; }));
    const std::vector<Bytes> all = peer.received();
    return {all.begin() + long(std::min(before, all.size())), all.end()};
}

template <class Record>
const Record* as(const Bytes& bytes)
{
    return reinterpret_cast<const Record*>(bytes.data());
}

/// Gives the channel a format of `width` by `height` and an output of the sensor's active area, as the first
/// setFormat() fixes it. No video daemon answers; the sizes are kept all the same.
/// A format of 1920 by 1080 scaled to a sensor area of 2592 by 2048 makes a scale of 345.6 in 256ths, whose fraction
/// the ISP drops and the conversions correct by.
inline void setSizes(VideoInput* input, uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight)
{
    input->priv->phyMaxWidth = outWidth;
    input->priv->phyMaxHeight = outHeight;
    const Record format = Record{128}.u32(0, width).u32(4, height);
    EXPECT_EQ(input->setFormat(input, as<VideoInFormat>(format)), -1);
}

/// A region as it stands in a record or a message.
inline Bytes rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return Record{16}.u32(0, uint32_t(left)).u32(4, uint32_t(top)).u32(8, uint32_t(right)).u32(12, uint32_t(bottom));
}

/// Channel 0 of a camera described by `describe`, with `extra` before it boots, and its ISP.
struct IspCamera {
    explicit IspCamera(uint8_t sets = 0, const std::function<void(const Board&)>& extra = {})
    {
        describe(board, sets);
        if (extra)
            extra(board);
        board.boot();
        const VideoInputPair objects = createPair();
        input = objects.videoInput;
        inputEx = objects.videoInputEx;
        EXPECT_NE(input, nullptr);
    }

    const Board board = Board::ipCamera();
    const BinderPeer peer{board, kIspBinder};
    VideoInput* input = nullptr;
    VideoInputEx* inputEx = nullptr;
};

/// An operation on the channel's objects and the messages that it sends.
struct OperationCase {
    const char* name;
    std::function<int(const VideoInputPair&)> call;
    std::vector<Bytes> sent;
};

/// Makes each call in turn on one camera, and expects it to succeed and send its messages.
inline void expectEachSends(const IspCamera& camera, std::span<const OperationCase> cases)
{
    const VideoInputPair pair{camera.input, camera.inputEx};
    for (const OperationCase& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t before = camera.peer.requests().size();

        ASSERT_EQ(test.call(pair), 0);

        EXPECT_EQ(receivedFrom(camera.peer, before, test.sent.size()), test.sent);
    }
}

} // namespace image
