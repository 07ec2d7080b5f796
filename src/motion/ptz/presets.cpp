// The motor PTZ's presets: the table in memory and its two SRAM files, the moves to a preset, the preset reply and the
// start-up positioning.
#include "motion/ptz/motor_ptz.h"

#include <kel/ptz_geometry.h>
#include <kel/reserved_ram.h>

#include <cmath>
#include <cstring>

using namespace kel;
using namespace kel::motor_ptz;

namespace kel::motor_ptz {
namespace {

// Shared by the code below that logs through onObject, KEL_FAIL or fail, so one wording serves
// several functions.
constexpr char kNullHandle[] = "The paramenter hPtz is NULL!\n";
constexpr char kOutOfRange[] = "preset number out of range\n";
constexpr char kNoUpdate[] = "failed to PTZ_updatePreFile!\n";

/// The start-up codes after which the head stays where it is and only tells the driver so.
constexpr signed char kStartUpInPlace[] = {1, 4};

// Value-initialised, so valid is 0 and the record counts as not set. Adding a preset starts from
// it as well, which keeps values of an earlier preset out of the new one.
constexpr PtzPresetExRecord kEmptyPresetEx{};

bool isSet(const PtzPresetRecord& record)
{
    return record.valid != 0;
}

// Preset numbers start at 1, so number 1 is index 0. The result is null for 0, for a number past
// the table, and on a head without zoomPtz, where PTZ_initPreset allocates no extended table.
// Callers use that null to skip the extended part.
PtzPresetExRecord* presetExRecord(PtzObj& ptz, uint32_t num)
{
    return num >= 1 && num <= ptz.presetsEx.size() ? &ptz.presetsEx[num - 1] : nullptr;
}

// Index 0 starts right after the header, and index 2 lies two records further on. Called with the
// record count it gives the end of the last record, which PTZ_initPreset uses as the file size.
uint32_t recordOffset(size_t index)
{
    return kPresetHeaderSize + uint32_t(index * sizeof(PtzPresetRecord));
}

/// The header, then each record, as writes of their own. @return 0, or -1 at the first that fails.
int writePresetFile(const PtzObj& ptz, Caller caller)
{
    // The header is the number of the current preset, at offset 0. loadPresets reads the same
    // layout, so a change here must be made there too.
    if (!ptz.presetFile.write(0, bytesOf(ptz.curPresetPoint)))
        return fail(caller, "KEL_sramFileWrite failed !\n");
    for (size_t index = 0; index < ptz.presets.size(); ++index) {
        if (!ptz.presetFile.write(recordOffset(index), bytesOf(ptz.presets[index])))
            return fail(caller, "KEL_sramFileWrite failed !\n");
    }
    return 0;
}

// This file has no header: record n starts at n times the record size. With an empty table the
// loop does nothing and the result is 0, so callers need not ask whether the head has zoom.
int writePresetExFile(const PtzObj& ptz, Caller caller)
{
    for (size_t index = 0; index < ptz.presetsEx.size(); ++index) {
        if (!ptz.presetExFile.write(uint32_t(index * sizeof(PtzPresetExRecord)), bytesOf(ptz.presetsEx[index])))
            return fail(caller, "KEL_sramFileWrite failed !\n");
    }
    return 0;
}

/// The checks that a move to a preset and a declaration of it share. @return The record, or null after logging.
const PtzPresetRecord* storedPreset(PtzObj& ptz, uint32_t num)
{
    // The pointer leads into the live table and is no copy, so a later add or delete of the same
    // number changes what it shows.
    const PtzPresetRecord* record = presetRecord(ptz, num);
    if (!record) {
        KEL_INFO("watchPreNum number: %d out of range\n", int(num));
        return nullptr;
    }
    if (!isSet(*record)) {
        KEL_WARN_BARE("watchPreNum:%d,%d,%d, has not been set, watch Preset failed\n", int(num), int(record->panStep),
                      int(record->tiltStep));
        return nullptr;
    }
    return record;
}

/// A lens command that sends the lens to a zoom position, or −1.0 for none.
LensCommand lensTo(float focus, float zoom)
{
    return {.focus = focus, .zoom = zoom, .reserved = 0, .apply = 0, .dzoompos = 0};
}

// Reads both files in the order and at the offsets that the write functions use. The first failed
// read clears loaded, which skips all that follow, and records read before it stay in the tables.
int loadPresets(PtzObj& ptz, Caller caller)
{
    bool loaded = ptz.presetFile.read(0, bytesOf(ptz.curPresetPoint));
    for (size_t index = 0; loaded && index < ptz.presets.size(); ++index)
        loaded = ptz.presetFile.read(recordOffset(index), bytesOf(ptz.presets[index]));
    for (size_t index = 0; loaded && index < ptz.presetsEx.size(); ++index)
        loaded = ptz.presetExFile.read(uint32_t(index * sizeof(PtzPresetExRecord)), bytesOf(ptz.presetsEx[index]));
    if (loaded)
        return 0;
    logError(caller, "KEL_sramFileRead failed\n");
    return fail(caller, "Fail to init Preset !\n");
}

} // namespace

// Turns a number that counts from 1 into a table entry: in a table of 300, number 300 is index
// 299, while 0 and 301 give null.
PtzPresetRecord* presetRecord(PtzObj& ptz, uint32_t num)
{
    return num >= 1 && num <= ptz.presets.size() ? &ptz.presets[num - 1] : nullptr;
}

// Allocates each table before its file is created, and both before loadPresets, whose loops run
// over the tables' sizes. Each failure returns at once and leaves what was already made in the
// object.
int PTZ_initPreset(PtzObj& ptz)
{
    ptz.presets = Buffer<PtzPresetRecord>{ptz.presetCount};
    if (!ptz.presets)
        return KEL_FAIL("OSA_memCalloc pDatabuf failed!\n");
    if (strlen(kPresetFileName) > kMaxSramFileName)
        return KEL_FAIL("sramFileName is too long !!\n");
    if (!ptz.presetFile.create(kPresetFileName, kPresetFileKind, recordOffset(ptz.presetCount)))
        return KEL_FAIL("KEL_sramfileCreate failed\n");
    if (ptz.zoomPtz) {
        ptz.presetsEx = Buffer<PtzPresetExRecord>{ptz.presetCount};
        if (!ptz.presetsEx)
            return KEL_FAIL("OSA_memCalloc pDatabuf failed!\n");
        if (strlen(kPresetExFileName) > kMaxSramFileName)
            return KEL_FAIL("sramExFileName is too long !!\n");
        if (!ptz.presetExFile.create(kPresetExFileName, kPresetExFileKind,
                                     uint32_t(ptz.presetCount * sizeof(PtzPresetExRecord))))
            return KEL_FAIL("KEL_sramfileCreate failed\n");
    }
    // The digital zoom value until it is next read. PTZ_preAddDelReply divides such values by 100,
    // so 100 is sent as zoom 1.
    ptz.dzoompos = 100;
    ptz.zoomMoving = 0;
    return loadPresets(ptz, Caller{});
}

// Takes one of two ways: declare the stored position to the driver without a move, or run the self
// test if the mode asks for it and then move to the preset. Failures are only logged, as the
// caller gets no result.
void positionAtStartUp(PtzObj& ptz, Caller caller)
{
    const uint32_t mode = ptz.drvCfg.startUpMode;
    const signed char code = KEL_getStartUpFlag();
    // Compares with exactly two entries, so a third code added to the array needs a change here
    // too.
    const bool inPlace = code == kStartUpInPlace[0] || code == kStartUpInPlace[1];
    // Mode 0 overrules the code: with code 4, mode 1 stays in place and skips the self test, while
    // mode 0 goes on to the move below.
    if (mode != 0 && inPlace) {
        if (PTZ_setPos(ptz, virtualPoint(ptz)) != 0)
            logWarning(caller, "PTZ_setPos failed!\n");
        return;
    }
    if (mode == 1) {
        uint32_t error = 0;
        if (ptz.driver.autoTest(error) != 0)
            logError(caller, "PTZ autoset fail!\n");
        else
            KEL_INFO("PTZ autotest finish!\n");
    }
    // The dereference relies on virtualPoint giving a number within the table, from 1 to its size.
    if (!isSet(*presetRecord(ptz, virtualPoint(ptz)))) {
        logWarning(caller, "No current preset point!\n");
        return;
    }
    // The head goes back only once its self test has let it go.
    for (;;) {
        PtzDrvStatus status{};
        // A status that can't be read ends the wait but not the positioning: the move to the
        // preset is still tried.
        if (ptz.driver.getStatus(status) != 0) {
            logWarning(caller, "get PTZ status failed!\n");
            break;
        }
        if (status.motion != kMoving)
            break;
        // The calling thread sleeps here, looking at the driver once a second for as long as it
        // reports kMoving.
        KEL_INFO("waiting for ptz autoTest finished!\n");
        OSA_msleep(1000);
    }
    if (PTZ_watchPreset(ptz, virtualPoint(ptz)) != 0)
        logWarning(caller, "PTZ_watchPreset failed!\n");
}

int PTZ_updatePreFile(PtzObj& ptz)
{
    return writePresetFile(ptz, Caller{});
}

int PTZ_updatePreExFile(PtzObj& ptz)
{
    return writePresetExFile(ptz, Caller{});
}

int PTZ_addPreset(PtzObj& ptz, uint32_t num)
{
    PtzPresetRecord* record = presetRecord(ptz, num);
    if (!record)
        return KEL_FAIL(kOutOfRange);
    if (!ptz.driver)
        return KEL_FAIL("pPtzObj->ptzFd is invalid!\n");
    // Position and zoom are both read before the record is touched, so a failure of either leaves
    // an earlier preset of this number as it was.
    PtzDrvStatus status{};
    if (ptz.driver.getStatus(status) != 0)
        return KEL_FAIL("Failed to get status!\n");
    if (PTZ_zoomGet(ptz) != 0)
        return KEL_FAIL("Failed to get dzoom pos!\n");
    *record = {status.panStep, status.tiltStep, 1, ptz.dzoompos};
    if (PTZ_updatePreFile(ptz) != 0)
        return KEL_FAIL("PTZ_updatePreFile failed!\n");
    if (PtzPresetExRecord* extended = presetExRecord(ptz, num)) {
        // The lens is read after the first file is written. If that fails, the pan and tilt preset
        // is already stored and the extended record is unchanged.
        LensState lens{};
        if (const int result = readLens(ptz, lens); result != 0) {
            KEL_ERROR("VIDEOINPUT_getDZoom failed!\n");
            return result;
        }
        *extended = kEmptyPresetEx;
        extended->valid = 1;
        extended->zoomPos = lens.zoomPos;
        logUntagged(Level::Detail, "pPointEx->zoomPos =%f\n", double(extended->zoomPos));
        if (PTZ_updatePreExFile(ptz) != 0)
            return KEL_FAIL("PTZ_updatePreFile failed!\n");
    }
    (void)PTZ_preAddDelReply(ptz, num, PTZ_PRESET_ADDED);
    // The reply's result is dropped, so a stored preset counts as added even when no reply was
    // queued.
    return 0;
}

// Builds the reply from the record as it stands in the table, so callers change the table first
// and call this last.
int PTZ_preAddDelReply(PtzObj& ptz, uint32_t num, uint32_t action)
{
    const PtzPresetRecord* record = presetRecord(ptz, num);
    if (!record)
        return KEL_FAIL(kOutOfRange);
    ReplyFields fields{.panAngle = 0, .tiltAngle = 0, .zoom = 0, .detail = uint8_t(num), .flag = uint8_t(action)};
    // A failed conversion is logged, but the reply is still queued.
    if (PTZ_algStep2Angle(record->panStep, record->tiltStep, &fields.panAngle, &fields.tiltAngle) != 0)
        KEL_ERROR("PTZ_algStep2Angle failed!\n");
    // A zoom head's position is scaled to start at 1: 0.0 gives 1, 0.5 gives 64.5, rounded to 65,
    // and 1.0 gives 128. Without an extended record the digital zoom is divided by 100 instead, so
    // 250 gives 2.
    if (const PtzPresetExRecord* extended = presetExRecord(ptz, num))
        fields.zoom = uint8_t(saturate<uint32_t>(roundf(extended->zoomPos * 127 + 1)));
    else
        fields.zoom = uint8_t(record->dzoompos / 100);
    return queueReply(ptz, ReplyKind::preset, fields);
}

int PTZ_preActionReply(PtzObj& ptz)
{
    return queueReply(ptz, ReplyKind::actionComplete);
}

// Starts the head first, then the digital zoom, then records the current preset, and moves the
// lens last. An error from a later step therefore doesn't mean that the head stayed still.
int PTZ_watchPreset(PtzObj& ptz, uint32_t num)
{
    const PtzPresetRecord* record = storedPreset(ptz, num);
    if (!record)
        return OSA_EFAIL;
    const PtzDrvConfig& config = ptz.drvCfg;
    if (ptz.driver.moveAbs(record->panStep, record->tiltStep, config.panSpeedMax, config.tiltSpeedMax, 1, 0) != 0)
        return KEL_FAIL("Failed to move absolutely!\n");
    issuing(ptz, [&] {
        PTZ_zoomTo(ptz, record->dzoompos);
        return 0;
    });
    // The file is written only when the number changes, since each update writes the header and
    // all records again.
    if (num != ptz.curPresetPoint) {
        ptz.curPresetPoint = num;
        if (PTZ_updatePreFile(ptz) != 0)
            return KEL_FAIL(kNoUpdate);
    }
    if (const PtzPresetExRecord* extended = presetExRecord(ptz, num)) {
        // The basic and the extended record have valid marks of their own, so this can fail for a
        // number that storedPreset has accepted.
        if (extended->valid == 0) {
            KEL_WARN_BARE("watchPreExNum:%d, has not been set, watch Preset failed\n", int(num));
            return OSA_EFAIL;
        }
        (void)PTZ_zoomFocusTo(ptz, 1, extended->zoomPos);
    }
    return 0;
}

// Tells the driver that the head is at the stored position, where PTZ_watchPreset would drive it
// there.
int PTZ_setPos(PtzObj& ptz, uint32_t num)
{
    const PtzPresetRecord* record = storedPreset(ptz, num);
    if (!record)
        return OSA_EFAIL;
    KEL_INFO("PTZ_setPos: X: %d,Y: %d\n", int(record->panStep), int(record->tiltStep));
    if (ptz.driver.setPosition(record->panStep, record->tiltStep) != 0)
        return KEL_FAIL("Failed to set position!\n");
    return 0;
}

int PTZ_delPreset(PtzObj& ptz, uint32_t num)
{
    PtzPresetRecord* record = presetRecord(ptz, num);
    if (!record)
        return KEL_FAIL(kOutOfRange);
    // Only logged: curPresetPoint keeps the number, and a later PTZ_watchPreset of it fails in
    // storedPreset until it is added again.
    if (num == ptz.curPresetPoint)
        KEL_INFO("the curPresetPoint:%d has been delete!\n", int(num));
    *record = kEmptyPreset;
    if (PTZ_updatePreFile(ptz) != 0)
        return KEL_FAIL(kNoUpdate);
    if (PtzPresetExRecord* extended = presetExRecord(ptz, num)) {
        *extended = kEmptyPresetEx;
        if (PTZ_updatePreExFile(ptz) != 0)
            return KEL_FAIL(kNoUpdate);
    }
    (void)PTZ_preAddDelReply(ptz, num, PTZ_PRESET_DELETED);
    return 0;
}

// Clears both tables in memory before writing either file. Unlike PTZ_delPreset it queues no
// reply, and curPresetPoint keeps its value.
int PTZ_delAllPreset(PtzObj& ptz)
{
    for (PtzPresetRecord& record : ptz.presets)
        record = kEmptyPreset;
    for (PtzPresetExRecord& extended : ptz.presetsEx)
        extended = kEmptyPresetEx;
    // The second file is written only if the first succeeded, because || stops at the first
    // failure.
    if (writePresetFile(ptz, Caller{}) != 0 || writePresetExFile(ptz, Caller{}) != 0)
        return KEL_FAIL("PTZ_delAllPreset failed!\n");
    return 0;
}

} // namespace kel::motor_ptz

namespace {

/// The exported form of an operation: the handle's checks, then the operation on the live object.
template <class Operation>
int onObject(PtzHandle hPtz, Operation operation, Caller caller = {})
{
    if (!hPtz)
        return fail(caller, kNullHandle);
    // Operations get a reference and so need no null check of their own. A handle without a live
    // object gives OSA_EFAIL, and otherwise the operation's own result is returned.
    PtzObj* ptz = liveObject(hPtz);
    return ptz ? operation(*ptz) : OSA_EFAIL;
}

/// Moves to the track preset, or home, and on a zoom head brings the lens to the track preset's position.
int watchTrackPreset(PtzObj& ptz, uint32_t resetLens, Caller caller)
{
    // As at start-up, the number must lie within the table. The head's target begins as home and
    // is replaced only if this record is set.
    const PtzPresetRecord& track = *presetRecord(ptz, trackPreset(ptz));
    const PtzDrvConfig& config = ptz.drvCfg;
    uint32_t pan = config.homePan;
    uint32_t tilt = config.homeTilt;
    if (isSet(track)) {
        pan = track.panStep;
        tilt = track.tiltStep;
    } else {
        // Only a warning: the move below still runs, to the home position.
        KEL_WARN_BARE("TarckPreset has not been set, watch Preset failed\n");
    }
    if (ptz.driver.moveAbs(pan, tilt, config.panSpeedMax, config.tiltSpeedMax, 1, 0) != 0)
        return fail(caller, "Failed to move absolutely!\n");
    // Focus is stopped before the lens command is sent. This command leaves focus and zoom
    // unchanged, and its failure is logged without ending the function.
    if (resetLens != 0) {
        stopFocus(ptz);
        if (sendLens(ptz, kLensMoveTo, lensTo(kLensUnchanged, kLensUnchanged)) != 0)
            logError(caller, "failed to set dzoom\n");
    }
    if (!ptz.zoomPtz)
        return 0;
    // A missing lens position is no failure here, unlike in PTZ_watchPreset: the code falls
    // through and sends the lens to zoom 0.0 with focus unchanged.
    if (const PtzPresetExRecord* extended = presetExRecord(ptz, trackPreset(ptz)); extended && extended->valid != 0) {
        logUntagged(Level::Detail, "pPointEx->zoomPos =%f\n", double(extended->zoomPos));
        (void)PTZ_zoomFocusTo(ptz, 1, extended->zoomPos);
        return 0;
    }
    KEL_WARN_BARE("TarckPresetEx has not been set, watch Preset failed\n");
    stopFocus(ptz);
    if (sendLens(ptz, kLensMoveTo, lensTo(kLensUnchanged, 0.0F)) != 0)
        logError(caller, "failed to set dzoom\n");
    return 0;
}

} // namespace

int PTZ_addPreset(PtzHandle hPtz, uint32_t num)
{
    // The qualified name selects the overload that takes the object, not this exported function of
    // the same name. The exported functions below do the same.
    return onObject(hPtz, [num](PtzObj& ptz) { return motor_ptz::PTZ_addPreset(ptz, num); });
}

int PTZ_watchPreset(PtzHandle hPtz, uint32_t num)
{
    return onObject(hPtz, [num](PtzObj& ptz) { return motor_ptz::PTZ_watchPreset(ptz, num); });
}

int PTZ_setPos(PtzHandle hPtz, uint32_t num)
{
    return onObject(hPtz, [num](PtzObj& ptz) { return motor_ptz::PTZ_setPos(ptz, num); });
}

int PTZ_delPreset(PtzHandle hPtz, uint32_t num)
{
    return onObject(hPtz, [num](PtzObj& ptz) { return motor_ptz::PTZ_delPreset(ptz, num); });
}

int PTZ_delAllPreset(PtzHandle hPtz)
{
    return onObject(hPtz, [](PtzObj& ptz) { return motor_ptz::PTZ_delAllPreset(ptz); });
}

int PTZ_updatePreFile(PtzHandle hPtz)
{
    return onObject(hPtz, [](PtzObj& ptz) { return motor_ptz::PTZ_updatePreFile(ptz); });
}

int PTZ_updatePreExFile(PtzHandle hPtz)
{
    return onObject(hPtz, [](PtzObj& ptz) { return motor_ptz::PTZ_updatePreExFile(ptz); });
}

int PTZ_preAddDelReply(PtzHandle hPtz, uint32_t num, uint32_t action)
{
    return onObject(hPtz, [num, action](PtzObj& ptz) { return motor_ptz::PTZ_preAddDelReply(ptz, num, action); });
}

int PTZ_preActionReply(PtzHandle hPtz)
{
    return onObject(hPtz, [](PtzObj& ptz) { return motor_ptz::PTZ_preActionReply(ptz); });
}

int KEL_ptzWatchTarckPreset(PtzHandle hPtz)
{
    // Both track preset functions pass this name on, so errors logged through the caller look the
    // same from either.
    const Caller caller{"PTZ_watchTarckPreset"};
    return onObject(
        hPtz, [caller](PtzObj& ptz) { return watchTrackPreset(ptz, 0, caller); }, caller);
}

// With resetLens 0 this does the same as KEL_ptzWatchTarckPreset. Any other value adds the lens
// command before the stored lens position is applied.
int KEL_ptzWatchTarckPresetResetLen(PtzHandle hPtz, uint32_t resetLens)
{
    const Caller caller{"PTZ_watchTarckPreset"};
    return onObject(
        hPtz, [caller, resetLens](PtzObj& ptz) { return watchTrackPreset(ptz, resetLens, caller); }, caller);
}
