// The traffic camera's image operations: the slices that reach the ISP and the video daemon, and the cached groups
// that are sent only when they change.
#include "tests/video/video_input_test.h"

#include "sim/video/traffic_camera.h"

#include <kel/reserved_ram.h>
#include <kel/video_config.h>
#include <kel/video_traffic.h>

#include <bit>
#include <cstring>
#include <functional>

namespace {

constexpr char kSysConfig[] = "/var/custom/SysConfig";
// The lengths of a whole message, its 8-byte head included: 132 bytes of fields for the ISP and
// 2116 for the daemon. Messages are compared in full, so stray bytes behind the fields fail a
// test.
constexpr size_t kIspMsg = 140;
constexpr size_t kDaemonMsg = 2124;

/// The ready-made traffic camera with every operation in its slots.
Board cameraBoard()
{
    const Board board = trafficCameraBoard();
    board.part<VideoConfig>().input(0).words.u32(16, 0xFFFFFFFF).u32(20, 0xFFFFFFFF).u32(24, 0xFFFFFFFF);
    return board;
}

/// A message of the peer: the channel 0, the id, then the fields.
Bytes message(size_t size, uint32_t id, const Bytes& fields)
{
    Record msg{size};
    msg.u32(4, id).put(8, fields);
    return msg;
}

Bytes isp(uint32_t id, const Bytes& fields)
{
    return message(kIspMsg, id, fields);
}

using Operation = std::function<int(VideoInput*)>;

// Fills the two third fields differently, 99 in one and the given value in the other, so a setter
// that takes the wrong one sends 99 and fails the comparison.
VideoInDefog defog(uint8_t mode, uint8_t intensity, uint32_t third)
{
    VideoInDefog record{};
    record.mode = mode;
    record.intensity = intensity;
    record.third = 99; // not read here
    record.trafficThird = third;
    return record;
}

} // namespace

TEST(TrafficImage, EachIspSettingSendsItsSlice)
{
    const Bytes park = noise(36);
    const Bytes light = noise(128, 3);
    // Each case is one setting on a board of its own, so nothing is cached from the case before.
    // An operation has to return 0; the refused cases add a constant to their results to get
    // there.
    const struct {
        const char* name;
        Operation operation;
        Bytes sent; ///< The one message, or none.
    } cases[] = {
        {"colour",
         [](VideoInput* in) {
             const VideoColor c{1, 2, 3, 4};
             return in->setColor(in, &c);
         },
         isp(0x2005, {1, 2, 3, 4})},
        {"standard", [](VideoInput* in) { return in->setStandard(in, 2); }, isp(0x200C, words({2}))},
        {"focus mode",
         [](VideoInput* in) {
             // The first and the last of the 16 options are marked, which pins the size of the
             // block: the mode has to follow at byte 16.
             VideoInFocusOptions region{};
             region.options[0] = 7;
             region.options[15] = 8;
             return in->setFocusMode(in, 2, &region);
         },
         isp(0x200F, Record{17}.u8(0, 7).u8(15, 8).u8(16, 2))},
        {"defog",
         [](VideoInput* in) {
             const VideoInDefog d = defog(2, 70, 0x1234);
             return in->setDefog(in, &d);
         },
         isp(0x201A, words({2, 70, 0x1234}))},
        {"peripheral",
         [](VideoInput* in) {
             // The middle value, 0xFFFF, does not travel. The message holds the first and the
             // third as two words next to each other.
             const VideoInPeripheralState state{3, 0xFFFF, 0xFFFFFFFE};
             return in->setPeripheralState(in, &state);
         },
         isp(0x2014, words({3, 0xFFFFFFFE}))},
        {"park data",
         [&](VideoInput* in) {
             // The call gets a writable copy, so the 36 bytes in park stay what the message is
             // compared with.
             Bytes data = park;
             return in->putParkData(in, data.data());
         },
         isp(0x2022, park)},
        {"match mode",
         [](VideoInput* in) {
             const VideoInMatchMode m{5, 9};
             return in->setMatchMode(in, &m);
         },
         isp(0x2015, {5})},
        {"small shutter",
         [](VideoInput* in) {
             // The float goes out as its bit pattern, 1.5 as 0x3FC00000, and -2 as a 32-bit two's
             // complement word.
             const VideoInSmallShutter shutter{1.5F, -2};
             return in->setSmallShutterOptions(in, &shutter);
         },
         isp(0x2016, words({0x3FC00000, 0xFFFFFFFE}))},
        {"lamps",
         [&](VideoInput* in) {
             return in->setLightParam(in, reinterpret_cast<const VideoInLightParam*>(light.data()));
         },
         isp(0x201E, light)},
        {"standard 3", [](VideoInput* in) { return in->setStandard(in, 3) + 1; }, {}},
        {"focus mode 3",
         [](VideoInput* in) {
             // Mode 3 and a missing region each give -1, and the 2 brings the sum to 0. The empty
             // bytes of this case say that nothing may be sent.
             const VideoInFocusOptions region{};
             return in->setFocusMode(in, 3, &region) + in->setFocusMode(in, 0, nullptr) + 2;
         },
         {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = cameraBoard();
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(each.operation(object), 0);
        });
        const std::vector<Bytes> sent = board.part<TrafficPeers>().isp.received();
        if (each.sent.empty())
            EXPECT_THAT(sent, IsEmpty());
        else
            EXPECT_THAT(sent, ElementsAre(each.sent));
    }
}

// The groups answer a repeat differently: colour returns -1 when nothing has changed, defog and
// crop return 0. None of them sends a second message for it.
TEST(TrafficImage, CachedGroupsGoOnceUntilTheyChange)
{
    const Board board = cameraBoard();
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // All zeros equals the colour's starting values, so even the first call is taken as a
        // repeat. Defog differs: its first call sends the zeros.
        const VideoColor zeros{};
        EXPECT_EQ(object->setColor(object, &zeros), -1) << "what the ISP holds already";
        const VideoColor color{1, 2, 3, 4};
        EXPECT_EQ(object->setColor(object, &color), 0);
        EXPECT_EQ(object->setColor(object, &color), -1);
        for (int i = 0; i < 2; ++i) {
            const VideoInDefog none = defog(0, 0, 0);
            EXPECT_EQ(object->setDefog(object, &none), 0) << "a first call sends even what is cached";
        }
        const VideoInDefog other = defog(0, 0, 1);
        EXPECT_EQ(object->setDefog(object, &other), 0);
        // The members are left, right, top and bottom, as the log line below shows, and the daemon
        // gets them as 16-bit words in that order.
        VideoInCrop crop{1, 2, 3, 4, {}};
        EXPECT_EQ(object->setCropCfg(object, &crop), 0);
        EXPECT_EQ(object->setCropCfg(object, &crop), 0);
        EXPECT_EQ(object->setCropCfg(object, nullptr), -1);
    });
    // This reference hides the helper of the same name, which is why the calls below are written
    // ::isp.
    const BinderPeer& isp = board.part<TrafficPeers>().isp;
    EXPECT_THAT(isp.received(),
                ElementsAre(::isp(0x2005, {1, 2, 3, 4}), ::isp(0x201A, Bytes(12, 0)), ::isp(0x201A, words({0, 0, 1}))));
    EXPECT_THAT(board.part<TrafficPeers>().videoDaemon.received(),
                ElementsAre(message(kDaemonMsg, 0x8010, Record{128}.u16(0, 1).u16(2, 2).u16(4, 3).u16(6, 4))));
    EXPECT_EQ(board.logged("brightness = 1, contrast = 2,saturation = 3, hue = 4\n"), 1);
    EXPECT_EQ(board.logged("bottom = 4, top = 3, right = 2, left = 1\n"), 1);
    EXPECT_EQ(board.logged("Parameter config is NULL!\n"), 1);
}

TEST(TrafficImage, AFailedSendLeavesTheOldValuesSoTheRetrySendsAgain)
{
    const Board board = cameraBoard();
    // Neither peer is there: every send fails.
    board.part<TrafficPeers>().isp.appearAfter(3'600'000);
    board.part<TrafficPeers>().videoDaemon.appearAfter(3'600'000);
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        const VideoColor color{1, 2, 3, 4};
        const VideoInDefog fog = defog(1, 2, 3);
        const VideoInCrop crop{1, 2, 3, 4, {}};
        VideoInFormat format{};
        format.width = 1920;
        format.height = 1080;
        // In the second round the values are the same as before. If a failed send had stored them,
        // defog and crop would now return 0 as unchanged. For the colour the result is -1 either
        // way, so there the log count of 2 is what tells a new attempt from a skipped one.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(object->setColor(object, &color), -1);
            EXPECT_EQ(object->setDefog(object, &fog), -1);
            EXPECT_EQ(object->setCropCfg(object, &crop), -1);
            EXPECT_EQ(object->setFormat(object, &format), -1);
        }
    });
    EXPECT_EQ(board.logged("2A msgsnd message error,APP_PARM_ID = 0x2005"), 2);
    EXPECT_EQ(board.logged("Set APP_DEFOG_PARAMS fail"), 2);
    EXPECT_EQ(board.logged("VD msgsnd message error,APP_PARM_ID = 0x8010"), 2);
    EXPECT_EQ(board.logged("Set APP_WIN_FORMAT_PARAMS fail"), 2);
}

TEST(TrafficImage, DaemonSettingsGoInTheirCommandsAndTheMonitorModeWaitsForItsAnswer)
{
    const Board board = cameraBoard();
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        const VideoInSensorParam sensor{1, 2, 3, {}};
        EXPECT_EQ(object->setSensorParam(object, &sensor), 0);
        EXPECT_EQ(object->setSensorParam(object, &sensor), 0) << "the same: nothing";
        EXPECT_EQ(object->setMonitorMode(nullptr, 7), 0) << "the object is not needed";
        EXPECT_EQ(object->setStandard(object, 3), -1);
    });
    const std::vector<BinderPeer::Request> sent = board.part<TrafficPeers>().videoDaemon.requests();
    // Two messages for four calls: the repeated sensor parameters and the standard 3 add none. The
    // count is asserted because the lines below index the list.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].bytes, message(kDaemonMsg, 0x8013, Record{64}.u16(0, 1).u16(2, 2).u16(4, 3)));
    EXPECT_EQ(sent[1].bytes, message(kDaemonMsg, 0x8012, {7}));
    EXPECT_NE(sent[1].flags, sent[0].flags) << "only the monitor mode waits";
    EXPECT_EQ(board.logged("encProcSensor = 1, ivsProcSensor = 2, analyseMask = 3\n"), 1);
    EXPECT_EQ(board.logged("setMonitor 7\n"), 1);
    EXPECT_EQ(board.logged("WARN  (VIDEOIN_setStandard|"), 1);
    EXPECT_EQ(board.logged("unsupported video standard=3"), 1);

    // Without the daemon's answer the mode is not taken.
    const Board silent = cameraBoard();
    // An empty list of answers leaves the request unanswered. The mode call then fails, and the
    // line with setMonitor 7, logged once in the run above, does not appear.
    silent.part<TrafficPeers>().videoDaemon.answer([](ByteView) { return std::vector<BinderPeer::Answer>{}; });
    silent.run([] { EXPECT_EQ(create(0)->setMonitorMode(nullptr, 7), -1); });
    EXPECT_EQ(silent.logged("Fail to send APP_MONITOR_MODE_PARAMS\n"), 1);
    EXPECT_EQ(silent.logged("setMonitor 7"), 0);
}

TEST(TrafficImage, IrisGoesWhereTheCameraHasItAndItsInformationIsBounded)
{
    const Board board = cameraBoard();
    board.part<VideoConfig>().input(0).caps.u8(31, 1); // auto iris
    // The ISP reports 5 entries, then 100 of which its 140 bytes hold 16, then answers another id.
    int asked = 0;
    // The counter is captured by value and kept in the mutable lambda, so it counts the 0x201B
    // requests there while the variable outside stays 0.
    board.part<TrafficPeers>().isp.answer(BinderPeer::byId({{0x201B, [asked](ByteView request) mutable {
                                                                 Record reply{140};
                                                                 // Copies the request's head, so that the answer
                                                                 // carries the id that was asked for. The third reply
                                                                 // replaces it below with 0x2011, which the log
                                                                 // prints as 8209.
                                                                 reply.put(0,
                                                                           Bytes(request.begin(), request.begin() + 8));
                                                                 ++asked;
                                                                 reply.u32(8, asked == 1 ? 5 : 100);
                                                                 // Entries of 8 bytes start at offset 12, so the
                                                                 // message has room for (140 - 12) / 8 = 16, whatever
                                                                 // count it claims at offset 8. The 9 in the last
                                                                 // byte of an entry must not reach the caller.
                                                                 for (uint32_t i = 0; i < 16; ++i)
                                                                     reply.u16(12 + i * 8, uint16_t(i))
                                                                         .u16(14 + i * 8, 1)
                                                                         .u16(16 + i * 8, 2)
                                                                         .u8(18 + i * 8, 3)
                                                                         .u8(19 + i * 8, 9);
                                                                 if (asked == 3)
                                                                     reply.u32(4, 0x2011);
                                                                 return std::vector<BinderPeer::Answer>{{reply}};
                                                             }}}));
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->enableAutoIris(object, 2), -1);
        EXPECT_EQ(object->enableAutoIris(object, 1), 0) << "unknown before: sends";
        EXPECT_EQ(object->enableAutoIris(object, 1), 0) << "the same: nothing";
        // b is compared whole with the byte it is stored as: 300 never equals it, so each call sends.
        const VideoInIrisPrecise iris{0xFFFF, 300, 7, 2, 0, 0};
        EXPECT_EQ(object->setIrisPrecise(object, &iris), 0);
        EXPECT_EQ(object->setIrisPrecise(object, &iris), 0);

        VideoInIrisInfo entries[40]{};
        // The count goes in as the room in the array and comes back as the entries filled: the
        // least of the room, the reported count and 16. Room 2 with 5 reported gives 2; room 40
        // with 100 reported gives 16. A failed query leaves it as it was.
        int32_t count = 2;
        EXPECT_EQ(object->getIrisInfo(object, entries, &count), 0);
        EXPECT_EQ(count, 2);
        count = 40;
        EXPECT_EQ(object->getIrisInfo(object, entries, &count), 0);
        EXPECT_EQ(count, 16) << "what the answer holds";
        EXPECT_EQ(entries[15].values[0], 15);
        EXPECT_EQ(entries[15].value3, 3);
        EXPECT_EQ(entries[16].values[1], 0);
        EXPECT_EQ(entries[15].reserved7[0], 0) << "the byte not used stays";
        count = 4;
        EXPECT_EQ(object->getIrisInfo(object, entries, &count), -1);
        EXPECT_EQ(count, 4);
    });
    const Bytes irisSlice{1, 0, 0, 0};
    // The slice holds the third value 7, then 300 cut to 44, then 0xFFFF in two bytes. The fourth
    // value travels by itself in 0x2020, ahead of the slice on each call.
    const Bytes precise{7, 300 & 0xFF, 0xFF, 0xFF};
    const Bytes order{2};
    const Bytes query = isp(0x201B, {});
    EXPECT_THAT(board.part<TrafficPeers>().isp.received(),
                ElementsAre(isp(0x2006, irisSlice), isp(0x2020, order), isp(0x2006, precise), isp(0x2020, order),
                            isp(0x2006, precise), query, query, query));
    EXPECT_EQ(board.logged("The data type 8209 isn't correct!"), 1);

    // Without the capability an enable fails and a disable does nothing.
    const Board plain = cameraBoard();
    plain.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->enableAutoIris(object, 1), -1);
        EXPECT_EQ(object->enableAutoIris(object, 0), 0);
    });
    EXPECT_THAT(plain.part<TrafficPeers>().isp.received(), IsEmpty());
}

TEST(TrafficImage, MeteringScalesItsRegionsAndSendsThePlateMetering)
{
    const Board board = cameraBoard();
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // Before a window format there is no scale: an edge above 0 overflows to all ones, and the far edges stop at
        // the sensor's size.
        const VideoInRect early{1000, 0, 4096, 8191};
        // The members are mode, count, coordinate system, plate metering and regions. Coordinate
        // system 1 has the rectangle scaled from a range of 8191, 0 takes it as pixels.
        const VideoInMetering unscaled{1, 1, 1, 1, &early};
        EXPECT_EQ(object->setMeteringMode(object, &unscaled), 0);
        VideoInFormat format{};
        format.width = 1920;
        format.height = 1080;
        ASSERT_EQ(object->setFormat(object, &format), 0);
        // The array really holds six entries, so the count 6 is refused as a count and not for
        // missing data. The record has room for five: 4 bytes in front and 5 x 16 make 84.
        const VideoInRect regions[6] = {{1000, 2000, 4096, 8191}, {10, 20, 30, 40}};
        VideoInMetering metering{1, 6, 1, 1, regions};
        EXPECT_EQ(object->setMeteringMode(object, &metering), -1);
        metering.count = 2;
        metering.regions = nullptr;
        EXPECT_EQ(object->setMeteringMode(object, &metering), -1);
        metering.regions = regions;
        metering.count = 1;
        EXPECT_EQ(object->setMeteringMode(object, &metering), 0);
        metering.coordinateSystem = 0; // pixels, as they stand
        metering.count = 2;
        metering.plateMeterEn = 0;
        EXPECT_EQ(object->setMeteringMode(object, &metering), 0);
        // Mode 2 goes out as its byte alone: no regions and no 0x2021 after it, unlike the three
        // accepted calls before.
        metering.count = 0;
        metering.mode = 2;
        EXPECT_EQ(object->setMeteringMode(object, &metering), 0);
    });
    // 8191 down is 2049.9 rows: bounded by the sensor's 2048.
    const Bytes scaled = Record{84}.u8(0, 1).u8(1, 1).put(4, words({316, 500, 1298, 2048}));
    // Pixels pass without the bound at the sensor's size: 8191 stays 8191, where the scaled
    // rectangle ends at 2048. The scaled rectangle comes to 316, 500 and 1298 here, while the
    // FPGA's regions give 315, 499 and 1293 for the same input, so expected values can't be shared
    // between the two.
    const Bytes pixels = Record{84}.u8(0, 1).u8(1, 2).put(4, words({1000, 2000, 4096, 8191, 10, 20, 30, 40}));
    EXPECT_THAT(board.part<TrafficPeers>().isp.received(),
                ElementsAre(isp(0x2009, Record{84}.u8(0, 1).u8(1, 1).put(4, words({0xFFFFFFFF, 0, 2592, 2048}))),
                            isp(0x2021, {1}), isp(0x2009, scaled), isp(0x2021, {1}), isp(0x2009, pixels),
                            isp(0x2021, {0}), isp(0x2009, {2})));
    EXPECT_EQ(board.logged("roi_rect  count error\n "), 1);
}

TEST(TrafficImage, FpgaDenoiseOpensTheStagesTheFpgaHas)
{
    // The members are the switch and two values of the first stage, then the same for the second.
    // The mask tells which stages exist: 0xF has both, 0x4 the second, 3 the first. Asking for a
    // stage that is not there opens nothing.
    const struct {
        const char* name;
        const char* mask;
        VideoInFpgaDenoise denoise;
        // A code and not a pair of bits: both stages on is 1, the second of two is 2, the first
        // where there is no second is 3, and 0 opens none.
        uint8_t open;
    } cases[] = {
        {"both stages, both on", "0xF", {1, 2, 3, 1, 4, 5}, 1},
        {"both stages, the second on", "0xF", {0, 2, 3, 1, 4, 5}, 2},
        {"the second stage alone, the first asked", "0x4", {1, 2, 3, 0, 4, 5}, 0},
        {"the first stage alone", "3", {1, 2, 3, 0, 4, 5}, 3},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = cameraBoard();
        board.writeFile(kSysConfig, std::string{"FPGA_DenoiseCaps="} + each.mask + "\n");
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->setFpga3DDenoise(object, &each.denoise), 0);
            EXPECT_EQ(object->setFpga3DDenoise(object, &each.denoise), 0) << "the same: nothing";
        });
        const VideoInFpgaDenoise& d = each.denoise;
        // One message for two calls. The four values go out in full even where open is 0, so the
        // ISP also gets the values of a stage that stays closed.
        EXPECT_THAT(board.part<TrafficPeers>().isp.received(),
                    ElementsAre(isp(0x201C, {each.open, d.sS, d.sT, d.tS, d.tT})));
    }
    const Board without = cameraBoard();
    without.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        const VideoInFpgaDenoise denoise{};
        EXPECT_EQ(object->setFpga3DDenoise(object, &denoise), -1);
    });
    EXPECT_EQ(without.logged("get FPGADenoiseCaps Falied"), 1);
}

// An accepted call stores the levels in the settings file, sends the new level's configuration to
// the daemon, and sends frame counts to the ISP if they changed. A move between levels whose
// switches differ too much also sets gNeedReboot; the call itself still returns 0.
TEST(TrafficImage, DenoiseStoresTheLevelsAndTellsWhenOnlyARebootAppliesThem)
{
    // Exposure 5 has no mode of its own: the fourth one's level counts. Level 10 turns on 0x030, 12 0x080 and 11
    // 0x038: 10 to 12 changes bits 4 and up, 10 to 11 a pair that had no bit.
    const struct {
        // In bits, 0x030 to 0x080 changes 0x0B0, while 0x030 to 0x038 changes just 0x008. That
        // lies below bit 4 and asks for the reboot because its pair was empty before.
        const char* name;
        Bytes modes;
        int result;
        // Doubles as the number of times the reboot line is expected in the log, so it has to stay
        // 0 or 1.
        int needReboot;
        const char* stored; ///< In the settings file afterwards.
        Bytes frames;       ///< The frame counts of the new level's group, to the ISP where they changed.
        Bytes config;       ///< The head of the new level's configuration, to the daemon.
    } cases[] = {
        {"10 to 12", {1, 1, 1, 12}, 0, 1, "\tDenoise4=12\n", {6, 7}, {0, 0, 1, 0, 0}},
        {"10 to 11", {1, 1, 1, 11}, 0, 1, "\tDenoise4=11\n", {6, 7}, {1, 0, 2, 0, 0}},
        {"10 to 10, other modes changed", {3, 3, 3, 10}, 0, 0, "\tDenoise1=3\n", {}, {0, 0, 2, 0, 0}},
        {"13 is no level", {1, 1, 13, 10}, -1, 0, "\tDenoise3=1\n", {}, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = cameraBoard();
        board.makeFolder("/mnt/mtd/Config");
        board.makeFolder("/mnt/backup/Config");
        // The camera starts at level 10, the fourth entry, because Exposure=5 makes that one
        // count. Levels 11 and 12 have the frame counts 6 and 7 here and level 10 has no line, so
        // the first two cases send {6, 7} to the ISP and the third sends nothing there.
        board.writeFile("/var/custom/SysCaps", "DefaultCfg_MR:\nExposure=5\nDenoiseMode=1,1,1,10,\nEND\n"
                                               "DOUBLE_SHUTTER:\nDenoise12=1,6,7,\nDenoise11=1,6,7,\nEND\n");
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            VideoInDenoise denoise{};
            memcpy(denoise.denoiseModes, each.modes.data(), 4);
            EXPECT_EQ(object->setDenoise(object, &denoise), each.result);
            EXPECT_EQ(*static_cast<int*>(exportedData("gNeedReboot")), each.needReboot);
            VideoInDenoise read{};
            EXPECT_EQ(object->getDenoise(object, &read), 0);
            if (each.result == 0) {
                EXPECT_EQ(Bytes(read.denoiseModes, read.denoiseModes + 4), each.modes);
            }
        });
        // The file is checked after the refused call as well: Denoise3 still reads 1, so the bad
        // level 13 has not been written.
        EXPECT_THAT(board.readFile("/mnt/mtd/Config/SysConfig1"), HasSubstr(each.stored));
        EXPECT_EQ(board.logged("Denoise Case differ Happen error gNeedReboot = 1"), each.needReboot);
        const std::vector<Bytes> toIsp = board.part<TrafficPeers>().isp.received();
        if (each.frames.empty())
            EXPECT_THAT(toIsp, IsEmpty());
        else
            EXPECT_THAT(toIsp, ElementsAre(isp(0x201D, each.frames)));
        const std::vector<Bytes> toDaemon = board.part<TrafficPeers>().videoDaemon.received();
        if (each.config.empty())
            EXPECT_THAT(toDaemon, IsEmpty());
        else
            EXPECT_THAT(toDaemon, ElementsAre(message(kDaemonMsg, 0x8008, Record{96}.put(0, each.config))));
    }
}

TEST(TrafficImage, DenoiseInfoNamesTheLevelAndItsIntensities)
{
    const Board board = cameraBoard();
    board.writeFile("/var/custom/SysCaps", "DOUBLE_SHUTTER:\nDenoise3=2,0,0,\nEND\nDENOISE_TYPE:\npicDenoise=1\nEND\n");
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        VideoInDenoiseInfo info{};
        const VideoInDenoiseSelector selector{3, 2};
        EXPECT_EQ(object->getDenoiseInfo(object, &selector, &info), 0);
        EXPECT_STREQ(info.name, "PTI");
        EXPECT_EQ(info.intensityMask, 0x4);
        const VideoInDenoiseSelector beyond{13, 0};
        EXPECT_EQ(object->getDenoiseInfo(object, &beyond, &info), -1);
        // The selector is the level and then the shutter. Level 12 is known, and its name is
        // written although the shutter 4 is refused: a caller can get -1 together with a new name.
        const VideoInDenoiseSelector shutter{12, 4};
        EXPECT_EQ(object->getDenoiseInfo(object, &shutter, &info), -1);
        EXPECT_STREQ(info.name, "VSN");
    });
    EXPECT_EQ(board.logged("@@@@: App's Shutter is exceed(4) \n"), 1);
}

TEST(TrafficImage, FocusGoesToTheMotorProcessInItsRecord)
{
    const Board board = cameraBoard();
    int asked = 0;
    // The reply keeps the request's head and puts its fields at fixed places: two words at 8 and
    // 12, a byte at 16, two 16-bit values at 48 and 50. The second reply has type 257 where 258
    // was asked.
    board.part<TrafficPeers>().motor.answer([asked](ByteView request) mutable {
        Record reply{84};
        reply.put(0, Bytes(request.begin(), request.begin() + 8));
        reply.u32(8, 11).u32(12, 12).u8(16, 13).u16(48, 14).u16(50, 15);
        if (++asked == 2)
            reply.u32(4, 257);
        return std::vector<BinderPeer::Answer>{{reply}};
    });
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // The two arguments are words that hold float bits. They pass through unchanged: 1.5 is
        // 0x3FC00000 and 2.5 is 0x40200000 in the message.
        EXPECT_EQ(object->adjustFocus(object, std::bit_cast<uint32_t>(1.5F), std::bit_cast<uint32_t>(2.5F)), 0);
        EXPECT_EQ(object->autoFocus(object), 0);
        EXPECT_EQ(object->adjustFocusByMsg(object, 7, 8), 0);
        const VideoInRegionFocus region{2, 1, 2, 3, 4};
        EXPECT_EQ(object->regionFocus(object, &region), 0);
        EXPECT_EQ(object->regionFocus(object, nullptr), -1);
        VideoInFocusStatus status{};
        // Marks three members beforehand to see which ones the call writes: reserved0 is
        // overwritten with 0, the other two have to keep their marks.
        status.reserved0 = 9;
        status.state13 = 0xAA;
        status.value20 = 0xBBBB;
        EXPECT_EQ(object->getFocusStatus(object, &status), 0);
        EXPECT_EQ(status.reserved0, 0U);
        EXPECT_EQ(status.focus, 11U);
        EXPECT_EQ(status.zoom, 12U);
        EXPECT_EQ(status.state12, 13);
        EXPECT_EQ(status.zoomSteps, 14);
        EXPECT_EQ(status.focusSteps, 15);
        EXPECT_EQ(status.state13, 0xAA) << "not the motor's";
        EXPECT_EQ(status.value20, 0xBBBBU);
        EXPECT_EQ(object->getFocusStatus(object, &status), -1) << "answered with another type";
    });
    const auto motor = [](uint32_t type, const Bytes& payload) { return message(84, type, payload); };
    EXPECT_THAT(board.part<TrafficPeers>().motor.received(),
                ElementsAre(motor(255, words({0x3FC00000, 0x40200000})), motor(256, {}), motor(257, words({7, 8})),
                            motor(259, Record{40}.u32(20, 2).put(24, words({1, 2, 3, 4}))), motor(258, {}),
                            motor(258, {})));
    EXPECT_EQ(board.logged("regionFocus is NULL"), 1);
    EXPECT_EQ(board.logged("The data type 257 isn't correct!"), 1);
}

TEST(TrafficImage, CapabilitiesAndLocalStateStayInTheProcess)
{
    const Board board = cameraBoard();
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        VinCfg* cfg = nullptr;
        ASSERT_EQ(KEL_videoGetConfig(&cfg), 0);
        VideoInCaps caps{};
        EXPECT_EQ(object->getCaps(object, &caps), 0);
        EXPECT_EQ(bytesOf(caps), bytesOf(*cfg->caps));
        EXPECT_EQ(object->getCaps(object, nullptr), -1);

        VideoInFormat formats[3]{};
        // A mark behind the formats in use: the call fills two of the three entries and must leave
        // this one alone.
        formats[2].width = 77;
        EXPECT_EQ(object->getFormatCaps(object, 1, formats), 0);
        EXPECT_EQ(bytesOf(formats[1]), bytesOf(cfg->ntscFormats[1]));
        EXPECT_EQ(formats[2].width, 77U) << "two formats in use";
        EXPECT_EQ(object->getFormatCaps(object, 2, formats), -1);
        EXPECT_EQ(object->getFormatCaps(object, 0, nullptr), -1);

        LightingControlCaps lighting{};
        EXPECT_EQ(object->getLightingControlCaps(object, &lighting), 0);
        EXPECT_EQ(bytesOf(lighting), bytesOf(*cfg->lighting));

        EXPECT_EQ(object->setMode(object, 9), 0);
        EXPECT_EQ(static_cast<const VideoDecSurface*>(exportedData("videoDecSurface"))->active, 9);
        uint8_t record[4]{};
        EXPECT_EQ(object->setShortShutTime(object, record), 0);
        EXPECT_EQ(object->setShortShutTime(object, nullptr), -1);

        // Until a flag has been stored both bytes read 0xFF and the call still returns 0, so a
        // caller has to look at the bytes and not at the result. Once four bytes are stored, the
        // first two are returned.
        uint8_t mode[2]{};
        EXPECT_EQ(object->getDayNightMode(nullptr, mode), 0) << "the object is not needed";
        EXPECT_EQ(mode[0], 0xFF);
        EXPECT_EQ(mode[1], 0xFF);
        const uint8_t stored[4] = {1, 2, 3, 4};
        ASSERT_EQ(KEL_memSetDayModeFlag(stored, 4), 0);
        EXPECT_EQ(object->getDayNightMode(nullptr, mode), 0);
        EXPECT_EQ(mode[0], 1);
        EXPECT_EQ(mode[1], 2);
        EXPECT_EQ(object->getDayNightMode(nullptr, nullptr), -1);
    });
    EXPECT_EQ(board.logged("Parameter standard is Not PAL or NTSC!\n"), 1);
    EXPECT_EQ(board.logged("Parameter standard = 2, 2:stand for standard SECAM, 3:stand for standard Nr\n"), 1);
    EXPECT_EQ(board.logged("DayNight Mode is not sure\n"), 1);
}

TEST(TrafficImage, AConfigurationWithoutItsBlocksGivesNothingToCopyAndNoCapability)
{
    const Board board = cameraBoard();
    board.part<VideoConfig>().input(0).caps.u8(31, 1); // auto iris, which a missing block does not give
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        VinCfg* cfg = nullptr;
        ASSERT_EQ(KEL_videoGetConfig(&cfg), 0);
        // A copy of the record, block pointers included. The test sets four of those pointers to
        // null in the library's live configuration, and this copy is what brings them back at the
        // end.
        const VinCfg kept = *cfg;
        cfg->caps = nullptr;
        cfg->capsEx = nullptr;
        cfg->palFormats = nullptr;
        cfg->lighting = nullptr;
        VideoInCaps caps{};
        EXPECT_EQ(object->getCaps(object, &caps), -1);
        VideoInCapsEx capsEx{};
        EXPECT_EQ(object->getCapsEx(object, &capsEx), -1);
        VideoInFormat formats[2]{};
        EXPECT_EQ(object->getFormatCaps(object, 0, formats), -1);
        LightingControlCaps lighting{};
        EXPECT_EQ(object->getLightingControlCaps(object, &lighting), -1);
        EXPECT_EQ(object->enableAutoIris(object, 1), -1);
        EXPECT_EQ(object->enableAutoIris(object, 0), 0);
        // Without the blocks the limit for the windows is 0, as the log shows, so a single window
        // is already one too many. One kill-halo region is refused in the same way.
        const VideoInKillHaloRegion halo{};
        EXPECT_EQ(object->setKillHalo(object, &halo, 1), -1);
        const VideoInRedLightWindow window{};
        EXPECT_EQ(object->setRedLightAdjust(object, &window, 1), -1);
        *cfg = kept;
    });
    EXPECT_THAT(board.part<TrafficPeers>().isp.received(), IsEmpty());
    EXPECT_EQ(board.logged("Format table is NULL\n"), 1);
    EXPECT_EQ(board.logged("maxWindows: 0\n"), 1);
}

TEST(TrafficImage, ExtendedCapabilitiesTakeTheProductsFilesOverTheCallersCopy)
{
    const Board board = cameraBoard();
    board.writeFile("/var/custom/SysCaps", "DefaultCfg_MR:\nExposure=2\nDenoiseMode=1,2,3,4,\nEND\n"
                                           "FPGA_DenoiseCaps=0x5\n");
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        VideoInCapsEx caps{};
        EXPECT_EQ(object->getCapsEx(object, &caps), 0);
        const uint8_t list[16] = {2, 6, 0, 3, 4, 5, 0, 8, 9, 0, 11, 12, 0, 7, 0, 13};
        EXPECT_EQ(Bytes(caps.denoiseList, caps.denoiseList + 16), Bytes(list, list + 16));
        EXPECT_EQ(Bytes(caps.denoiseModes, caps.denoiseModes + 4), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(caps.exposureMode, 2);
        EXPECT_EQ(caps.fpgaDenoiseMask, 5);
        EXPECT_EQ(caps.fpgaDenoise, 1);
        VinCfg* cfg = nullptr;
        ASSERT_EQ(KEL_videoGetConfig(&cfg), 0);
        // The caller's copy took its levels from the file, while the library's record still has 0
        // in the first place. A getter that wrote to the shared record would change it for later
        // callers as well.
        EXPECT_EQ(cfg->capsEx->denoiseList[0], 0) << "the shared record stays";
        EXPECT_EQ(object->getCapsEx(object, nullptr), -1);
    });
}

TEST(TrafficImage, SettersAllocateNothing)
{
    const Board board = cameraBoard();
    // These are the numbers of the region, sync control and sync delay requests, with the lengths
    // of their records. The setters below make them, and this board does not come with them
    // registered.
    board.node("/dev/kemFpga")
        .accept(0xc004990b, 40)
        .accept(0xc004990c, 40)
        .accept(0xc0049906, 4)
        .accept(0xc0049907, 4);
    board.writeFile(kSysConfig, "FPGA_DenoiseCaps=0xF\n");
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        // Each round changes a value in every group, since an unchanged group returns early and
        // would measure nothing. The colour also keeps a fixed 1, as round 0 would otherwise be
        // all zeros and be answered with -1.
        const auto each = [&](uint8_t i) {
            const VideoInFormat format{.width = 1920U + i, .height = 1080};
            ASSERT_EQ(object->setFormat(object, &format), 0);
            const VideoInCrop crop{i, 0, 0, 0, {}};
            ASSERT_EQ(object->setCropCfg(object, &crop), 0);
            const VideoColor color{i, 0, 0, 1};
            ASSERT_EQ(object->setColor(object, &color), 0);
            const VideoInDefog fog = defog(i, 0, 0);
            ASSERT_EQ(object->setDefog(object, &fog), 0);
            const VideoInRect rect{i, 0, 100, 100};
            const VideoInMetering metering{1, 1, 1, 0, &rect};
            ASSERT_EQ(object->setMeteringMode(object, &metering), 0);
            const VideoInKillHaloRegion halo{i, 0, 100, 100, 5, {}};
            ASSERT_EQ(object->setKillHalo(object, &halo, 0), 0);
            const VideoInSyncPhase phase{float(i), 1, {}};
            ASSERT_EQ(object->setSyncPhase(object, &phase), 0);
            const VideoInIrisPrecise iris{i, 1, 2, 3, 0, 0};
            ASSERT_EQ(object->setIrisPrecise(object, &iris), 0);
            const VideoInFpgaDenoise denoise{1, i, 0, 1, 0, 0};
            ASSERT_EQ(object->setFpga3DDenoise(object, &denoise), 0);
        };
        // The first round runs before the measurement, so whatever is allocated once on first use
        // is part of the starting figure. The 99 rounds after it must add nothing that stays.
        each(0);
        const size_t heap = heapInUse();
        for (uint8_t i = 1; i < 100; ++i)
            each(i);
        EXPECT_EQ(heapInUse(), heap);
    });
}

TEST(TrafficImage, AnEdgeAtTheFormatsEndLandsOnTheSensorsEndAndNoFurther)
{
    // A sensor of 2048 by 1024 shows a format of 1024 by 512 at twice its size: the scaling step keeps its whole share.
    const Board board = cameraBoard();
    // The width goes from bit 12 up and the height into the bits below, so the height must stay
    // under 4096.
    board.part<TrafficFpga>().setRegister(TrafficFpga::kPixelActive, (2048U << 12) | 1024U);
    board.run([] {
        VideoInput* object = create(0);
        ASSERT_NE(object, nullptr);
        VideoInFormat format{};
        format.width = 1024;
        format.height = 512;
        ASSERT_EQ(object->setFormat(object, &format), 0);
        // Both x edges are at the end: 8191 of 8191 is 1024 format pixels, times 2 is 2048. The
        // step is exactly 512/256, so nothing is lost to rounding, and the bound at the sensor's
        // size leaves the value as it is.
        const VideoInRect edge{8191, 0, 8191, 8191};
        const VideoInMetering metering{1, 1, 1, 1, &edge};
        EXPECT_EQ(object->setMeteringMode(object, &metering), 0);
    });
    const Bytes atTheEnd = Record{84}.u8(0, 1).u8(1, 1).put(4, words({2048, 0, 2048, 1024}));
    EXPECT_THAT(board.part<TrafficPeers>().isp.received(), ElementsAre(isp(0x2009, atTheEnd), isp(0x2021, {1})));
}
