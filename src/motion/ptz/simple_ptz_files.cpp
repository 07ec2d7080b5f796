// The simple motor PTZ's presets and scans, and the three files that keep them with the tour.
#include "motion/ptz/simple_ptz.h"

#include "base/replacement.h"

namespace kel::simple_ptz {
namespace {

struct Preset {
    uint32_t x;
    uint32_t y;
    uint32_t reserved;
    uint32_t valid;
};

struct ScanLimit {
    uint32_t x;
    uint32_t y;
    uint32_t valid;
};

constexpr size_t kTourWords = 648;
constexpr size_t kScanLimits = 10;
constexpr int kScans = kScanLimits / 2;
constexpr int kFullTurn = PTZ_SIMPLE_FULL_TURN_SCAN - PTZ_SIMPLE_FIRST_SCAN;
constexpr uint32_t kScanSpeed = 7;

constinit std::array<uint32_t, kTourWords> tour{};
constinit std::array<Preset, PTZ_SIMPLE_PRESETS> presets{};
constinit std::array<ScanLimit, kScanLimits> scans{};

static_assert(sizeof tour == 2592 && sizeof presets == 4080 && sizeof scans == 120);

/// A file and what the error stream says of it.
struct StoredTable {
    const char* path;
    Bytes table;
    const char* shortRead;
    const char* missing;
    const char* createFailed;
    const char* writeFailed;
};

// Functions, not constants: a table's bytes are no constant expression, and no global may wait for a constructor.
StoredTable tourFile()
{
    return {"/mnt/mtd/Config/Tour",
            bytesOf(tour),
            "fread from tour failed",
            "fopen /mnt/mtd/Config/Tour is not exist now creat",
            "fopen create the tour file failed",
            "fwrite write to file tour failed"};
}

StoredTable presetFile()
{
    return {"/mnt/mtd/Config/PresetPos",
            bytesOf(presets),
            "fread",
            "fopen /mnt/mtd/Config/PresetPos is not exist now creat",
            "fopen",
            "fwrite"};
}

StoredTable scanFile()
{
    return {"/mnt/mtd/Config/Scan",
            bytesOf(scans),
            "fread",
            "fopen /mnt/mtd/Config/Scan is not exist now creat",
            "fopen",
            "fwrite"};
}

/// The table from its file, or the file made with the table as it stands. A short file leaves what it held, so that
/// the next store keeps those entries.
int load(const StoredTable& stored)
{
    if (exists(stored.path)) {
        const Descriptor file = Descriptor::open(stored.path, O_RDONLY);
        if (!file || !file.readAll(stored.table))
            return complain(__LINE__, stored.shortRead);
        return 0;
    }
    complain(__LINE__, stored.missing);
    // Nothing stands there to lose, so the file is written in place.
    const Descriptor file = Descriptor::open(stored.path, O_RDWR | O_CREAT | O_TRUNC, kFopenMode);
    if (!file)
        return complain(__LINE__, stored.createFailed);
    if (!file.writeAll(stored.table))
        return complain(__LINE__, stored.writeFailed);
    return 0;
}

/// The whole table written anew: a power cut leaves the old file or the new, never presets lost to a half write.
int store(const StoredTable& stored)
{
    Replacement replacement{stored.path, kFopenMode};
    if (!replacement)
        return complain(__LINE__, stored.createFailed);
    if (!replacement.file().writeAll(stored.table) || !replacement.commit())
        return complain(__LINE__, stored.writeFailed);
    return 0;
}

/// A scan number's place after the first: any int the caller passes, taken round 32 bits as the head's processor
/// does, so that a number far below the first lands outside the table instead of overflowing.
int placeAfter(int n, int first)
{
    return static_cast<int>(static_cast<uint32_t>(n) - static_cast<uint32_t>(first));
}

bool isPreset(int n)
{
    return n >= 0 && n < PTZ_SIMPLE_PRESETS;
}

} // namespace

int clearPreset(int n)
{
    if (!isPreset(n))
        return SIMPLE_PTZ_COMPLAIN("preset number out of range");
    presets[n] = {};
    return store(presetFile());
}

} // namespace kel::simple_ptz

using namespace kel;
using namespace kel::simple_ptz;

int ptz_initpreset(void)
{
    tour = {};
    presets = {};
    scans = {};
    // Each file on its own: a short one must not keep the others from loading, or the next store would write
    // zeros over what they hold.
    int result = load(tourFile());
    const StoredTable presetTable = presetFile();
    const bool presetsStored = exists(presetTable.path);
    if (load(presetTable) != 0)
        result = -1;
    else if (presetsStored)
        KEL_DEBUG(" 128 0= %d, 128 1= %d, 3 = %d\n\n", int(presets[128].x), int(presets[128].y),
                  int(presets[128].valid));
    if (load(scanFile()) != 0)
        result = -1;
    return result;
}

int ptz_setpreset(int n)
{
    if (!isPreset(n))
        return SIMPLE_PTZ_COMPLAIN("preset number out of range");
    MotorState state{};
    if (!readState(state))
        return -1;
    presets[n].x = state.x;
    presets[n].y = state.y;
    presets[n].valid = 1;
    KEL_DEBUG("preset[%d]x=%d y=%d\n", n, int(state.x), int(state.y));
    return store(presetFile());
}

int ptz_gotopreset(int n)
{
    if (!isPreset(n))
        return SIMPLE_PTZ_COMPLAIN("INVALID PRESET NUMBER");
    const Preset& preset = presets[n];
    KEL_DEBUG("presetnum = %d, value = %06x  init = %d\n", n, unsigned(preset.valid), 0);
    if (!preset.valid)
        return SIMPLE_PTZ_COMPLAIN("Preset not exist");
    motorctrl.command = MOTOR_CMD_GOTO;
    motorctrl.p1 = preset.x;
    motorctrl.p2 = preset.y;
    KEL_DEBUG("preset[%d]x=%d y=%d\n", n, int(preset.x), int(preset.y));
    return sendControl() < 0 ? -1 : 0;
}

int ptz_clearpreset(void)
{
    presets = {};
    return store(presetFile());
}

int ptz_setscan(int n)
{
    const int k = placeAfter(n, PTZ_SIMPLE_FIRST_SCAN_LIMIT);
    KEL_DEBUG("scanNo = %d\n", k);
    if (k < 0 || k >= int(kScanLimits))
        return SIMPLE_PTZ_COMPLAIN("INVALID SCAN NUMBER");
    MotorState state{};
    if (!readState(state))
        return -1;
    scans[k].x = state.x;
    scans[k].y = state.y;
    // The second limit completes the scan.
    if (k % 2 == 1) {
        KEL_DEBUG("set scan %d\n", k / 2);
        scans[k - 1].valid = 1;
    }
    return store(scanFile());
}

int ptz_scan(int n)
{
    const int k = placeAfter(n, PTZ_SIMPLE_FIRST_SCAN);
    KEL_DEBUG("start scan %d\n", k);
    motorctrl.command = MOTOR_CMD_SCAN;
    motorctrl.p1 = kScanSpeed;
    if (k == kFullTurn) {
        MotorState range{};
        MotorState state{};
        if (motor().request(kGetRange, range) < 0 || motor().request(kGetState, state) < 0)
            return SIMPLE_PTZ_COMPLAIN("Get Information error!");
        motorctrl.p2 = 0;
        motorctrl.p3 = state.y;
        motorctrl.p4 = range.x;
        motorctrl.p5 = state.y;
        return sendControl();
    }
    if (k < 0 || k >= kScans)
        return SIMPLE_PTZ_COMPLAIN("Invalid scan No");
    const ScanLimit& first = scans[2 * k];
    const ScanLimit& second = scans[2 * k + 1];
    if (!first.valid)
        return SIMPLE_PTZ_COMPLAIN("Scan has not been set");
    motorctrl.p2 = first.x;
    motorctrl.p3 = first.y;
    motorctrl.p4 = second.x;
    motorctrl.p5 = second.y;
    return sendControl();
}
