// The motor PTZ's object and module state, and what its parts share: the reply queue and its one frame builder, the
// bracket that marks a command as being issued, the lens messages, and the internal operations of the frame parser,
// the presets and the moves.
#pragma once

#include "base/buffer.h"
#include "base/bytes.h"
#include "base/log.h"
#include "base/sync.h"
#include "motion/ptz/driver.h"

#include <kel/motor_ptz.h>
#include <kel/sram_file.h>
#include <kel/video_input.h>

#include <osa.h>

#include <array>
#include <atomic>
#include <sys/time.h>

namespace kel::motor_ptz {

using namespace kel::ptz_driver;

/// Preset n, counted from 1, is record n − 1. The last two records are the library's own.
struct PtzPresetRecord {
    uint32_t panStep;
    uint32_t tiltStep;
    uint32_t valid;    ///< 1 when set.
    uint32_t dzoompos; ///< The digital zoom in hundredths; 100 in an empty record.
};
static_assert(sizeof(PtzPresetRecord) == 16);
constexpr PtzPresetRecord kEmptyPreset{0, 0, 0, 100};

/// A zoom head's lens position of a preset, in the extended file.
struct PtzPresetExRecord {
    uint32_t valid;
    float zoomPos; ///< 0.0 to 1.0.
    uint8_t reserved[24];
};
static_assert(sizeof(PtzPresetExRecord) == 32);

/// The files keep their layout: little-endian, the preset called last, then the records.
constexpr const char* kPresetFileName = "/mnt/mtd/Config/PresetFile";
constexpr const char* kPresetExFileName = "/mnt/mtd/Config/PresetExFile";
constexpr uint32_t kPresetFileKind = 1;
constexpr uint32_t kPresetExFileKind = 3;
constexpr uint32_t kPresetHeaderSize = sizeof(uint32_t);
/// The SRAM-file service takes names of at most this many characters.
constexpr size_t kMaxSramFileName = 63;

/// What `moveState` says of the last command that moves the head.
enum MoveState : uint32_t {
    kIdle = 0,
    kEnded = 1,   ///< The motion has ended and the completion reply is due.
    kIssuing = 2, ///< Being issued; a continuous move stays here until its stop.
    kIssued = 3,  ///< Issued; the head may still be moving.
};

/// One reply waiting to be read.
struct PtzMsgDataElem {
    uint32_t msgLen;
    std::array<uint8_t, PTZ_REPLY_MAX_LEN> data;
    uint32_t dataLen;
};

/// A bounded queue of replies, which holds references to the object's slots.
class ReplyQueue {
public:
    constexpr ReplyQueue() = default;
    ~ReplyQueue()
    {
        if (handle_)
            OSA_queDelete(handle_);
    }
    ReplyQueue(const ReplyQueue&) = delete;

    [[nodiscard]] bool create(uint32_t capacity) { return OSA_queCreate(capacity, &handle_) == 0; }
    uint32_t count() const { return OSA_queGetCount(handle_); }
    /// Neither waits.
    [[nodiscard]] bool put(PtzMsgDataElem* slot) { return OSA_quePut(handle_, slot, OSA_TIMEOUT_NONE) == 0; }
    [[nodiscard]] bool take(PtzMsgDataElem*& slot)
    {
        void* item = nullptr;
        if (OSA_queGet(handle_, &item, OSA_TIMEOUT_NONE) != 0)
            return false;
        slot = static_cast<PtzMsgDataElem*>(item);
        return true;
    }

private:
    OSA_QueHandle handle_ = nullptr;
};

/// An SRAM file, released with its owner; its content stays.
class SramFile {
public:
    constexpr SramFile() = default;
    ~SramFile() { KEL_sramfileDelete(handle_); }
    SramFile(const SramFile&) = delete;

    /// Creates the file, or opens the one of that name with its content.
    [[nodiscard]] bool create(const char* name, uint32_t kind, uint32_t size);
    [[nodiscard]] bool read(uint32_t offset, Bytes into) const;
    [[nodiscard]] bool write(uint32_t offset, ConstBytes from) const;

private:
    SramFileHandle handle_ = 0;
};

/// A thread that its owner joins.
class Thread {
public:
    constexpr Thread() = default;
    ~Thread() { join(); }
    Thread(const Thread&) = delete;

    [[nodiscard]] bool start(const char* name, int (*body)(void*), void* argument);
    explicit operator bool() const { return handle_ != nullptr; }
    void join();

private:
    OSA_ThrHandle handle_ = nullptr;
};

} // namespace kel::motor_ptz

/// The process's motor PTZ, in the order of its fields on the device. Made zeroed by KEL_ptzCreate, freed by
/// KEL_ptzDelete.
struct PtzObj {
    kel::motor_ptz::Thread guardThread; ///< "kel_PTZPst_thr".
    kel::Mutex mutex;                   ///< Held for a whole frame, a read and each guard round.
    timeval now;                        ///< The guard thread's last look at the clock.
    timeval lastStop;                   ///< The last command, or the last stop; the virtual point is stored 30 s after.
    kel::ptz_driver::MotorDriver driver;
    VideoInput* videoIn; ///< Channel 0's: the lens messages, the flip and the mirror.
    kel::Buffer<kel::motor_ptz::PtzPresetRecord> presets;
    uint32_t curPresetPoint;                                  ///< The preset called last, the preset file's header.
    kel::Buffer<kel::motor_ptz::PtzPresetExRecord> presetsEx; ///< Zoom heads only.
    kel::motor_ptz::SramFile presetFile;
    kel::motor_ptz::SramFile presetExFile;
    kel::motor_ptz::ReplyQueue replies;
    std::array<kel::motor_ptz::PtzMsgDataElem, PTZ_REPLY_QUEUE_SIZE> slots;
    uint32_t nextSlot;
    kel::Mutex replyMutex;                          ///< Inside the object mutex: the queue, nextSlot and the slots.
    std::array<uint8_t, PTZ_REPLY_MAX_LEN> pending; ///< The reply being read.
    uint32_t pendingLen;                            ///< Its bytes not read yet.
    uint32_t pendingMsgLen;
    uint32_t dzoompos;               ///< The digital zoom in hundredths, 100 (1x) at creation.
    uint32_t zoomMoving;             ///< The lens flag 0x100 as last read.
    uint32_t presetCount;            ///< User presets, and the virtual point and the track preset.
    std::atomic<uint32_t> moveState; ///< A MoveState. The moves write it without the mutex; the guard reads it.
    uint32_t algReady;               ///< 1 while the geometry is loaded.
    kel::ptz_driver::PtzDrvConfig drvCfg;
    std::atomic<uint32_t> stop;         ///< 1 ends both threads.
    uint32_t zoomPtz;                   ///< 1 when the head carries a zoom lens.
    uint32_t priMask;                   ///< 1 while the command mask is set.
    kel::Semaphore hTrackPresetSem;     ///< Wakes the track thread.
    kel::motor_ptz::Thread trackThread; ///< "kel_PTZTrackPst_thr".
    uint32_t zoomRatio;                 ///< A zoom head's optical zoom, 1 to 128.
    uint32_t lensFlag;                  ///< Bit 0 of a zoom head's lens flags.
    /// Ends the guard thread's sleeps early, so that a delete need not wait out a round or a self test.
    kel::Semaphore stopSignal;
};

namespace kel::motor_ptz {

/// What the serial-port map says the board's PTZ is.
enum PtzType : uint32_t {
    kTypeNone = 0,
    kTypeMotor = 1, ///< Function 1 on the SPI bus, or function 30: KEL_getAllPtzStatus reports it.
    kTypeOther = 2, ///< Function 1 on another bus, 6 or 29.
};

/// One per process.
struct PtzModuleState {
    std::atomic<uint32_t> ptzType; ///< A PtzType, set by KEL_getPtzType.
    std::atomic<uint32_t> ptzTypeKnown;
    std::atomic<uint32_t> savePending; ///< The virtual point is to be stored.
    std::atomic<PtzObj*> object;       ///< Null while none exists.
};
extern constinit PtzModuleState ptzModule;

/// Reads the serial-port map and sets `ptzType`. @return 0, or -1 when the map cannot be read.
int KEL_getPtzType();

/// The live object when @p handle is it, else null: a handle that a delete has freed reaches nothing.
PtzObj* liveObject(PtzHandle handle);

/// 0 stopped, 1 moving, 2 for the driver's third state, as the status and the location reply give it.
uint8_t motionOf(uint32_t code);

// Commands.

/// Marks a command as being issued for the guard thread while @p act runs, and as issued after it.
template <class Act>
auto issuing(PtzObj& ptz, Act act)
{
    ptz.moveState = kIssuing;
    const auto result = act();
    ptz.moveState = kIssued;
    return result;
}

// Replies.

enum class ReplyKind {
    actionComplete, ///< 3A 01 51 00 00 00 00 00, checksum.
    preset,         ///< 3F 01 0A 0C, the angles, zoom, preset number, action, checksum.
    location,       ///< 3F 01 09 0C, the angles, zoom, motion, lens busy, checksum.
};

struct ReplyFields {
    int32_t panAngle; ///< Tenths of a degree; the frame takes the low 16 bits, high byte first.
    int32_t tiltAngle;
    uint8_t zoom;
    uint8_t detail; ///< The preset number, or the motion.
    uint8_t flag;   ///< The action, or 1 while the lens is busy.
};

/// Builds the frame, its last byte the low 8 bits of the sum of the others, and queues it for KEL_ptzRead. With ten
/// waiting, the oldest is dropped with a warning. Takes the reply mutex. @return 0, or -1.
int queueReply(PtzObj& ptz, ReplyKind kind, const ReplyFields& fields = {}, Caller caller = {});

// The lens, through channel 0's video input.

/// The fields of the motor process's 76-byte status that the head reads.
struct LensState {
    float zoomPos;        ///< Word 1: 0.0 to 1.0.
    uint32_t flags;       ///< Word 2: see the flags below.
    uint32_t dzoompos;    ///< Word 4: the digital zoom in hundredths.
    uint16_t zoomMaxStep; ///< Byte 40; with afMaxStep non-zero, the head has a zoom lens.
    uint16_t afMaxStep;   ///< Byte 42.
    float focalLength;    ///< Word 12, in millimetres.
};
constexpr uint32_t kLensFlag = 0x1;
constexpr uint32_t kLensMotorRunning = 0x18;
constexpr uint32_t kZoomMoving = 0x100;

/// Asks the motor process. @return 0, or the query's failure, silently.
int readLens(PtzObj& ptz, LensState& lens);

/// The five words that a lens command sets; −1.0 in a float word leaves that value as it is.
struct LensCommand {
    float focus; ///< Word 0: a focus speed, or −1.0.
    float zoom;  ///< Word 1: a zoom position or speed, or −1.0.
    uint32_t reserved;
    uint32_t apply;    ///< Word 3: 1.
    uint32_t dzoompos; ///< Word 4: the digital zoom's target.
};
static_assert(sizeof(LensCommand) == 5 * sizeof(uint32_t));
constexpr uint32_t kLensMoveTo = 255; ///< To a zoom position, or a digital zoom ratio.
constexpr uint32_t kLensMoveBy = 257; ///< Continuous zoom or focus.
constexpr float kLensUnchanged = -1.0F;

/// Sends a lens command without waiting. @return 0, or the send's failure, silently.
int sendLens(PtzObj& ptz, uint32_t type, const LensCommand& command);
/// Stops the lens's focusing; the result is not used.
void stopFocus(PtzObj& ptz);

// Creation: the presets and the start-up positioning.

/// Allocates the tables, creates the files and loads them. @return 0, or -1 after logging why.
int PTZ_initPreset(PtzObj& ptz);
/// Declares the virtual point, or runs the self test and returns to it, as the driver's start-up mode and the start-up
/// flag say. Failures are logged under the caller's name; creation goes on.
void positionAtStartUp(PtzObj& ptz, Caller caller = {});

// The two threads, with the object as their argument.

// Presets: the exported operations without their checks of the handle, for the parts of the object that run before
// it is live or under its mutex. Each logs under the exported name.

int PTZ_addPreset(PtzObj& ptz, uint32_t num);
int PTZ_watchPreset(PtzObj& ptz, uint32_t num);
int PTZ_setPos(PtzObj& ptz, uint32_t num);
int PTZ_delPreset(PtzObj& ptz, uint32_t num);
int PTZ_delAllPreset(PtzObj& ptz);
int PTZ_updatePreFile(PtzObj& ptz);
int PTZ_updatePreExFile(PtzObj& ptz);
int PTZ_preAddDelReply(PtzObj& ptz, uint32_t num, uint32_t action);
int PTZ_preActionReply(PtzObj& ptz);

/// The record of preset @p num, counted from 1; null beyond the table.
PtzPresetRecord* presetRecord(PtzObj& ptz, uint32_t num);
/// The numbers of the library's own records.
inline uint32_t virtualPoint(const PtzObj& ptz)
{
    return ptz.presetCount - 1;
}
inline uint32_t trackPreset(const PtzObj& ptz)
{
    return ptz.presetCount;
}

/// Reports the end of each motion and stores the virtual point 30 s after it.
int PTZ_presetThead(void* object);
/// Stores the track preset once the lens has stopped after a focus-zoom position frame.
int PTZ_trackPresetThead(void* object);

// Frames: the maker's control frames, the location reply.

/// Queues a location reply from the driver's status and the lens. @return 0, or -1 after logging why.
int PTZ_locationReply(PtzObj& ptz);

// Moves.

/// Product code 44, the 16 bits at byte 22 of the product information: continuous moves leave the geometry's reverse
/// flags out, and the fast locate takes them, with a zoom head, in place of the digital zoom's compensation.
constexpr size_t kProductCodeWord = 11;
constexpr uint16_t kProductCode44 = 44;
bool productCodeIs44();
/// The digital zoom in hundredths of one whole time.
constexpr uint32_t kDZoomPerTimes = 100;
/// The directions after the axes' sense, the flip and the mirror. @return 0, or -1 when the geometry cannot say.
int PTZ_applyReverse(PtzObj& ptz, uint32_t& panDirection, uint32_t& tiltDirection, Caller caller = {});
/// A speed level 0 to 255 in the driver's range.
constexpr uint32_t driverSpeed(uint32_t level, uint32_t minimum, uint32_t maximum)
{
    return minimum + level * (maximum - minimum) / 255;
}
/// Speeds 0 to 255 (0 stops that axis); both directions 0 stop the head and store the track preset.
/// @return 0, the driver's negative result, or -1.
int PTZ_moveCon(PtzObj& ptz, uint32_t panDirection, uint32_t tiltDirection, uint32_t panSpeed, uint8_t tiltSpeed);
/// @return 0 or -1.
int PTZ_absLocate(PtzObj& ptz, PtzAbsParam& params);

// The lens.

enum ZoomDirection : uint32_t {
    kZoomStop = 0,
    kZoomIn = 1,
    kZoomOut = 2,
    kFocusOut = 3,
    kFocusIn = 4,
};

/// To a zoom position 0.0 to 1.0, or −1.0 for none. With @p keepState 0 the command is bracketed as a move.
/// @return 0, the send's failure, or -1 for another position.
int PTZ_zoomFocusTo(PtzObj& ptz, uint32_t keepState, float zoomPos);
/// A continuous zoom or focus, or the stop of it, which also stores the track preset. @return The send's result.
int PTZ_zoomDir(PtzObj& ptz, uint32_t direction);
/// The digital zoom to a target in hundredths. The callers bracket it.
void PTZ_zoomTo(PtzObj& ptz, uint32_t target);
/// Refreshes dzoompos, zoomMoving and, on a zoom head, zoomRatio and lensFlag. @return 0, or the query's failure.
int PTZ_zoomGet(PtzObj& ptz);
/// Hands the lens's focal length to the geometry, 0.0 when it cannot be read.
void PTZ_focalLengthGet(PtzObj& ptz);

} // namespace kel::motor_ptz
