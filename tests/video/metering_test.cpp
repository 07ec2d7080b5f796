// Metering, plate metering and statistics regions: the ISP's messages, and the conversions between the application's
// normalised coordinates and the pixels of the output and of the sensor.
#include "tests/video/image_test.h"

using namespace image;

namespace {

/// A metering record over the regions in `regions`, which must outlive it.
Record meteringRecord(uint8_t mode, uint8_t count, uint8_t coordinates, const Bytes& regions, uint8_t plate = 0)
{
    Record record{8};
    record.u8(0, mode).u8(1, count).u8(2, coordinates).u8(3, plate);
    return record.u32(4, uint32_t(reinterpret_cast<uintptr_t>(regions.empty() ? nullptr : regions.data())));
}

/// The backlight message that meters region `index` of `count`.
Record regionMetering(uint16_t index, uint16_t count, const Bytes& region)
{
    return isp(5).u32(8, 7).u32(12, 1).put(16, region).u16(32, index).u16(34, count);
}

} // namespace

TEST(Metering, SendsEachRegionAsABacklightMessageAndThenThePlateMetering)
{
    const Bytes three = join({rect(1, 2, 3, 4), rect(100, 100, 4096, 8191), rect(0, 4096, 8191, 100)});
    struct Case {
        const char* name;
        Record record;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {"off", meteringRecord(0, 0, 0, {}, 1), {isp(5), isp(45).u8(8, 1)}},
        {"off too", meteringRecord(2, 3, 0, {}), {isp(5), isp(45)}},
        {"regions in pixels",
         meteringRecord(1, 2, 0, three, 1),
         {regionMetering(0, 2, rect(1, 2, 3, 4)), regionMetering(1, 2, rect(100, 100, 4096, 8191)), isp(45).u8(8, 1)}},
        {"normalised regions",
         meteringRecord(1, 3, 1, three),
         {regionMetering(0, 3, rect(0, 0, 0, 1)), regionMetering(1, 3, rect(31, 25, 1298, 2048)),
          regionMetering(2, 3, rect(0, 1025, 2592, 25)), isp(45)}},
        {"no regions", meteringRecord(1, 0, 1, {}), {isp(45)}},
        {"an unknown mode", meteringRecord(9, 0, 0, {}, 1), {isp(45).u8(8, 1)}},
    };
    IspCamera camera;
    setSizes(camera.input, 1920, 1080, 2592, 2048);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t before = camera.peer.requests().size();

        ASSERT_EQ(camera.input->setMeteringMode(camera.input, as<VideoInMetering>(test.record)), 0);

        EXPECT_EQ(receivedFrom(camera.peer, before, test.sent.size()), test.sent);
    }
    EXPECT_EQ(camera.board.logged("metering count = 0 !"), 1);
    EXPECT_EQ(camera.board.logged("mode error"), 1);
    EXPECT_EQ(camera.board.logged("roi_rect.right=1298"), 1);
}

TEST(Metering, RefusesTooManyRegionsAndMissingOnesAndSendsNothing)
{
    IspCamera camera;
    VideoInput* input = camera.input;
    const Bytes six(6 * 16, 1);

    EXPECT_EQ(input->setMeteringMode(input, as<VideoInMetering>(meteringRecord(1, 6, 0, six))), -1);
    EXPECT_EQ(input->setMeteringMode(input, as<VideoInMetering>(meteringRecord(0, 6, 0, six))), -1);
    EXPECT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 6, 1, six))), -1);
    EXPECT_EQ(camera.board.logged("roi_rect  count error\n "), 3);
    // Null regions that the count says are there.
    EXPECT_EQ(input->setMeteringMode(input, as<VideoInMetering>(meteringRecord(1, 2, 0, {}))), -1);
    EXPECT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(0, 2, 1, {}))), -1);
    EXPECT_EQ(input->setMeteringMode(input, nullptr), -1);
    EXPECT_EQ(input->setMeteringModeExt(input, nullptr), -1);
    EXPECT_EQ(input->setStatisticsRegion(input, nullptr), -1);
    EXPECT_EQ(camera.board.logged("region is NULL !"), 1);

    EXPECT_THAT(camera.peer.received(), IsEmpty());
}

TEST(Metering, AFailedSendEndsTheMetering)
{
    const Board board = Board::ipCamera();
    describe(board);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    const Bytes region = rect(1, 2, 3, 4);

    EXPECT_EQ(input->setMeteringMode(input, as<VideoInMetering>(meteringRecord(1, 1, 0, region))), -1);
    EXPECT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 1, 1, region))), -1);

    EXPECT_EQ(board.logged("Fail to send advanceAe message!"), 2);
    EXPECT_EQ(board.logged("plateMeterParam"), 0);
}

TEST(MeteringWithRegions, SendsTheRegionsNormalisedInOneMessage)
{
    const Bytes regions = join({rect(100, 100, 1296, 2592), rect(0, 1296, 2600, 0), rect(5, 6, 7, 8)});
    struct Case {
        const char* name;
        Record record;
        std::vector<Bytes> sent;
    };
    const Case cases[] = {
        {"off", meteringRecord(0, 0, 0, {}), {isp(53)}},
        {"off too", meteringRecord(2, 1, 0, regions), {isp(53).u32(8, 2)}},
        {"regions in pixels",
         meteringRecord(1, 2, 0, regions),
         {isp(53).u32(8, 1).u16(12, 2).put(16, rect(315, 399, 4088, 8191)).put(32, rect(0, 5178, 8191, 0))}},
        {"normalised regions", meteringRecord(1, 3, 1, regions), {isp(53).u32(8, 1).u16(12, 3).put(16, regions)}},
        {"no regions", meteringRecord(1, 0, 0, {}), {}},
        {"an unknown mode", meteringRecord(3, 1, 0, regions), {}},
    };
    IspCamera camera;
    setSizes(camera.input, 1920, 1080, 2592, 2048);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const size_t before = camera.peer.requests().size();

        ASSERT_EQ(camera.input->setMeteringModeExt(camera.input, as<VideoInMetering>(test.record)), 0);

        EXPECT_EQ(receivedFrom(camera.peer, before, test.sent.size()), test.sent);
    }
    EXPECT_EQ(camera.board.logged("mode->regions[1].right = 2600"), 2);
}

TEST(MeteringWithRegions, CannotConvertPixelsWithoutAFormatOrAnOutputSize)
{
    const Bytes region = rect(100, 100, 1296, 2592);
    IspCamera camera;
    VideoInput* input = camera.input;

    EXPECT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 1, 0, region))), -1);
    // A format, but an output size of 0.
    setSizes(input, 1920, 1080, 0, 0);
    EXPECT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 1, 0, region))), -1);

    EXPECT_EQ(camera.board.logged("(VIDEOINPUT_setAbsoluteCoordinateRect|"), 2);
    EXPECT_EQ(camera.board.logged("param error, width = 0, height = 0, phyMaxWidth = 0, phyMaxHeight = 0"), 1);
    EXPECT_EQ(camera.board.logged("param error, width = 1920, height = 1080, phyMaxWidth = 0, phyMaxHeight = 0"), 1);
    EXPECT_EQ(camera.board.logged("(VIDEOINPUT_setMeteringModeExt|"), 2);
    EXPECT_EQ(camera.board.logged("Fail to setAbsoluteCoordinateRect!"), 2);
    EXPECT_THAT(camera.peer.received(), IsEmpty());

    // Normalised regions need no conversion, and pixels to normalised at a scale of 1 are exact at the far edge.
    ASSERT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 1, 1, region))), 0);
    EXPECT_EQ(receivedFrom(camera.peer, 0, 1), std::vector<Bytes>{isp(53).u32(8, 1).u16(12, 1).put(16, region)});
}

TEST(MeteringWithRegions, ConvertsTheFarEdgeExactlyWhereTheOutputIsTheFormat)
{
    const Bytes edges = rect(960, 540, 1920, 1080);
    IspCamera camera;
    VideoInput* input = camera.input;
    setSizes(input, 1920, 1080, 1920, 1080);

    ASSERT_EQ(input->setMeteringModeExt(input, as<VideoInMetering>(meteringRecord(1, 1, 0, edges))), 0);
    const Bytes normalised = rect(4095, 4095, 8191, 8191);
    ASSERT_EQ(input->setMeteringMode(input, as<VideoInMetering>(meteringRecord(1, 1, 1, rect(4096, 4096, 8191, 8191)))),
              0);

    EXPECT_EQ(receivedFrom(camera.peer, 0, 3),
              (std::vector<Bytes>{isp(53).u32(8, 1).u16(12, 1).put(16, normalised),
                                  regionMetering(0, 1, rect(960, 540, 1920, 1080)), isp(45)}));
}

TEST(StatisticsRegion, SendsEachRegionInTheSensorsPixelsNumberedFromOne)
{
    const Bytes regions = join({rect(100, 100, 4096, 8191), rect(0, 8191, 8191, 4096)});
    const Record record = [&] {
        Record fields{8};
        return fields.u32(0, uint32_t(reinterpret_cast<uintptr_t>(regions.data()))).u8(4, 2);
    }();
    const auto region = as<VideoInStatisticsRegion>(record);
    IspCamera camera;
    VideoInput* input = camera.input;

    // Before a format every edge is 0.
    ASSERT_EQ(input->setStatisticsRegion(input, region), 0);
    setSizes(input, 1920, 1080, 2592, 2048);
    ASSERT_EQ(input->setStatisticsRegion(input, region), 0);
    // The sensor's area, read at each call, is 0 again: every edge is 0 too.
    input->priv->phyMaxWidth = 0;
    input->priv->phyMaxHeight = 0;
    ASSERT_EQ(input->setStatisticsRegion(input, region), 0);

    const Record zeros1 = isp(43).u32(24, 1);
    const Record zeros2 = isp(43).u32(24, 2);
    EXPECT_EQ(receivedFrom(camera.peer, 0, 6),
              (std::vector<Bytes>{zeros1, zeros2, isp(43).put(8, rect(30, 24, 1293, 2046)).u32(24, 1),
                                  isp(43).put(8, rect(0, 2046, 2587, 1023)).u32(24, 2), zeros1, zeros2}));
    EXPECT_EQ(camera.board.logged("VIDEOINPUT_setStatisticsRegion: region.right=1293"), 1);
}

TEST(StatisticsRegion, SendsNothingForNoRegions)
{
    IspCamera camera;
    VideoInput* input = camera.input;
    const Bytes regions = rect(1, 2, 3, 4);
    const VideoInStatisticsRegion none{.regions = nullptr, .count = 3};
    const VideoInStatisticsRegion empty{.regions = as<VideoInRect>(regions), .count = 0};

    EXPECT_EQ(input->setStatisticsRegion(input, &none), 0);
    EXPECT_EQ(input->setStatisticsRegion(input, &empty), 0);

    EXPECT_THAT(camera.peer.received(), IsEmpty());
}

TEST(PlateMetering, SendsTheCallersNineBytes)
{
    IspCamera camera;
    VideoInputEx* ex = camera.inputEx;
    ASSERT_NE(ex, nullptr);
    const VideoInPlateMetering metering{{1, 2, 3, 4, 5, 6, 7, 8, 9}};

    ASSERT_EQ(ex->setPlateMetering(ex, &metering), 0);
    EXPECT_EQ(ex->setPlateMetering(ex, nullptr), -1);

    EXPECT_EQ(receivedFrom(camera.peer, 0, 1), std::vector<Bytes>{isp(45).put(8, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9})});
    EXPECT_EQ(camera.board.logged("Parameter plateMetering is NULL!"), 1);
}
