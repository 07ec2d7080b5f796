// The motor PTZ object: its creation and deletion, the reply queue and KEL_ptzRead.
#include "motion/ptz/motor_ptz.h"

#include <kel/ptz_geometry.h>

#include <memory>
#include <new>

using namespace kel;
using namespace kel::motor_ptz;

// These checks stop the build when a field or padding moves. PtzData puts len at byte 4, right
// behind its pdata pointer, so the layout holds for 4-byte pointers.
static_assert(sizeof(PtzStatus) == 11 && offsetof(PtzStatus, motion) == 8);
static_assert(sizeof(PtzData) == 8 && offsetof(PtzData, len) == 4);

namespace kel::motor_ptz {

// Holds the one live object, null until KEL_ptzCreate publishes it. Constant initialisation means
// it can be read before any dynamic initialiser has run.
constinit PtzModuleState ptzModule{};

namespace {

constexpr char kNullHandle[] = "The paramenter hPtz is NULL!\n";

/// Ends both threads, so that nothing of the object is in use: every wait of theirs ends on `stop`.
void endThreads(PtzObj& ptz)
{
    // Set before the posts: a thread that wakes on a semaphore must already find the flag, or it
    // would go back to waiting and the joins below would not return.
    ptz.stop = 1;
    // A creation that failed early gets here with semaphores that were never made, hence the tests
    // before posting.
    if (ptz.stopSignal)
        ptz.stopSignal.post();
    if (ptz.hTrackPresetSem)
        ptz.hTrackPresetSem.post();
    // Joining a thread that never started, or was joined before, does nothing, so this function
    // may run twice on one object.
    ptz.guardThread.join();
    ptz.trackThread.join();
}

/// Frees what creation made, in the order that leaves nothing in use: the threads, the geometry, then the members.
struct ObjectFree {
    void operator()(PtzObj* ptz) const
    {
        endThreads(*ptz);
        // Set once PTZ_algInit has succeeded, so a creation that failed before that point does not
        // shut down a geometry it never opened.
        if (ptz->algReady == 1) {
            PTZ_algExit();
            ptz->algReady = 0;
        }
        // The object was placed in OSA memory, so its destructor is called by hand and the memory
        // goes back to OSA; a plain delete would hand it to the wrong allocator.
        ptz->~PtzObj();
        OSA_memUFree(ptz);
    }
};
using OwnedObject = std::unique_ptr<PtzObj, ObjectFree>;

OwnedObject allocateObject()
{
    // The alignment is passed on because the object is constructed in place here. With no memory
    // the owner stays empty, and an empty unique_ptr does not call ObjectFree.
    void* memory = OSA_memUCallocAlign(sizeof(PtzObj), alignof(PtzObj));
    return OwnedObject{memory ? new (memory) PtzObj{} : nullptr};
}

/// 25 user presets unless the geometry names another number; false when the table and its files could not be sized.
bool countPresets(PtzObj& ptz)
{
    uint32_t userPresets = 0;
    if (PTZ_algGetCfg(PTZ_ALG_CFG_PRESET_COUNT, &userPresets) != 0 || userPresets == 0)
        userPresets = PTZ_DEFAULT_USER_PRESETS;
    // The extended file is 32 bytes a record: a count that wraps it would size the files and the table too small.
    constexpr uint32_t kMostRecords = (UINT32_MAX - kPresetHeaderSize) / sizeof(PtzPresetExRecord);
    // The bound leaves room for the internal presets, which build adds to the count later; that
    // addition can therefore not wrap either.
    if (userPresets > kMostRecords - PTZ_INTERNAL_PRESETS)
        return false;
    // User presets alone at this point; build adds the internal ones before PTZ_initPreset.
    ptz.presetCount = userPresets;
    return true;
}

/// Whether the lens process knows a zoom lens on the head. @return 0, or the query's failure.
int probeLens(PtzObj& ptz, Caller caller)
{
    LensState lens{};
    if (const int status = readLens(ptz, lens); status != 0) {
        logError(caller, "VIDEOINPUT_getDZoom failed!\n");
        return status;
    }
    KEL_INFO("zoomMaxStep,afMaxStep = [%d,%d]!\n", lens.zoomMaxStep, lens.afMaxStep);
    // Both step counts must be non-zero: a lens reporting zoom steps but no focus steps leaves
    // zoomPtz unset, and PTZ_absLocate then sends it no zoom position.
    if (lens.zoomMaxStep != 0 && lens.afMaxStep != 0) {
        KEL_INFO("zoomPtz!\n");
        ptz.zoomPtz = 1;
    }
    return 0;
}

/// Steps 3 to 12 of the creation. @return 0, -1, or the lens query's failure.
int build(PtzObj& ptz, Caller caller)
{
    ptz.dzoompos = 100;
    if (!ptz.replies.create(PTZ_REPLY_QUEUE_SIZE))
        return fail(caller, "OSA_queCreate Fail!\n");
    // From here on a failing step simply returns: the caller's OwnedObject undoes whatever has
    // been made so far.
    if (!ptz.driver.open())
        return fail(caller, "open motor dev failed\n");
    if (ptz.driver.getConfig(ptz.drvCfg) != 0)
        return fail(caller, "Failed to get driver config!\n");
    if (PTZ_algInit() != 0)
        return fail(caller, "Failed to init PTZ alg!\n");
    ptz.algReady = 1;
    if (!countPresets(ptz))
        return fail(caller, "Too many presets for their files!\n");
    // A failure here is logged and the creation goes on, whereas a failure of the lens query that
    // follows ends it.
    if (KEL_getVideoinDev(&ptz.videoIn) != 0)
        logError(caller, "createVideoInput failed\n");
    if (const int status = probeLens(ptz, caller); status != 0)
        return status;
    // Must come before PTZ_initPreset, so that the count it finds covers user and internal presets
    // together.
    ptz.presetCount += PTZ_INTERNAL_PRESETS;
    if (PTZ_initPreset(ptz) != 0)
        return OSA_EFAIL;
    positionAtStartUp(ptz, caller);
    // The signal comes first, and the short circuit keeps the thread from starting without it:
    // endThreads needs it to wake the guard. The thread gets a bare pointer, so the object must
    // outlive the join.
    if (!ptz.stopSignal.create(0) || !ptz.guardThread.start("kel_PTZPst_thr", PTZ_presetThead, &ptz))
        return fail(caller, "Fail to create Preset Point Guard Thread!\n");
    if (!ptz.hTrackPresetSem.create(0))
        return fail(caller, "create TrackPreset sem fail.\n");
    if (!ptz.trackThread.start("kel_PTZTrackPst_thr", PTZ_trackPresetThead, &ptz))
        return fail(caller, "Fail to create PTZ_trackPresetThead!\n");
    return 0;
}

} // namespace

// Compares the handle with the published pointer and never dereferences it, so a stale or foreign
// handle is refused without touching its memory.
PtzObj* liveObject(PtzHandle handle)
{
    PtzObj* live = ptzModule.object.load();
    return handle != nullptr && handle == live ? live : nullptr;
}

// Any code other than the two named ones counts as moving.
uint8_t motionOf(uint32_t code)
{
    if (code == kStopped)
        return PTZ_MOTION_STOPPED;
    return code == kThirdState ? PTZ_MOTION_OTHER : PTZ_MOTION_MOVING;
}

bool SramFile::create(const char* name, uint32_t kind, uint32_t size)
{
    const SramFileParam param{.pSramFileName = name, .options = {0, kind, 0}, .size = size};
    return KEL_sramfileCreate(&param, &handle_) == 0;
}

bool SramFile::read(uint32_t offset, Bytes into) const
{
    const SramFileTransfer transfer{
        .buffer = into.data(), .length = uint32_t(into.size()), .offset = offset, .reserved = {}};
    return KEL_sramFileRead(handle_, &transfer) == 0;
}

bool SramFile::write(uint32_t offset, ConstBytes from) const
{
    // The transfer record has one non-const buffer field for both directions, so a write has to
    // cast away the const of its source.
    const SramFileTransfer transfer{
        .buffer = const_cast<uint8_t*>(from.data()), .length = uint32_t(from.size()), .offset = offset, .reserved = {}};
    return KEL_sramFileWrite(handle_, &transfer) == 0;
}

bool Thread::start(const char* name, int (*body)(void*), void* argument)
{
    const OSA_ThrAttrs attrs = atMiddlePriority(name);
    return OSA_thrCreate(&attrs, body, argument, &handle_) == 0;
}

void Thread::join()
{
    // The handle is cleared before the wait begins, which makes a second join a no-op.
    // KEL_ptzDelete relies on it: it ends the threads itself, and ObjectFree does so again.
    if (handle_)
        OSA_thrJoin(std::exchange(handle_, nullptr));
}

int queueReply(PtzObj& ptz, ReplyKind kind, const ReplyFields& fields, Caller caller)
{
    std::array<uint8_t, PTZ_REPLY_MAX_LEN> frame{};
    size_t length = PTZ_REPLY_MAX_LEN;
    if (kind == ReplyKind::actionComplete) {
        frame = {0x3A, 0x01, 0x51};
        // Bytes 3 to 7 stay zero, so the checksum in byte 8 is 0x3A + 0x01 + 0x51 = 0x8C.
        length = 9;
    } else {
        // Angles travel as 16 bits, high byte first: 0x1234 becomes 0x12, 0x34. A negative angle
        // keeps its two's complement bits.
        const auto pan = uint16_t(fields.panAngle);
        const auto tilt = uint16_t(fields.tiltAngle);
        const uint8_t command = kind == ReplyKind::preset ? 0x0A : 0x09;
        frame = {
            0x3F,          0x01,        command,       0x0C,       uint8_t(pan >> 8), uint8_t(pan), uint8_t(tilt >> 8),
            uint8_t(tilt), fields.zoom, fields.detail, fields.flag};
    }
    // The last byte is the sum of all bytes before it, modulo 256.
    uint8_t sum = 0;
    for (size_t index = 0; index + 1 < length; ++index)
        sum = uint8_t(sum + frame[index]);
    frame[length - 1] = sum;

    const Lock lock{ptz.replyMutex};
    // A full queue gives up its oldest reply for the new one. Slots are filled in ring order, so
    // the entry taken out is the one whose slot is about to be overwritten.
    if (ptz.replies.count() >= PTZ_REPLY_QUEUE_SIZE) {
        logWarning(caller, "que is FULL!\n");
        PtzMsgDataElem* oldest = nullptr;
        if (!ptz.replies.take(oldest))
            return fail(caller, "OSA_queGet failed!\n");
    }
    PtzMsgDataElem& slot = ptz.slots[ptz.nextSlot];
    slot.data = frame;
    slot.msgLen = slot.dataLen = uint32_t(length);
    if (!ptz.replies.put(&slot))
        return fail(caller, "OSA_quePut failed!\n");
    // Advances after a successful put, so a failed one leaves the same slot for the next reply.
    ptz.nextSlot = (ptz.nextSlot + 1) % PTZ_REPLY_QUEUE_SIZE;
    return 0;
}

int readLens(PtzObj& ptz, LensState& lens)
{
    VideoInDZoomStatus status{};
    // On failure lens is left as the caller had it.
    if (const int result = VIDEOINPUT_getDZoom(ptz.videoIn, &status); result != 0)
        return result;
    const uint8_t* bytes = status.bytes;
    lens.zoomPos = load<float>(bytes + 4);
    lens.flags = load<uint32_t>(bytes + 8);
    lens.dzoompos = load<uint32_t>(bytes + 16);
    lens.zoomMaxStep = load<uint16_t>(bytes + 40);
    lens.afMaxStep = load<uint16_t>(bytes + 42);
    lens.focalLength = load<float>(bytes + 48);
    return 0;
}

int sendLens(PtzObj& ptz, uint32_t type, const LensCommand& command)
{
    uint32_t words[sizeof command / sizeof(uint32_t)];
    memcpy(words, &command, sizeof words);
    return VIDEOINPUT_setDZoom(ptz.videoIn, words, type);
}

} // namespace kel::motor_ptz

int KEL_ptzCreate(const PtzDesc* pDesc, PtzHandle* phPtz)
{
    if (!pDesc || !phPtz)
        return KEL_FAIL("The paramenter phPtz or pDesc is NULL!\n");
    // A second creation hands out the same handle, and pDesc plays no part beyond its null check.
    // One delete therefore ends the object for all who hold it.
    if (PtzObj* live = ptzModule.object.load()) {
        logLine(Level::Notice, "ptz already Create OK! \n");
        *phPtz = live;
        return 0;
    }
    OwnedObject ptz = allocateObject();
    if (!ptz)
        return KEL_FAIL("OSA_memCalloc pPtzObj failed!\n");
    if (const int status = build(*ptz, Caller{}); status != 0)
        return status;
    *phPtz = ptz.get();
    // Published after build has succeeded: until this store liveObject refuses the handle, and a
    // failed build leaves nothing published.
    ptzModule.object = ptz.release();
    logLine(Level::Notice, "KEL_ptzCreate OK! \n");
    return 0;
}

int KEL_ptzDelete(PtzHandle hPtz)
{
    logLine(Level::Notice, "KEL_ptzDelete! \n");
    if (!hPtz)
        return KEL_FAIL(kNullHandle);
    // There is no count: a handle kept past the first delete names freed memory, which must not be freed again.
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    OwnedObject owned{ptz};
    // The threads store presets and read the geometry: both end before the file is written for the last time.
    endThreads(*ptz);
    // A failed write is logged and the deletion still completes with 0.
    if (PTZ_updatePreFile(ptz) != 0)
        KEL_ERROR("failed to PTZ_updatePreFile!\n");
    // Clearing the flag keeps ObjectFree from closing the geometry a second time.
    if (ptz->algReady == 1) {
        PTZ_algExit();
        ptz->algReady = 0;
    }
    // Unpublished before owned frees the object on return, so liveObject no longer matches the
    // handle once its memory is gone.
    ptzModule.object = nullptr;
    return 0;
}

int KEL_ptzRead(PtzHandle hPtz, PtzData* pPtzData)
{
    if (!hPtz || !pPtzData || (!pPtzData->pdata && pPtzData->len != 0))
        return KEL_FAIL(kNullHandle);
    PtzObj* ptz = liveObject(hPtz);
    if (!ptz)
        return OSA_EFAIL;
    // Serialises readers, since the pending reply is shared between calls. It is taken before
    // replyMutex, and queueReply takes replyMutex alone.
    const Lock lock{ptz->mutex};
    if (ptz->pendingLen == 0) {
        PtzMsgDataElem* slot = nullptr;
        {
            const Lock replies{ptz->replyMutex};
            if (ptz->replies.count() == 0) {
                pPtzData->len = 0;
                return OSA_EFAIL;
            }
            if (!ptz->replies.take(slot)) {
                pPtzData->len = 0;
                return KEL_FAIL("OSA_queGet failed!\n");
            }
            // Copied out while replyMutex is held: once the slot has left the queue, queueReply
            // may fill it again.
            ptz->pending = slot->data;
            ptz->pendingLen = slot->dataLen;
            ptz->pendingMsgLen = slot->msgLen;
        }
        if (ptz->pendingLen == 0) {
            pPtzData->len = 0;
            return KEL_FAIL("0 == pPtzMsgDataElem->ptzData.dataLen\n");
        }
    }
    // Resumes where the last read stopped. A 9-byte reply read with room for 4 leaves pendingLen
    // at 5, so the next read starts at byte 9 - 5 = 4.
    const uint8_t* from = ptz->pending.data() + (ptz->pendingMsgLen - ptz->pendingLen);
    const uint32_t count = std::min(pPtzData->len, ptz->pendingLen);
    // A caller may ask with no room (no buffer, length 0): the reply stays whole for the next read.
    if (count != 0)
        memcpy(pPtzData->pdata, from, count);
    pPtzData->len = count;
    ptz->pendingLen -= count;
    return 0;
}

int KEL_ptzSetAttribute(PtzHandle hPtz)
{
    if (!hPtz)
        return KEL_FAIL(kNullHandle);
    // Tells whether the handle is the live object and changes nothing.
    return liveObject(hPtz) ? 0 : OSA_EFAIL;
}
