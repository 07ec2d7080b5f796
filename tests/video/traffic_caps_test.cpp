// A traffic camera that takes the IP camera's video input: what its sensor FPGA and its capability files give the
// channel when it is created.
#include "tests/test.h"

#include "sim/core/video_config.h"
#include "tests/video/traffic_board.h"

#include <kel/video_config.h>
#include <kel/video_input.h>

#include <bit>

namespace {

constexpr char kSysCaps[] = "/var/custom/SysCaps";
constexpr char kSysConfig[] = "/var/custom/SysConfig";

// Bit 15 of the FPGA's capability word picks the standard, so PAL is the absence of the bit.
// Naming it keeps the case tables readable, although or-ing it in changes nothing.
constexpr uint32_t kPal = 0;
constexpr uint32_t kNtsc = 1U << 15;
// Takes indexes 0 to 7, in bits 12 to 14. rateIndex(2) is 0x2000, while an index of 8 would spill
// into bit 15 and turn a PAL word into an NTSC one.
constexpr uint32_t rateIndex(uint32_t index)
{
    return index << 12;
}
constexpr uint32_t kDualShutter = 1U << 8;
constexpr uint32_t kTripleShutter = 1U << 19;
// Takes rates 0 to 3, in bits 17 and 18. A rate of 4 would land on bit 19, which is
// kTripleShutter.
constexpr uint32_t pictureRate(uint32_t rate)
{
    return rate << 17;
}

// Turns both outcomes of the create into one pointer: null means a non-zero status, whatever was
// written to the object. The caller holds the one reference that a successful create gives.
VideoInput* createChannel0()
{
    VideoInputDesc desc{};
    VideoInput* object = nullptr;
    return createVideoInput(&desc, &object) == 0 ? object : nullptr;
}

// The records of channel 0 as raw bytes, so that the tests can check fields by offset. formats[0]
// is the PAL table and formats[1] the NTSC one, the same numbering as the `table` column below.
struct Records {
    Bytes caps;
    Bytes capsEx;
    Bytes formats[2];
};

// Call it after the create, since the tests look for what the create filled in. Each standard's
// table is read as three records of 128 bytes, so record n starts at n * 128.
Records channel0Records()
{
    VinCfg* cfg = nullptr;
    EXPECT_EQ(KEL_videoGetConfig(&cfg), 0);
    return {sim::bytesAt(cfg->caps, 128),
            sim::bytesAt(cfg->capsEx, 1024),
            {sim::bytesAt(cfg->palFormats, 3 * 128), sim::bytesAt(cfg->ntscFormats, 3 * 128)}};
}

// Reinterprets the four bytes instead of converting the number, so the comparisons below are
// exact: the code under test must store the very float that the literal gives.
float floatAt(ByteView bytes, size_t offset)
{
    return std::bit_cast<float>(u32At(bytes, offset));
}

} // namespace

// Follows one capability word through everything derived from it: the rate in the table of its
// standard, the exposure limits, the throughput and the lamp controller's rate.
TEST(TrafficCameraCaps, TakesTheFrameRateOfTheStandardThatTheFpgaReports)
{
    const struct {
        const char* name;
        uint32_t capsWord;
        int table;
        float fps;
        // The whole part of the rate: 16.7 reaches the lamp controller as 16.
        uint32_t lampFps;
        // The frame time in whole milliseconds. At 16.7 frames a second, 1000 / 16.7 is 59.88, so
        // this is 59 and the fraction below is 88 hundredths.
        uint16_t maxExposureTime;
        uint8_t fraction;
        // Counts 16 by 16 blocks at twice the frame rate. 2592 x 2048 makes 162 * 128 = 20736
        // blocks, so 20 frames a second give 20736 * 40 = 829440, and 16.7 give 692582 after the
        // cut.
        uint32_t throughput;
        uint8_t doubleExposure;
        float exposureRatio;
    } cases[] = {
        {"NTSC 20", kNtsc | rateIndex(2) | kDualShutter | kTripleShutter | pictureRate(1), 1, 20.0F, 20, 50, 0, 829440,
         0x7, 1.0F / 3.0F},
        {"PAL 16.7", kPal | rateIndex(2), 0, 16.7F, 16, 59, 88, 692582, 0, 0.5F},
        {"PAL 50", kPal | rateIndex(0) | pictureRate(2), 0, 50.0F, 50, 20, 0, 2073600, 0, 0.0F},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = trafficCamera(each.capsWord);
        board.run([&] {
            VideoInput* object = createChannel0();
            ASSERT_NE(object, nullptr);
            const VideoIn_Priv& priv = *object->priv;
            EXPECT_EQ(priv.pixelClockKHz, 74250U);
            // The object keeps the upper half of the active-size word as it is, 0x00A2 = 162,
            // whereas the records below hold the width in pixels, 162 * 16 = 2592.
            EXPECT_EQ(priv.phyMaxWidth, 162U);
            EXPECT_EQ(priv.phyMaxHeight, 2048U);
            EXPECT_NE(priv.hFpga, nullptr);

            const auto [caps, capsEx, formats] = channel0Records();
            EXPECT_EQ(slice(caps, 0, 12), words({2592, 2048, each.throughput}));
            EXPECT_EQ(u16At(caps, 50), 0);
            EXPECT_EQ(u16At(caps, 52), 80);
            EXPECT_EQ(caps[55], each.doubleExposure);
            EXPECT_EQ(u16At(caps, 56), each.maxExposureTime);
            EXPECT_EQ(u16At(caps, 58), each.maxExposureTime);
            EXPECT_EQ(slice(caps, 68, 2), Bytes(2, each.fraction));
            EXPECT_EQ(floatAt(caps, 88), each.exposureRatio);
            // Register 0xDF answers 0x12340102, and just its lower half is kept.
            EXPECT_EQ(u16At(caps, 124), 0x0102) << "the flash delay";

            const Bytes& table = formats[each.table];
            EXPECT_EQ(slice(table, 0, 8), words({2592, 2048}));
            EXPECT_EQ(floatAt(table, 24), each.fps);
            // Two formats carry the rate. The record after them must stay zero, which shows that
            // the fill stops at the count.
            EXPECT_EQ(floatAt(table, 128 + 24), each.fps);
            EXPECT_EQ(floatAt(table, 256 + 24), 0.0F) << "beyond the format count";
            // 1 - table is the other standard, whose table must get no rate from this word.
            EXPECT_EQ(u32At(formats[1 - each.table], 24), 0U);

            EXPECT_EQ(slice(capsEx, 4, 12), join({hex("01 04 00 00"), words({uint32_t(-8191), 8191})}));
            EXPECT_EQ(capsEx[135], 1) << "the coordinates of an FPGA";
        });
        // ElementsAre with one element also proves that the create sets the lamp's rate exactly
        // once.
        EXPECT_THAT(board.node(kLampNode).calls(kLampFps), ElementsAre(words({each.lampFps})));
    }
}

// An FPGA that is present but gives an unusable answer must fail the whole create, unlike a board
// without one, which still gets its object. Two cases send a rate index that the standard does not
// know, and two refuse a request.
TEST(TrafficCameraCaps, FailsTheCreateWhenTheFpgaCannotTell)
{
    const struct {
        const char* name;
        uint32_t refused; // 0: none
        uint32_t capsWord;
        const char* logged;
    } cases[] = {
        {"rate index 6", 0, kPal | rateIndex(6), "unknow PAL fps"},
        {"NTSC rate index 7", 0, kNtsc | rateIndex(7), "unknow NTSC fps"},
        {"pixel clock", kPixelClock, 0, "get PIXEL_CLOCK_ADDR failed!"},
        {"registers", kReadRegister, 0, "get FLASH_DELAY_TIME_ADDR failed!"},
    };
    for (const auto& [name, refused, capsWord, logged] : cases) {
        SCOPED_TRACE(name);
        const Board board = trafficCamera(capsWord);
        if (refused != 0)
            board.node(kFpgaNode).refuse(refused);
        board.run([&] {
            // Counted just before the create, so that a handle left open on a failure path shows
            // as a difference.
            const int descriptors = openDescriptorCount();
            EXPECT_EQ(createChannel0(), nullptr);
            EXPECT_EQ(openDescriptorCount(), descriptors) << "the probe gave its handle back";
        });
        EXPECT_EQ(board.logged(logged), 1);
        // Whatever the cause, the failure passes through the same caller, which adds its own line
        // once after the specific one.
        EXPECT_EQ(board.logged("CFG_getCapFormFpga failed!"), 1);
    }
}

// Shows that the picture size in the records and the physical size in the object are overridden
// separately. 6400 x 4400 changes the records and leaves 162 x 2048, while 3392 x 2008 does the
// reverse.
TEST(TrafficCameraCaps, LetsTheProductAndItsKeysOverrideTheFpga)
{
    const struct {
        const char* product;
        // In the last case the file sets phyMaxWidth alone, so the width becomes 4000 and the
        // height stays at the FPGA's 2048.
        const char* sysCaps; // null: absent
        Bytes largest;
        uint32_t phyMaxWidth;
        uint32_t phyMaxHeight;
        uint8_t doubleExposure;
    } cases[] = {
        {"DEMO-PICTURE-6400", nullptr, words({6400, 4400}), 162, 2048, 3},
        {"DEMO-ACTIVE-3392", nullptr, words({2592, 2048}), 3392, 2008, 3},
        {"DEMO-EXPOSURE-KIND2-C", nullptr, words({2592, 2048}), 162, 2048, 2},
        {"DEMO-PICTURE-2048", "stm0=1920:1080:\nphyMaxWidth=4000\n", words({1920, 1080}), 4000, 2048, 3},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.product);
        // With the dual shutter bit set the double-exposure byte is 3 by default, which makes the
        // 2 of the third case visible as an override.
        const Board board = trafficCamera(kPal | rateIndex(1) | kDualShutter, each.product);
        if (each.sysCaps)
            board.writeFile(kSysCaps, each.sysCaps);
        board.run([&] {
            VideoInput* object = createChannel0();
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->priv->phyMaxWidth, each.phyMaxWidth);
            EXPECT_EQ(object->priv->phyMaxHeight, each.phyMaxHeight);
            const Records records = channel0Records();
            EXPECT_EQ(slice(records.caps, 0, 8), each.largest);
            EXPECT_EQ(slice(records.formats[0], 0, 8), each.largest);
            EXPECT_EQ(records.caps[55], each.doubleExposure);
        });
    }
}

// Each key must win over the value that the FPGA or the defaults give. For instance, the
// coordinate type becomes 5 instead of the FPGA's 1, and the kill-shut line goes from 1 to 0.
TEST(TrafficCameraCaps, TakesTheLimitsOfTheCapabilityFile)
{
    const Board board = trafficCamera(kPal | rateIndex(1));
    // "maxExposureTime1" comes first, where a look-up by substring would take it for "maxExposureTime".
    board.writeFile(kSysCaps, "maxExposureTime1=30\nmaxExposureTime=200\nkillShutLineCaps=0\ncoordinateType=5\n"
                              "Sys_WideDynamic_Cap=3\nQB_Denoise1=0x10\nQB_Denoise3=7\nRotateMode_QB=1\n"
                              "doubleExposureMode=1\nsupportCompensation=1\n");
    // 1413 equals the byte sum of the line before it, with its tab and without its newline: 9 for
    // the tab, 1294 for the key, 61 for the equals sign and 49 for the digit. Keep the two in step
    // when changing the line.
    board.writeFile("/mnt/mtd/Config/SysConfig1", "\tbusinessType=1\n\tcrcSum=1413\n");
    board.run([] {
        ASSERT_NE(createChannel0(), nullptr);
        const auto [caps, capsEx, formats] = channel0Records();
        EXPECT_EQ(caps[35], 1) << "the rotation of the QB line";
        EXPECT_EQ(caps[54], 3);
        EXPECT_EQ(caps[55], 1);
        // 200 does not fit a signed byte: it becomes 200 - 256 = -56, which widens to 0xFFC8 in
        // the 16-bit field.
        EXPECT_EQ(u16At(caps, 56), 0xFFC8) << "200 as a signed byte";
        // The key ending in 1 fills the second exposure field, so the two must not be mixed up.
        EXPECT_EQ(u16At(caps, 58), 30);
        EXPECT_EQ(capsEx[4], 0) << "the kill-shut line";
        EXPECT_EQ(capsEx[135], 5);
        // The file has no second or fourth denoise key. The second word stays 0, and the fourth
        // shows the same 7 as the third. The 0x10 shows that hexadecimal values are read.
        EXPECT_EQ(slice(capsEx, 136, 16), words({16, 0, 7, 7}));
        EXPECT_EQ(capsEx[221], 1) << "the capability file is there";
        EXPECT_EQ(capsEx[252], 1);
    });
}

// The dual shutter bit gives a double exposure of 3, so a 0 proves that the file's disable key was
// read. In the last case the keys under [cfg0] count: the rotation is 2 and the denoise stays off
// despite the earlier Imx3DState=1.
TEST(TrafficCameraCaps, TakesThe3dDenoiseOfTheConfigurationFileWithoutACapabilityFile)
{
    const struct {
        const char* sysConfig;
        Bytes denoise; // enable, mode, mask at 83, 85, 86
        uint8_t rotateMode;
        uint8_t doubleExposure;
    } cases[] = {
        {"Vnf3DState=2\nNsf3DState=1\nRotateMode=1\ndoubleExposureDisable=1\n", hex("01 00 03 0f"), 1, 0},
        // Without its rotation, the file's double-exposure keys are not read.
        {"Vnf3DMode=2\ndoubleExposureDisable=1\n", hex("01 00 01 00"), 0, 3},
        {"Vnf3DState=0\nNsf3DState=0\nImx3DState=1\n[cfg0]\nImx3DState=0\nRotateMode=2\n", hex("00 00 00 00"), 2, 3},
    };
    for (const auto& [sysConfig, denoise, rotateMode, doubleExposure] : cases) {
        SCOPED_TRACE(sysConfig);
        const Board board = trafficCamera(kPal | rateIndex(1) | kDualShutter);
        board.writeFile(kSysConfig, sysConfig);
        board.run([&] {
            ASSERT_NE(createChannel0(), nullptr);
            const auto [caps, capsEx, formats] = channel0Records();
            EXPECT_EQ(slice(caps, 83, 4), denoise);
            EXPECT_EQ(caps[35], rotateMode);
            EXPECT_EQ(caps[55], doubleExposure);
            EXPECT_EQ(capsEx[221], 0);
        });
    }
}

// The FPGA counts as absent either when its node is missing or when identity item 29 is 255. The
// create succeeds both ways, with no handle, no pixel clock and coordinate type 0.
TEST(TrafficCameraCaps, LeavesTheFpgaAloneWhereThereIsNone)
{
    for (const bool nodeMissing : {true, false}) {
        SCOPED_TRACE(nodeMissing ? "no node" : "no FPGA standard");
        const Board board = trafficCamera(kPal | rateIndex(1));
        if (nodeMissing)
            board.remove(kFpgaNode);
        else
            board.part<Identity>().setItem(29, 255);
        board.run([] {
            VideoInput* object = createChannel0();
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->priv->hFpga, nullptr);
            EXPECT_EQ(object->priv->pixelClockKHz, 0U);
            EXPECT_EQ(channel0Records().capsEx[135], 0) << "no FPGA coordinates";
        });
        // A removed node has no calls to look at. Where it exists, it must not have received a
        // single request.
        if (!nodeMissing) {
            EXPECT_THAT(board.node(kFpgaNode).calls(), IsEmpty());
        }
        // The lamp's rate comes from the FPGA's word, so without an FPGA the lamp controller is
        // not told anything.
        EXPECT_THAT(board.node(kLampNode).calls(), IsEmpty());
    }
}

TEST(TrafficCameraCaps, FailsTheCreateOfAChannelWhoseRecordsFailedToBuild)
{
    const Board board = trafficCamera(kPal | rateIndex(1));
    // Set before the boot, so that the refusal is already in place when the records are built.
    board.node(kHwidNode).refuse(0xc0044801);
    board.boot();
    EXPECT_EQ(createChannel0(), nullptr);
    EXPECT_EQ(board.logged("Get vinCfg Failed"), 1);
}

// The create gives one reference and addRef a second, so the first release must keep the node open
// and the second must close it. Repeating this shows that a later create opens the node anew.
TEST(TrafficCameraCaps, GivesTheFpgaBackWithTheObjectsLastRelease)
{
    const Board board = trafficCamera(kPal | rateIndex(1));
    board.run([] {
        // Taken once, before the loop, so that a descriptor leaked in one round also fails the
        // rounds after it.
        const int descriptors = openDescriptorCount();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            VideoInput* object = createChannel0();
            ASSERT_NE(object, nullptr);
            ASSERT_NE(object->priv->hFpga, nullptr);
            EXPECT_EQ(openDescriptorCount(), descriptors + 1) << "the FPGA node";
            ASSERT_EQ(object->addRef(object), 0);
            ASSERT_EQ(object->release(object), 0);
            EXPECT_EQ(openDescriptorCount(), descriptors + 1) << "a reference is left";

            ASSERT_EQ(object->release(object), 0);
            EXPECT_EQ(openDescriptorCount(), descriptors);
        }
    });
}

// The cache holds a word, the width and the height in its first 12 bytes, then the 128-byte
// format. The second setFormat must replace the format and leave the size alone.
TEST(TrafficCameraCaps, KeepsTheFpgaOutputSizeOfTheFirstFormatForTheRegionsThatDependOnIt)
{
    const Board board = trafficCamera(kPal | rateIndex(1));
    // The function bit that gives the channel its format slot.
    board.part<VideoConfig>().input(0).words.u32(16, 0x00000002);
    board.run([] {
        VideoInput* object = createChannel0();
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->setFormat, nullptr);
        Bytes format(128, 0x5a);
        const auto cache = [] {
            // The filler differs from every expected value, so bytes that the call leaves
            // unwritten cannot pass for results.
            Bytes data(144, 0xee);
            EXPECT_EQ(VIDEOINPUT_getVdCacheData(0, reinterpret_cast<VideoDaemonCacheData*>(data.data())), 0);
            return data;
        };

        // No daemon answers; the size is kept before the send all the same.
        EXPECT_EQ(object->setFormat(object, reinterpret_cast<const VideoInFormat*>(format.data())), -1);
        EXPECT_EQ(slice(cache(), 0, 12), words({0, 162, 2048}));

        // A later discovery does not move the size that the first format fixed.
        object->priv->phyMaxWidth = 4000;
        object->priv->phyMaxHeight = 3000;
        format[0] = 0x01;
        EXPECT_EQ(object->setFormat(object, reinterpret_cast<const VideoInFormat*>(format.data())), -1);
        const Bytes kept = cache();
        EXPECT_EQ(slice(kept, 0, 12), words({0, 162, 2048}));
        // The changed first byte tells this format from the previous one, so the match proves that
        // the latest format is stored even though its send failed.
        EXPECT_EQ(slice(kept, 12, 128), format);
    });
}
