// The view range of a zoom camera: the lens's angle table, the zoom and focal length that the motor process reports,
// and what they give.
#include "sim/motion/motor_lens.h"
#include "tests/video/video_input_test.h"

#include <cmath>

namespace {

constexpr char kTable[] = "/var/tmp/lensAngle.bin";
constexpr size_t kMotorMsg = 84;
constexpr uint32_t kStatus = 258;
constexpr uint32_t kBinders = 0x4B; // ISP, video daemon, motor and lens

/// The angle table's file: a count, then a step and two angles for each entry.
Bytes angleFile(std::initializer_list<std::array<uint32_t, 3>> entries, uint32_t count = 0)
{
    Bytes file = words({count ? count : uint32_t(entries.size())});
    for (const auto& entry : entries)
        file = join({file, words({entry[0], entry[1], entry[2]})});
    return file;
}

const Bytes kThreeSteps = angleFile({{0, 6000, 3000}, {100, 4000, 2000}, {200, 2000, 1000}});

struct Motor {
    float zoomRatio = 1.5F;
    uint16_t stepRange = 100;
    float focalLength = 4.0F;
    uint32_t type = 0; ///< The type that its status answers name; 0: the query's own.
};

/// A zoom camera whose sensor is 1920 x 1080 with pixels of 2.0, its motor process answering each status query.
struct ZoomCamera {
    Board board = Board::ipCamera();
    const BinderPeer& motor = board.part<LensPeers>().motor;

    explicit ZoomCamera(Motor status = {})
    {
        board.part<VideoConfig>().input(0).words.u32(32, kBinders).u32(64, 1920).u32(68, 1080).u32(72, 2000);
        const MotorLens& lens = board.part<MotorLens>();
        lens.set(
            {.zoomPosition = status.zoomRatio, .zoomMaxStep = status.stepRange, .focalLength = status.focalLength});
        lens.answerAsType(status.type);
    }
};

VideoInputEx* createEx()
{
    VideoInputDesc desc{};
    VideoInputPair pair{};
    return createVideoInputEx(&desc, &pair) == 0 ? pair.videoInputEx : nullptr;
}

struct Angles {
    int status;
    int32_t horizontal;
    int32_t vertical;
};

Angles anglesAt(uint32_t zoom)
{
    Angles angles{0, -1, -1};
    angles.status = VIDEOINPUT_getViewRangeParam(zoom, &angles.horizontal, &angles.vertical);
    return angles;
}

} // namespace

TEST(ViewRange, InterpolatesTheTableBetweenItsStepsAndHoldsItsEnds)
{
    const Board board = Board::ipCamera();
    board.writeFile(kTable, kThreeSteps);
    board.run([] {
        ASSERT_EQ(VIDEOINPUT_readViewRangleTable(), 0);
        const struct {
            uint32_t zoom;
            int32_t horizontal;
            int32_t vertical;
        } cases[] = {{150, 3000, 1500}, {250, 2000, 1000}, {0, 6000, 3000}, {100, 4000, 2000}, {33, 5340, 2670}};
        for (const auto& each : cases) {
            SCOPED_TRACE(each.zoom);
            const Angles angles = anglesAt(each.zoom);
            EXPECT_EQ(angles.status, 0);
            EXPECT_EQ(angles.horizontal, each.horizontal);
            EXPECT_EQ(angles.vertical, each.vertical);
        }
        EXPECT_EQ(VIDEOINPUT_getViewRangeParam(150, nullptr, nullptr), -1);
    });
    EXPECT_EQ(board.logged("steps=[100], horizon=[4000], vertical=[2000]\n"), 1);
    EXPECT_EQ(board.logged("viewRange output pHorizonAngle=3000,pVerticalAngle=1500\n"), 1);
}

TEST(ViewRange, AFileThatCannotBeReadWholeLeavesNoEntryToInterpolate)
{
    const struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"a count of 21", angleFile({{0, 1, 1}}, 21), "ViewRange table err!\n"},
        {"a count of 0", words({0}), "ViewRange table err!\n"},
        {"a short table", slice(kThreeSteps, 0, 4 + 2 * 12 + 5), "ViewRange: failed to read config file!\n"},
        {"no count", hex("01 00"), "ViewRange table: failed to read config file!\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = Board::ipCamera();
        board.writeFile(kTable, kThreeSteps);
        board.run([&] {
            ASSERT_EQ(VIDEOINPUT_readViewRangleTable(), 0);
            Board::current()->writeFile(kTable, each.file);
            EXPECT_EQ(VIDEOINPUT_readViewRangleTable(), -1);
            EXPECT_EQ(anglesAt(150).status, -1) << "the good table read before is gone too";
            Board::current()->remove(kTable);
            EXPECT_EQ(VIDEOINPUT_readViewRangleTable(), 0) << "without the file";
            EXPECT_EQ(anglesAt(150).status, -1);
        });
        EXPECT_EQ(board.logged(each.error), 1);
        EXPECT_EQ(board.logged("view range data err!\n"), 2);
    }
}

TEST(ViewRange, GivesTheAnglesAtTheMotorsZoomAndTheVisibleDistanceAtTheCamerasHeight)
{
    const struct {
        const char* name;
        uint32_t width;
        uint32_t height;
        int32_t cameraHeight;
        double distance;
    } cases[] = {
        {"at a face's height", 1920, 1080, 170, 7.2},
        {"from 4.7 m", 1920, 1080, 470, std::sqrt(720.0 * 720.0 - 300.0 * 300.0) / 100.0},
        {"from 10 m", 1920, 1080, 1000, 0.0},
        {"from below a face", 1920, 1080, 70, std::sqrt(720.0 * 720.0 - 100.0 * 100.0) / 100.0},
        {"half the sensor", 960, 540, 170, 3.6},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const ZoomCamera camera;
        camera.board.writeFile(kTable, kThreeSteps);
        camera.board.run([&] {
            VideoInputEx* object = createEx();
            ASSERT_NE(object, nullptr);
            const ViewRangeParams params{each.width, each.height, each.cameraHeight};
            ViewRangeData data{-1, -1, -1};
            ASSERT_EQ(object->viewRange_getData(object, &params, &data), 0);
            EXPECT_EQ(data.horizontalAngle, 30.0);
            EXPECT_EQ(data.verticalAngle, 15.0);
            EXPECT_NEAR(data.visibleDistance, each.distance, 1e-9);
        });
        const std::vector<Bytes> queries = camera.motor.received();
        ASSERT_EQ(queries.size(), 2U) << "one for the angles, one for the distance";
        EXPECT_EQ(queries[0].size(), kMotorMsg);
        EXPECT_EQ(slice(queries[0], 0, 8), words({0, kStatus}));
    }
}

TEST(ViewRange, ReadsTheTableOnceUnlessItWasBadAndFailsOnTheMotorsWrongReply)
{
    const ZoomCamera camera;
    camera.board.run([] {
        VideoInputEx* object = createEx();
        ASSERT_NE(object, nullptr);
        const ViewRangeParams params{1920, 1080, 170};
        ViewRangeData data{};
        // Without the file the read succeeds, and the table made later is not read by the slot.
        EXPECT_EQ(object->viewRange_getData(object, &params, &data), -1);
        Board::current()->writeFile(kTable, kThreeSteps);
        EXPECT_EQ(object->viewRange_getData(object, &params, &data), -1);
        EXPECT_EQ(VIDEOINPUT_readViewRangleTable(), 0);
        EXPECT_EQ(object->viewRange_getData(object, &params, &data), 0);
        EXPECT_EQ(object->viewRange_getData(nullptr, &params, &data), -1);
    });
    EXPECT_EQ(camera.board.logged("Read viewRange table\n"), 2);
    // The success of the first read is a warning of the log writer's, level 8.
    std::vector<uint32_t> levels;
    for (const auto& entry : camera.board.logJournal().entries()) {
        const std::string line{entry.data.begin(), entry.data.end()};
        if (line.find("VIDEOINPUT_viewRange_getData VIDEOINPUT_readViewRangleTable success\n") != line.npos)
            levels.push_back(entry.tag);
    }
    EXPECT_THAT(levels, ElementsAre(8U));
    EXPECT_EQ(camera.board.logged("VIDEOINPUT_viewRange_getData VIDEOINPUT_viewRange_getAngle failed\n"), 2);
    EXPECT_EQ(camera.board.logged("(VIDEOINPUT_viewRange_getData|"), 3);

    const ZoomCamera badCount;
    badCount.board.writeFile(kTable, angleFile({{0, 1, 1}}, 21));
    badCount.board.run([] {
        VideoInputEx* object = createEx();
        const ViewRangeParams params{1920, 1080, 170};
        ViewRangeData data{};
        EXPECT_EQ(object->viewRange_getData(object, &params, &data), -1);
        EXPECT_EQ(object->viewRange_getData(object, &params, &data), -1);
    });
    EXPECT_EQ(badCount.board.logged("ViewRange table err!\n"), 2) << "a bad file is tried again";

    const ZoomCamera wrongType{Motor{.type = 257}};
    wrongType.board.writeFile(kTable, kThreeSteps);
    wrongType.board.run([] {
        VideoInputEx* object = createEx();
        const ViewRangeParams params{1920, 1080, 170};
        ViewRangeData data{1, 2, 3};
        EXPECT_EQ(VIDEOINPUT_viewRange_getDistance(object, &params, &data), -1);
        EXPECT_EQ(data.visibleDistance, 3.0);
    });
    // The query's line names the query, the distance's own line the distance.
    EXPECT_EQ(wrongType.board.logged("(VIDEOINPUT_viewRange_getDistance|"), 1);
    EXPECT_EQ(wrongType.board.logged("(VIDEOINPUT_getFocusByMsg|"), 1);
    EXPECT_EQ(wrongType.board.logged("The data type 257 isn't correct!\n"), 1);
    EXPECT_EQ(wrongType.board.logged("VIDEOINPUT_getFocusByMsg failed -1\n"), 1);
}
