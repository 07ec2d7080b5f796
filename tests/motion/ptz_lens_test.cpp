// The motor PTZ's lens: the zoom position of a zoom head, its status, the optics for the geometry, the digital zoom
// that the status reports, and the move to the track preset.
#include "tests/motion/ptz_test.h"

#include <bit>

namespace {

// The bit pattern of -1.0F, which in a field of a lens command means that the lens keeps what it
// has.
constexpr uint32_t kUnchanged = std::bit_cast<uint32_t>(-1.0F);

// Adds the step ranges of a zoom lens to the given state. A state without them is how a head
// without a zoom lens is made below, so the states for a zoom head go through here.
MotorLensState zoomLens(MotorLensState state = {})
{
    state.zoomMaxStep = 3000;
    state.afMaxStep = 2000;
    return state;
}

// A command is 76 bytes, and what follows the given fields is zero. More than 19 fields would wrap
// the size of the filler.
Bytes lensMessage(std::initializer_list<uint32_t> fields)
{
    return join({words(fields), Bytes(76 - 4 * fields.size())});
}

/// The last lens command, and whether the lens was told to stop focusing just before it.
std::pair<Bytes, bool> lastLensCommand(const MotorLens& lens)
{
    settle();
    const std::vector<uint32_t> types = lens.types();
    // Looks only at the type just before the last one, so it holds if the adjustment was the last
    // thing sent. At least one adjustment must have been sent, or back() has nothing to return.
    const bool stopped = types.size() >= 2 && types[types.size() - 2] == MotorLens::kStopFocus;
    return {lens.sent(MotorLens::kAdjustFocus).back(), stopped};
}

} // namespace

TEST(MotorPtzLens, MovesAZoomHeadsLensToAZoomPosition)
{
    const Board board = motorDome();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createPtz();

    // Positions run from 0 to 1, and -1 is accepted as well, as the value for "unchanged". So -0.5
    // is refused while -1 is not.
    for (const float refused : {-0.5F, 1.5F, std::nanf("")})
        EXPECT_EQ(KEL_ptzSetZoomPos(handle, &refused), -1) << refused;
    EXPECT_EQ(board.logged("The paramenter zoomPos is -0.500000!"), 1);
    for (const float position : {-1.0F, 0.0F, 0.25F, 1.0F}) {
        ASSERT_EQ(KEL_ptzSetZoomPos(handle, &position), 0) << position;
        // Even -1, which changes nothing, stops the focusing and is sent to the lens.
        EXPECT_EQ(lastLensCommand(lens), std::pair(lensMessage({kUnchanged, std::bit_cast<uint32_t>(position)}), true));
    }
    EXPECT_EQ(KEL_ptzSetZoomPos(handle, nullptr), -1);
    EXPECT_EQ(board.logged("The paramenter pPtzSetZoomPos is NULL!"), 1);

    lens.set(zoomLens({.zoomPosition = 0.75F, .flags = 0x19}));
    PtzZoomPosStatus status{};
    ASSERT_EQ(KEL_ptzGetZoomPosStatus(handle, &status), 0);
    // The status is the position's float followed by the lens's flags, passed on as they are.
    EXPECT_EQ(bytesOf(status), words({std::bit_cast<uint32_t>(0.75F), 0x19}));
    lens.reply(MotorLens::Replies::Refuse);
    EXPECT_EQ(KEL_ptzGetZoomPosStatus(handle, &status), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_getZoomPosStatus|"), 1);
}

TEST(MotorPtzLens, AHeadWithoutAZoomLensHasNoZoomPosition)
{
    const Board board = motorDome();
    // Has to come before the object is created, which is when the kind of lens is found out: no
    // "zoomPtz!" is logged and no second preset file appears.
    board.part<MotorLens>().set({});
    board.boot();
    const PtzHandle handle = createPtz();
    EXPECT_EQ(board.logged("zoomPtz!"), 0);
    EXPECT_FALSE(board.exists(kPresetExFile));

    const size_t lines = board.log().size();
    const float position = 0.5F;
    EXPECT_EQ(KEL_ptzSetZoomPos(handle, &position), -1);
    PtzZoomPosStatus status{};
    EXPECT_EQ(KEL_ptzGetZoomPosStatus(handle, &status), -1);
    // Both calls are refused without a line in the log, unlike a bad position on a zoom head.
    EXPECT_EQ(board.log().size(), lines);

    PtzAlgParam optics{};
    ASSERT_EQ(KEL_ptzGetAlgParam(handle, &optics), 0);
    EXPECT_EQ(bytesOf(optics), slice(PtzGeometryFiles::config(), 0, 32)) << "the file's, with no lens to ask";
}

TEST(MotorPtzLens, GivesTheGeometrysOpticsWithTheLenssFocalLength)
{
    const Board board = motorDome();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createPtz();

    lens.set(zoomLens({.focalLength = 6.5F}));
    PtzAlgParam optics{};
    ASSERT_EQ(KEL_ptzGetAlgParam(handle, &optics), 0);
    const Bytes file = PtzGeometryFiles::config();
    // The lens's float, widened to a double, replaces the first 8 bytes. The other 24 are those of
    // the geometry file: pixel sizes and picture size.
    EXPECT_EQ(bytesOf(optics), join({Record{8}.u64(0, std::bit_cast<uint64_t>(6.5)), slice(file, 8, 24)}));

    // A lens that cannot tell leaves the geometry without a focal length, which it then refuses to work with.
    lens.set(zoomLens({.focalLength = 0.0F}));
    // The call still succeeds with 0 as the focal length, so the caller has to look at the value
    // and not only at the result.
    ASSERT_EQ(KEL_ptzGetAlgParam(handle, &optics), 0);
    EXPECT_EQ(optics.focalLength, 0.0);
    EXPECT_EQ(board.logged("Invalid focalLength[0.000000]!"), 1);
    lens.reply(MotorLens::Replies::Refuse);
    ASSERT_EQ(KEL_ptzGetAlgParam(handle, &optics), 0);
    EXPECT_EQ(optics.focalLength, 0.0);
    EXPECT_EQ(KEL_ptzGetAlgParam(handle, nullptr), -1);
}

TEST(MotorPtzLens, KeepsTheLastDigitalZoomOverOneBelowOnce)
{
    const Board board = motorDome();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createPtz();
    PtzStatus status{};
    // The lens gives its digital zoom in hundredths, so 300 is reported as 3. This valid reading
    // must come first, as it is what the next one falls back on.
    lens.set(zoomLens({.flags = kDigitalZoomMoves, .dzoomPosition = 300}));
    ASSERT_EQ(KEL_ptzGetStatus(handle, &status), 0);
    EXPECT_EQ(status.zoom, 3);
    EXPECT_EQ(status.zoomMoving, 1);
    lens.set(zoomLens({.dzoomPosition = 50}));
    ASSERT_EQ(KEL_ptzGetStatus(handle, &status), 0);
    EXPECT_EQ(status.zoom, 3);
    // The new state has no moving flag, yet 1 is reported: with an invalid position the earlier
    // pair is kept as a whole.
    EXPECT_EQ(status.zoomMoving, 1);
    EXPECT_EQ(board.logged("Invalid dzoompos[50]!"), 1);
}

TEST(MotorPtzLens, GoesToTheTrackPresetOrHome)
{
    const Board board = motorDome();
    const MotorPtzHead& head = board.part<MotorPtzHead>();
    const MotorLens& lens = board.part<MotorLens>();
    board.boot();
    const PtzHandle handle = createPtz();
    const auto lastMove = [&] { return board.node(kMotorPtzNode).calls(kPtzMoveAbsolute).back(); };

    ASSERT_EQ(KEL_ptzWatchTarckPreset(handle), 0);
    // With no track preset stored the head goes to pan 0 and the tilt origin, step 2000. The
    // speeds are those of the highest level, 255: 100 + 2 × 255 = 610 for pan and 50 + 255 = 305
    // for tilt.
    EXPECT_EQ(lastMove(), join({words({0, 2000, 610, 305, 1, 0}), Bytes(kPtzRecordSize - 24)})) << "home";
    EXPECT_EQ(board.logged("WARN  : TarckPreset has not been set, watch Preset failed"), 1);
    EXPECT_EQ(board.logged("WARN  : TarckPresetEx has not been set, watch Preset failed"), 1);
    EXPECT_EQ(lastLensCommand(lens), std::pair(lensMessage({kUnchanged, 0}), true));

    head.place({3000, 5000});
    lens.set(zoomLens({.zoomPosition = 0.5F}));
    // Stores where the head and the lens are now. Number 27 is the track preset, after 25 user
    // presets and the virtual point.
    ASSERT_EQ(PTZ_addPreset(handle, 27), 0);
    // Moves the head away, so that the target below can only have come from the preset.
    head.place({0, 2000});
    ASSERT_EQ(KEL_ptzWatchTarckPresetResetLen(handle, 1), 0);
    EXPECT_EQ(lastMove(), join({words({3000, 5000, 610, 305, 1, 0}), Bytes(kPtzRecordSize - 24)}));
    EXPECT_EQ(lastLensCommand(lens), std::pair(lensMessage({kUnchanged, std::bit_cast<uint32_t>(0.5F)}), true));
    const std::vector<Bytes> sent = lens.sent(MotorLens::kAdjustFocus);
    EXPECT_EQ(sent[sent.size() - 2], lensMessage({kUnchanged, kUnchanged})) << "the lens reset first";

    // When the driver refuses the move, the call fails rather than falling back to home.
    head.refuse(kPtzMoveAbsolute);
    EXPECT_EQ(KEL_ptzWatchTarckPreset(handle), -1);
    EXPECT_EQ(board.logged("ERROR  (PTZ_watchTarckPreset|"), 1);
    EXPECT_EQ(KEL_ptzWatchTarckPreset(nullptr), -1);
}
