// What the IP camera's video input answers without asking any process: its capability records, the product's capability
// files over them, and the state that the channel or the device's settings keep.
#include "tests/video/video_input_test.h"

#include <kel/boot_env.h>
#include <kel/key_value.h>
#include <kel/reserved_ram.h>

#include <bit>
#include <functional>
#include <optional>

namespace {

constexpr uint8_t kUntouched = 0xee;

/// A channel whose every block differs from the others.
void describe(const Board& board, uint32_t fun0, uint32_t fun1, uint32_t fun3 = 0)
{
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(16, fun0).u32(20, fun1).u32(28, fun3).u32(32, VIDEO_BINDER_ISP);
    // The format count stays within the tables.
    input.caps.put(0, noise(128, 1)).u8(34, 2);
    input.capsEx.put(0, noise(1024, 2));
    input.fishEye.put(0, noise(128, 3));
    input.conflicts.put(0, noise(32, 4));
    input.lighting.put(0, noise(44, 5));
    input.lighting16.put(0, noise(16, 6));
    input.lighting32.put(0, noise(32, 7));
}

/// The lighting record as a caller hands it in: its own blocks, or none.
struct LightingRequest {
    Bytes record = Bytes(64, kUntouched);
    Bytes block16 = Bytes(16, kUntouched);
    Bytes block32 = Bytes(32, kUntouched);

    explicit LightingRequest(bool blocks)
    {
        auto* caps = reinterpret_cast<LightingControlCaps*>(record.data());
        caps->extension16 = blocks ? block16.data() : nullptr;
        caps->extension32 = blocks ? block32.data() : nullptr;
    }
    LightingControlCaps* caps() { return reinterpret_cast<LightingControlCaps*>(record.data()); }
};

} // namespace

TEST(VideoInputCaps, CopyTheChannelsConfiguration)
{
    struct Case {
        const char* name;
        size_t size;
        std::function<int(VideoInput*, uint8_t*)> call;
        Bytes copied;
    };
    const Case cases[] = {
        {"caps", 128, [](VideoInput* in, uint8_t* out) { return in->getCaps(in, reinterpret_cast<VideoInCaps*>(out)); },
         Record{128}.put(0, noise(128, 1)).u8(34, 2)},
        {"extended caps", 1024,
         [](VideoInput* in, uint8_t* out) { return in->getCapsEx(in, reinterpret_cast<VideoInCapsEx*>(out)); },
         noise(1024, 2)},
        {"fish-eye caps", 128,
         [](VideoInput* in, uint8_t* out) { return in->getFishEyeCaps(in, reinterpret_cast<FishEyeCaps*>(out)); },
         noise(128, 3)},
        {"conflicts", 32,
         [](VideoInput* in, uint8_t* out) { return in->getConflictCfg(in, reinterpret_cast<ConflictCfg*>(out)); },
         noise(32, 4)},
    };
    const Board board = Board::ipCamera();
    describe(board, 0x1, 0x61000);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Bytes output(test.size, kUntouched);
        ASSERT_EQ(test.call(input, output.data()), 0);
        EXPECT_EQ(output, test.copied);
        EXPECT_EQ(test.call(input, nullptr), -1);
    }
    EXPECT_EQ(board.logged("Parameter caps is NULL!"), 2);
    EXPECT_EQ(board.logged("Parameter pConflictCfg is NULL!"), 1);
}

TEST(VideoInputCaps, LightingCopiesFortyFourBytesAndTheBlocksTheCallerPointsTo)
{
    const Board board = Board::ipCamera();
    describe(board, 0, 0);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    LightingRequest withBlocks{true};
    LightingRequest without{false};
    const Bytes pointers = slice(withBlocks.record, 44, 20);

    ASSERT_EQ(input->getLightingControlCaps(input, withBlocks.caps()), 0);
    ASSERT_EQ(input->getLightingControlCaps(input, without.caps()), 0);

    EXPECT_EQ(slice(withBlocks.record, 0, 44), noise(44, 5));
    EXPECT_EQ(slice(withBlocks.record, 44, 20), pointers) << "the caller's pointers stay";
    EXPECT_EQ(withBlocks.block16, noise(16, 6));
    EXPECT_EQ(withBlocks.block32, noise(32, 7));
    EXPECT_EQ(slice(without.record, 0, 44), noise(44, 5));
    EXPECT_EQ(slice(without.record, 44, 20),
              join({Bytes(4, 0), Bytes(4, kUntouched), Bytes(4, 0), Bytes(8, kUntouched)}));
}

TEST(VideoInputCaps, ARecordThatFailedToBuildGivesNoLighting)
{
    const Board board = Board::ipCamera();
    describe(board, 0, 0);
    board.node(kHwidNode).refuse(0xc0044801);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    LightingRequest lighting{true};
    const Bytes before = lighting.record;

    EXPECT_EQ(input->getLightingControlCaps(input, lighting.caps()), -1);

    EXPECT_EQ(lighting.record, before);
    EXPECT_EQ(lighting.block16, Bytes(16, kUntouched));
}

TEST(VideoInputCaps, TheProductsCapabilityFileOverridesTheExtendedCaps)
{
    struct Case {
        const char* name;
        const char* sysCaps;   ///< Null: no file.
        const char* sysConfig; ///< Null: no file.
        Bytes expected;
        std::optional<uint32_t> businessType = {};
    };
    const Bytes configured = noise(1024, 2);
    const auto with = [&configured](std::function<void(Record&)> change) {
        Record caps{1024};
        caps.put(0, configured);
        change(caps);
        return Bytes(caps);
    };
    const auto fromFile = [](Record& caps) {
        caps.u8(221, 1).put(152, Record{64}.put(0, hex("01 02 00 04 05 06 07 08 09 0a 0b")));
    };
    const char* kSysCaps = "DefaultCfg_QB:\nDenoiseMode=9,9,9,9,\nExposure=9\nEND\n"
                           "DefaultCfg_MR:\nDenoiseMode=3,1,2,0,\nExposure=2\nEND\n"
                           "FPGA_DenoiseCaps=12\n";
    const Case cases[] = {
        {"no files", nullptr, nullptr, configured},
        {"an FPGA mask in the settings", nullptr, "FPGA_DenoiseCaps=0\n",
         with([](Record& caps) { caps.u8(228, 0).u8(229, 0); })},
        {"the capability file", kSysCaps, "FPGA_DenoiseCaps=5\n", with([&](Record& caps) {
             fromFile(caps);
             caps.put(216, hex("03 01 02 00")).u8(220, 2).u8(228, 1).u8(229, 12);
         })},
        // Each level is read on its own: the others stay as configured.
        {"the capability file of the other business", "QB_Denoise1=7\nMR_Denoise2=8\n", nullptr,
         with([&](Record& caps) {
             fromFile(caps);
             caps.u32(136, 7).u8(220, 0);
         }),
         1},
        // The modes stay as configured without their key; the exposure mode is then 0.
        {"a capability file without defaults", "FPGA_DenoiseCaps=0\n", nullptr, with([&](Record& caps) {
             fromFile(caps);
             caps.u8(220, 0).u8(228, 0).u8(229, 0);
         })},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, 0, 0x20000, 0x2);
        board.makeFolder("/mnt/mtd/Config");
        board.makeFolder("/mnt/backup/Config");
        if (test.sysCaps)
            board.writeFile("/var/custom/SysCaps", test.sysCaps);
        if (test.sysConfig)
            board.writeFile("/var/custom/SysConfig", test.sysConfig);
        const Ending ending = board.run([&] {
            if (test.businessType) {
                const KeyValueEntry entry{.key = "businessType", .value = int32_t(*test.businessType)};
                ASSERT_EQ(KEL_saveKeysValue("/mnt/mtd/Config/SysConfig1", &entry, 1), 0);
            }
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Bytes caps(1024, kUntouched);

            ASSERT_EQ(input->getCapsEx(input, reinterpret_cast<VideoInCapsEx*>(caps.data())), 0);

            EXPECT_EQ(caps, test.expected);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoInputCaps, ADomesCameraModuleTakesItsLampsFromThePeripheralDescription)
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setItem(19, 3);
    setChannelMap(board, {{0, 0, 40, 0, 3}});
    describe(board, 0, 0);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    LightingControlCaps caps;
    memset(&caps, kUntouched, sizeof caps);

    EXPECT_EQ(input->getLightingControlCaps(input, &caps), -1) << "without the description";
    EXPECT_EQ(bytesOf(caps), Bytes(64, kUntouched)) << "a failure writes nothing";
    ASSERT_EQ(setBootParameter("peripheral", "1:151"), 0);
    ASSERT_EQ(input->getLightingControlCaps(input, &caps), 0);

    EXPECT_EQ(bytesOf(caps), Record{64}.put(0, hex("01 00 01 00 03 00 19 00")));
    EXPECT_EQ(input->getLightingControlCaps(input, nullptr), -1);
}

TEST(VideoInputCaps, DenoiseInfoNamesTheModeAndRefusesWhatIsOutOfRange)
{
    const Board board = Board::ipCamera();
    describe(board, 0, 0, 0x8000);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    Bytes info(33, kUntouched);
    const auto ask = [&](uint8_t index, uint8_t shutter) {
        const VideoInDenoiseSelector selector{.index = index, .shutterMode = shutter};
        return input->getDenoiseInfo(input, &selector, reinterpret_cast<VideoInDenoiseInfo*>(info.data()));
    };

    EXPECT_EQ(ask(13, 0), -1);
    EXPECT_EQ(info, Bytes(33, kUntouched));
    // The name is there before the shutter mode is checked.
    EXPECT_EQ(ask(7, 4), -1);
    EXPECT_EQ(textAt(info, 0), "VSN_PTI");
    EXPECT_EQ(board.logged("@@@@: App's Shutter is exceed(4)"), 1);
    EXPECT_EQ(ask(0, 4), -1);
    EXPECT_EQ(textAt(info, 0), "");
    EXPECT_EQ(input->getDenoiseInfo(input, nullptr, reinterpret_cast<VideoInDenoiseInfo*>(info.data())), -1);
}

TEST(VideoInputCaps, TheDoubleExposureComesFromTheSettingsUnlessTheyHoldTheFactorysValue)
{
    struct Case {
        const char* name;
        std::vector<KeyValueEntry> primary;
        std::vector<KeyValueEntry> backup;
        bool damagedPrimary;
        int result;
        uint8_t mode;
    };
    const Case cases[] = {
        {"set", {{"Exposure", 2}}, {}, false, 0, 2},
        {"set, with another default", {{"Exposure", 3}, {"defaultExp", 1}}, {}, false, 0, 3},
        {"factory default", {{"Exposure", 2}, {"defaultExp", 90}}, {}, false, -1, kUntouched},
        {"from the backup", {{"Exposure", 2}}, {{"Exposure", 1}}, true, 0, 1},
        {"nowhere", {}, {}, false, -1, kUntouched},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Board board = Board::ipCamera();
        describe(board, 0, 0, 0x4000);
        board.makeFolder("/mnt/mtd/Config");
        board.makeFolder("/mnt/backup/Config");
        const Ending ending = board.run([&] {
            if (!test.primary.empty()) {
                ASSERT_EQ(KEL_saveKeysValue("/mnt/mtd/Config/SysConfig1", test.primary.data(), test.primary.size()), 0);
            }
            if (!test.backup.empty()) {
                ASSERT_EQ(KEL_saveKeysValue("/mnt/backup/Config/SysConfig1", test.backup.data(), test.backup.size()),
                          0);
            }
            if (test.damagedPrimary)
                board.writeFile("/mnt/mtd/Config/SysConfig1", board.readFile("/mnt/mtd/Config/SysConfig1") + "x=1\n");
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            uint8_t mode = kUntouched;

            EXPECT_EQ(input->getDoubleExposure(input, &mode), test.result);

            EXPECT_EQ(mode, test.mode);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoInputCaps, DayAndNightAreUnknownUntilStoredAndTheModeGoesToTheFirstSurface)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    describe(board, 0x8000, 0, 0x40000);
    board.part<VideoConfig>().input(1).words = board.part<VideoConfig>().input(0).words;
    board.boot();
    VideoInput* input = create(1);
    ASSERT_NE(input, nullptr);
    uint8_t mode[2] = {};

    ASSERT_EQ(input->getDayNightMode(input, mode), 0);
    EXPECT_THAT(mode, ElementsAre(0xff, 0xff));
    const uint8_t stored[4] = {1, 0, 1, 1};
    ASSERT_EQ(KEL_memSetDayModeFlag(stored, 4), 0);
    ASSERT_EQ(input->getDayNightMode(input, mode), 0);
    EXPECT_THAT(mode, ElementsAre(1, 0));
    EXPECT_EQ(input->getDayNightMode(input, nullptr), -1);

    ASSERT_EQ(input->setMode(input, 5), 0);
    const auto* surfaces = static_cast<const uint8_t*>(exportedData("videoDecSurface"));
    EXPECT_EQ(surfaces[4], 5);
    EXPECT_EQ(surfaces[16 + 4], 0);
}

TEST(VideoInputCaps, AResetSavesTheLifeCountersOfADomeAndStopsItsLens)
{
    struct Case {
        uint8_t category;
        uint8_t subCategory;
        uint32_t bndLen;
        bool saved;
    };
    const Case cases[] = {{3, 4, 1, true}, {3, 4, 0, true}, {3, 5, 1, false}, {2, 4, 1, false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.category) << "." << int(test.subCategory) << " " << test.bndLen);
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, test.category).setItem(20, test.subCategory);
        setChannelMap(board, {{0, 0, 40, 0, test.category}});
        describe(board, 0, 0);
        board.part<VideoConfig>().input(0).words.u32(56, 1).u32(60, test.bndLen);
        const BinderPeer peer{board, kIspBinder};
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);

            EXPECT_EQ(input->reset(input), 0);

            if (test.saved) {
                ASSERT_TRUE(waitUntil([&] { return !peer.requests().empty(); }));
            }
            EXPECT_EQ(peer.received(),
                      test.saved ? std::vector<Bytes>{Record{136}.u32(4, 22).u32(12, 1)} : std::vector<Bytes>{});
            // No lens process answers on this board, so the stop fails and is only logged.
            EXPECT_EQ(board.logged("LensSetLenStop Failed!"), test.saved && test.bndLen ? 1 : 0);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoInputCaps, FlipMirrorAndTheVideoDaemonsCacheNeedTheChannelsVideoInput)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    describe(board, 0, 0);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    Bytes cache(144, kUntouched);

    // A new channel is neither flipped nor mirrored.
    EXPECT_EQ(KEL_getFlipstate(input), -1);
    EXPECT_EQ(KEL_getMirrorstate(input), -1);
    EXPECT_EQ(KEL_getFlipstatus(0), -1);
    EXPECT_EQ(KEL_getFlipstate(nullptr), -1);
    EXPECT_EQ(KEL_getFlipstatus(6), -1);
    EXPECT_EQ(board.logged("Parameter chanel 6 is too big !"), 1);
    ASSERT_EQ(VIDEOINPUT_getVdCacheData(0, reinterpret_cast<VideoDaemonCacheData*>(cache.data())), 0);
    EXPECT_EQ(cache, Bytes(144, 0));

    cache.assign(144, kUntouched);
    EXPECT_EQ(VIDEOINPUT_getVdCacheData(1, reinterpret_cast<VideoDaemonCacheData*>(cache.data())), -1);
    EXPECT_EQ(VIDEOINPUT_getVdCacheData(6, reinterpret_cast<VideoDaemonCacheData*>(cache.data())), -1);
    EXPECT_EQ(cache, Bytes(144, kUntouched));
}

TEST(VideoInputCaps, DynamicCapsRefuseAMissingRequest)
{
    const Board board = Board::ipCamera();
    describe(board, 0, 0x800);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);
    const VideoInDynamicCapsReq request{};
    float fps = -1;

    EXPECT_EQ(input->getDynamicCaps(input, nullptr, &fps), -1);
    EXPECT_EQ(input->getDynamicCaps(input, &request, nullptr), -1);
    EXPECT_EQ(fps, -1);
}

TEST(VideoInputCaps, DenoiseInfoGivesTheIntensitiesThatTheModesDenoiseTypeAllows)
{
    struct Case {
        uint8_t index;
        uint8_t shutter;
        const char* types; ///< The DENOISE_TYPE group, or none.
        const char* name;
        uint8_t mask;
    };
    const Case cases[] = {
        {7, 1, "vidDenoise=2\npicDenoise=1\n", "VSN_PTI", 0x6}, // the double shutter's type 3
        {7, 0, "vidDenoise=2\npicDenoise=1\n", "VSN_PTI", 0x2}, // the single shutter's type 1
        {2, 2, "vidDenoise=2\npicDenoise=1\n", "PI", 0x4},      // type 2
        {2, 3, nullptr, "PI", 0xc},                             // type 2, every intensity
        {3, 0, nullptr, "PTI", 0x0},                            // without a group
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << int(test.index) << " shutter " << int(test.shutter));
        const Board board = Board::ipCamera();
        describe(board, 0, 0, 0x8000);
        std::string sysCaps = "SINGLE_SHUTTER:\nDenoise7=1,0,0,\nEND\n"
                              "DOUBLE_SHUTTER:\nDenoise7=3,0,0,\nDenoise2=2,0,0,\nEND\n";
        if (test.types)
            sysCaps += std::string("DENOISE_TYPE:\n") + test.types + "END\n";
        board.writeFile("/var/custom/SysCaps", sysCaps);
        const Ending ending = board.run([&] {
            VideoInput* input = create(0);
            ASSERT_NE(input, nullptr);
            Bytes info(33, kUntouched);
            const VideoInDenoiseSelector selector{.index = test.index, .shutterMode = test.shutter};

            ASSERT_EQ(input->getDenoiseInfo(input, &selector, reinterpret_cast<VideoInDenoiseInfo*>(info.data())), 0);

            EXPECT_EQ(textAt(info, 0), test.name);
            EXPECT_EQ(info[32], test.mask);
        });
        EXPECT_EQ(ending, Ending::Finished);
    }
}

TEST(VideoInputCaps, DynamicCapsAskTheFrameRateUnderTheRequestsConditions)
{
    struct Case {
        uint8_t flags[3];
        float fps;
    };
    // Only the third flag gives condition 0x10, which the rule names.
    const Case cases[] = {{{1, 0, 1}, 25.0F}, {{1, 1, 0}, 0.0F}};
    const Board board = Board::ipCamera();
    describe(board, 0, 0x800);
    Record rule{64};
    rule.u32(0, 0x10).u32(12, std::bit_cast<uint32_t>(25.0F)).u32(16, std::bit_cast<uint32_t>(30.0F));
    board.part<VideoConfig>().input(0).dynamicCaps.put(0, rule);
    board.boot();
    VideoInput* input = create(0);
    ASSERT_NE(input, nullptr);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.fps);
        const VideoInDynamicCapsReq request{.standard = 0,
                                            .flag0 = test.flags[0],
                                            .flag1 = test.flags[1],
                                            .flag2 = test.flags[2],
                                            .width = 1920,
                                            .height = 1080};
        float fps = -1;
        ASSERT_EQ(input->getDynamicCaps(input, &request, &fps), 0);
        EXPECT_EQ(fps, test.fps);
    }
}
