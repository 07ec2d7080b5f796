// The simple motor PTZ: its driver's records and reads, its three files, and its callers' frames and numbers.
#include "fuzz/answered.h"
#include "sim/motion/simple_motor.h"

#include <kel/simple_ptz.h>

#include <vector>

FUZZ_ROWS(kSimplePtzRows);

namespace {

namespace answers = sim::fuzzed;

/// A frame that fills a block of its own length on the heap, so that a byte read past it is seen.
void writeFrames()
{
    for (int frame = 0; frame < 8; ++frame) {
        std::vector<uint8_t> bytes = fuzz::bytes(fuzz::value() % 12);
        ptz_write(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()));
    }
}

void simplePtz(const sim::Board& /*board*/)
{
    ptz_initpreset();
    ptz_open();
    writeFrames();
    const auto number = [] { return int(fuzz::value()); };
    ptz_setpreset(number());
    ptz_gotopreset(number());
    ptz_setscan(number());
    ptz_scan(number());
    std::vector<uint8_t> read(fuzz::value() % 64);
    ptz_read(read.data(), int(read.size()));
    ptz_destroy();
}

} // namespace

const std::initializer_list<fuzz::Row> kSimplePtzRows = {
    {.name = "simple_ptz",
     .board = sim::simpleMotorHead,
     .answers = answers::NodeRecords,
     .files = {"/mnt/mtd/Config/Tour", "/mnt/mtd/Config/PresetPos", "/mnt/mtd/Config/Scan"},
     .calls = simplePtz},
};
