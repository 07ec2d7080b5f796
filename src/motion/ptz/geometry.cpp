// The pan-tilt head's geometry: steps and angles, and the step offsets that centre a point of the picture.
#include "base/buffer.h"
#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"

#include <kel/ptz_geometry.h>

#include <cmath>
#include <cstddef>
#include <cstring>

static_assert(sizeof(PtzGeometryCfg) == 128 && offsetof(PtzGeometryCfg, imageWidth) == 24 &&
              offsetof(PtzGeometryCfg, panStepAt0) == 32 && offsetof(PtzGeometryCfg, tiltStepAt90) == 44 &&
              offsetof(PtzGeometryCfg, presetCount) == 48 && offsetof(PtzGeometryCfg, reserved) == 52);
static_assert(sizeof(PtzCalEntry) == 24 && offsetof(PtzCalEntry, radius) == 8);

namespace kel {
namespace {

constexpr const char* kConfigPath = "/var/tmp/ptz_cfg.bin";
constexpr const char* kCalibrationPath = "/var/tmp/ptz_cal.bin";

constexpr double kPi = 3.14159265358979323846;
/// Radians to tenths of a degree.
constexpr double kTenthsPerRadian = 572.9577951308232;
constexpr int32_t kFullTurn = 3600;
constexpr int32_t kHalfTurn = 1800;
/// A shift is in 1/8192 of the picture.
constexpr double kShiftUnits = 8192.0;

struct State {
    PtzGeometryCfg cfg;
    double focalLength;
    Buffer<PtzCalEntry> calTable;
    double maxRadius;
    double pixelSizeH;
    double pixelSizeV;
    uint32_t imageWidth;
    uint32_t imageHeight;
    uint32_t panOrigin;
    double panRadPerStep;
    uint32_t tiltOrigin;
    double tiltRadPerStep;
    bool available;
};

constinit Lasting<State> state;

bool available(Caller caller = {})
{
    if (state->available)
        return true;
    logError(caller, "PTZ Alg: not available!\n");
    return false;
}

/// Equal end steps on an axis give no step size: every conversion would divide by zero.
bool hasStepSizes(Caller caller = {})
{
    if (std::isfinite(state->panRadPerStep) && std::isfinite(state->tiltRadPerStep))
        return true;
    logError(caller, "PTZ Alg: end steps are equal, no step size!\n");
    return false;
}

bool canConvert(Caller caller = {})
{
    return available(caller) && hasStepSizes(caller);
}

/// Steps from a reference, as the head counts them: the difference of two unsigned steps taken as signed.
int32_t stepsFrom(uint32_t step, uint32_t origin)
{
    return static_cast<int32_t>(step - origin);
}

double radiansPerStep(double range, uint32_t to, uint32_t from)
{
    return range / stepsFrom(to, from);
}

int32_t turnOf(int32_t angle)
{
    return (angle % kFullTurn + kFullTurn) % kFullTurn;
}

int32_t tiltOf(int32_t angle)
{
    const int32_t turned = turnOf(angle);
    return turned > kHalfTurn ? turned - kFullTurn : turned;
}

/// The table's radii must start at the optical centre and ascend, since the bisection relies on both.
bool isSound(const Buffer<PtzCalEntry>& table)
{
    if (table[0].radius != 0.0)
        return false;
    for (size_t i = 1; i < table.size(); ++i)
        if (!(table[i].radius > table[i - 1].radius))
            return false;
    return true;
}

/// The calibration table, or none: a bad file only costs the distortion correction. Its errors name the loading call.
Buffer<PtzCalEntry> readCalibration(Caller caller = {})
{
    const Descriptor file = Descriptor::open(kCalibrationPath, O_RDONLY);
    if (!file) {
        KEL_WARN_BARE("PTZ Alg: failed to open calibration file!\n");
        return {};
    }
    uint32_t count = 0;
    if (!file.readAll(bytesOf(count)) || count <= 1 || count > UINT32_MAX / sizeof(PtzCalEntry)) {
        logError(caller, "PTZ Alg: invalid cal table size!\n");
        return {};
    }
    // A count that the file cannot hold would only end in a short read; it must not cost its memory first.
    const int64_t size = file.size();
    if (size >= 0 && static_cast<uint64_t>(count) * sizeof(PtzCalEntry) > static_cast<uint64_t>(size) - sizeof count) {
        logError(caller, "PTZ Alg: invalid cal table!\n");
        return {};
    }
    Buffer<PtzCalEntry> table{count};
    if (!table) {
        logError(caller, "PTZ Alg: malloc failed!\n");
        return {};
    }
    if (!file.readAll(bytesAt(table.data(), count * sizeof(PtzCalEntry))) || !isSound(table)) {
        logError(caller, "PTZ Alg: invalid cal table!\n");
        return {};
    }
    return table;
}

/// The lens distortion in percent at a distance from the optical centre: a Catmull-Rom curve through the table.
double distortionAt(const Buffer<PtzCalEntry>& table, double rho)
{
    const size_t last = table.size() - 1;
    if (rho >= state->maxRadius)
        return table[last].distortion;
    size_t lo = 0;
    size_t hi = last;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (rho > table[mid].radius)
            lo = mid;
        else
            hi = mid;
    }
    const double p0 = table[lo == 0 ? 0 : lo - 1].distortion;
    const double p1 = table[lo].distortion;
    const double p2 = table[hi].distortion;
    const double p3 = table[hi == last ? hi : hi + 1].distortion;
    const double t = (rho - table[lo].radius) / (table[hi].radius - table[lo].radius);
    const double a = -0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3;
    const double b = p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3;
    const double c = 0.5 * (p2 - p0);
    return ((a * t + b) * t + c) * t + p1;
}

} // namespace
} // namespace kel

using namespace kel;

int PTZ_algInit(void)
{
    *state = State{};
    {
        const Descriptor file = Descriptor::open(kConfigPath, O_RDONLY);
        if (!file)
            return KEL_FAIL("PTZ Alg: failed to open config file!\n");
        if (!file.readAll(bytesOf(state->cfg)))
            return KEL_FAIL("PTZ Alg: failed to read config file!\n");
    }
    State& s = *state;
    const PtzGeometryCfg& cfg = s.cfg;
    s.focalLength = cfg.focalLength;
    s.pixelSizeH = cfg.pixelSizeH;
    s.pixelSizeV = cfg.pixelSizeV;
    s.imageWidth = cfg.imageWidth;
    s.imageHeight = cfg.imageHeight;
    s.panOrigin = cfg.panStepAt0;
    s.tiltOrigin = cfg.tiltStepAt0;
    s.panRadPerStep = radiansPerStep(2 * kPi, cfg.panStepAt360, cfg.panStepAt0);
    s.tiltRadPerStep = radiansPerStep(kPi / 2, cfg.tiltStepAt90, cfg.tiltStepAt0);
    s.available = true;
    KEL_INFO("PTZ Alg: Config is set\n");

    s.calTable = readCalibration();
    if (s.calTable) {
        s.maxRadius = s.calTable[s.calTable.size() - 1].radius;
        KEL_INFO("PTZ Alg: calibration table is set\n");
    }
    KEL_INFO("PTZ Alg: initialized!\n");
    return 0;
}

int PTZ_algExit(void)
{
    if (!state->available)
        return 0;
    state->calTable = {};
    state->available = false;
    return 0;
}

int PTZ_algStep2Angle(uint32_t panStep, uint32_t tiltStep, int32_t* panAngle, int32_t* tiltAngle)
{
    if (!canConvert())
        return -1;
    if (!panAngle || !tiltAngle)
        return KEL_FAIL("angle is NULL\n");
    const State& s = *state;
    const int32_t pan =
        saturate<int32_t>(std::round(stepsFrom(panStep, s.panOrigin) * s.panRadPerStep * kTenthsPerRadian));
    const int32_t tilt =
        saturate<int32_t>(std::round(stepsFrom(tiltStep, s.tiltOrigin) * s.tiltRadPerStep * kTenthsPerRadian));
    *panAngle = pan == kFullTurn ? pan : turnOf(pan);
    *tiltAngle = tiltOf(tilt);
    return 0;
}

int PTZ_algAngle2Step(int32_t hAngle, int32_t vAngle, uint32_t* panStep, uint32_t* tiltStep)
{
    if (!canConvert())
        return -1;
    if (!panStep || !tiltStep)
        return KEL_FAIL("step is NULL\n");
    KEL_INFO("Input: hAngle=%d, vAngle=%d\n", int(hAngle), int(vAngle));
    const State& s = *state;
    const int32_t pan = turnOf(hAngle);
    const int32_t tilt = tiltOf(vAngle);
    *panStep =
        static_cast<uint32_t>(saturate<int32_t>(std::round(pan / (s.panRadPerStep * kTenthsPerRadian)))) + s.panOrigin;
    *tiltStep = static_cast<uint32_t>(saturate<int32_t>(std::round(tilt / (s.tiltRadPerStep * kTenthsPerRadian)))) +
                s.tiltOrigin;
    return 0;
}

int PTZ_algGetReverse(uint32_t* panReverse, uint32_t* tiltReverse)
{
    if (!available())
        return -1;
    if (!panReverse || !tiltReverse)
        return KEL_FAIL("reverse is NULL\n");
    *panReverse = state->panRadPerStep < 0 ? 1 : 0;
    *tiltReverse = state->tiltRadPerStep < 0 ? 1 : 0;
    return 0;
}

int PTZ_algGetCfg(uint32_t item, void* buffer)
{
    if (!available())
        return -1;
    if (!buffer)
        return KEL_FAIL("buffer is NULL\n");
    switch (item) {
    case PTZ_ALG_CFG_PRESET_COUNT:
        memcpy(buffer, &state->cfg.presetCount, sizeof state->cfg.presetCount);
        return 0;
    case PTZ_ALG_CFG_WHOLE:
        memcpy(buffer, &state->cfg, sizeof state->cfg);
        return 0;
    default:
        KEL_WARN("Invalid cfg item!\n");
        return -1;
    }
}

int PTZ_algSetFocalLength(float focalLength)
{
    state->focalLength = focalLength;
    state->cfg.focalLength = focalLength;
    return 0;
}

int PTZ_algConvShift(int32_t hShift, int32_t vShift, uint32_t, uint32_t tiltStep, int32_t* panSteps, int32_t* tiltSteps)
{
    if (!canConvert())
        return -1;
    if (!panSteps || !tiltSteps)
        return KEL_FAIL("steps is NULL\n");
    KEL_INFO("hShift = %d, vShift = %d\n", int(hShift), int(vShift));
    const State& s = *state;
    const double r = s.focalLength;
    // A failed lens reading leaves 0, which would turn the head a quarter turn or give no number at all.
    if (!(r > 0))
        return KEL_FAIL("PTZ Alg: invalid focal length %f!\n", r);

    double x = s.imageWidth * s.pixelSizeH * hShift / kShiftUnits;
    double y = s.imageHeight * s.pixelSizeV * vShift / kShiftUnits;
    if (!s.calTable) {
        KEL_INFO("PTZ Alg: No distortion calibration data!\n");
    } else {
        const double factor = distortionAt(s.calTable, std::sqrt(x * x + y * y)) / 100 + 1;
        const double correctedX = x / factor;
        const double correctedY = y / factor;
        KEL_INFO("Disto: h[%f --> %f] v[%f --> %f]\n", x, correctedX, y, correctedY);
        x = correctedX;
        y = correctedY;
    }

    KEL_INFO("r = %f\n", r);
    const double theta0 = stepsFrom(tiltStep, s.tiltOrigin) * s.tiltRadPerStep;
    const double phi = std::asin((y * std::cos(theta0) + r * std::sin(theta0)) / std::sqrt(x * x + y * y + r * r));
    const double dPhi = phi - theta0;
    const double dTheta = std::atan2(x, r * std::cos(theta0) - y * std::sin(theta0));
    KEL_INFO("dPhi = %f, dTheta = %f\n", dPhi, dTheta);
    *panSteps = saturate<int32_t>(dTheta / s.panRadPerStep);
    *tiltSteps = saturate<int32_t>(dPhi / s.tiltRadPerStep);
    return 0;
}
