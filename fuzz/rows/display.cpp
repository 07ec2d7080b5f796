// Video output and display: the ISP's replies to the video process, the SDI and serializer nodes' answers, and a slave
// chip's replies to the video process's module of the adapter.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/core/slave_chip.h"
#include "sim/video/binder_peer.h"
#include "sim/video/sdi_nodes.h"

#include <kel/product.h>
#include <kel/sdi.h>
#include <kel/video_process.h>

FUZZ_ROWS(kDisplayRows);

namespace {

namespace answers = sim::fuzzed;

constexpr uint8_t kMasterSoc = 40;
constexpr uint8_t kSlaveSoc = 41;

/// A camera of two channels, whose ISP process answers the video process from the input.
sim::Board processCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_IP_CAMERA}, {1, 0, kMasterSoc, 1, PRODUCT_IP_CAMERA}});
    sim::BinderPeer{board, sim::kIspBinder};
    return board;
}

/// The master of two chips, with a peer in the slave's place that serves both channels.
sim::Board processOnSlave()
{
    const sim::Board board = sim::Board::twoChipMaster();
    sim::SlaveChip{board};
    sim::setChannelMap(board, {{0, 1, kSlaveSoc, 0, PRODUCT_IP_CAMERA}, {1, 1, kSlaveSoc, 1, PRODUCT_IP_CAMERA}});
    return board;
}

/// A camera with an SDI output and a sensor behind a serializer.
sim::Board sdiCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitSdi(board);
    sim::fitSerializer(board, 0);
    return board;
}

/// A channel from the input: mostly one that the map knows.
int channel()
{
    constexpr int kChannels[] = {0, 1, 1, 0, 5, -1};
    return kChannels[fuzz::value() % std::size(kChannels)];
}

void videoProcess(const sim::Board& /*board*/)
{
    VideoProcessManager* manager = nullptr;
    if (getVideoProcessManager(&manager) != 0)
        return;
    auto count = fuzz::room<uint32_t>();
    manager->getCaps(count.get());
    const VideoProcesserDesc desc{.channel = channel()};
    VideoProcesser* object = nullptr;
    if (createVideoProcesser(&desc, &object) != 0)
        return;
    for (int round = 0; round < 3; ++round) {
        auto caps = fuzz::room<LdcCaps>();
        object->getLDCCaps(object, caps.get());
        object->setLDCParam(object, fuzz::given<LdcParam>().get());
    }
    object->release(object);
}

void sdi(const sim::Board& /*board*/)
{
    const SdiDesc desc{};
    SdiObj* handle = nullptr;
    if (KEL_sdiCreate(&desc, &handle) == 0) {
        KEL_sdiConf(handle);
        KEL_sdiEnable(handle, uint8_t(fuzz::value()));
        KEL_sdiDelete(handle);
    }
    KEL_sensorPowerdown(fuzz::value());
    KEL_sensorReset(fuzz::value());
    KEL_sensorSwitchmode(fuzz::value());
    KEL_sensorPocStatus(fuzz::room<uint32_t>().get());
    KEL_sensorReadSwitch(fuzz::value());
    KEL_serdesDelete();
}

} // namespace

const std::initializer_list<fuzz::Row> kDisplayRows = {
    {.name = "video_process", .board = processCamera, .answers = answers::BinderReplies, .calls = videoProcess},
    {.name = "slave_video_process", .board = processOnSlave, .answers = answers::SlaveReplies, .calls = videoProcess},
    {.name = "sdi_nodes", .board = sdiCamera, .answers = answers::NodeRecords, .calls = sdi},
};
