// The traffic camera's own video input: what its assembly learns of the sensor, and the bytes that its handlers send
// to the ISP process, the video daemon and the focus motor process.
#include "tests/video/video_input_test.h"

#include "sim/clock.h"
#include "sim/process.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_config.h>
#include <kel/video_sys_config.h>
#include <kel/video_traffic.h>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace {

constexpr char kSysConfig[] = "/var/custom/SysConfig";
constexpr char kLampNode[] = "/dev/cap485";
constexpr int kSubCategoryItem = 20;
constexpr int kFpgaStandardItem = 29;
constexpr uint32_t kLampFps = 0x40046726;

// Bit 15 of the capability register selects NTSC, and the frame rate's index starts at bit 12
// below it. An index up to 7 stays clear of bit 15: 6 gives 0x6000 for PAL and, with the flag,
// 0xE000 for NTSC.
constexpr uint32_t kNtsc = 1U << 15;
constexpr uint32_t rateIndex(uint32_t index)
{
    return index << 12;
}

// Each size ends where the last slice of its record ends: 1424 + 36 = 1460 for the ISP and 412 +
// 64 = 476 for the daemon. The motor's record is sent whole. A slice added past these ends would
// need a larger record here.
constexpr size_t kIspRecord = 1460;
constexpr size_t kDaemonRecord = 476;
constexpr size_t kMotorRecord = 76;

/// A message of `size` bytes: the channel, the id, then `length` bytes of the record from `offset`.
Bytes message(size_t size, uint32_t id, ByteView record, size_t offset, size_t length)
{
    Record msg{size};
    // The channel is fixed at 0 because the tests send for channel 0. The slice starts after the
    // 8-byte head, so a 140-byte message has room for 132 bytes, and the longest ISP slice takes
    // 128.
    msg.u32(0, 0).u32(4, id).put(8, slice(record, offset, length));
    return msg;
}

/// Waits for the peer's next request after `before` and gives it.
Bytes nextRequest(const BinderPeer& peer, size_t before)
{
    // The peer may see a message later than the handler returns, so the count has to be waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return peer.requests().size() > before; }));
    const std::vector<BinderPeer::Request> requests = peer.requests();
    // Exactly one more, so a message sent twice fails as well. The check for an empty list below
    // keeps `back()` valid after a timeout, when these expectations have failed without ending the
    // test.
    EXPECT_EQ(requests.size(), before + 1);
    return requests.empty() ? Bytes{} : requests.back().bytes;
}

struct Records {
    Bytes caps;
    Bytes capsEx;
    Bytes pal;
    Bytes ntsc;
};

// Takes copies of channel 0's records as they stand now, so it must be called after the assembly
// has filled them. Each format table is read as two entries of 128 bytes.
Records channel0Records()
{
    VinCfg* cfg = nullptr;
    EXPECT_EQ(KEL_videoGetConfig(&cfg), 0);
    return {sim::bytesAt(cfg->caps, 128), sim::bytesAt(cfg->capsEx, 1024), sim::bytesAt(cfg->palFormats, 2 * 128),
            sim::bytesAt(cfg->ntscFormats, 2 * 128)};
}

float floatAt(ByteView bytes, size_t offset)
{
    return std::bit_cast<float>(u32At(bytes, offset));
}

} // namespace

TEST(TrafficHandlers, SendEachIdsSliceOfTheIspRecord)
{
    // Sorted by offset, not by id. The slices do not overlap, and some bytes belong to none of
    // them: 0 to 3, 596 to 659, and the three after the single byte that 0x2020 sends.
    const struct {
        uint32_t id;
        size_t offset;
        size_t length;
    } slices[] = {
        {0x2001, 4, 4},     {0x2006, 8, 4},      {0x2004, 12, 4},     {0x2005, 16, 4},     {0x2002, 20, 44},
        {0x2003, 64, 44},   {0x2009, 108, 84},   {0x2007, 192, 44},   {0x2008, 236, 16},   {0x200B, 252, 32},
        {0x200A, 284, 20},  {0x2013, 304, 124},  {0x2019, 428, 124},  {0x2012, 552, 44},   {0x200C, 660, 4},
        {0x200E, 664, 4},   {0x200F, 668, 20},   {0x2010, 688, 12},   {0x2014, 700, 20},   {0x2015, 720, 64},
        {0x2016, 784, 72},  {0x2017, 856, 4},    {0x2018, 860, 32},   {0x201A, 892, 128},  {0x201C, 1020, 8},
        {0x201D, 1028, 8},  {0x201E, 1036, 128}, {0x201F, 1164, 128}, {0x2021, 1292, 128}, {0x2020, 1420, 1},
        {0x2022, 1424, 36},
    };
    const Board board = trafficCameraBoard();
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.boot();
    ASSERT_NE(create(0), nullptr);
    // Noise instead of zeros, so that a slice taken from a wrong offset or cut to a wrong length
    // differs from the expected message.
    const Bytes record = noise(kIspRecord);
    const uint32_t channel = 0;

    for (const auto& each : slices) {
        SCOPED_TRACE(each.id);
        // Counted before the call, since nextRequest looks for the one request that comes after
        // this number.
        const size_t before = isp.requests().size();
        ASSERT_EQ(VIDEOIN_msghander_2A(&channel, record.data(), each.id), 0);
        EXPECT_EQ(nextRequest(isp, before), message(140, each.id, record, each.offset, each.length));
        EXPECT_EQ(isp.requests().back().flags, 0);
    }
    // Byte 1292 is the first of the slice for 0x2021. The line must appear once in the whole run,
    // so the other ids do not log it.
    EXPECT_EQ(board.logged("plateMeterParam " + std::to_string(record[1292])), 1);
}

TEST(TrafficHandlers, SendTheDaemonsSlicesAndTheMotorRecord)
{
    // These slices run without a gap from byte 4 to the record's end at 476. As in the ISP's
    // record, the first word is not sent.
    const struct {
        uint32_t command;
        size_t offset;
        size_t length;
    } slices[] = {
        {0x8001, 4, 128},  {0x8002, 132, 24},  {0x8008, 156, 96},
        {0x8007, 252, 32}, {0x8010, 284, 128}, {0x8013, 412, 64},
    };
    const Board board = trafficCameraBoard();
    const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    const BinderPeer motor = board.part<TrafficPeers>().motor;
    board.boot();
    ASSERT_NE(create(0), nullptr);
    const uint32_t channel = 0;

    const Bytes record = noise(kDaemonRecord, 2);
    for (const auto& each : slices) {
        SCOPED_TRACE(each.command);
        const size_t before = daemon.requests().size();
        ASSERT_EQ(VIDEOIN_msghander_VD(&channel, record.data(), each.command), 0);
        EXPECT_EQ(nextRequest(daemon, before), message(2124, each.command, record, each.offset, each.length));
    }

    const Bytes motorRecord = noise(kMotorRecord, 3);
    ASSERT_EQ(VIDEOIN_msghander_Motor(&channel, motorRecord.data(), 257), 0);
    // The motor's message is the 8-byte head and the complete record, 8 + 76 = 84 bytes, with the
    // id passed through as it was given. It is also the first thing the motor process receives:
    // the assembly sends it nothing.
    EXPECT_EQ(nextRequest(motor, 0), message(84, 257, motorRecord, 0, kMotorRecord));
}

TEST(TrafficHandlers, RefuseWhatHasNoSliceOrNoChannelAndSendNothing)
{
    const Board board = trafficCameraBoard();
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    const BinderPeer daemon = board.part<TrafficPeers>().videoDaemon;
    board.boot();
    ASSERT_NE(create(0), nullptr);
    const Bytes record = noise(kIspRecord);
    const uint32_t channel = 0;
    // Channel 1 is a valid number that was not assembled here, while 77 lies beyond the channels.
    // Both must end like a null channel pointer.
    const uint32_t withoutContext = 1;
    const uint32_t outOfRange = 77;

    // Most of these lie in gaps between the ISP's ids. 0x8001 belongs to the daemon's handler,
    // just as 0x2001 in the next loop belongs to this one: neither handler accepts the other's
    // ids.
    for (const uint32_t id : {0x2000U, 0x200DU, 0x2011U, 0x201BU, 0x2023U, 0x8001U})
        EXPECT_EQ(VIDEOIN_msghander_2A(&channel, record.data(), id), -1) << id;
    EXPECT_EQ(board.logged("unknow APP_PARM_ID"), 6);
    for (const uint32_t command : {0x8004U, 0x8005U, 0x8011U, 0x8012U, 0x2001U})
        EXPECT_EQ(VIDEOIN_msghander_VD(&channel, record.data(), command), -1) << command;
    EXPECT_EQ(VIDEOIN_msghander_2A(&channel, nullptr, 0x2001), -1);
    EXPECT_EQ(VIDEOIN_msghander_2A(&channel, record.data(), 0), -1);
    // The six unknown ids and the two bad arguments make eight. An id of 0 is reported as a
    // missing parameter, like the null record, and not as an unknown id, which is why the count
    // above stays at 6.
    EXPECT_EQ(board.logged("VIDEOIN_msghander_2A|"), 8);
    EXPECT_EQ(board.logged(" AD param is NULL"), 2);
    for (const uint32_t* named : {static_cast<const uint32_t*>(nullptr), &withoutContext, &outOfRange}) {
        EXPECT_EQ(VIDEOIN_msghander_2A(named, record.data(), 0x2001), -1);
        EXPECT_EQ(VIDEOIN_msghander_VD(named, record.data(), 0x8001), -1);
        EXPECT_EQ(VIDEOIN_msghander_Motor(named, record.data(), 255), -1);
    }
    // Three unusable channels through three handlers give nine lines, so each handler makes the
    // same check of its own.
    EXPECT_EQ(board.logged("pVideoInputCtl is NULL!"), 9);

    // One message that goes shows that none went before it.
    ASSERT_EQ(VIDEOIN_msghander_2A(&channel, record.data(), 0x2001), 0);
    ASSERT_EQ(VIDEOIN_msghander_VD(&channel, record.data(), 0x8002), 0);
    // Passing 0 as the earlier count means that this must be the very first request. A refused
    // call that had still sent something would make it the second.
    EXPECT_EQ(u32At(nextRequest(isp, 0), 4), 0x2001U);
    EXPECT_EQ(u32At(nextRequest(daemon, 0), 4), 0x8002U);
}

TEST(TrafficHandlers, FailWhenThePeerIsAbsent)
{
    const Board board = trafficCameraBoard();
    // The video daemon's channel is not opened.
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    board.boot();
    ASSERT_NE(create(0), nullptr);
    const Bytes record = noise(kDaemonRecord);
    const uint32_t channel = 0;

    EXPECT_EQ(VIDEOIN_msghander_VD(&channel, record.data(), 0x8010), -1);
    EXPECT_EQ(board.logged("(VIDEOIN_msghander_VD|"), 1);
    // The handler fails at the send and names the command in hexadecimal. 0x8010 does have a
    // slice, so the failure comes from the channel and not from the lookup.
    EXPECT_EQ(board.logged("VD msgsnd message error,APP_PARM_ID = 0x8010"), 1);
}

TEST(TrafficAssembly, TakesTheSensorFromTheFpgaRegisters)
{
    // Bits 12 to 24 of the active area hold 6688, bits 12 to 23 alone 2592; bits 0 to 11, 2048.
    constexpr uint32_t kActive = (0x1A20U << 12) | 0x800;
    // Bit 0 admits the region count that starts at bit 4, and bit 12 the window count that starts
    // at bit 16: here 12 regions and 5 windows. The second case sets both counts but neither flag,
    // and both must then read 0.
    constexpr uint32_t kKillHalo = 0x1 | (12 << 4) | 0x1000 | (5 << 16);
    // The exposure limit is one frame's time in milliseconds, split into a whole part and
    // hundredths: 1000 / 16.7 = 59.88 gives 59 and 88, and 1000 / 30 = 33.33 gives 33 and 33. The
    // lamp gets the rate without its fraction, 16 for 16.7.
    const struct {
        const char* name;
        uint32_t capsWord;
        uint32_t killHalo;
        const char* sysConfig;
        bool ntsc;
        float fps;
        uint32_t lampFps;
        uint16_t maxExposureTime;
        uint8_t fraction;
        uint32_t width;
        uint32_t height;
        uint8_t killHaloRegions;
        uint32_t redLightWindows;
    } cases[] = {
        {"PAL 16.7", rateIndex(2), kKillHalo, "Vnf3DState=2\nNsf3DState=1\nRotateMode=0\n", false, 16.7F, 16, 59, 88,
         2592, 2048, 12, 5},
        {"NTSC 30 and stm0", kNtsc | rateIndex(1), 0x0FF0 | (7 << 16), "stm0=1920:1080:\nVnf3DState=2\nNsf3DState=1\n",
         true, 30.0F, 30, 33, 33, 1920, 1080, 0, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = trafficCameraBoard();
        board.part<TrafficFpga>()
            .setRegister(TrafficFpga::kCaps, each.capsWord)
            .setRegister(TrafficFpga::kPixelActive, kActive)
            .setRegister(TrafficFpga::kKillHaloCaps, each.killHalo);
        board.writeFile(kSysConfig, each.sysConfig);
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->priv->pixelClockKHz, 74250U);
            // The physical width takes 13 bits of the register, 6688, while the formats below take
            // 12 of the same bits, 2592. A stm0 line in SysConfig replaces the format's size, 1920
            // by 1080 in the second case, but leaves the physical size alone.
            EXPECT_EQ(object->priv->phyMaxWidth, 6688U);
            EXPECT_EQ(object->priv->phyMaxHeight, 2048U);
            EXPECT_NE(object->priv->hFpga, nullptr);

            const Records records = channel0Records();
            // The standard bit picks the table that is checked. Both of its entries must carry the
            // frame rate, at byte 24 of each.
            const Bytes& formats = each.ntsc ? records.ntsc : records.pal;
            for (const size_t entry : {0, 128})
                EXPECT_EQ(floatAt(formats, entry + 24), each.fps) << entry;
            EXPECT_EQ(u32At(formats, 0), each.width);
            EXPECT_EQ(u32At(formats, 4), each.height);
            EXPECT_EQ(u32At(records.caps, 0), each.width);
            EXPECT_EQ(u32At(records.caps, 4), each.height);
            EXPECT_EQ(u16At(records.caps, 56), each.maxExposureTime);
            EXPECT_EQ(u16At(records.caps, 58), each.maxExposureTime);
            EXPECT_EQ(records.caps[68], each.fraction);
            EXPECT_EQ(records.caps[69], each.fraction);
            EXPECT_EQ(u16At(records.caps, 124), 0x0102);
            EXPECT_EQ(records.caps[93], each.killHaloRegions);
            EXPECT_EQ(u32At(records.capsEx, 0), each.redLightWindows);
            EXPECT_EQ(records.capsEx[135], 1);
            // 3D denoise: the vnf stage strong, the nsf stage on.
            EXPECT_EQ(records.caps[83], 1);
            EXPECT_EQ(records.caps[85], 3);
            EXPECT_EQ(records.caps[86], 0xF);
        });
        // Exactly one call for the assembly, with the rate as its argument.
        EXPECT_THAT(board.node(kLampNode).calls(kLampFps), ElementsAre(words({each.lampFps})));
        EXPECT_EQ(board.logged("killHaloRegionCount = " + std::to_string(each.killHaloRegions)), 1);
        EXPECT_EQ(board.logged("redLightAdjustCpas.MaxWindows = " + std::to_string(each.redLightWindows)), 1);
        // The IP camera's probe names its steps; this one does not.
        EXPECT_EQ(board.logged("pic-rate"), 0);
        EXPECT_EQ(board.logged("PixelClock"), 0);
    }
}

TEST(TrafficAssembly, FailsOnAFrameRateTheTableLacksOrARefusedRegister)
{
    const struct {
        const char* name;
        // 0 means that no register is refused. Those two rows fail on the rate instead: index 6 is
        // missing for both standards, and each has its own message.
        uint32_t refused;
        uint32_t capsWord;
        const char* line;
    } cases[] = {
        {"PAL index 6", 0, rateIndex(6), "unknow PAL fps"},
        {"NTSC index 6", 0, kNtsc | rateIndex(6), "unknow NTSC fps"},
        {"pixel clock", TrafficFpga::kPixelClock, 0, "get PIXEL_CLOCK_ADDR failed!"},
        {"flash delay", TrafficFpga::kFlashDelay, 0, "get FLASH_DELAY_TIME_ADDR failed!"},
        {"active area", TrafficFpga::kPixelActive, 0, "get PIXEL_ACT_ADDR failed!"},
        {"caps", TrafficFpga::kCaps, 0, "get FPGA_CAPS_ADDR failed!"},
        {"kill halo", TrafficFpga::kKillHaloCaps, 0, "get KILLHALO_CAPS_ADDR failed!"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = trafficCameraBoard();
        board.part<TrafficFpga>().setRegister(TrafficFpga::kCaps, each.capsWord);
        if (each.refused)
            board.part<TrafficFpga>().refuseRegister(each.refused);
        board.run([&] { EXPECT_EQ(create(0), nullptr); });
        EXPECT_EQ(board.logged(each.line), 1);
        // Both parts must stand in the same log entry. The assembly then reports the failed probe
        // under its own name, after the line that tells the cause.
        EXPECT_THAT(board.log(),
                    Contains(AllOf(HasSubstr("(createVideoInput_NRV|"), HasSubstr("CFG_getCapFormFpga failed!"))));
    }
}

// Here the object is assembled without the probe, which is not a failure: the FPGA handle stays
// null and the clock 0. The denoise settings in SysConfig have no effect either, though the same
// two lines give 0xF in byte 86 on the other boards.
TEST(TrafficAssembly, ProbesNothingOnSubCategories3And4)
{
    for (const uint16_t subCategory : {3, 4}) {
        SCOPED_TRACE(subCategory);
        const Board board = trafficCameraBoard();
        board.part<Identity>().setItem(kSubCategoryItem, subCategory);
        board.writeFile(kSysConfig, "Vnf3DState=2\nNsf3DState=1\n");
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->priv->hFpga, nullptr);
            EXPECT_EQ(object->priv->pixelClockKHz, 0U);
            EXPECT_EQ(channel0Records().caps[86], 0);
        });
        EXPECT_THAT(board.node("/dev/kemFpga").calls(), IsEmpty());
        EXPECT_THAT(board.node(kLampNode).calls(), IsEmpty());
        // The status thread is not created for these two, so its creation line must be missing as
        // well.
        EXPECT_EQ(board.logged("creat AutoHandleThread"), 0);
    }
}

TEST(TrafficAssembly, HandsAChangeOfTheVideoStandardToChannel0sIsp)
{
    const Board board = trafficCameraBoard();
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.boot();
    ASSERT_NE(create(0), nullptr);

    // The symbol is a variable that holds a function pointer, so its address is cast to a pointer
    // to that pointer and read through. It is read after the assembly of channel 0, and the hook
    // then sends the new standard as the one word of message 0x200C.
    const auto hook = *static_cast<int (**)(uint32_t)>(exportedData("setVSTDTo2A"));
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(hook(1), 0);
    EXPECT_EQ(nextRequest(isp, 0), Record{140}.u32(4, 0x200C).u32(8, 1));
}

TEST(TrafficAssembly, KeepsOneContextOverReassemblies)
{
    const Board board = trafficCameraBoard();
    const BinderPeer isp = board.part<TrafficPeers>().isp;
    board.run([&] {
        const auto cycle = [] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->release(object), 0);
        };
        // The first cycle stays outside the measurement, because it may allocate what is kept for
        // the life of the process. The twenty after it must add neither heap nor descriptors.
        cycle();
        const int descriptors = openDescriptorCount();
        const size_t heap = heapInUse();
        for (int round = 0; round < 20; ++round)
            cycle();
        EXPECT_EQ(heapInUse(), heap);
        EXPECT_EQ(openDescriptorCount(), descriptors);

        // The channel assembled again serves its handlers.
        ASSERT_NE(create(0), nullptr);
        const Bytes record = noise(kIspRecord);
        const uint32_t channel = 0;
        ASSERT_EQ(VIDEOIN_msghander_2A(&channel, record.data(), 0x2001), 0);
        EXPECT_EQ(nextRequest(isp, 0), message(140, 0x2001, record, 4, 4));
        EXPECT_EQ(VIDEOIN_release(nullptr), -1);
    });
}

TEST(TrafficAssembly, FillsTheSlotsThatItsCapabilityMasksCallFor)
{
// Slots are named by their byte offset in the object, so the expected lists can be compared
// directly with the offsets found by scanning it.
#define AT(slot) offsetof(VideoInput, slot)
    const struct {
        int mask;
        uint32_t bit;
        std::vector<size_t> slots;
    } cases[] = {
        {0, 0x00000001, {AT(getCaps)}},
        {0, 0x00000002, {AT(setFormat)}},
        {0, 0x00000008, {AT(setColor)}},
        {0, 0x00000080, {AT(setStandard)}},
        {0, 0x00000100, {AT(setOptions)}},
        {0, 0x00000200, {AT(enableAutoIris)}},
        {0, 0x00000400, {AT(adjustIris)}},
        {0, 0x00001000, {AT(getFormatCaps)}},
        {0, 0x00004000, {AT(getStatus)}},
        {0, 0x00008000, {AT(setMode)}},
        {0, 0x00040000, {AT(setMeteringMode)}},
        {0, 0x00080000, {AT(setPreviewOptions)}},
        {0, 0x00100000, {AT(setFocusMode)}},
        {0, 0x08000000, {AT(setMonitorMode)}},
        {0, 0x40000000, {AT(setKillHalo)}},
        {0, 0x80000000, {AT(setSyncPhase)}},
        {1, 0x00000001, {AT(getVideoInPutStatus)}},
        {1, 0x00000002, {AT(getCapsEx)}},
        {1, 0x00000004, {AT(setRedLightAdjust)}},
        {1, 0x00000008, {AT(getStatisticsRegionInfo)}},
        {1, 0x00000010, {AT(setStatisticsRegion)}},
        {1, 0x00000020, {AT(setKillShutLine), AT(getKillShutLine)}},
        {1, 0x00000040, {AT(setPeripheralState)}},
        {1, 0x00000080, {AT(setFlickerOptions)}},
        {1, 0x00000100, {AT(setShortShutTime)}},
        {1, 0x00000200, {AT(setMatchMode)}},
        {1, 0x00000400, {AT(setSmallShutterOptions)}},
        {1, 0x00000800, {AT(getSyncPhaseState)}},
        {1, 0x00002000, {AT(setDenoise), AT(getDenoise)}},
        {1, 0x00004000, {AT(getDoubleExposure)}},
        {1, 0x00008000, {AT(getDenoiseInfo)}},
        {1, 0x00010000, {AT(setDefog)}},
        {1, 0x00020000, {AT(getIrisInfo), AT(setIrisPrecise)}},
        {1, 0x00040000, {AT(getExternalSyncState)}},
        {1, 0x00080000, {AT(getDayNightMode)}},
        {1, 0x00100000, {AT(setFpga3DDenoise)}},
        {1, 0x00200000, {AT(setCropCfg)}},
        {1, 0x00400000, {AT(getDefog)}},
        {1, 0x01000000, {AT(setLightParam)}},
        {2, 0x00000001, {AT(adjustFocus)}},
        {2, 0x00000002, {AT(autoFocus)}},
        {2, 0x00000004, {AT(adjustFocusByMsg)}},
        {2, 0x00000008, {AT(getFocusStatus)}},
        {2, 0x00000010, {AT(regionFocus)}},
        {2, 0x00000040, {AT(setSensorParam)}},
        {2, 0x00000080, {AT(putParkData)}},
        // Bits that call for no slot.
        {0, 0x00000004, {}},
        {1, 0x00001000, {}},
        {2, 0x00000020, {}},
    };
#undef AT
    const Board board = trafficCameraBoard();
    board.run([&] {
        VinCfg* cfg = nullptr;
        ASSERT_EQ(KEL_videoGetConfig(&cfg), 0);
        // The words of the object that are set, by byte offset.
        const auto filled = [] {
            std::vector<size_t> offsets;
            VideoInput* object = create(0);
            // EXPECT and an explicit return instead of ASSERT, because ASSERT needs a function
            // that returns void and this one gives back a list.
            EXPECT_NE(object, nullptr);
            if (!object)
                return offsets;
            // The object is scanned as an array of pointers, and a slot counts as filled when it
            // is not null. This relies on VideoInput being made of pointer-sized members
            // throughout.
            const auto* words = reinterpret_cast<void* const*>(object);
            for (size_t slot = 0; slot < sizeof(VideoInput) / sizeof(void*); ++slot)
                if (words[slot])
                    offsets.push_back(slot * sizeof(void*));
            EXPECT_EQ(object->release(object), 0);
            return offsets;
        };
        cfg->functions[0] = cfg->functions[1] = cfg->functions[2] = 0;
        // With all three masks at 0, what remains are the members set regardless of them. Each
        // case expects this list plus its own slots, so a slot filled without its bit being set
        // shows up as an error.
        const std::vector<size_t> always = filled();
        EXPECT_THAT(always, Contains(offsetof(VideoInput, getLightingControlCaps)));
        for (const auto& each : cases) {
            SCOPED_TRACE(testing::Message() << "fun[" << each.mask << "] 0x" << std::hex << each.bit);
            // The masks live in the shared configuration and outlast the object, so they are
            // cleared for each case. Otherwise the previous bit would still call for its slots.
            cfg->functions[0] = cfg->functions[1] = cfg->functions[2] = 0;
            cfg->functions[each.mask] = each.bit;
            std::vector<size_t> expected = always;
            expected.insert(expected.end(), each.slots.begin(), each.slots.end());
            // The scan yields ascending offsets, while the case's slots were appended at the end
            // and are not in order among themselves, as with getIrisInfo and setIrisPrecise.
            std::ranges::sort(expected);
            EXPECT_EQ(filled(), expected);
        }
    });
}

TEST(TrafficStandard, ReadsTheStandardThatTheFpgaReports)
{
    const struct {
        const char* name;
        uint16_t fpgaStandard;
        bool node;
        bool refused;
        int result;
        // 0xAAAA is the caller's initial value and means that nothing was written. The board
        // without an FPGA standard still returns 0, so a caller has to set its own default before
        // the call.
        uint32_t standard;
        const char* line;
    } cases[] = {
        {"NTSC", 0, true, false, 0, 1, nullptr},
        {"no FPGA standard", 255, true, false, 0, 0xAAAA, nullptr},
        {"no node", 0, false, false, -1, 0xAAAA, nullptr},
        {"refused", 0, true, true, -1, 0xAAAA, "CMD_FPGA_GET_STAND failed"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = trafficCameraBoard();
        board.part<Identity>().setItem(kFpgaStandardItem, each.fpgaStandard);
        // The FPGA answers command 26 with 1, the value that must reach the caller where the
        // standard can be read.
        board.part<TrafficFpga>().setCommand(26, 1);
        if (each.refused)
            board.part<TrafficFpga>().refuseCommand(26);
        if (!each.node)
            board.remove("/dev/kemFpga");
        board.run([&] {
            uint32_t standard = 0xAAAA;
            EXPECT_EQ(getVideoInputStandard(nullptr, &standard), each.result);
            EXPECT_EQ(standard, each.standard);
            // The null pointer is tried where the FPGA is really read. The other rows either fail
            // already or succeed without writing a standard.
            if (each.result == 0 && each.fpgaStandard != 255) {
                EXPECT_EQ(getVideoInputStandard(nullptr, nullptr), -1);
            }
        });
        if (each.line) {
            EXPECT_EQ(board.logged(each.line), 1);
        }
    }
}

TEST(TrafficStandard, IsTheDefaultWhereNeitherFileNamesOne)
{
    const Board board = trafficCameraBoard();
    // The two folders are created empty, so no file in them can supply a standard. The 1 in the
    // written SysConfig1 then matches what the FPGA reports for command 26.
    board.makeFolder("/mnt/mtd/Config");
    board.makeFolder("/mnt/backup/Config");
    board.part<TrafficFpga>().setCommand(26, 1);
    board.run([] { EXPECT_EQ(KEL_setDefaultSysCfg(), 0); });
    EXPECT_THAT(board.readFile("/mnt/mtd/Config/SysConfig1"), HasSubstr("\tstandard=1\n"));
}

TEST(TrafficAssembly, TakesItsCapabilitiesFromTheFilesAloneWithoutAnFpga)
{
    // Two ways to be without the FPGA: the device node is missing, or it exists while the identity
    // item reads 255. In the second the node must not be touched, which is checked at the end of
    // the loop, where there is a node to ask.
    for (const bool node : {false, true}) {
        SCOPED_TRACE(node ? "no FPGA standard" : "no FPGA node");
        const Board board = trafficCameraBoard();
        if (node)
            board.part<Identity>().setItem(kFpgaStandardItem, 255);
        else
            board.remove("/dev/kemFpga");
        board.writeFile(kSysConfig, "Vnf3DState=2\nNsf3DState=1\neeModeRange=6\n");
        board.run([&] {
            VideoInput* object = create(0);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->priv->hFpga, nullptr);
            const Records records = channel0Records();
            // This byte is 1 after a successful probe. The next two come from SysConfig alone: the
            // denoise states give 0xF, and eeModeRange gives its 6 unchanged. Unlike
            // sub-categories 3 and 4, this board still applies the file.
            EXPECT_EQ(records.capsEx[135], 0);
            EXPECT_EQ(records.caps[86], 0xF);
            EXPECT_EQ(records.caps[82], 6);
        });
        // The lamp is sent the probed frame rate, and without a probe there is none to send.
        EXPECT_THAT(board.node(kLampNode).calls(), IsEmpty());
        if (node) {
            EXPECT_THAT(board.node("/dev/kemFpga").calls(), IsEmpty());
        }
    }
}
