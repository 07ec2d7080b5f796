// The dome's pan-tilt heads and PTZ control: what the micro-controller's program answers to each command, what the
// stepper driver and the calibration file give, and the PTZ state items that the notify service brings.
#include "fuzz/answered.h"
#include "sim/motion/lens_boards.h"

#include <kel/pan_tilt.h>
#include <kel/ptz_control.h>

FUZZ_ROWS(kPanTiltRows);

namespace {

namespace answers = sim::fuzzed;

/// Every operation of the channel's head that its variant has, with records from the input and rooms for answers.
void panTilt(const sim::Board& /*board*/)
{
    const PanTiltDesc desc{.channel = fuzz::value() % 7, .reserved = {}};
    KEL_PanTiltObj* head = nullptr;
    if (createPanTilt(&desc, &head) != 0)
        return;
    const auto call = [](auto slot, auto... arguments) {
        if (slot)
            slot(arguments...);
    };
    call(head->moveAbs, head, fuzz::given<PtMoveAbsParam>().get());
    call(head->getAbsPos, head, fuzz::room<PtPosition>().get());
    call(head->moveContinue, head, fuzz::given<PtMoveContinueParam>().get());
    call(head->getMaxSpeed, head, fuzz::room<PtMaxSpeed>().get());
    call(head->restartPtz, head, fuzz::room<uint32_t>().get());
    auto text = std::make_unique<char[]>(259);
    call(head->getPtzVersion, head, text.get(), fuzz::room<uint32_t>().get());
    call(head->getPtzHardVersion, head, fuzz::value(), text.get(), fuzz::room<uint32_t>().get());
    call(head->moveAround, head, fuzz::given<PtPosition>().get(), fuzz::given<PtPosition>().get(),
         fuzz::given<PtMoveAroundControl>().get());
    call(head->getState, head, fuzz::room<uint32_t>().get());
    call(head->setAngleLimit, head, fuzz::given<PtAngleLimit>().get());
    call(head->getOCStatus, head, fuzz::given<PtOCStatus>().get());
    call(head->getPtzExtendPeripheralState, head, fuzz::room<PtExtendPeripheralState>().get());
    call(head->getPtzCapability, head, fuzz::room<PtzCapability>().get());
    call(head->getGsensorOffset, head, fuzz::room<PtGsensorOffset>().get());
    call(head->getPanLifetime, head, fuzz::value(), fuzz::room<PtPanLifetime>().get());
    call(head->getPtzProtectLimit, head, fuzz::room<PtProtectLimit>().get());
    call(head->getPatternRecordStatus, head, fuzz::value(), fuzz::room<uint32_t>().get());
    call(head->getPatternParam, head, fuzz::room<PtPatternRecord>().get());
    call(head->correctScene, head, fuzz::given<PtCorrectScene>().get());
    KEL_SetMCUMoveAbs(desc.channel, fuzz::given<PtMoveAbsParam>().get());
    head->release(head);
}

sim::Board motorDome()
{
    const sim::Board board = sim::Board::speedDome();
    sim::fitMotorPtz(board);
    board.node("/dev/motorSc");
    return board;
}

/// Items as the notify service, a slave chip or the pan-tilt object bring them, and moves of the channel.
void ptzControl(const sim::Board& /*board*/)
{
    const PtzControlDesc desc{.channel = fuzz::value() % 7,
                              .updatePTZ = [](uint32_t, const PtzAbsPos*) {},
                              .updatePattern = [](uint32_t, const void*) {},
                              .shutDown = [](uint32_t, uint32_t) {}};
    PTZControl* ptz = nullptr;
    const bool made = createPTZ(&desc, &ptz) == 0;
    for (uint32_t left = fuzz::value() % 8; left > 0; --left) {
        const std::vector<uint8_t> item = fuzz::bytes(72);
        KEL_notifyUpdateSth(fuzz::value() % 8, item.data(), fuzz::value() % 4, fuzz::value() % 3);
    }
    if (made) {
        ptz->moveAbsolutelyWithZoom(ptz, fuzz::given<PtzAbsMoveWithZoomParam>().get(), int(fuzz::value() % 2));
        ptz->release(ptz);
    }
}

} // namespace

const std::initializer_list<fuzz::Row> kPanTiltRows = {
    // The PTZ-control process's answers to each command: the answer bytes, a failure, or none.
    {.name = "pan_tilt_mcu", .board = sim::Board::speedDome, .answers = answers::PtzControl, .calls = panTilt},
    // The stepper driver's records, the calibration file, and the camera module's replies to the notices.
    {.name = "pan_tilt_motor",
     .board = motorDome,
     .answers = answers::NodeRecords | answers::BinderReplies,
     .files = {"/var/tmp/3A/pt_cfg.bin"},
     .calls = panTilt},
    // The camera module's and the lens process's replies to moves, and the state items.
    {.name = "ptz_control",
     .board = sim::lensDome,
     .answers = answers::BinderReplies | answers::PtzControl,
     .calls = ptzControl},
};
