// The traffic camera's general and preview options: what a first, a repeated and a changed record send, the region
// lists, the situation flag, the denoise of the stored mode, a failed send, and the shutter mode over reboots.
#include "tests/video/video_input_test.h"

#include "sim/clock.h"
#include "sim/video/traffic_camera.h"

#include <kel/key_value.h>
#include <kel/video_config.h>
#include <kel/video_traffic.h>

#include <bit>

namespace {

constexpr char kSysCaps[] = "/var/custom/SysCaps";
constexpr char kPrimary[] = "/mnt/mtd/Config/SysConfig1";
constexpr char kBackup[] = "/mnt/backup/Config/SysConfig1";

constexpr uint32_t kPal25 = 1U << 12;
constexpr uint32_t kTwoShutters = 1U << 8;
constexpr uint32_t kThreeShutters = 1U << 19;

/// The ids that mark the end of what an operation sent: the peers get each channel's messages in order.
constexpr uint32_t kIspMarker = 0x2005;
constexpr uint32_t kDaemonMarker = 0x8010;

/// A traffic camera with the options' slots and every capability that gates a group of the general options.
Board optionsCamera(uint8_t wdrKind = 1, uint8_t regionMax = 5)
{
    const Board board = trafficCameraBoard();
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(16, 0x100 | 0x80000).u32(20, 0x4000);
    input.caps.u32(72, 1).u8(25, 1).u8(24, 1).u8(20, 1).u8(21, 1).u8(71, 1).u8(28, 1).u8(54, wdrKind);
    input.caps.u8(26, regionMax).u8(32, 1).u8(27, 1);
    board.part<sim::TrafficFpga>().setRegister(sim::TrafficFpga::kCaps, kPal25 | kTwoShutters | kThreeShutters);
    board.writeFile("/var/custom/SysConfig",
                    "Vnf3DState=1\nNsf3DState=1\nRotateMode=0\nSys_WideDynamic_Cap=" + std::to_string(wdrKind) + "\n");
    return board;
}

/// The ids of the messages that a peer got since `before`, up to the marker that `mark` sends.
std::vector<uint32_t> idsSince(const BinderPeer& peer, size_t before, uint32_t marker, bool daemon)
{
    static const std::array<uint8_t, 1460> kZeros{};
    const uint32_t channel = 0;
    EXPECT_EQ(daemon ? VIDEOIN_msghander_VD(&channel, kZeros.data(), marker)
                     : VIDEOIN_msghander_2A(&channel, kZeros.data(), marker),
              0);
    EXPECT_TRUE(waitUntil([&] {
        const auto requests = peer.requests();
        return requests.size() > before && u32At(requests.back().bytes, 4) == marker;
    }));
    std::vector<uint32_t> ids;
    const auto requests = peer.requests();
    for (size_t index = before; index + 1 < requests.size(); ++index)
        ids.push_back(u32At(requests[index].bytes, 4));
    return ids;
}

/// The last message of an id that the peer got.
Bytes lastOf(const BinderPeer& peer, uint32_t id)
{
    const auto requests = peer.requests();
    for (auto each = requests.rbegin(); each != requests.rend(); ++each)
        if (u32At(each->bytes, 4) == id)
            return each->bytes;
    ADD_FAILURE() << "no message " << id;
    return Bytes(140);
}

float floatAt(ByteView bytes, size_t offset)
{
    return std::bit_cast<float>(u32At(bytes, offset));
}

/// Options with a value in every group, two pictures' sets and a region list of each.
struct Options {
    VideoInRect regions[2] = {{0, 0, 8191, 100}, {10, 20, 30, 40}};
    VideoInPartWhiteBalance videoParts{2, regions, 3, 1, {}};
    VideoInPartWhiteBalance pictureParts{1, regions + 1, 4, 0, {}};
    VideoInSnapshotOptions picture{};
    VideoInSnapshotOptions snapshot{};
    VideoInOptions record{};

    Options()
    {
        record.dayNightColor = 1;
        record.mirror = 1;
        record.rotation = 1;
        record.fixedExposure = 7;
        record.minTime = 0.5F;
        record.maxTime = 40.0F;
        record.exposureMode = 0x12;
        record.antiFlicker = 1;
        record.trafficGain = 30;
        record.gainMinZero = 1;
        record.gainMin = 0x14;
        record.gainMax = 90;
        record.whiteBalance = 3;
        record.redGain = 0x25;
        record.blueGain = 0x27;
        record.colorTemperature = 6;
        record.doubleExposure = 2;
        record.wdrLevel = 0;
        record.glareLevel = 0;
        record.backlight = 2;
        record.backlightRegion = {1, 2, 3, 4};
        record.dayNight9 = 0x77;
        record.dayNight10 = 0x78;
        record.irPlateMode = 1;
        record.dayNight15 = 0x30;
        record.infrared = 1;
        record.redLedLevel = 0x24;
        picture = {.fixedExposure = 9,
                   .minTime = 1.0F,
                   .maxTime = 2.0F,
                   .whiteBalance = 1,
                   .gainMax = 5,
                   .gainMinZero = 1,
                   .exposureMode = 3,
                   .colorTemperature = 2,
                   .redGain = 8,
                   .blueGain = 9,
                   .parts = &pictureParts,
                   .wdrLevel = 4};
        snapshot = picture;
        snapshot.parts = nullptr;
        record.snapshot2 = &picture;
        record.snapshot3 = &snapshot;
        record.parts = &videoParts;
    }
};

/// The options camera booted in the test's own process, with channel 0's object.
struct Booted {
    Board board = optionsCamera();
    BinderPeer isp = board.part<TrafficPeers>().isp;
    BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    VideoInput* input = (board.boot(), create(0));
};

} // namespace

TEST(TrafficOptions, AFirstCallSendsEachGroupARepeatTheAlwaysSentAndAChangeItsSet)
{
    const Booted camera;
    const BinderPeer& isp = camera.isp;
    const BinderPeer& daemon = camera.daemon;
    VideoInput* input = camera.input;
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->setOptions, nullptr);
    Options options;

    ASSERT_EQ(input->setOptions(input, &options.record), 0);
    EXPECT_THAT(idsSince(isp, 0, kIspMarker, false),
                ElementsAre(0x2001, 0x2002, 0x2003, 0x200A, 0x2012, 0x2007, 0x200A, 0x2013, 0x2019, 0x201F));
    EXPECT_THAT(idsSince(daemon, 0, kDaemonMarker, true), ElementsAre(0x8002));

    const Bytes video = lastOf(isp, 0x2002);
    EXPECT_EQ(u32At(video, 8), 7U);
    EXPECT_EQ(floatAt(video, 12), 0.5F);
    EXPECT_EQ(floatAt(video, 16), 40.0F);
    EXPECT_THAT(slice(video, 20, 4), ElementsAre(0x12, 1, 0x14, 30));
    EXPECT_EQ(u32At(video, 24), 3U);
    EXPECT_THAT(slice(video, 28, 3), ElementsAre(0x25, 0x27, 6));
    EXPECT_THAT(slice(video, 36, 2), ElementsAre(90, 1));
    const Bytes picture = lastOf(isp, 0x2003);
    EXPECT_EQ(picture[8 + 12], 3);
    EXPECT_EQ(lastOf(isp, 0x2012)[8 + 12], 0) << "the snapshot set takes no exposure mode";
    EXPECT_THAT(slice(lastOf(isp, 0x200A), 8 + 14, 2), ElementsAre(0, 4));
    const Bytes common = lastOf(isp, 0x2007);
    EXPECT_EQ(common[8], 2);
    EXPECT_EQ(common[8 + 3], 0x30);
    EXPECT_EQ(slice(common, 12, 16), words({1, 2, 3, 4}));
    EXPECT_EQ(u32At(common, 8 + 20), 1U);
    EXPECT_EQ(u32At(common, 8 + 28), 1U);
    EXPECT_EQ(u32At(common, 8 + 32), 1U) << "the backlight's situation";
    EXPECT_THAT(slice(common, 8 + 36, 2), ElementsAre(0x77, 0x78));
    // Before a window format a normalised edge is as far as the sensor allows.
    const Bytes regions = lastOf(isp, 0x2013);
    EXPECT_THAT(slice(regions, 8, 2), ElementsAre(2, 3));
    EXPECT_EQ(slice(regions, 12, 16), words({0, 0, 2592, 2048}));
    EXPECT_EQ(u32At(regions, 28), 0xFFFFFFFFU);
    EXPECT_EQ(slice(lastOf(isp, 0x2019), 8, 20), join({{1, 4, 0, 0}, words({10, 20, 30, 40})}));
    EXPECT_THAT(slice(lastOf(isp, 0x201F), 8, 4), ElementsAre(1, 0, 0x24, 0));
    EXPECT_THAT(slice(lastOf(daemon, 0x8002), 8, 3), ElementsAre(1, 0, 1));

    size_t ispBefore = isp.requests().size();
    size_t daemonBefore = daemon.requests().size();
    ASSERT_EQ(input->setOptions(input, &options.record), 0);
    EXPECT_THAT(idsSince(isp, ispBefore, kIspMarker, false), ElementsAre(0x2007, 0x2013, 0x2019, 0x201F));
    EXPECT_THAT(idsSince(daemon, daemonBefore, kDaemonMarker, true), IsEmpty());

    options.picture.redGain = 0x18;
    options.record.rotation = 2;
    ispBefore = isp.requests().size();
    daemonBefore = daemon.requests().size();
    ASSERT_EQ(input->setOptions(input, &options.record), 0);
    EXPECT_THAT(idsSince(isp, ispBefore, kIspMarker, false), ElementsAre(0x2003, 0x2007, 0x2013, 0x2019, 0x201F));
    EXPECT_THAT(idsSince(daemon, daemonBefore, kDaemonMarker, true), ElementsAre(0x8002));
    EXPECT_EQ(lastOf(isp, 0x2003)[8 + 20], 0x18);
}

TEST(TrafficOptions, PictureSetsGoFirstByTheVideoRecordsZeroTests)
{
    // Pictures' values of zero equal the empty cache: only a video value of zero sends them the first time.
    for (const uint32_t videoExposure : {0U, 7U}) {
        SCOPED_TRACE(videoExposure);
        const Board board = optionsCamera();
        const BinderPeer isp = board.part<TrafficPeers>().isp;
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Options options;
            options.picture = {};
            options.snapshot = {};
            options.record.fixedExposure = videoExposure;
            ASSERT_EQ(input->setOptions(input, &options.record), 0);
            const std::vector<uint32_t> ids = idsSince(isp, 0, kIspMarker, false);
            EXPECT_EQ(std::ranges::count(ids, 0x2003), videoExposure == 0 ? 1 : 0);
            EXPECT_EQ(std::ranges::count(ids, 0x2012), videoExposure == 0 ? 1 : 0);
        });
    }
}

TEST(TrafficOptions, RefusesRegionListsBeyondTheMaximumOrTheSliceAndNullOnes)
{
    struct Case {
        const char* name;
        uint8_t maximum;
        uint32_t count;
        bool regions;
        int result;
    };
    const Case cases[] = {
        {"six on five", 5, 6, true, -1},
        {"eight on eight", 8, 8, true, -1},
        {"seven on eight", 8, 7, true, 0},
        {"null rectangles", 5, 2, false, -1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = optionsCamera(1, each.maximum);
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            VideoInRect rects[8]{};
            Options options;
            options.videoParts = {each.count, each.regions ? rects : nullptr, 0, 0, {}};
            EXPECT_EQ(input->setOptions(input, &options.record), each.result);
        });
        EXPECT_EQ(board.logged("video:roi_rect count error"), each.result == 0 ? 0 : 1);
        EXPECT_EQ(board.logged("ERROR  (VIDEOIN_setOptions|"), each.result == 0 ? 0 : 1);
        EXPECT_EQ(board.logged("video:roi_rect.num ="), each.result == 0 ? int(each.count) : 0);
    }
}

TEST(TrafficOptions, ComputeTheSituationFlagAndSendTheCommonSetOnAContradiction)
{
    struct Case {
        const char* name;
        uint8_t wdrKind;
        uint8_t backlight;
        uint8_t wdr;
        uint8_t glare;
        uint8_t situation;
        uint32_t flag;
    };
    const Case cases[] = {
        {"backlight", 1, 1, 0, 0, 0, 1}, {"wdr kind 1", 1, 0, 3, 0, 0, 2},        {"wdr kind 2", 2, 0, 3, 0, 0, 4},
        {"glare", 1, 0, 0, 5, 0, 3},     {"traffic wdr", 1, 0, 0, 0, 2, 6},       {"traffic kind 2", 2, 0, 0, 0, 2, 5},
        {"nothing", 1, 0, 0, 0, 0, 0},   {"backlight and wdr", 1, 1, 3, 0, 0, 0}, {"wdr and glare", 1, 0, 3, 5, 0, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = optionsCamera(each.wdrKind);
        const BinderPeer isp = board.part<TrafficPeers>().isp;
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Options options;
            options.record.backlight = each.backlight;
            options.record.wdrLevel = each.wdr;
            options.record.glareLevel = each.glare;
            options.record.trafficWdr = each.situation;
            EXPECT_EQ(input->setOptions(input, &options.record), 0);
            (void)idsSince(isp, 0, kIspMarker, false);
            EXPECT_EQ(u32At(lastOf(isp, 0x2007), 8 + 32), each.flag);
        });
        const bool contradiction = each.backlight != 0 ? each.wdr + each.glare != 0 : each.wdr != 0 && each.glare != 0;
        EXPECT_EQ(board.logged("(VIDEOINPUT_setAdvanceAeFlag|"), contradiction ? 1 : 0);
        EXPECT_EQ(board.logged("##############flag=" + std::to_string(each.flag) + "###"), 1);
    }
}

TEST(TrafficOptions, RefuseWhatTheyCannotServe)
{
    const Booted camera;
    VideoInput* input = camera.input;
    ASSERT_NE(input, nullptr);
    const Board& board = camera.board;
    Options options;
    VideoInPreviewOptions preview{};
    VideoIn_Priv priv{.channel = 2};
    VideoInput other{.priv = &priv};
    VideoInput bare{};

    EXPECT_EQ(input->setOptions(&other, &options.record), -1);
    EXPECT_EQ(input->setPreviewOptions(&other, &preview), -1);
    EXPECT_EQ(board.logged("Videoin id is large!"), 2);
    EXPECT_EQ(input->setOptions(&bare, &options.record), -1);
    EXPECT_EQ(input->setPreviewOptions(nullptr, &preview), -1);
    EXPECT_EQ(board.logged("Parameter thiz or thiz->priv is NULL!"), 2);
    EXPECT_EQ(input->setOptions(input, nullptr), -1);
    EXPECT_EQ(input->setPreviewOptions(input, nullptr), -1);
    uint8_t mode = 0;
    EXPECT_EQ(input->getDoubleExposure(input, nullptr), -1);
    EXPECT_EQ(input->getDoubleExposure(input, &mode), -1);
    EXPECT_EQ(board.logged("/var/custom/SysCaps is not exist"), 1);
}

namespace {

/// Puts settings in both copies, over the defaults that the first assembly stores.
void storeSettings(std::vector<KeyValueEntry> entries)
{
    ASSERT_EQ(KEL_saveKeysValue(kPrimary, entries.data(), entries.size()), 0);
    ASSERT_EQ(KEL_saveKeysValue(kBackup, entries.data(), entries.size()), 0);
}

/// A number of the settings' copy, or -1 without it.
int stored(const Board& board, const char* file, const std::string& key)
{
    const std::string text = board.readFile(file);
    const size_t at = text.find("\t" + key + "=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size() + 2));
}

/// The options camera with a product capability file and room for both copies of the settings.
Board settingsCamera(const std::string& caps)
{
    const Board board = optionsCamera();
    board.writeFile(kSysCaps, caps);
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    return board;
}

const char kCapsFile[] = "DefaultCfg_MR:\nExposure=1\nEND\nSys_WideDynamic_Cap=1\n"
                         "SINGLE_SHUTTER:\nDenoise3=1,5,6,\nEND\n";

} // namespace

TEST(TrafficOptions, AFactoryShutterModeCostsOneRebootAndThenTheStoredModeIsTheApplications)
{
    const Board board = settingsCamera(kCapsFile);
    Options options;

    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        storeSettings({{"Exposure", 1}, {"defaultExp", 90}});
        uint8_t mode = 0xEE;
        EXPECT_EQ(input->getDoubleExposure(input, &mode), -1);
        EXPECT_EQ(mode, 0xEE);
        (void)input->setOptions(input, &options.record);
    });
    EXPECT_EQ(board.logged("Need reboot"), 1);
    EXPECT_EQ(std::ranges::count(board.systemCalls(), "reboot"), 1);
    for (const char* file : {kPrimary, kBackup}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(stored(board, file, "Exposure"), 2);
        EXPECT_EQ(stored(board, file, "defaultExp"), 0);
        EXPECT_EQ(stored(board, file, "rotate90"), 1);
        EXPECT_EQ(stored(board, file, "isRotate"), 1);
    }

    const Ending second = board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->setOptions(input, &options.record), 0);
        uint8_t mode = 0;
        EXPECT_EQ(input->getDoubleExposure(input, &mode), 0);
        EXPECT_EQ(mode, 2);
    });
    EXPECT_EQ(second, Ending::Finished);
    EXPECT_EQ(board.logged("Need reboot"), 1);
    EXPECT_EQ(std::ranges::count(board.systemCalls(), "reboot"), 1);
}

TEST(TrafficOptions, SendTheStoredModesDenoiseOrSkipItForALevelTheSettingsDoNotGive)
{
    for (const int level : {2, 14}) {
        SCOPED_TRACE(level);
        const Board board = settingsCamera("DOUBLE_SHUTTER:\nDenoise2=1,5,6,\nEND\nSys_WideDynamic_Cap=1\n");
        const BinderPeer isp = board.part<TrafficPeers>().isp;
        const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
        board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            storeSettings({{"Exposure", 2}, {"defaultExp", 0}, {"Denoise3", level}});
            Options options;
            EXPECT_EQ(input->setOptions(input, &options.record), 0);
            const std::vector<uint32_t> ids = idsSince(isp, 0, kIspMarker, false);
            EXPECT_EQ(std::ranges::count(ids, 0x2002), 1);
            EXPECT_EQ(std::ranges::count(ids, 0x201D), level == 2 ? 1 : 0);
            const std::vector<uint32_t> commands = idsSince(daemon, 0, kDaemonMarker, true);
            EXPECT_EQ(std::ranges::count(commands, 0x8008), level == 2 ? 1 : 0);
            if (level == 2) {
                EXPECT_THAT(slice(lastOf(isp, 0x201D), 8, 2), ElementsAre(5, 6));
                // Level 2: imax 2 and 255.
                EXPECT_THAT(slice(lastOf(daemon, 0x8008), 8, 5), ElementsAre(2, 255, 0, 0, 0));
            }
        });
        EXPECT_EQ(board.logged("KEL_getDenoiseParams failed"), level == 2 ? 0 : 1);
    }
}

TEST(TrafficOptions, TheFrameCountsGoOnTheProcesssFirstCallAndThenOnChangeOnly)
{
    const Board board = settingsCamera("Sys_WideDynamic_Cap=1\n");
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        Options options;
        // The first call finds no level, so it sends no counts; it is the process's first all the same.
        storeSettings({{"Exposure", 2}, {"defaultExp", 0}, {"Denoise3", 14}});
        ASSERT_EQ(input->setOptions(input, &options.record), 0);
        // Level 2 without counts in the capabilities: zeros, as the record holds.
        storeSettings({{"Exposure", 2}, {"defaultExp", 0}, {"Denoise3", 2}});
        size_t before = isp.requests().size();
        ASSERT_EQ(input->setOptions(input, &options.record), 0);
        EXPECT_EQ(std::ranges::count(idsSince(isp, before, kIspMarker, false), 0x201D), 0);
        board.writeFile(kSysCaps, "DOUBLE_SHUTTER:\nDenoise2=1,5,6,\nEND\nSys_WideDynamic_Cap=1\n");
        before = isp.requests().size();
        ASSERT_EQ(input->setOptions(input, &options.record), 0);
        EXPECT_EQ(std::ranges::count(idsSince(isp, before, kIspMarker, false), 0x201D), 1);
        EXPECT_THAT(slice(lastOf(isp, 0x201D), 8, 2), ElementsAre(5, 6));
    });
}

TEST(TrafficOptions, AFailedSendLeavesTheSetToBeSentAgain)
{
    const Board board = optionsCamera();
    // The ISP's channel comes too late for the library to open it, so that every message to it fails.
    board.part<TrafficPeers>().isp.appearAfter(60'000);
    board.part<TrafficPeers>().videoDaemon.appearAfter(60'000);
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        Options options;
        EXPECT_EQ(input->setOptions(input, &options.record), -1);
        EXPECT_EQ(input->setOptions(input, &options.record), -1);
    });
    // Neither the shutter mode nor the window control counts as sent: each call tries them again.
    EXPECT_EQ(board.logged("Set APP_SHU_MODE fail"), 2);
    EXPECT_EQ(board.logged("Set APP_WIN_CTRL_PARAMS fail"), 2);
    EXPECT_EQ(board.logged("Set APP_SHU_VID_PARAMS fail"), 0);
}

namespace {

/// Preview options with a value in every group.
VideoInPreviewOptions previewOptions()
{
    VideoInPreviewOptions preview{};
    preview.compensation = 4;
    preview.blackLevel = 1;
    preview.blackLevel2 = 0x0102;
    preview.exposureBytes[0] = 5;
    preview.exposureValue = 6;
    preview.nfMode[0] = 7;
    preview.dpcMode = 8;
    preview.tridimDenoiseMode = 1;
    preview.tridimDenoiseLevel = 9;
    preview.tridimT1 = 10;
    preview.currentMode = 1;
    preview.currentMode2 = 2;
    for (uint8_t index = 0; index < 6; ++index)
        preview.plateRegion[index] = uint8_t(0x30 + index);
    preview.plateExposure[0] = 0x20;
    preview.imageStabilization = 1;
    preview.traffic48[0] = 1;
    return preview;
}

} // namespace

TEST(TrafficPreviewOptions, AFirstCallSendsEachSetARepeatNothingAndAComparedChangeItsSet)
{
    const Booted camera;
    const BinderPeer& isp = camera.isp;
    const BinderPeer& daemon = camera.daemon;
    VideoInput* input = camera.input;
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->setPreviewOptions, nullptr);
    VideoInPreviewOptions preview = previewOptions();

    ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
    EXPECT_THAT(idsSince(isp, 0, kIspMarker, false), ElementsAre(0x2008, 0x200A, 0x2004, 0x2017, 0x2018, 0x200B));
    EXPECT_THAT(idsSince(daemon, 0, kDaemonMarker, true), ElementsAre(0x8007));
    const Bytes advanced = lastOf(isp, 0x2008);
    EXPECT_THAT(slice(advanced, 8, 11), ElementsAre(4, 1, 2, 1, 5, 0, 0, 6, 2, 9, 10)) << "request 1 of type 1 is 2";
    EXPECT_THAT(slice(lastOf(isp, 0x200A), 8, 4), ElementsAre(8, 0, 7, 0));
    EXPECT_EQ(u32At(lastOf(isp, 0x2017), 8), 2U);
    EXPECT_EQ(slice(lastOf(isp, 0x200B), 8, 14), slice(bytesAt(&preview, sizeof preview), 22, 14));

    size_t before = isp.requests().size();
    ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
    EXPECT_THAT(idsSince(isp, before, kIspMarker, false), IsEmpty());
    // Bytes 2 to 7 of the ISP's own settings are the DN and 3D values, which that set does not compare.
    preview.tridimDenoiseLevel = 11;
    before = isp.requests().size();
    ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
    EXPECT_THAT(idsSince(isp, before, kIspMarker, false), ElementsAre(0x2008));
    preview.plateRegion[5] = 0x40;
    before = isp.requests().size();
    ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
    EXPECT_THAT(idsSince(isp, before, kIspMarker, false), ElementsAre(0x200B));
}

TEST(TrafficPreviewOptions, WithoutTheStoredModesDenoiseTheRequestedStateGoesAsItStands)
{
    const Board board = optionsCamera();
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.writeFile(kSysCaps, "Sys_WideDynamic_Cap=1\n");
    board.run([&] {
        VideoInput* input = create(0);
        ASSERT_NE(input, nullptr);
        VideoInPreviewOptions preview = previewOptions();
        ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
        (void)idsSince(isp, 0, kIspMarker, false);
        EXPECT_EQ(lastOf(isp, 0x2008)[8 + 8], 1) << "the request, not type 1's 2";
    });
    EXPECT_EQ(board.logged("ERROR  (VIDEOIN_setPreviewOptions|"), 1);
    EXPECT_EQ(board.logged("vidOrPic = 255"), 1);
}

TEST(TrafficOptions, TheWindowControlAndTheStabilisationGoOnceAProcessWhicheverChannelAsks)
{
    const Board board = optionsCamera();
    setChannelMap(board, {{0, 0, 40, 0, 1}, {1, 0, 40, 1, 1}});
    const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    board.run([&] {
        VideoInput* first = create(0);
        VideoInput* second = create(1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Values that equal the second channel's empty record.
        Options options;
        options.record.mirror = 0;
        options.record.rotation = 0;
        VideoInPreviewOptions preview = previewOptions();
        preview.imageStabilization = 0;
        for (VideoInput* input : {first, second}) {
            ASSERT_EQ(input->setOptions(input, &options.record), 0);
            ASSERT_EQ(input->setPreviewOptions(input, &preview), 0);
        }
        const std::vector<uint32_t> commands = idsSince(daemon, 0, kDaemonMarker, true);
        EXPECT_EQ(std::ranges::count(commands, 0x8002), 1);
        EXPECT_EQ(std::ranges::count(commands, 0x8007), 1);
        // A change goes on the channel that makes it.
        options.record.flip = 1;
        const size_t before = daemon.requests().size();
        ASSERT_EQ(second->setOptions(second, &options.record), 0);
        const std::vector<uint32_t> changed = idsSince(daemon, before, kDaemonMarker, true);
        EXPECT_THAT(changed, ElementsAre(0x8002));
    });
}
