// The video system's settings in their two copies, their defaults, the denoise configuration and channel 0's
// capabilities.
#include "tests/test.h"

#include "sim/core/video_config.h"

#include <kel/boot_env.h>
#include <kel/flag_file.h>
#include <kel/video_sys_config.h>

#include <bit>

namespace {

constexpr char kPrimary[] = "/mnt/mtd/Config/SysConfig1";
constexpr char kBackup[] = "/mnt/backup/Config/SysConfig1";
constexpr char kSysCaps[] = "/var/custom/SysCaps";
constexpr char kSysConfig[] = "/var/custom/SysConfig";

constexpr char kQbDefaults[] = "DefaultCfg_QB:\nExposure=2\nSnapMode=3\nRotation=1\nDenoiseMode=4,5,6,7,\nEND\n";
/// Only the business type, MR.
constexpr char kMrOnly[] = "\tbusinessType=0\n\tcrcSum=1412\n";

/// A camera whose folders of the two copies exist.
Board cameraWithSettings()
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    return board;
}

uint32_t sysParam(const char* key)
{
    uint32_t value = 0xDEAD;
    EXPECT_EQ(KEL_getSysParam(key, &value), 0) << key;
    return value;
}

uint8_t deviceParameter()
{
    uint8_t parameter = 0xFF;
    EXPECT_EQ(KEL_getDevicePara(&parameter), 0);
    return parameter;
}

std::vector<uint32_t> standardsSent;

int recordStandard(uint32_t standard)
{
    standardsSent.push_back(standard);
    return standard == 9 ? -1 : 0;
}

void setStandardHook(int (*hook)(uint32_t))
{
    *static_cast<int (**)(uint32_t)>(exportedData("setVSTDTo2A")) = hook;
}

} // namespace

TEST(VideoSysConfig, WritesItsDefaultsIntoBothCopiesFromTheBootParameterOrTheOldConfiguration)
{
    const struct {
        const char* name;
        bool oldConfiguration;
        const char* expected;
    } cases[] = {
        {"boot parameter", false,
         "\tbusinessType=1\n\tstandard=1\n\tExposure=2\n\trotate90=1\n\tisRotate=1\n\tDenoise1=4\n\tDenoise2=5\n"
         "\tDenoise3=6\n\tDenoise4=7\n\tdefaultExp=0\n\tSnapMode=3\n\tcrcSum=10813\n"},
        // The business type and the rotation come from the section of the device parameter, the standard from
        // the configuration file, as the capability file has none.
        {"old configuration", true,
         "\tbusinessType=1\n\tstandard=2\n\tExposure=2\n\trotate90=2\n\tisRotate=1\n\tDenoise1=4\n\tDenoise2=5\n"
         "\tDenoise3=6\n\tDenoise4=7\n\tdefaultExp=90\n\tSnapMode=3\n\tcrcSum=10872\n"},
    };
    for (const auto& [name, oldConfiguration, expected] : cases) {
        SCOPED_TRACE(name);
        const Board board = cameraWithSettings();
        if (oldConfiguration) {
            board.writeFile(kSysCaps, std::string{"COMPATIBILITY=1\n"} + kQbDefaults);
            board.writeFile("/mnt/backup/Config/Config1", "");
        } else {
            board.writeFile(kSysCaps, std::string{"CommCaps:\nStand=1\nEND\n"} + kQbDefaults);
        }
        board.writeFile(kSysConfig, "[cfg0]\nalarmType=0\nRotateMode=1\n[cfg1]\nalarmType=1\nRotateMode=2\n"
                                    "[cfg2]\nStand=2\n");
        board.run([&] {
            const uint8_t section = 1;
            ASSERT_EQ(KEL_setDevicePara(&section), 0);
            if (!oldConfiguration) {
                ASSERT_EQ(setBootParameter("djflag", "1"), 0);
            }

            EXPECT_EQ(KEL_setDefaultSysCfg(), 0);
        });
        EXPECT_EQ(board.readFile(kPrimary), expected);
        EXPECT_EQ(board.readFile(kBackup), expected);
    }
}

TEST(VideoSysConfig, MendsThePrimaryCopyFromTheBackup)
{
    constexpr char kBackupText[] = "\tbusinessType=1\n\tstandard=0\n\tSnapMode=4\n\tcrcSum=3293\n";
    const struct {
        const char* name;
        const char* primary; // null: absent
        const char* key;
        uint32_t value;
        const char* mended;
    } cases[] = {
        // Only the missing key is copied: the primary's own values stand.
        {"key missing", "\tbusinessType=0\n\tstandard=1\n\tcrcSum=2380\n", "SnapMode", 4,
         "\tbusinessType=0\n\tstandard=1\n\tSnapMode=4\n\tcrcSum=3293\n"},
        // A damaged copy is not blessed with a new checksum: it is replaced whole.
        {"damaged", "\tbusinessType=0\n\tstandard=1\n\tSnapMode=7\n\tcrcSum=3293\n", "standard", 0, kBackupText},
        {"absent", nullptr, "businessType", 1, kBackupText},
    };
    for (const auto& [name, primary, key, value, mended] : cases) {
        SCOPED_TRACE(name);
        const Board board = cameraWithSettings();
        if (primary)
            board.writeFile(kPrimary, primary);
        board.writeFile(kBackup, kBackupText);
        board.run([&] { EXPECT_EQ(sysParam(key), value); });
        EXPECT_EQ(board.readFile(kPrimary), mended);
        EXPECT_EQ(board.readFile(kBackup), kBackupText);
    }
}

TEST(VideoSysConfig, WritesTheDefaultsWhenNeitherCopyHasTheKey)
{
    const Board board = cameraWithSettings();
    board.writeFile(kSysCaps, "DefaultCfg_MR:\nExposure=1\nEND\n");
    board.writeFile(kPrimary, kMrOnly);
    board.writeFile(kBackup, "\tbusinessType=0\n\tcrcSum=0\n");
    board.boot();

    EXPECT_EQ(sysParam("Exposure"), 1U);
    EXPECT_THAT(board.readFile(kBackup), HasSubstr("\tExposure=1\n"));
    uint32_t value = 0;
    EXPECT_EQ(KEL_getSysParam("absent", &value), -1);
    EXPECT_EQ(KEL_getSysParam(nullptr, &value), -1);
}

TEST(VideoSysConfig, FindsAKeyThatIsTheStartOfAnotherOnlyAsAWholeName)
{
    const Board board = cameraWithSettings();
    board.writeFile(kPrimary, "\tDenoise10=9\n\tDenoise1=3\n\tExposure=0\n\tcrcSum=2793\n");
    board.writeFile(kSysCaps, "SINGLE_SHUTTER:\nDenoise10=9,9,9,\nDenoise1=1,2,3,\nEND\n");
    board.boot();

    EXPECT_EQ(sysParam("Denoise1"), 3U);
    uint8_t group[8]{};
    EXPECT_EQ(KEL_getDenoiseCfgExtend(group, 0, 1), 0);
    EXPECT_THAT(group, ElementsAre(1, 2, 3, 0, 0, 0, 0, 0));
}

TEST(VideoSysConfig, StoresEachSettingAndAppliesTheStandardAndTheBusinessType)
{
    const struct {
        KEL_SysInfo info;
        const char* stored;
        std::vector<uint32_t> standardsSent;
        uint8_t deviceParameter;
    } cases[] = {
        {{.type = SYS_INFO_STANDARD, .value = 1}, "\tbusinessType=0\n\tstandard=1\n\tcrcSum=2380\n", {1}, 0},
        // A new business type brings its own denoise levels and exposure mode.
        {{.type = SYS_INFO_BUSINESS_TYPE, .value = 1},
         "\tbusinessType=1\n\tDenoise1=4\n\tDenoise2=5\n\tDenoise3=6\n\tDenoise4=7\n\tExposure=2\n\tcrcSum=5932\n",
         {},
         1},
        {{.type = SYS_INFO_BUSINESS_TYPE, .value = 0}, kMrOnly, {}, 0},
        {{.type = SYS_INFO_ROTATION, .value = 0},
         "\tbusinessType=0\n\trotate90=0\n\tisRotate=0\n\tcrcSum=3251\n",
         {},
         0},
        {{.type = SYS_INFO_SNAP_MODE, .value = 3}, "\tbusinessType=0\n\tSnapMode=3\n\tcrcSum=2324\n", {}, 0},
        {{.type = 4, .value = 1}, kMrOnly, {}, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.info.type);
        const Board board = cameraWithSettings();
        board.writeFile(kSysCaps, kQbDefaults);
        board.writeFile(kPrimary, kMrOnly);
        board.writeFile(kBackup, kMrOnly);
        board.run([&] {
            standardsSent.clear();
            setStandardHook(recordStandard);
            KEL_SysInfo info = each.info;

            EXPECT_EQ(KEL_setSysConfig(&info), 0);
            EXPECT_EQ(standardsSent, each.standardsSent);
            EXPECT_EQ(deviceParameter(), each.deviceParameter);
        });
        EXPECT_EQ(board.readFile(kPrimary), each.stored);
        EXPECT_EQ(board.readFile(kBackup), each.stored);
    }
}

TEST(VideoSysConfig, AppliesABusinessTypeThatIsStoredAlready)
{
    constexpr char kQbOnly[] = "\tbusinessType=1\n\tcrcSum=1413\n";
    const Board board = cameraWithSettings();
    board.writeFile(kSysCaps, kQbDefaults);
    board.writeFile(kPrimary, kQbOnly);
    board.writeFile(kBackup, kQbOnly);
    board.run([] {
        const uint8_t other = 0;
        ASSERT_EQ(KEL_setDevicePara(&other), 0);
        KEL_SysInfo info{.type = SYS_INFO_BUSINESS_TYPE, .value = 1};

        EXPECT_EQ(KEL_setSysConfig(&info), 0);
        EXPECT_EQ(deviceParameter(), 1);
    });
    EXPECT_EQ(board.readFile(kPrimary), kQbOnly) << "no default of the line is brought again";
    EXPECT_EQ(board.readFile(kBackup), kQbOnly);
}

TEST(VideoSysConfig, FailsASettingThatNeitherCopyTook)
{
    const Board board = Board::ipCamera();
    board.boot();
    KEL_SysInfo info{.type = SYS_INFO_SNAP_MODE, .value = 3};
    EXPECT_EQ(KEL_setSysConfig(&info), -1);
    EXPECT_EQ(KEL_saveDenoiseCfg(1, 2, 3, 4), -1);
    EXPECT_EQ(KEL_setSysConfig(nullptr), -1);

    board.makeFolder("/mnt/backup/Config");
    EXPECT_EQ(KEL_setSysConfig(&info), 0) << "the backup took it";
    EXPECT_EQ(KEL_saveDenoiseCfg(1, 2, 3, 4), 0);
    EXPECT_EQ(board.readFile(kBackup),
              "\tSnapMode=3\n\tDenoise1=1\n\tDenoise2=2\n\tDenoise3=3\n\tDenoise4=4\n\tcrcSum=4440\n");
}

TEST(VideoSysConfig, TellsTheIspOfTheStandardOnlyThroughItsHook)
{
    const Board board = Board::ipCamera();
    board.boot();
    KEL_SysInfo info{.type = SYS_INFO_STANDARD, .value = 1};
    EXPECT_EQ(KEL_setDeviceConfig(&info), -1);
    EXPECT_EQ(board.logged("function ptr setVSTDTo2A is NULL"), 1);

    setStandardHook(recordStandard);
    info.value = 9;
    EXPECT_EQ(KEL_setDeviceConfig(&info), -1);
    EXPECT_EQ(board.logged("2A msgsnd APP_VSTD_PARAMS message error"), 1);
    info.value = 2;
    EXPECT_EQ(KEL_setDeviceConfig(&info), 0);
    EXPECT_EQ(standardsSent.back(), 2U);
    EXPECT_EQ(KEL_setDeviceConfig(nullptr), -1);
}

TEST(VideoSysConfig, ReadsASettingAndTheRotationCapability)
{
    const Board board = cameraWithSettings();
    board.writeFile(kPrimary, "\tbusinessType=1\n\trotate90=258\n\tcrcSum=2402\n");
    board.writeFile(kSysCaps, "RotateMode_MR=0\nRotateMode_QB=1\n");
    board.boot();

    KEL_SysInfo rotation{.type = SYS_INFO_ROTATION};
    EXPECT_EQ(KEL_getSysConfig(&rotation), 0);
    EXPECT_EQ(rotation.value, 2) << "the low byte";
    EXPECT_EQ(rotation.isRotate, 1);
    KEL_SysInfo other{.type = 4, .value = 7};
    EXPECT_EQ(KEL_getSysConfig(&other), 0);
    EXPECT_EQ(other.value, 7);

    uint8_t caps = 0;
    EXPECT_EQ(KEL_getSysCaps(&caps), 0);
    EXPECT_EQ(caps, 1) << "QB";
    board.writeFile(kSysCaps, "RotateMode_MR=0\n");
    EXPECT_EQ(KEL_getSysCaps(&caps), -1);
    EXPECT_EQ(board.logged("Get RotateMode_QB from /var/custom/SysCaps failed."), 1);
    board.remove(kSysCaps);
    EXPECT_EQ(KEL_getSysCaps(&caps), -1);
    EXPECT_EQ(board.logged("/var/custom/SysCapsis not exist"), 1);
    EXPECT_EQ(KEL_getSysCaps(nullptr), -1);
}

TEST(VideoSysConfig, GivesTheDenoiseConfigurationOfTheExposureMode)
{
    const struct {
        const char* stored;
        int result;
        Bytes entry;
    } cases[] = {
        {"\tExposure=2\n\tDenoise3=7\n\tcrcSum=1866\n", 0, hex("02 01 01 00 00")},
        {"\tExposure=5\n\tDenoise4=12\n\tcrcSum=1914\n", 0, hex("00 00 01 00 00")},
        {"\tExposure=0\n\tDenoise1=13\n\tcrcSum=1907\n", -1, hex("00 00 00 00 00")},
    };
    for (const auto& [stored, result, entry] : cases) {
        SCOPED_TRACE(stored);
        const Board board = cameraWithSettings();
        board.writeFile(kPrimary, stored);
        board.writeFile(kBackup, stored);
        board.run([&] {
            uint8_t cfg[32];
            memset(cfg, 0xEE, sizeof cfg);
            EXPECT_EQ(KEL_getDenoiseCfg(reinterpret_cast<DenoiseCfg*>(cfg)), result);
            EXPECT_EQ(Bytes(cfg, cfg + sizeof cfg), join({entry, Bytes(27)}));
        });
        EXPECT_EQ(board.logged("denoise = 13"), result == 0 ? 0 : 1);
    }
}

TEST(VideoSysConfig, GivesTheDenoiseGroupOfTheShutterMode)
{
    const Board board = Board::ipCamera();
    board.writeFile(kSysCaps, "SINGLE_SHUTTER:\nDenoise2=1,2,3,\nEND\nDOUBLE_SHUTTER:\nDenoise2=4,5,6,\nDenoise3=7,\n"
                              "END\n");
    board.boot();

    const struct {
        uint32_t exposure;
        uint32_t index;
        int result;
        Bytes group;
    } cases[] = {
        {1, 2, 0, hex("01 02 03")},
        {3, 2, 0, hex("04 05 06")},
        {2, 3, 0, hex("00 00 00")}, // fewer than three values
        {4, 2, -1, hex("00 00 00")},
    };
    for (const auto& [exposure, index, result, group] : cases) {
        uint8_t buffer[9];
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(KEL_getDenoiseCfgExtend(buffer, exposure, index), result) << exposure;
        EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), join({group, Bytes(5), hex("ee")})) << exposure;
    }
    EXPECT_EQ(board.logged("exposure is not right"), 1);
    EXPECT_EQ(KEL_getDenoiseCfgExtend(nullptr, 0, 1), -1);
}

TEST(VideoSysConfig, GivesTheFrameRateOfASizeByRulesOrByFormats)
{
    const Board board = Board::ipCamera();
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    const auto rule = [&](size_t index, uint32_t mask, uint32_t width, uint32_t height, float pal, float ntsc) {
        input.dynamicCaps.u32(index * 64, mask)
            .u32(index * 64 + 4, width)
            .u32(index * 64 + 8, height)
            .u32(index * 64 + 12, std::bit_cast<uint32_t>(pal))
            .u32(index * 64 + 16, std::bit_cast<uint32_t>(ntsc));
    };
    rule(0, 0x1, 0, 0, 25.0F, 30.0F);
    rule(1, 0x2, 1920, 1080, 15.0F, 20.0F);
    rule(2, 0x4, 0, 0, 5.0F, 5.0F);
    rule(4, 0x1, 0, 0, 1.0F, 1.0F); // beyond the end of the table
    const auto format = [&](size_t index, uint32_t width, uint32_t height, float fps) {
        input.formats[0].u32(index * 128, width).u32(index * 128 + 4, height);
        input.formats[0].u32(index * 128 + 24, std::bit_cast<uint32_t>(fps));
    };
    format(0, 2592, 1944, 20.0F);
    format(1, 3840, 2160, 15.0F);
    format(2, 1280, 720, 25.0F);
    format(3, 1920, 1080, 99.0F); // beyond the count
    input.caps.u8(34, 3);
    board.boot();

    const struct {
        VideoDynamicCapsReq req;
        int result;
        float fps;
    } cases[] = {
        {{0, 0x3, 1920, 1080}, 0, 15.0F}, {{1, 0x3, 1920, 1080}, 0, 20.0F},  {{0, 0x3, 1280, 720}, 0, 25.0F},
        {{2, 0x3, 1920, 1080}, 0, 0.0F},  {{0, 0x9, 1920, 1080}, 0, 20.0F},  {{0, 0x8, 1280, 720}, 0, 25.0F},
        {{0, 0x8, 4000, 3000}, 0, 0.0F},  {{1, 0x8, 1920, 1080}, 0, 0.0F}, // an empty table
        {{2, 0x8, 1920, 1080}, -1, 0.0F}, {{3, 0x1, 1920, 1080}, -1, -1.0F}, {{-1, 0x1, 1920, 1080}, -1, -1.0F},
    };
    for (const auto& [req, result, fps] : cases) {
        float answer = -1.0F;
        EXPECT_EQ(KEL_getVideoDynamicCaps(&req, &answer), result) << req.standard << " " << req.conditions;
        EXPECT_EQ(answer, fps) << req.standard << " " << req.conditions << " " << req.width;
    }
    EXPECT_EQ(board.logged("pFormat is NULL!"), 1);
    EXPECT_EQ(board.logged("unknow videoStandard = -1"), 1);
}

TEST(VideoSysConfig, CopiesChannel0sCapabilitiesAndTheObjectsSensorFields)
{
    const Board board = Board::ipCamera();
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(32, 0);
    input.caps = Record{128}.put(0, noise(128, 1));
    input.capsEx = Record{1024}.put(0, noise(1024, 2));
    board.boot();
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    ASSERT_EQ(createVideoInput(&desc, &object), 0);
    object->priv->pixelClockKHz = 74250;
    object->priv->phyMaxHeight = 2048;

    std::vector<uint8_t> module(1280, 0xEE);
    ASSERT_EQ(KEL_videoinGetPrivModule(object, reinterpret_cast<VideoInPrivModule*>(module.data())), 0);
    VinCfg* cfg = nullptr;
    ASSERT_EQ(KEL_videoGetConfig(&cfg), 0);
    EXPECT_EQ(slice(module, 0, 128), sim::bytesAt(cfg->caps, 128));
    EXPECT_EQ(slice(module, 128, 1024), sim::bytesAt(cfg->capsEx, 1024));
    EXPECT_EQ(slice(module, 200, 16), slice(noise(1024, 2), 72, 16)) << "as the driver gave them";
    EXPECT_EQ(slice(module, 1152, 128), join({Bytes(8), words({74250, 0, 2048, 0}), Bytes(104)}));

    EXPECT_EQ(KEL_videoinGetPrivModule(object, nullptr), -1);
    VideoInput empty{};
    EXPECT_EQ(KEL_videoinGetPrivModule(&empty, reinterpret_cast<VideoInPrivModule*>(module.data())), -1);
    EXPECT_EQ(board.logged("Para: thiz->priv is NULL!"), 1);
}

TEST(VideoSysConfig, CopiesNoBlockOfARecordThatFailedToBuild)
{
    const Board board = Board::ipCamera();
    board.node(kHwidNode).refuse(0xc0044801);
    board.boot();
    VideoIn_Priv priv{};
    VideoInput object{.priv = &priv};
    VideoInPrivModule module;
    EXPECT_EQ(KEL_videoinGetPrivModule(&object, &module), -1);
    EXPECT_EQ(board.logged("Get vinCfg Failed"), 1);

    float fps = -1.0F;
    const VideoDynamicCapsReq byRules{0, 0x1, 1920, 1080};
    EXPECT_EQ(KEL_getVideoDynamicCaps(&byRules, &fps), 0);
    EXPECT_EQ(fps, 0.0F);
    const VideoDynamicCapsReq byFormats{0, 0x8, 1920, 1080};
    EXPECT_EQ(KEL_getVideoDynamicCaps(&byFormats, &fps), -1);
    EXPECT_EQ(board.logged("pFormat is NULL!"), 1);
}
