// The motor PTZ: the driver's records of /dev/motorPtz, the motor process's lens status, and the preset files that the
// SRAM-file driver hands back, through creation, the status, the presets, the reads and the deletion; and the
// controller's frames.
#include "fuzz/answered.h"
#include "sim/motion/ptz_boards.h"

#include <kel/motor_ptz.h>
#include <kel/video_input.h>

#include <vector>

FUZZ_ROWS(kPtzRows);

namespace {

namespace answers = sim::fuzzed;

void objectAnswers(const sim::Board& /*board*/)
{
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    if (createVideoInput(&desc, &input) != 0)
        return;
    const PtzDesc ptzDesc{};
    PtzHandle handle = nullptr;
    if (KEL_ptzCreate(&ptzDesc, &handle) != 0)
        return;
    KEL_ptzGetStatus(handle, fuzz::room<PtzStatus>().get());
    uint32_t motion = 0;
    KEL_getAllPtzStatus(&motion);
    // Presets numbered by the input: within the table, its ends and beyond.
    for (int turn = 0; turn < 4; ++turn) {
        const uint32_t number = fuzz::value() % 32;
        PTZ_addPreset(handle, number);
        PTZ_watchPreset(handle, number);
        PTZ_setPos(handle, number);
        PTZ_delPreset(handle, number);
    }
    KEL_ptzWatchTarckPresetResetLen(handle, fuzz::value());
    KEL_ptzGetZoomPosStatus(handle, fuzz::room<PtzZoomPosStatus>().get());
    KEL_ptzGetAlgParam(handle, fuzz::room<PtzAlgParam>().get());
    // Replies read in pieces of the input's sizes, each into room of exactly that size on the heap.
    for (int turn = 0; turn < 8; ++turn) {
        std::vector<uint8_t> room(1 + fuzz::value() % PTZ_REPLY_MAX_LEN);
        PtzData data{room.data(), uint32_t(room.size())};
        KEL_ptzRead(handle, &data);
    }
    PTZ_delAllPreset(handle);
    KEL_ptzDelete(handle);
}

/// A frame ends its own allocation, and a reply's room too, so that a byte read or written past either is seen.
constexpr uint32_t kMostFrame = 24;
constexpr int kMostFrames = 64;

PtzHandle createObject()
{
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    if (createVideoInput(&desc, &input) != 0)
        return nullptr;
    const PtzDesc ptzDesc{};
    PtzHandle ptz = nullptr;
    return KEL_ptzCreate(&ptzDesc, &ptz) == 0 ? ptz : nullptr;
}

/// The controller's frames from the input, each followed by a read of the replies; then the exported moves.
void writeFrames(PtzHandle ptz)
{
    for (int count = 0; count < kMostFrames && answers::consults(answers::Arguments); ++count) {
        std::vector<uint8_t> frame = fuzz::bytes(1 + fuzz::value() % kMostFrame);
        PtzData written{frame.data(), uint32_t(frame.size())};
        KEL_ptzWrite(ptz, &written);
        std::vector<uint8_t> room(1 + fuzz::value() % PTZ_REPLY_MAX_LEN);
        PtzData read{room.data(), uint32_t(room.size())};
        KEL_ptzRead(ptz, &read);
    }
    KEL_ptzMoveCon(ptz, fuzz::given<PtzMoveParam>().get());
    KEL_ptzAbsLocate(ptz, fuzz::given<PtzAbsParam>().get());
}

/// Frames alone, on an object made and deleted around them, whose head and motor process answer as they would.
void frames(const sim::Board& /*board*/)
{
    if (const PtzHandle ptz = createObject()) {
        writeFrames(ptz);
        KEL_ptzDelete(ptz);
    }
}

/// Frames with the answers of the requests that they make. The object lives from the first input that makes it on:
/// the requests of its creation would otherwise take the input before any frame does.
void frameAnswers(const sim::Board& /*board*/)
{
    static PtzHandle kept = nullptr;
    if (!kept)
        kept = createObject();
    if (kept)
        writeFrames(kept);
}

} // namespace

const std::initializer_list<fuzz::Row> kPtzRows = {
    {.name = "ptz_object",
     .board = sim::motorDome,
     .answers = answers::NodeRecords | answers::BinderReplies,
     .calls = objectAnswers},
    {.name = "ptz_frames", .board = sim::motorDome, .answers = 0, .calls = frames},
    {.name = "ptz_frame_answers",
     .board = sim::motorDome,
     .answers = answers::NodeRecords | answers::BinderReplies,
     .calls = frameAnswers},
};
