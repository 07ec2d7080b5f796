// The optics: the filter and iris drivers' answers, and the optical-axis record as the storage programs, the working
// copy and the flash copies leave it, and the EEPROM count that chooses among them.
#include "fuzz/answered.h"
#include "sim/motion/optics_boards.h"

#include <kel/ircut.h>
#include <kel/iris.h>
#include <kel/optical_axis.h>

#include <array>

FUZZ_ROWS(kOpticsRows);

namespace {

namespace answers = sim::fuzzed;

sim::Board axisCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    sim::setEepromCount(board, 0);
    board.makeFolder("/mnt/mtd/3A");
    board.makeFolder("/mnt/backup/3A");
    return board;
}

/// Every read of one channel, or of one beyond them, with a write among them. Each read runs the storage programs,
/// which the board lacks, so one channel an input keeps the runs short.
void opticalAxis(const sim::Board& /*board*/)
{
    const uint32_t channel = fuzz::value() % 6;
    KEL_setMutLightCenterEncParam(channel, fuzz::value(), fuzz::value());
    int16_t x = 0;
    int16_t y = 0;
    KEL_getMutiOpticalApp(channel, &x, &y, 0);
    KEL_getMutiOpticalAxis(channel, &x, &y, 0);
    KEL_getLightCenterAvailable(channel);
    KEL_backUpOpticalAxis(channel);
    if (fuzz::value() % 4 == 0)
        KEL_setMutiOpticalAxis(channel, int(fuzz::value()), int(fuzz::value()), int(fuzz::value() % 4));
    const auto record = fuzz::given<OpticalAxisRecord>();
    KEL_opticalCal(*record, &x, &y);
}

/// The filters that the driver reports, each switched and asked, and the motorised IR-cut over them.
void irCut(const sim::Board& /*board*/)
{
    const IcrCfgs* cfgs = nullptr;
    KEL_ircutGetCfgs(&cfgs, sizeof(IcrCfgs));
    const IcrDesc desc{fuzz::value() % 4};
    IcrDev* filter = nullptr;
    if (KEL_ircutCreate(&desc, &filter) == 0) {
        uint32_t word = 0;
        uint8_t status = 0;
        KEL_ircutGetType(filter, &word);
        KEL_ircutSetState(filter, fuzz::value() % 7);
        KEL_ircutGetState(filter, &word);
        KEL_ircutGetStatus(filter, &status);
    }
    uint32_t type = 0;
    KEL_icrAewType(nullptr, &type);
    MotorICR* motor = nullptr;
    if (createMotorICR(&desc, &motor) == 0) {
        motor->addRef(motor);
        motor->setStep(motor, {fuzz::value() % 4, int32_t(fuzz::value()), int32_t(fuzz::value())});
        motor->release(motor);
    }
    if (filter != nullptr)
        KEL_ircutDelete(filter);
}

/// The irises that the driver reports, and each way to move them.
void iris(const sim::Board& /*board*/)
{
    const IrisCfgs* cfgs = nullptr;
    KEL_irisGetCfgs(&cfgs, sizeof(IrisCfgs));
    const IrisDesc desc{fuzz::value() % 9};
    IrisDev* handle = nullptr;
    if (KEL_irisCreate(&desc, &handle) != 0)
        return;
    uint32_t type = 0;
    IrisRange range{};
    KEL_irisGetType(handle, &type);
    KEL_irisGetRange(handle, &range);
    KEL_irisSetSize(handle, fuzz::value());
    KEL_irisAdjustSize(handle, uint8_t(fuzz::value()));
    KEL_irisSetStep(handle, fuzz::value());
    auto para = fuzz::given<std::array<uint32_t, 8>>();
    KEL_irisSetPara(handle, para->data());
    KEL_irisSetSize(handle, fuzz::value());
    KEL_irisDelete(handle);
}

sim::Board opticsCamera()
{
    const sim::Board board = sim::Board::ipCamera();
    // Their selections and the filter's state are values, not records: the input answers only the records.
    board.node("/dev/kemIRCut").onValue(0xc0045205).onValue(0xc0045200);
    board.node("/dev/kemIris").onValue(0xc0044904);
    board.node("/dev/motorIris");
    board.writeFile("/dev/len_drv", "");
    return board;
}

} // namespace

const std::initializer_list<fuzz::Row> kOpticsRows = {
    // What the storage programs leave, the copies that the read falls back on, and the misc node's EEPROM count.
    {.name = "optical_axis",
     .board = axisCamera,
     .answers = answers::NodeRecords,
     .files = {"/var/tmp/Lightcenter_config.bin", "/var/tmp/0/Lightcenter_config.bin",
               "/var/tmp/2/Lightcenter_config.bin", "/var/Lightcenter_config.bin", "/var/Lightcenter_config_2.bin",
               "/mnt/mtd/3A/Lightcenter_config.bin", "/mnt/mtd/3A/Lightcenter_config_2.bin",
               "/mnt/backup/3A/Lightcenter_config.bin", "/mnt/backup/3A/Lightcenter_config_2.bin"},
     .calls = opticalAxis,
     // The storage programs run with the interrupt ignored, as the shell's caller does: in a child, the fuzzer's own
     // stop still reaches the fuzzer.
     .inChild = true},
    // The filter and iris drivers' answers: device counts, types, ranges and status.
    {.name = "ircut", .board = opticsCamera, .answers = answers::NodeRecords, .calls = irCut},
    {.name = "iris", .board = opticsCamera, .answers = answers::NodeRecords, .calls = iris},
};
