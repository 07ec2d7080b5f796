// The traffic camera's sensor FPGA: the records that reach it, in order, in the pixels of the active sensor area.
#include "tests/video/video_input_test.h"

#include "sim/video/traffic_camera.h"

#include <kel/video_traffic.h>

#include <cerrno>
#include <utility>

namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kSysConfig[] = "/var/custom/SysConfig";

// In the Linux ioctl layout these numbers read as both directions, a size of 4, type 0x99 and a
// command number in the low byte. The size says 4 even where the record is longer, such as the 40
// bytes of kRegionInfo, so the constructor below has to give the node each length separately.
constexpr uint32_t kSyncCtrl = 0xc0049906;
constexpr uint32_t kSyncDelay = 0xc0049907;
constexpr uint32_t kRegionInfo = 0xc004990b;
constexpr uint32_t kRegionCtrl = 0xc004990c;
constexpr uint32_t kRegionGet = 0xc0049914;
constexpr uint32_t kDefogGet = 0xc004992e;
constexpr uint32_t kMotorMode = 0xc004991a;
constexpr uint32_t kMotor = 0xc004991b;
constexpr uint32_t kFlickerEnable = 0xc0049921;
constexpr uint32_t kFlickerOffset = 0xc0049923;
constexpr uint32_t kFlickerSine = 0xc0049924;
constexpr uint32_t kFlickerAmplitude = 0xc0049925;
constexpr uint32_t kFlickerBiasing = 0xc0049926;
constexpr uint32_t kKillLine = 0xc0049919;

constexpr std::initializer_list<uint32_t> kFlicker = {kFlickerEnable, kFlickerOffset, kFlickerSine, kFlickerAmplitude,
                                                      kFlickerBiasing};

/// Kill-halo regions 12, red-light windows 5.
constexpr uint32_t kKillHaloCaps = 0x1 | (12 << 4) | 0x1000 | (5 << 16);

/// Refusals that a test switches on in the library's process.
bool refuseSyncDelay = false;

/// The ready-made traffic camera, 2592 x 2048, with every operation in its slots and an FPGA that takes its records.
struct Camera {
    Board board = trafficCameraBoard();

    Camera()
    {
        board.part<VideoConfig>().input(0).words.u32(16, 0xFFFFFFFF).u32(20, 0xFFFFFFFF).u32(24, 0xFFFFFFFF);
        // The value comes to 0x510C1: 12 regions from bit 4 up and 5 windows from bit 16 up. The
        // tests use 13 and 6 as the first counts that are too high, so a change here moves those
        // limits too.
        board.part<TrafficFpga>().setRegister(TrafficFpga::kKillHaloCaps, kKillHaloCaps);
        Node& fpga = board.node(kFpgaNode);
        for (const uint32_t request : {kRegionInfo, kRegionCtrl})
            fpga.accept(request, 40);
        for (const uint32_t request : {kMotorMode, kMotor, kSyncCtrl, kFlickerEnable, kFlickerOffset})
            fpga.accept(request, 4);
        for (const uint32_t request : {kFlickerAmplitude, kFlickerBiasing})
            fpga.accept(request, 8);
        fpga.accept(kFlickerSine, 12).accept(kKillLine, 12);
        fpga.on(kSyncDelay, 4, [](void*) { return refuseSyncDelay ? -EIO : 0; });
    }
    // Filters the node's calls without reordering them, so requests of different kinds can be
    // checked for their order among each other. Calls with other requests are dropped, and an
    // assertion on the result says nothing about them.
    std::vector<Call> fpgaCalls(std::initializer_list<uint32_t> requests) const
    {
        std::vector<Call> kept;
        for (const Call& call : board.node(kFpgaNode).calls())
            if (std::ranges::find(requests, call.request) != requests.end())
                kept.push_back(call);
        return kept;
    }
    const BinderPeer& isp() const { return board.part<TrafficPeers>().isp; }
};

/// Channel 0's object, with a window format of this size set unless it is 0.
VideoInput* withFormat(uint32_t width, uint32_t height)
{
    // An ASSERT can't be used in a function that returns a value, so a null object is passed on
    // and the caller asserts on it.
    VideoInput* object = create(0);
    if (!object || width == 0)
        return object;
    VideoInFormat format{};
    format.width = width;
    format.height = height;
    EXPECT_EQ(object->setFormat(object, &format), 0);
    return object;
}

// Builds the 40-byte region record: kind, index, then up to eight more words from offset 8 on.
// region(0, 1, {1, 1}) fills 16 bytes; the other 24 stay zero and are compared too.
Bytes region(uint32_t kind, uint32_t index, std::initializer_list<uint32_t> rest = {})
{
    Record record{40};
    record.u32(0, kind).u32(4, index);
    size_t at = 8;
    for (const uint32_t word : rest)
        record.u32(std::exchange(at, at + 4), word);
    return Bytes(record);
}

} // namespace

TEST(TrafficFpga, ConvertsRegionsBySensorAndFormatAndNothingBeforeAFormat)
{
    // 2592 x 2048 scaled from 1920 x 1080 in steps of 1/256: 345.6 steps across and 485.45 down keep 345 and 485.
    const VideoInRect rect{1000, 2000, 4096, 8191};
    // Worked through for 1920 x 1080: 1000 of 8191 is 234.4 format pixels, times 345/256 is 315.9,
    // sent as 315. The right edge 4096 gives 1293.9 and becomes 1293. The bottom edge 8191 gives
    // 1080 x 485/256 = 2046.1, two rows short of 2048 because the step has lost its fraction.
    const struct {
        const char* name;
        uint32_t width;
        uint32_t height;
        bool halved; ///< With the sensor parameters 1, across is halved.
        Bytes sent;
    } cases[] = {
        {"1920 x 1080", 1920, 1080, false, region(3, 1, {315, 499, 1293, 2046})},
        {"halved across", 1920, 1080, true, region(3, 1, {157, 499, 646, 2046})},
        {"no format yet", 0, 0, false, region(3, 1, {0, 0, 0, 0})},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Camera camera;
        camera.board.run([&] {
            VideoInput* object = withFormat(each.width, each.height);
            ASSERT_NE(object, nullptr);
            if (each.halved) {
                const VideoInSensorParam sensor{1, 0, 0, {}};
                EXPECT_EQ(object->setSensorParam(object, &sensor), 0);
            }
            const VideoInStatisticsRegion list{&rect, 1, {}};
            EXPECT_EQ(object->setStatisticsRegion(object, &list), 0);
            // A list without rectangles is accepted whatever its count says, while a missing list
            // is refused. Neither sends a record, as the single expected call below shows.
            const VideoInStatisticsRegion none{nullptr, 3, {}};
            EXPECT_EQ(object->setStatisticsRegion(object, &none), 0);
            EXPECT_EQ(object->setStatisticsRegion(object, nullptr), -1);
        });
        EXPECT_THAT(camera.fpgaCalls({kRegionInfo}), ElementsAre(Call{kRegionInfo, each.sent}));
    }
}

// Each region goes out as two records, its coordinates and then its switch, after one zeroed
// control record has cleared the earlier ones. The three refused calls leave no record at all, so
// the pointer and the count are checked before the clearing.
TEST(TrafficFpga, KillHaloClearsAllThenSetsEachRegionInsideTheCropMargins)
{
    const Camera camera;
    camera.board.run([] {
        VideoInput* object = withFormat(1920, 1080);
        ASSERT_NE(object, nullptr);
        // The margins are left 16, right 32, top 8 and bottom 24. They pull in an edge at the end
        // of the range: 2587.5 - 32 is sent as 2555 and 2046.1 - 24 as 2022, while the right edge
        // 1293 lies inside and is the same as without a crop.
        const VideoInCrop crop{16, 32, 8, 24, {}};
        EXPECT_EQ(object->setCropCfg(object, &crop), 0);
        // The fifth value is in tenths and is sent times 1024, with its fraction kept: 15 becomes
        // 1536 and 25 becomes 2560.
        const VideoInKillHaloRegion regions[] = {{1000, 2000, 4096, 8191, 15, {}}, {0, 0, 8191, 8191, 25, {}}};
        EXPECT_EQ(object->setKillHalo(object, nullptr, 1), -1);
        EXPECT_EQ(object->setKillHalo(object, regions, 13), -1) << "above the FPGA's 12";
        EXPECT_EQ(object->setKillHalo(object, regions, -1), -1);
        EXPECT_EQ(object->setKillHalo(object, regions, 2), 0);
    });
    EXPECT_THAT(
        camera.fpgaCalls({kRegionInfo, kRegionCtrl}),
        ElementsAre(Call{kRegionCtrl, Bytes(40, 0)}, Call{kRegionInfo, region(0, 1, {327, 503, 1293, 2022, 1536})},
                    Call{kRegionCtrl, region(0, 1, {1, 1})}, Call{kRegionInfo, region(0, 2, {15, 7, 2555, 2022, 2560})},
                    Call{kRegionCtrl, region(0, 2, {1, 1})}));
}

// An accepted call begins by switching off kind 2 and then kind 1, so a count of 0 is the way to
// remove the windows. The refused calls, with a null list and with 6 windows, switch nothing off.
TEST(TrafficFpga, RedLightSwitchesBothLayersOffThenSetsEachWindowAndItsPaint)
{
    const Camera camera;
    camera.board.run([] {
        VideoInput* object = withFormat(1920, 1080);
        ASSERT_NE(object, nullptr);
        VideoInRedLightWindow window{};
        window.firstLayer = 1;
        window.region = {1000, 2000, 4096, 8191};
        window.isp[0] = 0x120; // the ISP takes the low byte of each level
        window.isp[1] = 0x34;
        window.isp[2] = 0x56;
        window.secondLayer = 1;
        window.secondLevel = 25; // 2.5 truncates to 2 before the scale of 1024
        EXPECT_EQ(object->setRedLightAdjust(object, nullptr, 1), -1);
        EXPECT_EQ(object->setRedLightAdjust(object, &window, 6), -1);
        EXPECT_EQ(object->setRedLightAdjust(object, &window, 0), 0);
        EXPECT_EQ(object->setRedLightAdjust(object, &window, 1), 0);
    });
    const Bytes off[] = {region(2, 0), region(1, 0)};
    EXPECT_THAT(camera.fpgaCalls({kRegionInfo, kRegionCtrl}),
                ElementsAre(Call{kRegionCtrl, off[0]}, Call{kRegionCtrl, off[1]}, Call{kRegionCtrl, off[0]},
                            Call{kRegionCtrl, off[1]}, Call{kRegionInfo, region(1, 1, {315, 499, 1293, 2046})},
                            Call{kRegionCtrl, region(1, 1, {1, 1})},
                            Call{kRegionInfo, region(2, 0, {0, 0, 0, 0, 2048})},
                            Call{kRegionCtrl, region(2, 1, {1, 1})}));
    EXPECT_EQ(camera.board.logged("maxWindows: 5\n"), 1);
    // Of the four calls, just the one with a window reaches the ISP. The levels are sent in the
    // order third, first, second, so 0x120, 0x34 and 0x56 arrive as 0x56, 0x20, 0x34.
    const std::vector<Bytes> isp = camera.isp().received();
    ASSERT_EQ(isp.size(), 1U);
    Record paint{140};
    paint.u32(4, 0x2010).put(8, Bytes{1, 0, 0x56, 0x20, 0x34, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(isp[0], Bytes(paint));
}

TEST(TrafficFpga, FlickerWritesItsOffsetSteppedValuesAndOneSineCycle)
{
    // Entry j is 127 x sin(2 pi j / 20), rounded: j = 1 gives 39.2 and so 39, j = 2 gives 74.6 and
    // so 75. The index is the size of the vector before the entry is added.
    std::vector<Bytes> sines;
    for (const int32_t value :
         {0, 39, 75, 103, 121, 127, 121, 103, 75, 39, 0, -39, -75, -103, -121, -127, -121, -103, -75, -39})
        sines.push_back(words({5, uint32_t(sines.size()), uint32_t(value)}));
    const struct {
        const char* name;
        const char* sysConfig;
        uint32_t cycle;      ///< As the FPGA's cycle command gives it.
        uint32_t pixelTotal; ///< Register 0xFD, read with a non-zero "Sys_Fpga_State".
        uint32_t offset;
        size_t sineValues;
    } cases[] = {
        {"cycle 20", "", 20, 0, 10, 20},
        {"cycle 0", "", 0, 0, 0xFFFFFFE7, 0},
        // 80 x 10 pixels over 40 ms a frame: 20.
        {"cycle from the pixel total", "Sys_Fpga_State=1\n", 7, 0xF050, 10, 20},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Camera camera;
        camera.board.writeFile(kSysConfig, each.sysConfig);
        // In the last case the command offers 7 and the register 0xF050. The 20 sine values show
        // that the register wins, and that its low part 0x50, which is 80, counts without the
        // 0xF000 above it.
        camera.board.part<TrafficFpga>().setCommand(16, each.cycle).setRegister(0xFD, each.pixelTotal);
        camera.board.run([] {
            VideoInput* object = withFormat(1920, 1080);
            ASSERT_NE(object, nullptr);
            // Row 100 of 8191 is row 25 of the sensor's 2048.
            VideoInFlickerOptions options{{1, 100}, {}, {1, 0, 2, 0, 3, 0, 4, 0}, {5, 0, 6, 0, 7, 0, 8, 0}};
            EXPECT_EQ(object->setFlickerOptions(object, &options), 0);
            options.values[0] = 0;
            EXPECT_EQ(object->setFlickerOptions(object, &options), 0);
            EXPECT_EQ(object->setFlickerOptions(object, nullptr), -1);
        });
        // The order is checked as well as the values: on, offset, amplitudes, biasing, sine, then
        // the lone off record of the second call. With cycle 0 the offset is -25, the row negated,
        // written as 0xFFFFFFE7, and no sine record follows.
        std::vector<Call> expected{{kFlickerEnable, words({1})}, {kFlickerOffset, words({each.offset})}};
        // The low half of the word is the index and the high half the value, so amplitude 4 at
        // index 3 is 0x00040003.
        for (uint32_t i = 0; i < 4; ++i)
            expected.push_back({kFlickerAmplitude, words({6, ((i + 1) << 16) | i})});
        for (uint32_t i = 0; i < 4; ++i)
            expected.push_back({kFlickerBiasing, words({7, ((i + 5) << 16) | i})});
        for (size_t j = 0; j < each.sineValues; ++j)
            expected.push_back({kFlickerSine, sines[j]});
        expected.push_back({kFlickerEnable, words({0})});
        EXPECT_EQ(camera.fpgaCalls(kFlicker), expected);
    }
}

TEST(TrafficFpga, SyncPhaseSendsWhatTheFpgaHasNotTakenAndIrisStepsByDirection)
{
    const Camera camera;
    camera.board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        const VideoInSyncPhase phase{90.0F, 1, {}};
        EXPECT_EQ(object->setSyncPhase(object, &phase), 0);
        EXPECT_EQ(object->setSyncPhase(object, &phase), 0) << "sends nothing";
        EXPECT_EQ(object->setSyncPhase(object, nullptr), -1);
        // A refused delay is not taken for sent: the retry sends it again.
        const VideoInSyncPhase later{10.0F, 1, {}};
        // The delay 111 is recorded twice, refused and then taken. The control 1 was accepted with
        // the first phase, so it is not repeated.
        refuseSyncDelay = true;
        EXPECT_EQ(object->setSyncPhase(object, &later), -1);
        refuseSyncDelay = false;
        EXPECT_EQ(object->setSyncPhase(object, &later), 0);
        // The sign picks the command: -5 gives 0x300005, a positive step gives 0x500000, and 0
        // goes with the negative side. 4096 is 0x1000, and that bit does not reach the command.
        // The motor mode 0x110 is set again before each step.
        for (const int32_t step : {-5, 0, 4096})
            EXPECT_EQ(object->adjustIris(object, step), 0);
    });
    EXPECT_THAT(camera.fpgaCalls({kSyncCtrl, kSyncDelay}),
                ElementsAre(Call{kSyncCtrl, words({1})}, Call{kSyncDelay, words({999})}, Call{kSyncDelay, words({111})},
                            Call{kSyncDelay, words({111})}));
    EXPECT_EQ(camera.board.logged("CMD_SYNC_DELAY failed\n"), 1);
    std::vector<Call> iris;
    for (const uint32_t command : {0x300005U, 0x300000U, 0x500000U}) {
        iris.push_back({kMotorMode, words({0x110})});
        iris.push_back({kMotor, words({command})});
    }
    EXPECT_EQ(camera.fpgaCalls({kMotorMode, kMotor}), iris);
}

TEST(TrafficFpga, StatesComeFromTheFpgaAndEachOperationNeedsIt)
{
    const Camera camera;
    const Bytes defog = noise(128);
    // Both states are cut from wider words: 0x2FF has 2 in bits 8 and 9, and the ones below them
    // must not show; 0x1234 is returned as 0x34.
    camera.board.part<TrafficFpga>().setCommand(25, 0x2FF).setCommand(27, 0x1234);
    camera.board.node(kFpgaNode)
        .answer(kRegionGet, words({0, 0, 0, 11, 12, 13, 14, 0, 0, 0}), 40)
        .answer(kDefogGet, defog, 128);
    camera.board.run([&] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        uint32_t state = 0;
        EXPECT_EQ(object->getSyncPhaseState(object, &state), 0);
        EXPECT_EQ(state, 2U) << "bits 8 and 9";
        VideoInStatisticsInfo info{};
        // The caller counts regions from 0 and the FPGA from 1: index 2 is asked for as 3, with
        // the selector 7 in the word after it.
        info.index = 2;
        info.selector = 7;
        EXPECT_EQ(object->getStatisticsRegionInfo(object, &info), 0);
        EXPECT_EQ(info.rBrightness, 11);
        EXPECT_EQ(info.bBrightness, 14);
        uint8_t sync = 0;
        EXPECT_EQ(object->getExternalSyncState(object, &sync), 0);
        EXPECT_EQ(sync, 0x34) << "the low byte";
        VideoInDefogStats stats{};
        EXPECT_EQ(object->getDefog(object, &stats), 0);
        EXPECT_EQ(Bytes(stats.fpgaFields, stats.fpgaFields + 128), defog);
        KillShutLineOption line{4, 5, 0, {}};
        EXPECT_EQ(object->getKillShutLine(object, &line), -1);

        // Without its FPGA handle every operation fails before the FPGA is asked.
        void* fpga = std::exchange(object->priv->hFpga, nullptr);
        // Eight calls follow while the handle is out of the object. The log count of 8 proves that
        // each failed for the missing handle and not for its arguments, which is why the channel 4
        // is set to 0 on the way.
        const VideoInSyncPhase phase{1.0F, 0, {}};
        EXPECT_EQ(object->setSyncPhase(object, &phase), -1);
        EXPECT_EQ(object->adjustIris(object, 1), -1);
        EXPECT_EQ(object->setKillHalo(object, nullptr, 0), -1);
        EXPECT_EQ(object->getSyncPhaseState(object, &state), -1);
        line.channel = 0;
        EXPECT_EQ(object->getKillShutLine(object, &line), -1);
        EXPECT_EQ(object->setKillShutLine(object, &line), -1);
        EXPECT_EQ(object->getExternalSyncState(object, &sync), -1);
        EXPECT_EQ(object->getDefog(object, &stats), -1);
        object->priv->hFpga = fpga;
    });
    EXPECT_THAT(camera.fpgaCalls({kRegionGet}), ElementsAre(Call{kRegionGet, region(0, 3, {7})}));
    EXPECT_EQ(camera.board.logged("hFpga is NULL!\n"), 8);
    // The lines that this camera shares with others name its own operations.
    for (const char* name :
         {"VIDEOIN_adjustIris", "VIDEOIN_setKillShutLine", "VIDEOIN_getExternalSyncState", "VIDEOIN_getDefog"})
        EXPECT_EQ(camera.board.logged(std::string{"ERROR  ("} + name + "|"), 1) << name;
    EXPECT_EQ(camera.board.logged("(VIDEOIN_getKillShutLine|"), 2) << "para error and hFpga";
    EXPECT_EQ(camera.board.logged("para error: channel is 4.\n"), 1);
}
