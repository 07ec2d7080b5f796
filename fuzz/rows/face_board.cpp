// The face board's answers: the misc node's configuration and inputs, the micro-controller's state, the coil and card
// reader's records and the USB state file of a door station; the PTZ-control side's alarm record of a speed dome; the
// alarm box's bus.
#include "sim/peripherals/face_board.h"
#include "fuzz/answered.h"
#include "sim/core/identity.h"

#include <kel/alarm_box.h>
#include <kel/boot_env.h>
#include <kel/face_board.h>
#include <kel/product.h>

#include <array>

FUZZ_ROWS(kFaceBoardRows);

namespace {

namespace answers = sim::fuzzed;

const uint32_t kDesc = 0;

/// A door station without the brightness thread, whose requests would take the input in no fixed order.
sim::Board doorStation()
{
    const sim::Board board = sim::Board::named("door-station").value();
    board.part<sim::Identity>().setItem(HWID_SUB_CATEGORY, 3);
    return board;
}

/// Each slot that reads an answer, into records on the heap so that a byte written past one is seen.
void faceBoard(const sim::Board& board)
{
    FaceBoard* face = nullptr;
    if (createFaceBoard(&kDesc, &face) != 0 || !face)
        return;
    face->getcaps(face, fuzz::room<FaceboardCfg>().get());
    face->probe(face, fuzz::room<FaceBoardState>().get());
    face->read(face, fuzz::given<FaceBoardInput>().get());
    face->readIo(face, fuzz::room<uint32_t>().get());
    face->readAlarm(face, fuzz::room<uint32_t>().get());
    face->getKeyCfg(face, fuzz::room<uint16_t>().get());
    face->getSelfCkResult(face, fuzz::room<uint32_t>().get());
    face->getTemperatureState(face, static_cast<int>(fuzz::value() % 4), fuzz::room<FaceBoardTemperature>().get());
    face->getAirQualityState(face, static_cast<int>(fuzz::value() % 4), fuzz::room<std::array<uint32_t, 2>>()->data());
    // The read waits for a card without end: once the input is used up, the reader gives the one held to it.
    board.part<sim::FaceBoardParts>().holdCard(fuzz::bytes(fuzz::value() % 48), 0);
    auto text = fuzz::room<std::array<char, 2 * 44 + 1>>();
    face->readCard(face, text->data());
    face->release(face);
}

/// A dome whose alarm terminals are on its micro-controller, the PTZ-control side answering and publishing from the
/// input.
void domeAlarms(const sim::Board& /*board*/)
{
    static const bool described = setBootParameter("peripheral", "1:0:0:0:0:0:0:0:0:21") == 0;
    if (!described)
        return;
    FaceBoard* face = nullptr;
    if (createFaceBoard(&kDesc, &face) != 0 || !face)
        return;
    face->readAlarm(face, fuzz::room<uint32_t>().get());
    uint32_t outputs = fuzz::value();
    face->writeAlarm(face, &outputs);
    face->release(face);
}

sim::Board speedDome()
{
    const sim::Board board = sim::Board::speedDome();
    board.part<sim::FaceBoardParts>();
    return board;
}

sim::Board alarmBox()
{
    const sim::Board board = sim::Board::ipCamera();
    board.part<sim::MultipleAlarm>();
    return board;
}

void alarmBus(const sim::Board& /*board*/)
{
    static ExtendAlarm* alarm = [] {
        ExtendAlarm* made = nullptr;
        return createExtendAlarm(&kDesc, &made) == 0 ? made : nullptr;
    }();
    if (!alarm || alarm->open(alarm, 0) != 0)
        return;
    alarm->getCount(alarm, fuzz::room<uint32_t>().get());
    auto data = fuzz::room<std::array<uint8_t, 32>>();
    alarm->getActiveModules(alarm, fuzz::value(), data->data(), fuzz::room<uint32_t>().get());
    alarm->getModuleIndex(alarm, fuzz::given<ExtendAlarmAddr>().get(), fuzz::room<uint8_t>().get(),
                          fuzz::room<uint8_t>().get());
    auto words = fuzz::room<std::array<uint32_t, 8>>();
    alarm->read(alarm, fuzz::given<ExtendAlarmAddr>().get(), words->data(), static_cast<int32_t>(fuzz::value()), 0);
    alarm->close(alarm, 0);
}

} // namespace

const std::initializer_list<fuzz::Row> kFaceBoardRows = {
    {.name = "face_board",
     .board = doorStation,
     .answers = answers::NodeRecords,
     .files = {sim::kUsbStateFile, "/tmp/qx_selftest_result.txt"},
     .calls = faceBoard},
    {.name = "dome_alarms", .board = speedDome, .answers = answers::PtzControl, .calls = domeAlarms},
    {.name = "alarm_box", .board = alarmBox, .answers = answers::NodeRecords, .calls = alarmBus},
};
