// The pan-tilt head's geometry: its configuration and calibration files, and the steps, angles and shifts of its
// callers.
#include "fuzz/answered.h"

#include <kel/ptz_geometry.h>

#include <bit>
#include <cstring>

FUZZ_ROWS(kPtzGeometryRows);

namespace {

void geometry(const sim::Board& /*board*/)
{
    PTZ_algInit();
    int32_t angles[2];
    uint32_t steps[2];
    PTZ_algStep2Angle(fuzz::value(), fuzz::value(), &angles[0], &angles[1]);
    PTZ_algAngle2Step(int32_t(fuzz::value()), int32_t(fuzz::value()), &steps[0], &steps[1]);
    PTZ_algGetReverse(&steps[0], &steps[1]);
    auto cfg = fuzz::room<PtzGeometryCfg>();
    PTZ_algGetCfg(fuzz::value() % 4, cfg.get());
    for (int shift = 0; shift < 4; ++shift)
        PTZ_algConvShift(int32_t(fuzz::value()), int32_t(fuzz::value()), fuzz::value(), fuzz::value(), &angles[0],
                         &angles[1]);
    // A focal length from the lens, of any value.
    PTZ_algSetFocalLength(std::bit_cast<float>(fuzz::value()));
    PTZ_algConvShift(int32_t(fuzz::value()), int32_t(fuzz::value()), 0, fuzz::value(), &angles[0], &angles[1]);
    PTZ_algExit();
}

} // namespace

const std::initializer_list<fuzz::Row> kPtzGeometryRows = {
    {.name = "ptz_geometry",
     .board = sim::Board::ipCamera,
     .files = {"/var/tmp/ptz_cfg.bin", "/var/tmp/ptz_cal.bin"},
     .calls = geometry},
};
