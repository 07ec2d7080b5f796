// The lamps: the auto-fix lamp board's answers on serial port 0, the smart-IR driver's lamp record and the lamp
// configuration file, and the traffic camera's FPGA words and lamp counts.
#include "fuzz/answered.h"
#include "sim/node.h"
#include "sim/peripherals/lamp_board.h"
#include "sim/serial/ptz_controller.h"
#include "sim/video/traffic_camera.h"

#include <kel/flash_lamp.h>
#include <kel/lamps.h>

#include <array>

FUZZ_ROWS(kLampRows);

namespace {

namespace answers = sim::fuzzed;

constexpr char kSmartIr[] = "/dev/kemSmartIR";

sim::Board lampBoardCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::fitLampBoard(board, [](sim::ByteView) { return sim::Bytes{}; });
    return board;
}

/// The handshake, the lamp type and a request whose answer fills a buffer of the input's size.
void lampBoard(const sim::Board& /*board*/)
{
    FixLampObj* lamp = nullptr;
    if (FIXLAMP_create(nullptr, &lamp) != 0)
        return;
    if (FIXLAMP_start(lamp) == 0) {
        uint8_t type = 0;
        FIXLAMP_GettLampType(lamp, &type);
        const std::vector<uint8_t> payload = fuzz::bytes(fuzz::value() % 130);
        std::vector<uint8_t> answer(fuzz::value() % 80);
        FixLampMsg msg{.payload = payload.data(),
                       .payloadLength = static_cast<uint32_t>(payload.size()),
                       .answer = answer.data(),
                       .answerSize = static_cast<uint16_t>(answer.size()),
                       .readFlag = static_cast<uint8_t>(fuzz::value() % 2),
                       .reserved = 0};
        FIXLAMP_GetMsgBack(lamp, &msg);
        FIXLAMP_end(lamp);
    }
    FIXLAMP_delete(lamp);
}

sim::Board smartIrCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    board.node(kSmartIr).accept(0xc0045201, 44).accept(0xc0045200, 24).accept(0xc0045202, 4);
    board.part<sim::PtzController>();
    return board;
}

/// The driver's lamp record, and the lamp file where the micro-controller drives the lamps, as each lamp is set.
void smartIrLamps(const sim::Board& /*board*/)
{
    SmartIrHandle* ir = nullptr;
    if (KEL_smartIrCreate(nullptr, &ir) == 0) {
        auto cfg = fuzz::room<SmartIrCfg>();
        KEL_smartIrGetCfg(ir, cfg.get());
        auto params = fuzz::given<SmartIrParams>();
        KEL_smartIrSetParamsEx(ir, params.get());
        auto laser = fuzz::given<LaserParams>();
        KEL_laserSetParam(ir, laser.get());
        auto lamp = fuzz::given<LampParams>();
        KEL_lampSetParams(ir, lamp.get());
        KEL_smartIrDelete(ir);
    }
    MixLampCfgs* cfgs = nullptr;
    if (KEL_mixLampGetCfgs(&cfgs) != 0)
        return;
    for (uint32_t index = 0; index < cfgs->count; ++index) {
        MixLampHandle* lamp = nullptr;
        if (KEL_mixLampCreate(&index, &lamp) != 0)
            continue;
        auto entry = fuzz::room<std::array<uint8_t, 16>>();
        KEL_mixLampGetAttr(lamp, entry->data());
        auto params = fuzz::given<std::array<uint32_t, 8>>();
        KEL_mixLampSetParam(lamp, params->data());
        KEL_mixLampSetLambency(lamp, fuzz::value());
        KEL_mixLampDelete(lamp);
    }
}

/// Each kind's capability from the FPGA's words, its options, and the lamp counts.
void flashLamps(const sim::Board& /*board*/)
{
    for (uint32_t kind = 0; kind < FLASH_LAMP_KIND_COUNT; ++kind) {
        FlashLampDesc desc{.reserved = 0, .type = kind};
        FlashLamp* lamp = nullptr;
        if (createFlashLamp(&desc, &lamp) != 0 || !lamp)
            continue;
        auto caps = fuzz::room<FlashLampCaps>();
        lamp->getCaps(lamp, caps.get());
        auto options = fuzz::given<FlashLampOptions>();
        lamp->setOption(lamp, options.get());
        lamp->workMode(lamp, fuzz::value() % 2);
        lamp->release(lamp);
    }
    getFlashLampCount();
    getFlashLampTypeCount();
    getStroboscopicLampTypeCount();
    getConstantLampTypeCount();
}

} // namespace

const std::initializer_list<fuzz::Row> kLampRows = {
    {.name = "lamp_board_frames", .board = lampBoardCamera, .answers = answers::LampBoardFrames, .calls = lampBoard},
    {.name = "smart_ir_lamps",
     .board = smartIrCamera,
     .answers = answers::NodeRecords,
     .files = {"/var/tmp/lampcfg.txt", "/mnt/mtd/3A/lampcfg.txt"},
     .calls = smartIrLamps,
     .inChild = true},
    {.name = "flash_lamps", .board = sim::trafficCameraBoard, .answers = answers::NodeRecords, .calls = flashLamps},
};
