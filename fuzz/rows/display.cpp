// Video output and display: the ISP's replies to the video process, the SDI and serializer nodes' answers, a slave
// chip's replies to the video process's module of the adapter, the video daemon's replies to the graphics layers and
// to the outputs' messages, the display node's answers, the frames that the recorder sends over the coax cable, the
// formats that the HDMI transmitter's driver reads, the panel, LCD and key nodes' answers, the list of input devices
// and their events, and the micro-controller's pointer events.
#include "fuzz/answered.h"
#include "sim/core/identity.h"
#include "sim/core/slave_chip.h"
#include "sim/core/video_config.h"
#include "sim/serial/mcu_chip.h"
#include "sim/serial/serial_line.h"
#include "sim/video/binder_peer.h"
#include "sim/video/graphics.h"
#include "sim/video/input_devices.h"
#include "sim/video/outputs.h"
#include "sim/video/panels.h"
#include "sim/video/sdi_nodes.h"

#include <kel/front_panel.h>
#include <kel/graphics_layer.h>
#include <kel/input_device.h>
#include <kel/mcu.h>
#include <kel/monitor.h>
#include <kel/product.h>
#include <kel/sdi.h>
#include <kel/trilo.h>
#include <kel/video_output.h>
#include <kel/video_process.h>

#include <array>
#include <sched.h>
#include <vector>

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

/// The product's graphics layer of a channel, or null.
GraphicsLayer* layerOf(uint32_t channel)
{
    const GraphicsLayerDesc desc{.channel = channel};
    GraphicsLayer* layer = nullptr;
    return createGraphicsLayer(&desc, &layer) == 0 ? layer : nullptr;
}

/// Draws where the surface says its buffer is: its first and its last byte, which the application may write.
void drawOn(GraphicsLayer* layer)
{
    GraphicsSurface surface{};
    if (layer->getSurface(layer, &surface) != 0)
        return;
    const size_t size = size_t{surface.pitch} * surface.height;
    auto* bytes = static_cast<volatile uint8_t*>(surface.address);
    bytes[0] = 1;
    bytes[size - 1] = 1;
}

/// Every operation of the layer, and `releases` releases. `draws`: whether the surface is written.
void useLayer(GraphicsLayer* layer, int releases, bool draws = true)
{
    if (!layer)
        return;
    if (draws) {
        drawOn(layer);
    } else {
        GraphicsSurface surface{};
        layer->getSurface(layer, &surface);
    }
    std::vector<GrpxRegion> regions(45);
    layer->updateRegion(layer, regions.data(), int(fuzz::value() % regions.size()), 0);
    if (layer->setBlend)
        layer->setBlend(layer, fuzz::value(), fuzz::value());
    if (layer->setTransparency)
        layer->setTransparency(layer, fuzz::value(), fuzz::value());
    if (layer->refresh)
        layer->refresh(layer, regions.data(), fuzz::value());
    for (int release = 0; release < releases; ++release)
        layer->release(layer);
}

sim::Board daemonCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::VideoConfig>().input(0).words.u32(32, GRPX_BINDER_FLAG);
    sim::BinderPeer{board, sim::kVideoDaemonBinder};
    return board;
}

void daemonLayer(const sim::Board&)
{
    // The count starts at 1 and the channel goes below 0: two releases, then a create that sets up again.
    useLayer(layerOf(0), 2);
    useLayer(layerOf(1), 0);
    useLayer(layerOf(0), 1);
}

sim::Board sharedDisplay()
{
    const sim::Board board = *sim::Board::named("door-station");
    board.writeFile("/dev/dispBP0", "");
    board.remove(sim::kGraphicsNode);
    sim::SharedGraphicsPeer{board};
    return board;
}

void sharedLayer(const sim::Board&)
{
    GraphicsLayer* first = layerOf(0);
    useLayer(layerOf(1), 1);
    useLayer(first, 1);
    useLayer(layerOf(0), 1);
}

/// The node is a plain file, which maps past its end where the driver would refuse: the surface is not written.
void displayNode(const sim::Board&)
{
    useLayer(layerOf(0), 1, false);
    useLayer(layerOf(0), 1, false);
}

/// An IP camera with one video output on the daemon's channel, carrying the coax alarms, and the daemon.
sim::Board outputCamera()
{
    constexpr size_t kBinderFlagOffset = 32;
    constexpr uint32_t kWithOutputChannel = 0x43 | 0x10;
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::Identity>().setItem(HWID_VIDEO_OUTPUTS, 1);
    sim::VideoConfig& config = board.part<sim::VideoConfig>();
    config.input(0).words.u32(kBinderFlagOffset, kWithOutputChannel);
    config.output.words.u32(12, 0x6);
    config.output.caps.u8(6, 1);
    config.output.modes.u32(0, 2);
    board.part<sim::CoaxLink>().fit();
    sim::BinderPeer{board, sim::kVideoDaemonBinder};
    return board;
}

sim::Board hdmiCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitHdmiNode(board, {});
    return board;
}

VideoOutput* output()
{
    static VideoOutput* made = [] {
        const VideoOutputDesc desc{.channel = 0};
        VideoOutput* object = nullptr;
        return createVideoOutput(&desc, &object) == 0 ? object : nullptr;
    }();
    return made;
}

/// The query thread reads every frame of the input and answers from records that are both set.
void coaxQueries(const sim::Board& board)
{
    VideoOutput* object = output();
    if (!object || !object->transAlarm)
        return;
    TriloAlarmCapRecord caps{};
    caps.type0 = caps.type1 = 1;
    object->transAlarmCap(object, &caps);
    TriloAlarmRecord alarm{};
    alarm.type = 1;
    alarm.value = 3;
    object->transAlarm(object, &alarm);
    const sim::CoaxLink& link = board.part<sim::CoaxLink>();
    link.wake();
    // The thread is the only reader of the input's frames; the run ends once it has taken them all.
    while (answers::consults(answers::TriloFrames))
        sched_yield();
}

/// The daemon's replies to the messages that want one, into the caller's buffer of the length sent.
void daemonReplies(const sim::Board& /*board*/)
{
    VideoOutput* object = output();
    if (!object)
        return;
    VideoOutSurfaceChn shown{.ChNum = 1, .CapMode = 1, .reserved = {}};
    VideoOutSurface windows[3] = {};
    for (VideoOutSurface& window : windows)
        window = {.channel = &shown, .Enable = 1, .crop = {}, .position = {0, 0, 640, 480}, .value = 0, .reserved = {}};
    const VideoOutLayoutInfo info{};
    object->layoutExt(object, windows, 3, &info);
    const uint32_t length = fuzz::value() % 300;
    std::vector<uint8_t> message(length);
    uint32_t sent = length;
    VideoOutIPC_sendMsg(message.data(), &sent, 1);
}

void hdmiFormats(const sim::Board& /*board*/)
{
    static KEL_HdmiInterface* hdmi = [] {
        const uint32_t desc = 0;
        KEL_HdmiInterface* made = nullptr;
        return KEL_hdmiCreate(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!hdmi)
        return;
    auto formats = fuzz::room<std::array<uint8_t, 256>>();
    hdmi->getVideoFormats(hdmi, formats->data(), 0);
    uint32_t format = fuzz::value();
    hdmi->setFormat(hdmi, &format);
}

sim::Board doorStation()
{
    return *sim::Board::named("door-station");
}

/// Every operation of each panel, with values from the input, then its releases.
void panels(const sim::Board& /*board*/)
{
    for (uint8_t channel = 0; channel < sim::DisplayPanels::kPanels; ++channel) {
        const MonitorDesc desc{.channel = channel};
        Monitor* panel = nullptr;
        if (createMonitor(&desc, &panel) != 0)
            continue;
        panel->getCaps(panel, fuzz::room<MonitorCaps>().get());
        panel->setPowerMode(panel, static_cast<int32_t>(fuzz::value()));
        panel->setBackLightLevel(panel, static_cast<int32_t>(fuzz::value()));
        int32_t state = 0;
        panel->getPowerMode(panel, &state);
        panel->release(panel);
    }
    getMonitorCount();
    KEL_lcdPowerDown();
}

/// The key, the LCD text panel's key and the LED configuration, whatever their nodes answer.
void frontPanel(const sim::Board& /*board*/)
{
    FiveDirectKey* key = nullptr;
    if (KEL_keyCreate(nullptr, &key) == 0) {
        uint32_t state = 0;
        KEL_getFiveDiectKeyState(key, &state);
        KEL_getFiveDiectKeyState(key, &state);
        KEL_keyDelete(key);
    }
    uint16_t lcdKey = 0;
    KEL_LcdGetKeyVal(fuzz::value(), &lcdKey);
    KEL_LcdSetPos(fuzz::value(), fuzz::value(), fuzz::value());
    auto config = fuzz::bytes(fuzz::kRoom);
    KEL_ledGetCfg(config.data());
}

/// A device list from the input, names and events from the input, read by a mouse of a number from the input.
void inputDevices(const sim::Board& board)
{
    static MouseDevice* mouse = [] {
        const MouseDeviceDesc desc{.device = 0};
        MouseDevice* made = nullptr;
        return createMouseDevice(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!mouse)
        return;
    static_cast<MouseDesc*>(mouse->priv)->device = fuzz::value() % 2;
    const auto& devices = board.part<sim::InputDeviceList>();
    for (const char* node : {"event0", "event1"})
        devices.send(node, fuzz::bytes(fuzz::value() % 256));
    auto report = fuzz::bytes(MOUSE_REPORT_SIZE);
    report.resize(MOUSE_REPORT_SIZE);
    mouse->getData(mouse, report.data());
    mouse->getData(mouse, report.data());
    if (fuzz::value() % 4 == 0)
        mouse->stop(mouse);
}

sim::Board mcuPointer()
{
    const sim::Board board = doorStation();
    board.part<sim::Identity>().setName("DEMO-MCU-POINTER-A");
    sim::fitMcuChip(board);
    return board;
}

/// An event record from the input, for the pointer to read.
void mcuEvents(const sim::Board& board)
{
    static MouseDevice* mouse = [] {
        const MouseDeviceDesc desc{.device = 0};
        MouseDevice* made = nullptr;
        if (createMouseDevice(&desc, &made) != 0 || made->start(made) != 0)
            return static_cast<MouseDevice*>(nullptr);
        return made;
    }();
    if (!mouse)
        return;
    const auto event = fuzz::bytes(MCU_EVENT_SIZE);
    if (event.empty())
        return;
    sim::feed(board, sim::kMcuNode, event);
    auto report = fuzz::bytes(MOUSE_REPORT_SIZE);
    report.resize(MOUSE_REPORT_SIZE);
    mouse->getData(mouse, report.data());
}

} // namespace

const std::initializer_list<fuzz::Row> kDisplayRows = {
    {.name = "video_process", .board = processCamera, .answers = answers::BinderReplies, .calls = videoProcess},
    {.name = "slave_video_process", .board = processOnSlave, .answers = answers::SlaveReplies, .calls = videoProcess},
    {.name = "sdi_nodes", .board = sdiCamera, .answers = answers::NodeRecords, .calls = sdi},
    {.name = "graphics_daemon", .board = daemonCamera, .answers = answers::BinderReplies, .calls = daemonLayer},
    {.name = "graphics_shared", .board = sharedDisplay, .answers = answers::BinderReplies, .calls = sharedLayer},
    {.name = "graphics_node",
     .board = [] { return *sim::Board::named("door-station"); },
     .answers = answers::NodeRecords,
     .calls = displayNode},
    {.name = "coax_queries", .board = outputCamera, .answers = answers::TriloFrames, .calls = coaxQueries},
    {.name = "video_output_replies",
     .board = outputCamera,
     .answers = answers::BinderReplies | answers::Arguments,
     .calls = daemonReplies},
    {.name = "hdmi_formats",
     .board = hdmiCamera,
     .answers = answers::NodeRecords | answers::Arguments,
     .calls = hdmiFormats},
    {.name = "display_panels", .board = doorStation, .answers = answers::NodeRecords, .calls = panels},
    {.name = "display_front_panel", .board = doorStation, .answers = answers::NodeRecords, .calls = frontPanel},
    {.name = "display_input_devices",
     .board = doorStation,
     .answers = answers::NodeRecords,
     .files = {sim::kInputDeviceList},
     .calls = inputDevices},
    {.name = "display_mcu_pointer", .board = mcuPointer, .calls = mcuEvents},
};
