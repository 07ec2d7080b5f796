/*
 * Builds boards whose lens is driven by a lens process, a camera module or a motor process. Each
 * builder starts from a chip, writes the words of the channel's video configuration that select
 * the way to the lens, adds the binder peers and has the misc node answer with a lens description.
 * The words and the peers belong together: the words tell the library whom to ask, and the peers
 * are there to be asked. Tests can then replace the description or the lens type through the same
 * functions.
 */
#include "sim/motion/lens_boards.h"

#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/ready_made.h"

#include <kel/product.h>
#include <kel/video_transport.h>

#include <memory>

namespace sim {
namespace {

/// The words of a channel's video configuration that the lens factory and the lens description read.
constexpr size_t kCapsMaskAt = 20;
constexpr uint32_t kDualZoomBits = 0x08 | 0x10;
constexpr size_t kBinderFlagAt = 32;
constexpr size_t kIrisThroughIspAt = 56;
constexpr size_t kLensProcessAt = 60;

// A dome's channel gets the lens binder's bit on top of these when it has a lens process.
constexpr uint32_t kDomeBinders = VIDEO_BINDER_ISP | VIDEO_BINDER_CAMERA_MODULE;
constexpr uint32_t kMotorCameraBinders = VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON | VIDEO_BINDER_MOTOR;

/// The lens process's zoom messages: set and get, by step and by real value.
constexpr uint32_t kSetZoom = 109;
constexpr uint32_t kGetZoom = 108;
constexpr uint32_t kSetRealZoom = 120;
constexpr uint32_t kGetRealZoom = 119;
constexpr size_t kIdAt = 4;
constexpr size_t kValueAt = 8;

constexpr uint32_t kReadyMadeLensType = 5;

/// A camera whose one channel's lens the motor process drives.
Board motorCamera(std::string_view product, uint8_t category)
{
    const Board board = chipOf(product, category, kMasterSoc);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, category}});
    board.part<VideoConfig>().input(0).words.u32(kBinderFlagAt, kMotorCameraBinders);
    board.part<LensPeers>();
    describeLens(board);
    return board;
}

} // namespace

LensPeers::LensPeers(const Board& board)
    : cameraModule{board, kCameraModuleBinder}, lens{board, kLensBinder}, motor{board, kMotorBinder},
      isp{board, kIspBinder}, videoDaemon{board, kVideoDaemonBinder}
{
}

Bytes LensDescription::bytes() const
{
    Record record{kLensDescriptionSize};
    record.u16(0, model).u8(2, type).u8(3, variant);
    // The fine values start at 4, one word each, and the coarse ones at 28. That leaves room for
    // six: a seventh would land on 4 + 4 * 6 = 28 and be overwritten.
    for (size_t index = 0; index < fine.size(); ++index)
        record.u32(4 + 4 * index, uint32_t(fine[index]));
    record.u32(28, uint32_t(coarse[0])).u32(32, uint32_t(coarse[1]));
    record.u32(36, uint32_t(horizontalFov)).u32(40, uint32_t(verticalFov)).u32(44, uint32_t(zoom));
    return record;
}

void describeLens(const Board& chip, const LensDescription& description)
{
    chip.node(kMiscNode).answer(kLensDescriptionRequest, description.bytes(), kLensDescriptionSize);
}

void setLensType(const Board& chip, uint32_t type)
{
    chip.node(kMiscNode).answer(kLensTypeRequest, words({type}), 4);
}

void fitMotorPtz(const Board& board)
{
    board.node(kMotorPtzNode);
}

Board lensDome(const std::vector<DomeChannel>& channels, uint16_t subCategory)
{
    const Board board = chipOf("DEMO-LENS-DOME", PRODUCT_SPEED_DOME, kMasterSoc);
    board.part<Identity>()
        .setItem(HWID_VIDEO_CHANNELS, uint16_t(channels.size()))
        .setItem(HWID_SUB_CATEGORY, subCategory);
    std::vector<Channel> map;
    // The index is the channel's number in the map and in the video configuration alike, so both
    // describe the same channel.
    for (size_t index = 0; index < channels.size(); ++index) {
        const DomeChannel& channel = channels[index];
        const auto number = uint8_t(index);
        map.push_back({number, 0, kMasterSoc, number, PRODUCT_SPEED_DOME});
        Record& words = board.part<VideoConfig>().input(number).words;
        // The lens process shows in two words that have to agree: its bit among the binders at 32,
        // and the 1 at 60. Without it the bit is clear and the word is 0.
        words.u32(kBinderFlagAt, kDomeBinders | (channel.lensProcess ? VIDEO_BINDER_LENS : 0))
            .u32(kCapsMaskAt, channel.dualZoom ? kDualZoomBits : 0)
            .u32(kIrisThroughIspAt, channel.irisThroughIsp ? 1 : 0)
            .u32(kLensProcessAt, channel.lensProcess ? 1 : 0);
    }
    setChannelMap(board, map);
    board.part<LensPeers>();
    describeLens(board);
    return board;
}

Board lensDome()
{
    const Board board = lensDome({DomeChannel{}});
    setLensType(board, kReadyMadeLensType);
    // The lens process's own state lives in its process, where each message reaches it.
    const auto zoom = std::make_shared<uint32_t>(0);
    // Both handlers share the one zoom value through the pointer, which keeps it alive after this
    // function has returned.
    const BinderPeer& lens = board.part<LensPeers>().lens;
    lens.hear([zoom](ByteView request) {
        // The value ends at 8 + 4 = 12 bytes. A shorter request counts as id 0, which is no set
        // message, so nothing is read past its end.
        const uint32_t id = request.size() >= kValueAt + 4 ? u32At(request, kIdAt) : 0;
        if (id == kSetZoom || id == kSetRealZoom)
            *zoom = u32At(request, kValueAt);
    });
    // The answer is the request itself with the word at 8 replaced by the zoom at that moment.
    // After message 109 with 300, both 108 and 119 give 300, since steps and real values share the
    // one number.
    const BinderPeer::Script answerZoom = [zoom](ByteView request) {
        return std::vector<BinderPeer::Answer>{BinderPeer::echo(request, {{kValueAt, *zoom}})};
    };
    lens.answer(BinderPeer::byId({{kGetZoom, answerZoom}, {kGetRealZoom, answerZoom}}));
    return board;
}

Board cameraModuleDome()
{
    // With no lens process, the camera module's binder, which each dome channel has, is left for
    // the lens.
    return lensDome({DomeChannel{.lensProcess = false}});
}

Board dualZoomDome()
{
    return lensDome({DomeChannel{.dualZoom = true}, DomeChannel{.dualZoom = true}});
}

Board motorLensCamera()
{
    return motorCamera("DEMO-LENS-CAMERA", PRODUCT_IP_CAMERA);
}

Board trafficLensCamera()
{
    return motorCamera("DEMO-LENS-TRAFFIC", PRODUCT_TRAFFIC_CAMERA);
}

Board twoChipLensCamera()
{
    const Board master = Board::twoChipCamera();
    const Board slave = master.chip(1);
    for (const Board& chip : {master, slave}) {
        chip.part<VideoConfig>().input(0).words.u32(kBinderFlagAt, kMotorCameraBinders);
        chip.part<LensPeers>();
    }
    // The chips get different descriptions: the slave's has its own first fine value and zoom, and
    // the defaults elsewhere. Only the master is returned; the slave is reached through its
    // chip(1).
    describeLens(master);
    LensDescription own;
    own.fine[0] = 250000;
    own.zoom = 500;
    describeLens(slave, own);
    return master;
}

} // namespace sim
