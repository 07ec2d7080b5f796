/*
 * Checks the flash lamp calls of libkel against a simulated board. A test builds a Board, sets
 * what its FPGA and drivers answer, makes the library calls inside run(), then compares return
 * values with what the board recorded: requests per device node and log lines. The helpers below
 * turn a capability block into bytes or a list and build expected requests in the form in which
 * the node records them. Expected command lists are exact in content and order, so a library
 * change that only reorders its commands fails here. Creating a lamp already queries the FPGA,
 * which is why some tests forget the recorded calls between create and the call they examine.
 */
#include "tests/test.h"

#include "sim/bytes.h"
#include "sim/node.h"
#include "sim/process.h"
#include "sim/ready_made.h"
#include "sim/video/traffic_camera.h"

#include <kel/flash_lamp.h>
#include <kel/fpga.h>
#include <kel/object.h>
#include <kel/product.h>

#include <functional>

namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kLampDriver[] = "/dev/kemlamp";
// The argument of this request is a pair of words, bank then register, which lets the tests tell
// register reads from lamp commands on the same node.
constexpr uint32_t kReadRegister = 0xc0049903;
constexpr uint32_t kVersion = 13;
// Read from the version word. With this bit set the library sends 10000 divided by the frequency;
// without it, a small mode number.
constexpr uint32_t kFrequencyModeBit = 1U << 22;
// Plays two parts: in the version word it selects the newer strobe commands, and the library also
// sets it in the strobe values it sends, so 40 goes out as 40 | 1 << 23.
constexpr uint32_t kNewGenerationBit = 1U << 23;

// Command numbers such as 5 or 24 are not what the node records; it sees the full request code, so
// expected and filtered calls must pass through here.
uint32_t request(uint32_t command)
{
    return TrafficFpga::requestOf(command);
}

// Can return null even when the create reports success, so callers that go on to use the lamp
// should check it. The check inside is an EXPECT because a gtest ASSERT cannot be used in a
// function that returns a value.
FlashLamp* create(uint32_t kind)
{
    FlashLampDesc desc{.reserved = 0, .type = kind};
    FlashLamp* lamp = nullptr;
    EXPECT_EQ(createFlashLamp(&desc, &lamp), 0);
    return lamp;
}

/// The flash lamps' word of the object registry.
uint32_t lampRegistryWord()
{
    // Looks the word up afresh at each call, so it shows the state at that moment. Kinds are bits:
    // with just a sync lamp alive the word is 1, and after its last release it is 0.
    return static_cast<const uint32_t*>(exportedData("g_obj_created_libkel"))[OBJ_FAMILY_FLASH_LAMP];
}

Bytes capsOf(FlashLamp* lamp)
{
    // Starts from zeros, so a field that getCaps leaves alone compares as zero and not as stack
    // garbage.
    FlashLampCaps caps{};
    EXPECT_EQ(lamp->getCaps(lamp, &caps), 0);
    return bytesOf(caps);
}

// Copies the entries out, so the result does not depend on the local capability block. The return
// value of getCaps is not checked here; if the call wrote nothing, the count would stay 0 and the
// list would come back empty.
std::vector<uint32_t> frequencies(FlashLamp* lamp)
{
    FlashLampCaps caps{};
    lamp->getCaps(lamp, &caps);
    return {caps.frequencies, caps.frequencies + caps.frequencyCount};
}

Bytes slice(const Bytes& bytes, size_t from, size_t size = SIZE_MAX)
{
    // SIZE_MAX means "to the end" and needs its own branch: 20 + SIZE_MAX would wrap round to 19
    // and put the end before the start. A size that reaches too far is cut to the buffer, but from
    // itself must not exceed the buffer's size.
    const size_t end = std::min(bytes.size(), size == SIZE_MAX ? bytes.size() : from + size);
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.begin() + static_cast<ptrdiff_t>(end));
}

/// The commands that the FPGA took, without the reads.
std::vector<Call> lampCommands(const Board& board)
{
    std::vector<Call> sent;
    // Besides register reads, the version query and command 26, the query for the standard, are
    // left out: they are questions and not settings, and the expected lists would otherwise have
    // to mention them. Calls recorded with an empty argument are dropped too.
    for (const Call& call : board.node(kFpgaNode).calls())
        if (call.request != kReadRegister && !call.argument.empty() && call.request != request(kVersion) &&
            call.request != request(26))
            sent.push_back(call);
    return sent;
}

// Builds a command for the lamps as a group: its argument is the value alone.
Call command(uint32_t number, uint32_t value)
{
    return Call{request(number), words({value})};
}

// Builds a command for one lamp: the lamp's index comes before the value. These commands have
// numbers of their own, for example 41 where the group command is 3.
Call lampCommand(uint32_t number, uint32_t lamp, uint32_t value)
{
    return Call{request(number), words({lamp, value})};
}

/// A traffic camera whose FPGA takes commands: SoC 35, 60 Hz at 30 frames, each lamp its own settings.
Board commandCamera(const std::string& product = "DEMO-TRAFFIC-35")
{
    const Board board = chipOf(product, PRODUCT_TRAFFIC_CAMERA, 35);
    // A version of 0 leaves both version bits clear, so what differs from the plain traffic camera
    // comes from the individual lamp settings and not from a newer FPGA version.
    board.part<TrafficFpga>()
        .setCommand(29, 0x0A200800)
        .setCommand(31, (1U << 15) | (1U << 12))
        .setCommand(30, 148500000)
        .setCommand(38, 1U << 24)
        .setCommand(43, 1U << 20)
        .setCommand(kVersion, 0)
        .acceptLampCommands();
    return board;
}

/// A traffic camera whose FPGA gives no sync delay range.
Board noDelayRange()
{
    Board board = trafficCameraBoard();
    // With this register at 0 the library applies no range check to the delay, which the option
    // cases with -550 and INT32_MIN rely on.
    board.part<TrafficFpga>().setRegister(TrafficFpga::kSyncLampCaps, 0);
    return board;
}

} // namespace

TEST(FlashLamp, ReadsItsCapabilityFromTheRegistersOfATrafficCamera)
{
    const Board board = trafficCameraBoard();
    board.run([&] {
        FlashLamp* sync = create(FLASH_LAMP_SYNC);
        ASSERT_NE(sync, nullptr);
        // The block is 128 bytes, compared in two slices. Bytes 16 to 19 are skipped for the sync
        // lamp, and its frequency list is checked by value through frequencies() instead.
        const Bytes caps = capsOf(sync);
        // 25 frames a second, a delay of -3000 to 6000, no individual lamps.
        EXPECT_EQ(slice(caps, 0, 16), hex("00 00 00 00 70 17 00 00 70 17 00 00 03 00 00 00"));
        // The smallest delay sits at offset 20, and all that follows it must be zero.
        EXPECT_EQ(slice(caps, 20), (Bytes)Record{108}.u32(0, static_cast<uint32_t>(-3000)));
        EXPECT_THAT(frequencies(sync), ElementsAre(25, 50, 100));
        EXPECT_EQ(sync->workModeEx, nullptr);
        EXPECT_EQ(sync->setState, nullptr);

        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        // The largest flash value of a strobe is 0x3C0 = 960, which is 64 x 15, in step with the
        // highest pulse index that setOption takes. A strobe has no frequency list, so its count
        // is 0.
        EXPECT_EQ(slice(capsOf(pulse), 0, 20), hex("00 00 00 00 70 17 00 00 c0 03 00 00 00 00 00 00 "
                                                   "00 00 00 00"));
        EXPECT_NE(pulse->setState, nullptr);
        FlashLamp* constant = create(FLASH_LAMP_CONSTANT);
        EXPECT_EQ(u32At(capsOf(constant), 8), 0U);
        EXPECT_EQ(constant->setState, nullptr);
    });
    // Each register by the traffic camera's request {bank 3, register}.
    std::vector<uint32_t> registers;
    for (const Bytes& call : board.node(kFpgaNode).calls(kReadRegister)) {
        EXPECT_EQ(u32At(call, 0), 3U);
        registers.push_back(u32At(call, 4));
    }
    // Four reads per created lamp, in this order, for three lamps. getCaps ran four times in all,
    // twice on the sync lamp, and added no reads of its own.
    EXPECT_THAT(registers, ElementsAre(249, 255, 251, 229, 249, 255, 251, 229, 249, 255, 251, 229));
    EXPECT_EQ(board.logged("flashLamp_getVideoCaps, fps 25.000000"), 3);
    EXPECT_EQ(board.logged("maxDelayTime = 6000, minDelayTime = -3000"), 1);
}

TEST(FlashLamp, ReadsItsCapabilityByCommandsOnTheirSocTypes)
{
    const Board board = commandCamera();
    board.run([&] {
        FlashLamp* sync = create(FLASH_LAMP_SYNC);
        // 30 frames, a 50 Hz list all the same (the product is in no list), the individual flag, slot 12.
        EXPECT_EQ(slice(capsOf(sync), 0, 16), hex("00 00 01 00 70 17 00 00 70 17 00 00 03 00 00 00"));
        EXPECT_EQ(slice(capsOf(sync), 20), (Bytes)Record{108}.u32(0, static_cast<uint32_t>(-3000)));
        EXPECT_THAT(frequencies(sync), ElementsAre(30, 50, 100));
        EXPECT_NE(sync->workModeEx, nullptr);
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        const Bytes pulseCaps = capsOf(pulse);
        EXPECT_EQ(slice(pulseCaps, 0, 20), hex("00 00 01 00 70 17 00 00 c0 03 00 00 00 00 00 00 00 00 00 00"));
        EXPECT_EQ(slice(pulseCaps, 20), (Bytes)Record{108}.u32(0, static_cast<uint32_t>(-3000)));
        EXPECT_NE(pulse->workModeEx, nullptr);
        FlashLamp* multi = create(FLASH_LAMP_MULTI);
        // Unlike the sync list, which starts with the board's 30 frames, the multi list has 25
        // here, with 0 in front of it. Choosing 0 Hz is valid and makes setOption send no mode.
        EXPECT_THAT(frequencies(multi), ElementsAre(0, 25, 50, 100));
    });
    // Where the FPGA answers by commands, the register path must not be touched at all.
    EXPECT_THAT(board.node(kFpgaNode).calls(kReadRegister), IsEmpty());
    // Three lamps were created, but each index is logged once, so the query for individual
    // settings is made once for each index and not once for each lamp.
    EXPECT_EQ(board.logged("Flash individual lamp[0] cfg caps 1"), 1);
    EXPECT_EQ(board.logged("Flash individual lamp[1] cfg caps 1"), 1);
    EXPECT_EQ(board.logged("flashLamp_getVideoCaps, fps 30.000000"), 3);
}

TEST(FlashLamp, ChoosesTheFrequencyListByProductAndDelayRangeByRegister)
{
    // The delay limits follow from the register in steps of 100: the low 12 bits give the maximum,
    // the next 12 bits minus 4096 the minimum. For 0x00001001 that is 1 x 100 = 100 and (1 - 4096)
    // x 100 = -409500; for 0x00FE203C it is 60 x 100 = 6000 and (4066 - 4096) x 100 = -3000. A
    // register of 0 does not follow this rule and gives 0 and -1000.
    const struct {
        const char* product;
        uint32_t kind;
        // For the standard-rate product, 0 selects 50 and 100 Hz and 1 selects 60 and 120 Hz after
        // the frame rate of 25.
        int standard; // The FPGA's standard, or -1 for a refused read.
        uint32_t syncLampCaps;
        std::vector<uint32_t> list;
        int32_t maxDelay;
        int32_t minDelay;
    } cases[] = {
        {"DEMO-FLASH-DUAL-RATE-X", FLASH_LAMP_SYNC, 0, 0x00FE203C, {25, 100}, 6000, -3000},
        {"DEMO-FLASH-STANDARD-RATE", FLASH_LAMP_MULTI, 1, 0, {25, 60, 120}, 0, -1000},
        {"DEMO-FLASH-STANDARD-RATE", FLASH_LAMP_SYNC, 0, 0x00001001, {25, 50, 100}, 100, -409500},
        {"DEMO-FLASH-FIXED-RATE", FLASH_LAMP_MULTI, 0, 0x00FE203C, {100}, 6000, -3000},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.product);
        const Board board = chipOf(each.product, PRODUCT_TRAFFIC_CAMERA, 40);
        board.part<TrafficFpga>()
            .setRegister(TrafficFpga::kPixelActive, 0x00A20800)
            .setRegister(TrafficFpga::kCaps, 1U << 12)
            .setRegister(TrafficFpga::kPixelClock, 74250000)
            .setRegister(TrafficFpga::kSyncLampCaps, each.syncLampCaps)
            .setCommand(26, static_cast<uint32_t>(each.standard));
        board.run([&] {
            FlashLamp* lamp = create(each.kind);
            ASSERT_NE(lamp, nullptr);
            EXPECT_EQ(frequencies(lamp), each.list);
            FlashLampCaps caps{};
            lamp->getCaps(lamp, &caps);
            EXPECT_EQ(caps.maxDelayTime, each.maxDelay);
            EXPECT_EQ(caps.minDelayTime, each.minDelay);
        });
    }

    // Without the standard the lamp cannot choose its list, and goes.
    const Board board = chipOf("DEMO-FLASH-STANDARD-RATE", PRODUCT_TRAFFIC_CAMERA, 40);
    board.part<TrafficFpga>().refuseCommand(26);
    board.run([&] {
        FlashLampDesc desc{.reserved = 0, .type = FLASH_LAMP_SYNC};
        // Any non-null address will do. It is never used as a lamp; it only shows that the failing
        // create itself overwrites the caller's pointer with null.
        FlashLamp* lamp = reinterpret_cast<FlashLamp*>(&desc);
        EXPECT_EQ(createFlashLamp(&desc, &lamp), -1);
        EXPECT_EQ(lamp, nullptr);
        // A failed create must take back what it claimed: the registry shows no lamp, and the FPGA
        // module can still be shut down normally.
        EXPECT_EQ(lampRegistryWord(), 0U);
        EXPECT_EQ(KEL_fpgaDeinit(), 0);
    });
}

TEST(FlashLamp, HandsOutOneObjectPerKindAndRefusesOtherKinds)
{
    const Board board = trafficCameraBoard();
    board.run([&] {
        FlashLamp* first = create(FLASH_LAMP_SYNC);
        // While a lamp of a kind is alive, creating that kind again gives the same pointer.
        EXPECT_EQ(create(FLASH_LAMP_SYNC), first);
        EXPECT_EQ(lampRegistryWord(), 1U);
        // The second create added no reference: one release frees it, the next fails.
        ASSERT_EQ(first->release(first), 0);
        EXPECT_EQ(lampRegistryWord(), 0U);
        FlashLamp* again = create(FLASH_LAMP_SYNC);
        ASSERT_NE(again, nullptr);
        // Unlike a second create, addRef does count, so two releases are needed and both succeed.
        EXPECT_EQ(again->addRef(again), 0);
        EXPECT_EQ(again->release(again), 0);
        EXPECT_EQ(again->release(again), 0);

        // A kind beyond the registry's bits for lamps is refused before it reaches the registry or the table.
        for (const uint32_t kind : {4U, 32U, 0xFFFFFFFFU}) {
            FlashLampDesc desc{.reserved = 0, .type = kind};
            // The released lamp's address serves only as a non-null start value, to show that the
            // refusal clears it.
            FlashLamp* lamp = again;
            EXPECT_EQ(createFlashLamp(&desc, &lamp), -1);
            EXPECT_EQ(lamp, nullptr);
        }
        FlashLampDesc desc{.reserved = 0, .type = FLASH_LAMP_SYNC};
        FlashLamp* left = reinterpret_cast<FlashLamp*>(&desc);
        EXPECT_EQ(createFlashLamp(nullptr, &left), -1);
        EXPECT_EQ(left, nullptr);
        EXPECT_EQ(createFlashLamp(&desc, nullptr), -1);
        FlashLampCaps caps{};
        EXPECT_EQ(KEL_setFlashPort(nullptr, 0, nullptr, 0), -1);
        FlashLamp* lamp = create(FLASH_LAMP_CONSTANT);
        EXPECT_EQ(lamp->getCaps(lamp, nullptr), -1);
        EXPECT_EQ(lamp->getCaps(nullptr, &caps), -1);
        // The constant lamp still holds the FPGA, so the sync lamp's last release leaves the FPGA module's lock.
        FlashLamp* sync = create(FLASH_LAMP_SYNC);
        EXPECT_EQ(sync->release(sync), 0);
        EXPECT_EQ(lamp->release(lamp), 0);
    });
    EXPECT_EQ(board.logged("KEL_fpgaDeinit|"), 1);
    EXPECT_EQ(board.logged("The iris is working!"), 1);
    EXPECT_EQ(board.logged("desc->type:4"), 1);
    EXPECT_EQ(board.logged("desc->type:32"), 1);
    EXPECT_EQ(board.logged("KEL_flashLampRelease|"), 0);

    // Elsewhere the create succeeds without a lamp.
    const Board camera = Board::ipCamera();
    camera.run([] {
        FlashLampDesc desc{.reserved = 0, .type = FLASH_LAMP_SYNC};
        FlashLamp* lamp = reinterpret_cast<FlashLamp*>(&desc);
        EXPECT_EQ(createFlashLamp(&desc, &lamp), 0);
        EXPECT_EQ(lamp, nullptr);
    });
}

TEST(FlashLamp, SetsTheKindsOfFlashPortsInOneMask)
{
    const Board board = trafficCameraBoard();
    board.run([&] {
        FlashLamp* sync = create(FLASH_LAMP_SYNC);
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        // Each multi port p sets bit p and bit p + 16, so ports 0 and 2 give 0x5 | 0x50000 =
        // 0x50005.
        uint8_t multiPorts[] = {0, 2};
        EXPECT_EQ(KEL_setFlashPort(sync, FLASH_LAMP_MULTI, multiPorts, 2), 0);
        // Port 2 back to sync; 17 and 31 have no multi bit; 32 and beyond do not exist.
        uint8_t syncPorts[] = {2, 17, 31, 32, 40, 255};
        // The ports are set through the pulse lamp, yet the mask goes on from the one left by the
        // sync lamp, so it is shared by the lamps. Port 2 keeps bit 2 and loses bit 18, while 17
        // and 31 set just their own bits: 0x50005 becomes 0x80030005.
        EXPECT_EQ(pulse->setFlashPort(pulse, FLASH_LAMP_SYNC, syncPorts, 6), 0);
        uint8_t pulsePorts[] = {0};
        // A pulse port loses both its bits, 0 and 16, so 0x80030005 becomes 0x80020004.
        EXPECT_EQ(KEL_setFlashPort(sync, FLASH_LAMP_PULSE, pulsePorts, 1), 0);
        // A constant lamp is no kind for a port. The call logs an error but returns 0 and sends
        // the mask again unchanged.
        EXPECT_EQ(KEL_setFlashPort(sync, FLASH_LAMP_CONSTANT, pulsePorts, 1), 0);
        // One entry more than there are ports, all naming port 0. The size is logged, the call
        // still returns 0, and port 0 goes back to sync: 0x80020004 becomes 0x80020005.
        uint8_t many[33] = {};
        EXPECT_EQ(KEL_setFlashPort(sync, FLASH_LAMP_SYNC, many, 33), 0);
    });
    EXPECT_THAT(lampCommands(board), ElementsAre(command(24, 0x50005), command(24, 0x80030005), command(24, 0x80020004),
                                                 command(24, 0x80020004), command(24, 0x80020005)));
    EXPECT_EQ(board.logged("Parameter FlashLampTyp error!"), 1);
    EXPECT_EQ(board.logged("Parameter dataArraySize is outsize!"), 1);
    EXPECT_EQ(board.logged("setFlashPort value =0x50005"), 1);
}

TEST(FlashLamp, CountsLampsOnEitherNode)
{
    const struct {
        const char* name;
        std::function<int()> count;
        // What the count should be while /dev/SnapKEM does not exist.
        int fromController;
        // What the count should be once /dev/SnapKEM exists and the lamp driver's configuration is
        // used. The log line in this table carries this number.
        int fromDriver;
        const char* line;
    } counts[] = {
        {"lamps", [] { return getFlashLampCount(); }, 4, 6, "getFlashLampCount 6"},
        {"flash kinds", [] { return getFlashLampTypeCount(); }, 2, 5, "getFlashLampTypeCount 5"},
        {"strobe kinds", [] { return getStroboscopicLampTypeCount(); }, 1, 3, "getStroboscopicLampTypeCount 3"},
        {"constant kinds", [] { return getConstantLampTypeCount(); }, 1, 7, "getConstantLampTypeCount:7"},
    };
    const Board board = trafficCameraBoard();
    board.run([&] {
        for (const auto& each : counts)
            EXPECT_EQ(each.count(), each.fromController) << each.name;
    });
    // The presence of this file is what moves the four counts from the controller to the lamp
    // driver; its content is empty.
    board.writeFile("/dev/SnapKEM", "");
    // Three sections of 128 bytes: flash kinds and lamps at 0 and 4, strobe kinds at 128, and
    // constant lamps at 256 with a support flag before their count at 260. The values differ so
    // that a read from the wrong offset shows.
    const Record config = Record{384}.u32(0, 5).u32(4, 6).u32(128, 3).u32(256, 1).u32(260, 7);
    board.node(kLampDriver).answer(0xc0044c00, config);
    board.run([&] {
        for (const auto& each : counts)
            EXPECT_EQ(each.count(), each.fromDriver) << each.name;
    });
    for (const auto& each : counts)
        EXPECT_EQ(board.logged(each.line), 1) << each.name;

    // A driver without constant lamps has none of them; a refused request is a failure.
    board.node(kLampDriver).answer(0xc0044c00, Record{config}.u32(256, 0));
    board.run([] { EXPECT_EQ(getConstantLampTypeCount(), 0); });
    EXPECT_EQ(board.logged("getConstantLampTypeCount|"), 1);
    EXPECT_EQ(board.logged("Not support!Check out your KEM configuration."), 1);
    board.node(kLampDriver).refuse(0xc0044c00);
    board.run([&] {
        for (const auto& each : counts)
            EXPECT_EQ(each.count(), -1) << each.name;
    });
    // All four functions log the same message when the driver refuses, whatever they count. On the
    // other camera below, the two messages differ.
    EXPECT_EQ(board.logged("Warn: Fail to get Flash num"), 4);

    const Board camera = Board::ipCamera();
    camera.node("/dev/cap485").refuse(0x4004678a);
    camera.run([&] {
        EXPECT_EQ(getFlashLampTypeCount(), -1);
        EXPECT_EQ(getFlashLampCount(), -1);
    });
    EXPECT_EQ(camera.logged("Warn: Fail to get Flash type num"), 1);
    EXPECT_EQ(camera.logged("Warn: Fail to get Flash num"), 1);
}

TEST(FlashLamp, CreateAndReleaseInALoopLeaveNothing)
{
    const Board board = trafficCameraBoard();
    board.run([&] {
        const auto cycle = [] {
            for (const uint32_t kind : {0U, 1U, 2U, 3U}) {
                FlashLamp* lamp = create(kind);
                ASSERT_NE(lamp, nullptr);
                ASSERT_EQ(lamp->release(lamp), 0);
            }
        };
        // One round before measuring, so that whatever the library sets up once and keeps is
        // already part of the baseline. Without it, the first round's lasting allocations would
        // look like a leak.
        cycle();
        const int descriptors = sim::openDescriptorCount();
        const size_t heap = heapInUse();
        // 50 rounds of four kinds make 200 creates and releases, so even a small loss per lamp
        // shows in the exact comparison.
        for (int i = 0; i < 50; ++i)
            cycle();
        EXPECT_EQ(sim::openDescriptorCount(), descriptors);
        EXPECT_EQ(heapInUse(), heap);
        EXPECT_EQ(lampRegistryWord(), 0U);
        EXPECT_EQ(KEL_fpgaDeinit(), 0);
    });
}

TEST(FlashLampOptions, SendsEachCheckedOptionAsTheFpgaCommands)
{
    // Delay and flash value are sent in units of 100, with the rest cut off: 550 becomes 5 and
    // 6000 becomes 60.
    const FlashLampOptions sync{.delayTime = 550, .frequency = 100, .flashValue = 6000, .lampPolarity = 1};
    // A sync lamp's options are handled in a fixed order: frequency, delay, flash value, polarity.
    // Each is checked just before it is sent, so a bad one stops the call but leaves the earlier
    // ones with the FPGA. A delay of 6001 fails after the frequency command has gone out; 75 Hz
    // fails before anything is sent.
    const struct Case {
        const char* name;
        // A function and not a Board, so that a case gets a fresh board when its turn comes and
        // shares no recorded calls or log lines with others.
        std::function<Board()> board;
        uint32_t kind;
        // The FPGA's version word. With the frequency bit, 100 Hz goes out as 10000 / 100 = 100,
        // and 0 Hz is refused since nothing can be divided by it. With the new generation bit, a
        // strobe also sends its begin time, which an old strobe leaves out, and accepts
        // FLASH_USE_NEW_VALUE.
        uint32_t version;
        // An old strobe takes an index from 0 to 15 as flash value and turns it into a time: index
        // 3 gives 74250 x 192 / 2592 = 5500, and index 15 gives 74250 x 960 / 2592 = 27500. Where
        // the range register is 0, a negative delay is negated before it is sent, so -550 becomes
        // 5; INT32_MIN has no positive counterpart in 32 bits and stays negative.
        FlashLampOptions options;
        int result;
        // The mode number belongs to the frequency and not to its place in the list: 100 Hz is
        // mode 2 in a list of three, of two ({25, 100}) and of one ({100}). Lamps with their own
        // settings send the same steps through the per-lamp commands, each with the lamp's index
        // first.
        std::vector<Call> sent;
        // Must be logged exactly once, in failing cases too, which shows which check stopped the
        // call.
        const char* line;
    } cases[] = {
        {"sync at 25 fps: 100 Hz is mode 2",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         0,
         sync,
         0,
         {command(5, 2), command(4, 5), command(3, 60), command(14, 1)},
         "options->delayTime = 550, syncFlashBegin=5"},
        {"75 Hz is not in the list",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         0,
         {.frequency = 75},
         -1,
         {},
         "options->frequency invalid"},
        {"an FPGA that takes the frequency: 10000 / 100",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         kFrequencyModeBit,
         sync,
         0,
         {command(5, 100), command(4, 5), command(3, 60), command(14, 1)},
         "options->lampPolarity = 1"},
        {"a list of two: 100 Hz is mode 2",
         [] { return chipOf("DEMO-FLASH-DUAL-RATE", PRODUCT_TRAFFIC_CAMERA, 40); },
         FLASH_LAMP_SYNC,
         0,
         {.frequency = 100},
         0,
         {command(5, 2), command(4, 0), command(3, 0), command(14, 0)},
         "options->flashValue = 0"},
        {"multi at 0 Hz sends no mode",
         trafficCameraBoard,
         FLASH_LAMP_MULTI,
         0,
         {.delayTime = -100, .frequency = 0, .flashValue = 300},
         0,
         {command(35, static_cast<uint32_t>(-1)), command(34, 0), command(37, 0)},
         "options->flashValue = 0"},
        {"multi at 0 Hz where the FPGA takes the frequency",
         trafficCameraBoard,
         FLASH_LAMP_MULTI,
         kFrequencyModeBit,
         {.frequency = 0},
         -1,
         {},
         "frequency = 0 is invalid"},
        {"multi at 50 Hz",
         trafficCameraBoard,
         FLASH_LAMP_MULTI,
         0,
         {.frequency = 50, .flashValue = 150},
         0,
         {command(36, 1), command(35, 0), command(34, 1), command(37, 0)},
         "options->lampPolarity = 0"},
        {"without a delay range, -550 begins at 5",
         noDelayRange,
         FLASH_LAMP_SYNC,
         0,
         {.delayTime = -550, .frequency = 25},
         0,
         {command(5, 0), command(4, 5), command(3, 0), command(14, 0)},
         "syncFlashBegin=5"},
        {"without a delay range, the most negative delay keeps its sign as the device negates it",
         noDelayRange,
         FLASH_LAMP_SYNC,
         0,
         {.delayTime = INT32_MIN, .frequency = 25},
         0,
         {command(5, 0), command(4, static_cast<uint32_t>(INT32_MIN / 100)), command(3, 0), command(14, 0)},
         "syncFlashBegin=-21474836"},
        {"a delay beyond the range",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         0,
         {.delayTime = 6001, .frequency = 50},
         -1,
         {command(5, 1)},
         "options->delayTime invalid"},
        {"a flash of 6001",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         0,
         {.frequency = 50, .flashValue = 6001},
         -1,
         {command(5, 1), command(4, 0)},
         "options->flashValue invalid"},
        {"polarity 2",
         trafficCameraBoard,
         FLASH_LAMP_SYNC,
         0,
         {.frequency = 50, .lampPolarity = 2},
         -1,
         {command(5, 1), command(4, 0), command(3, 0)},
         "options->lampPolarity invalid"},
        {"each lamp on its own",
         [] { return commandCamera(); },
         FLASH_LAMP_SYNC,
         0,
         {.delayTime = 200, .frequency = 100, .flashValue = 500, .lampIndex = 3},
         0,
         {lampCommand(39, 3, 2), lampCommand(40, 3, 2), lampCommand(41, 3, 5), lampCommand(42, 3, 0)},
         "options->delayTime = 200, syncFlashBegin=2"},
        {"a fixed-rate product",
         [] { return chipOf("DEMO-FLASH-FIXED-RATE", PRODUCT_TRAFFIC_CAMERA, 40); },
         FLASH_LAMP_SYNC,
         0,
         {.frequency = 100},
         0,
         {command(5, 2), command(4, 0), command(3, 0), command(14, 0)},
         "syncFlashBegin=0"},
        // Strobes. 74250 kHz x 64 x 3 / 2592 pixels.
        {"an old strobe: the pulse time by index",
         trafficCameraBoard,
         FLASH_LAMP_PULSE,
         0,
         {.delayTime = 40, .flashValue = 3},
         0,
         {command(2, 5500)},
         "options->flashValue = 5500"},
        {"an old strobe: index 16",
         trafficCameraBoard,
         FLASH_LAMP_PULSE,
         0,
         {.flashValue = 16},
         -1,
         {},
         "options->flashVlaue invalid"},
        {"an old strobe: the new value",
         trafficCameraBoard,
         FLASH_LAMP_PULSE,
         0,
         {.flashValue = FLASH_USE_NEW_VALUE},
         -1,
         {},
         "device  FPGA  is not suitable"},
        {"a new strobe",
         trafficCameraBoard,
         FLASH_LAMP_PULSE,
         kNewGenerationBit,
         {.delayTime = 40, .flashValue = FLASH_USE_NEW_VALUE, .newFlashValue = 300},
         0,
         {command(12, 40 | kNewGenerationBit), command(2, 300 | kNewGenerationBit)},
         "user new version options->newFlashValue = 300"},
        {"SoC 77: a new begin, an old value",
         [] {
             Board board = trafficCameraBoard();
             // This SoC type turns on the newer begin command although the version word is 0,
             // while the flash value is still computed from the index and sent without the new
             // generation bit.
             board.part<Identity>().setItem(HWID_SOC_TYPE, 77);
             return board;
         },
         FLASH_LAMP_PULSE,
         0,
         {.delayTime = 40, .flashValue = 15},
         0,
         {command(12, 40 | kNewGenerationBit), command(2, 74250U * 960 / 2592)},
         "new fpgaVersion = 0x0"},
        {"a strobe on its own",
         [] { return commandCamera(); },
         FLASH_LAMP_PULSE,
         0,
         {.delayTime = 7, .flashValue = 9, .lampIndex = 1},
         0,
         {lampCommand(44, 1, 7 | kNewGenerationBit), lampCommand(45, 1, 9 | kNewGenerationBit)},
         "options->flashValue = 8388617"},
        {"a constant lamp",
         trafficCameraBoard,
         FLASH_LAMP_CONSTANT,
         0,
         {.dutyCycle = 80},
         0,
         {command(23, 80)},
         "KEL_constantLampSetOption, constantLampValue = 80"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = each.board();
        // Runs after the case's own board setup and so replaces the version set there. Command 26
        // is answered because some products need the standard to choose their list, and their
        // create fails without it.
        board.part<TrafficFpga>().setCommand(kVersion, each.version).setCommand(26, 0).acceptLampCommands();
        // setOption may write to the options it is given, and the table is const, so it gets a
        // copy. The check after the call looks at that copy.
        FlashLampOptions options = each.options;
        board.run([&] {
            FlashLamp* lamp = create(each.kind);
            ASSERT_NE(lamp, nullptr);
            // Drops what the create sent, so that the comparison covers setOption alone.
            board.node(kFpgaNode).forgetCalls();
            EXPECT_EQ(lamp->setOption(lamp, &options), each.result);
            // At 0 Hz a multi lamp does not flash: the library clears the flash value in the
            // caller's own structure, and the 300 of that case goes out as 0.
            if (each.kind == FLASH_LAMP_MULTI && each.options.frequency == 0 && each.result == 0) {
                EXPECT_EQ(options.flashValue, 0U);
            }
        });
        EXPECT_EQ(lampCommands(board), each.sent);
        EXPECT_EQ(board.logged(each.line), 1);
    }
}

TEST(FlashLampOptions, GoesOnAfterARefusedCommandAndThenFails)
{
    const Board board = trafficCameraBoard();
    // Only the delay command is refused. The commands for flash value and polarity must still
    // follow it, and the call reports the failure at the end.
    board.part<TrafficFpga>().setCommand(kVersion, 0).refuseCommand(4);
    board.run([&] {
        FlashLamp* lamp = create(FLASH_LAMP_SYNC);
        FlashLampOptions options{.frequency = 50, .flashValue = 1200, .lampPolarity = 1};
        board.node(kFpgaNode).forgetCalls();
        EXPECT_EQ(lamp->setOption(lamp, &options), -1);
        // Without options there is nothing to send.
        EXPECT_EQ(lamp->setOption(lamp, nullptr), -1);
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        EXPECT_EQ(pulse->setOption(pulse, nullptr), -1);
        FlashLamp* constant = create(FLASH_LAMP_CONSTANT);
        EXPECT_EQ(constant->setOption(constant, nullptr), -1);
    });
    // The refused command 4 is not in the list. The flash value of 1200 goes out as 12.
    EXPECT_THAT(lampCommands(board), ElementsAre(command(5, 1), command(3, 12), command(14, 1)));
    EXPECT_EQ(board.logged("KEL_synFlashSetOption|"), 1);
    EXPECT_EQ(board.logged("KEL_fpgaSetConfig failed"), 1);
    EXPECT_EQ(board.logged("options is NULL."), 1);
}

TEST(FlashLampOptions, WorkModeZeroSwitchesTheLampOff)
{
    const Board board = commandCamera();
    board.run([&] {
        FlashLamp* sync = create(FLASH_LAMP_SYNC);
        FlashLamp* multi = create(FLASH_LAMP_MULTI);
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        FlashLamp* constant = create(FLASH_LAMP_CONSTANT);
        board.node(kFpgaNode).forgetCalls();
        for (FlashLamp* lamp : {sync, multi, pulse, constant}) {
            // Any mode but 0 sends nothing and still succeeds, so the expected list has one
            // command per lamp, from the call with mode 0.
            EXPECT_EQ(lamp->workMode(lamp, 1), 0);
            EXPECT_EQ(lamp->workMode(lamp, 0), 0);
        }
        // The lamp's index comes first and the mode second; the two are easy to swap because both
        // are plain numbers.
        EXPECT_EQ(sync->workModeEx(sync, 2, 0), 0);
        EXPECT_EQ(pulse->workModeEx(pulse, 5, 0), 0);
        EXPECT_EQ(pulse->workModeEx(pulse, 5, 3), 0);
        EXPECT_EQ(sync->workMode(nullptr, 0), -1);
    });
    // Switching off means sending a flash value of 0 through the command that setOption uses for
    // it. For a single strobe it is a plain 0, without the new generation bit that its flash
    // values otherwise carry.
    EXPECT_THAT(lampCommands(board), ElementsAre(command(3, 0), command(34, 0), command(2, 0), command(23, 0),
                                                 lampCommand(41, 2, 0), lampCommand(45, 5, 0)));
    EXPECT_EQ(board.logged("KEL_synFlashWorkMode, syncFlashMode = 1"), 1);
    EXPECT_EQ(board.logged("KEL_synFlashWorkMode, multiFlashMode = 0"), 1);
    EXPECT_EQ(board.logged("pulesFlashModeEx = 3"), 1);
    EXPECT_EQ(board.logged("constantLampMode = 0"), 1);
}

TEST(FlashLampOptions, AStrobeHandsItsStateToTheLampDriver)
{
    const Board board = trafficCameraBoard();
    board.run([&] {
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        FlashLampState state{};
        // The first and the last of the 128 bytes are marked, so a block that was cut short or
        // shifted on its way to the driver would be noticed.
        state.bytes[0] = 0xA5;
        state.bytes[127] = 0x5A;
        EXPECT_EQ(pulse->setState(pulse, &state), 0);
        EXPECT_EQ(pulse->setState(pulse, nullptr), -1);
    });
    // One request for two calls: the call without a state fails before it reaches the driver.
    EXPECT_THAT(board.node(kLampDriver).calls(0xc0044c01), ElementsAre(Record{128}.u8(0, 0xA5).u8(127, 0x5A)));

    board.node(kLampDriver).refuse(0xc0044c01);
    board.run([] {
        FlashLamp* pulse = create(FLASH_LAMP_PULSE);
        FlashLampState state{};
        EXPECT_EQ(pulse->setState(pulse, &state), -1);
    });
}
