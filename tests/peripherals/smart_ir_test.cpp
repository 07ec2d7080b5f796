#include "tests/test.h"

#include "sim/bytes.h"
#include "sim/clock.h"
#include "sim/core/identity.h"
#include "sim/node.h"
#include "sim/process.h"
#include "sim/serial/ptz_controller.h"

#include <kel/boot_env.h>
#include <kel/lamps.h>

#include <algorithm>

namespace {

constexpr char kSmartIr[] = "/dev/kemSmartIR";
constexpr uint32_t kGetCfg = 0xc0045201;
constexpr uint32_t kSet = 0xc0045200;
constexpr uint32_t kLambency = 0xc0045202;
constexpr size_t kParamsAt = PtzController::kParamsAt;

/// The driver's lamp record: the count, the type codes, whether the micro-controller drives them, and the lamps on
/// the second command channel.
Record lampRecord(uint32_t count, std::vector<uint32_t> types, uint32_t onMcu = 0, uint8_t secondChannel = 0)
{
    Record record{44};
    record.u32(0, count);
    for (size_t i = 0; i < types.size(); ++i)
        record.u32(4 + 4 * i, types[i]);
    return record.u32(28, onMcu).u8(33, secondChannel);
}

/// A camera whose smart-IR driver has these lamps.
Board smartIrCamera(const Record& lamps)
{
    const Board board = Board::ipCamera();
    board.node(kSmartIr).answer(kGetCfg, lamps).accept(kSet, 24).accept(kLambency, 4);
    return board;
}

SmartIrHandle* createSmartIr()
{
    SmartIrHandle* handle = nullptr;
    EXPECT_EQ(KEL_smartIrCreate(nullptr, &handle), 0);
    return handle;
}

std::vector<uint16_t> lightValues()
{
    uint16_t values[3] = {};
    EXPECT_EQ(KEL_smartIrGetLightValue(values), 0);
    return {values[0], values[1], values[2]};
}

/// The micro-controller's command as the PTZ control takes it: a command, no answer wanted, 5000 ms.
Bytes mcuCommand(uint32_t command, ByteView params)
{
    return Record{648}.u32(0, command).u32(4, 0).u32(8, 5000).put(kParamsAt, params);
}

std::vector<Bytes> awaitCommands(const PtzController& controller, size_t count)
{
    EXPECT_TRUE(waitUntil([&] { return controller.commands().size() >= count; }));
    return controller.commands();
}

} // namespace

TEST(SmartIr, SetsEachChannelThroughTheDriverAndKeepsItsBrightness)
{
    const Board board = smartIrCamera(lampRecord(9, {1, 2, 3, 4, 5, 6}));
    board.boot();
    SmartIrHandle* ir = createSmartIr();
    ASSERT_NE(ir, nullptr);

    SmartIrParams first{.param0 = 7, .brightness = 0x10064, .channel = 0, .reserved = {0xAA}};
    ASSERT_EQ(KEL_smartIrSetParams(ir, &first), 0);
    SmartIrParams params{.param0 = 1, .brightness = 300, .channel = 1, .reserved = {}};
    ASSERT_EQ(KEL_smartIrSetParamsEx(ir, &params), 0);
    params = {.param0 = 1, .brightness = 500, .channel = 2, .reserved = {}};
    ASSERT_EQ(KEL_smartIrSetParamsEx(ir, &params), 0);
    // Channels 0, 2 and 1 in that order; only the low 16 bits stay.
    EXPECT_THAT(lightValues(), ElementsAre(0x64, 500, 300));
    params = {.param0 = 1, .brightness = 900, .channel = 3, .reserved = {}};
    EXPECT_EQ(KEL_smartIrSetParamsEx(ir, &params), 0);
    EXPECT_THAT(lightValues(), ElementsAre(0x64, 500, 300));
    EXPECT_EQ(board.logged("WARN  (KEL_smartIrSetLightValue|"), 1);
    EXPECT_EQ(board.logged("invalid channel! "), 1);

    EXPECT_THAT(board.node(kSmartIr).calls(kSet),
                ElementsAre(hex("07 00 00 00 64 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
                            Record{24}.u32(0, 1).u32(4, 300).u8(8, 1), Record{24}.u32(0, 1).u32(4, 500).u8(8, 2),
                            Record{24}.u32(0, 1).u32(4, 900).u8(8, 3)));

    // The driver's count is not trusted beyond the record's six lamps.
    SmartIrCfg cfg{};
    ASSERT_EQ(KEL_smartIrGetCfg(ir, &cfg), 0);
    EXPECT_EQ(cfg.ledCount, 9U);
    EXPECT_EQ(board.logged("smartIr Type:"), 6);
    EXPECT_EQ(board.logged("smartIr Type:6"), 1);
    EXPECT_EQ(KEL_smartIrDelete(ir), 0);
}

TEST(SmartIr, LampsAndLasersByTheirTypeOnTheDriver)
{
    const Board board = smartIrCamera(lampRecord(2, {1, 6}));
    board.boot();
    SmartIrHandle* ir = createSmartIr();
    for (const uint8_t type : {2, 3, 5, 6}) {
        LampParams lamp{.param0 = 9, .brightness = 40, .channel = 1, .type = type, .reserved = {}};
        EXPECT_EQ(KEL_lampSetParams(ir, &lamp), 0) << int(type);
    }
    // Only types 3 to 5 reach the driver; a laser needs the micro-controller.
    EXPECT_THAT(board.node(kSmartIr).calls(kSet),
                ElementsAre(Record{24}.u32(0, 9).u32(4, 40).u8(8, 1), Record{24}.u32(0, 9).u32(4, 40).u8(8, 1)));
    LaserParams laser{};
    EXPECT_EQ(KEL_laserSetParam(ir, &laser), -1);
    EXPECT_EQ(board.logged("don't support laser light"), 0);
    EXPECT_THAT(lightValues(), ElementsAre(0, 0, 0));

    board.node(kSmartIr).refuse(kSet);
    SmartIrParams params{.param0 = 0, .brightness = 10, .channel = 0, .reserved = {}};
    EXPECT_EQ(KEL_smartIrSetParamsEx(ir, &params), -1);
    EXPECT_EQ(board.logged("ERROR  (KEL_smartIrSetParamsEx|"), 1);
    EXPECT_THAT(lightValues(), ElementsAre(0, 0, 0));
    EXPECT_EQ(KEL_smartIrSetParamsEx(nullptr, &params), -1);
    EXPECT_EQ(KEL_laserSetParam(ir, nullptr), -1);
    EXPECT_EQ(KEL_smartIrDelete(ir), 0);
    EXPECT_EQ(KEL_smartIrDelete(nullptr), -1);
}

TEST(SmartIr, OnTheMicroControllerEachSetIsACommand)
{
    const struct {
        const char* peripheral; // The description's lamps: "1:3" a laser alone, "1:1" three IR lamps.
        bool laser;
    } cases[] = {{"1:3", true}, {"1:1", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.peripheral);
        const Board board = smartIrCamera(lampRecord(1, {1}, 1));
        const PtzController& controller = board.part<PtzController>();
        board.run([&] {
            ASSERT_EQ(setBootParameter("peripheral", each.peripheral), 0);
            SmartIrHandle* ir = createSmartIr();
            ASSERT_NE(ir, nullptr);
            SmartIrParams params{.param0 = 2, .brightness = 80, .channel = 1, .reserved = {5}};
            EXPECT_EQ(KEL_smartIrSetParamsEx(ir, &params), 0);
            LampParams lamp{.param0 = 3, .brightness = 90, .channel = 0, .type = 2, .reserved = {}};
            EXPECT_EQ(KEL_lampSetParams(ir, &lamp), 0);
            LaserParams laser{};
            laser.bytes[0] = 0x11;
            laser.bytes[31] = 0x22;
            EXPECT_EQ(KEL_laserSetParam(ir, &laser), each.laser ? 0 : -1);

            std::vector<Bytes> expected = {mcuCommand(0, bytesOf(params)), mcuCommand(3, bytesOf(lamp))};
            if (each.laser)
                expected.push_back(mcuCommand(2, bytesOf(laser)));
            EXPECT_EQ(awaitCommands(controller, expected.size()), expected);
            EXPECT_EQ(board.logged("don't support laser light"), each.laser ? 0 : 1);
            // The driver was read, and set nothing.
            EXPECT_THAT(board.node(kSmartIr).calls(kSet), IsEmpty());
            EXPECT_THAT(lightValues(), ElementsAre(0, 0, 0));
            SmartIrCfg cfg{};
            ASSERT_EQ(KEL_smartIrGetCfg(ir, &cfg), 0);
            EXPECT_EQ(cfg.valid, 1U);
            EXPECT_EQ(cfg.ledCount, each.laser ? 1U : 3U);
            EXPECT_EQ(KEL_smartIrDelete(ir), 0);
        });
    }
}

TEST(SmartIr, ACreateThatFailsLeavesNothingOpen)
{
    const Board board = Board::ipCamera();
    board.boot();
    SmartIrHandle* ir = nullptr;
    EXPECT_EQ(KEL_smartIrCreate(nullptr, &ir), -1);
    EXPECT_EQ(board.logged("Can't open /dev/kemSmartIR"), 1);
    EXPECT_EQ(KEL_smartIrCreate(nullptr, nullptr), -1);
    board.node(kSmartIr).refuse(kGetCfg);
    EXPECT_EQ(KEL_smartIrCreate(nullptr, &ir), -1);
    EXPECT_EQ(board.logged("Fail to ioctl smartIR, get smrtIrCfg fail!"), 1);
    EXPECT_EQ(ir, nullptr);
}

namespace {

uint32_t lampCount()
{
    MixLampCfgs* cfgs = nullptr;
    EXPECT_EQ(KEL_mixLampGetCfgs(&cfgs), 0);
    return cfgs ? cfgs->count : 0;
}

Bytes attributes(MixLampHandle* lamp)
{
    uint8_t entry[16] = {};
    EXPECT_EQ(KEL_mixLampGetAttr(lamp, entry), 0);
    return Bytes(entry, entry + 16);
}

/// The lines of the lamps' initialisation that carry this text: they name the initialisation, wherever it failed.
int loggedByInit(const Board& board, std::string_view text)
{
    return int(std::ranges::count_if(board.log(), [&](const std::string& line) {
        return line.find("ERROR  (KEL_mixLampInit|") != std::string::npos && line.find(text) != std::string::npos;
    }));
}

MixLampHandle* createLamp(uint32_t index)
{
    MixLampHandle* lamp = nullptr;
    EXPECT_EQ(KEL_mixLampCreate(&index, &lamp), 0);
    return lamp;
}

} // namespace

TEST(MixLamp, ConvertsTheDriversTypeCodesAndSetsLampsThroughIt)
{
    const Board board = smartIrCamera(lampRecord(3, {1, 4, 7}, 0, 0b100));
    board.boot();
    ASSERT_EQ(lampCount(), 3U);
    MixLampHandle* lamps[] = {createLamp(0), createLamp(1), createLamp(2)};
    EXPECT_EQ(attributes(lamps[0]), hex("00 01 00 00 ff ff 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(attributes(lamps[1]), hex("00 03 01 00 ff ff 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(attributes(lamps[2]), hex("00 02 00 01 ff ff 00 00 00 00 00 00 00 00 00 00"));
    uint32_t index = 3;
    MixLampHandle* beyond = nullptr;
    EXPECT_EQ(KEL_mixLampCreate(&index, &beyond), -1);
    EXPECT_EQ(board.logged("channel is invaild 3"), 1);

    uint32_t params[8] = {6, 0x20190, 0x12345, 0, 0, 0, 0, 0};
    EXPECT_EQ(KEL_mixLampSetParam(lamps[1], params), 0);
    EXPECT_EQ(KEL_mixLampSetParam(lamps[2], params), 0);
    EXPECT_EQ(KEL_mixLampSetLambency(lamps[0], 77), 0);
    // The lamp's index and type code, and the low half of the third word.
    EXPECT_THAT(board.node(kSmartIr).calls(kSet),
                ElementsAre(hex("06 00 00 00 90 01 02 00 01 04 45 23 00 00 00 00 00 00 00 00 00 00 00 00"),
                            Record{24}.u32(0, 6).u32(4, 0x20190).u8(8, 2).u8(9, 7).u16(10, 0x2345)));
    EXPECT_THAT(board.node(kSmartIr).calls(kLambency), ElementsAre(words({77})));
    EXPECT_THAT(lightValues(), ElementsAre(0, 0x190, 0x190));

    // The last reference closes the driver; the lamps are read again on next use.
    for (MixLampHandle* lamp : lamps)
        EXPECT_EQ(KEL_mixLampDelete(lamp), 0);
    EXPECT_EQ(KEL_mixLampDelete(lamps[0]), -1);
    EXPECT_EQ(board.logged("lamp has not been inited!"), 1);
    EXPECT_EQ(KEL_mixLampSetParam(lamps[0], params), -1);
    EXPECT_EQ(KEL_mixLampSetLambency(lamps[0], 1), -1);
    EXPECT_EQ(lampCount(), 3U);
    EXPECT_EQ(board.node(kSmartIr).calls(kGetCfg).size(), 2U);
}

TEST(MixLamp, AKindFourLampIsNotSetDirectly)
{
    const Board board = smartIrCamera(lampRecord(1, {6}));
    board.boot();
    MixLampHandle* lamp = createLamp(0);
    uint32_t params[8] = {};
    EXPECT_EQ(KEL_mixLampSetParam(lamp, params), -1);
    EXPECT_THAT(board.node(kSmartIr).calls(kSet), IsEmpty());
    EXPECT_EQ(KEL_mixLampDelete(lamp), 0);
    EXPECT_EQ(KEL_mixLampDelete(lamp), -1);
    EXPECT_EQ(board.logged("lamp has not been inited!"), 1);
}

TEST(MixLamp, ARecordOfMoreThanSixLampsIsRefused)
{
    const Board board = smartIrCamera(lampRecord(7, {1}));
    board.boot();
    MixLampCfgs* cfgs = nullptr;
    EXPECT_EQ(KEL_mixLampGetCfgs(&cfgs), -1);
    EXPECT_EQ(board.logged("ASSERT (__Kem2Kel_cfgConvert|"), 1);
    EXPECT_EQ(board.logged("ERROR  (KEL_mixLampGetCfgs|"), 1);
    // A failed initialisation is tried again on next use.
    board.node(kSmartIr).refuse(kGetCfg);
    EXPECT_EQ(KEL_mixLampGetCfgs(&cfgs), -1);
    EXPECT_EQ(loggedByInit(board, "Can't ioctl /dev/kemSmartIR "), 1);
    EXPECT_EQ(board.logged("ERROR  (KEL_mixLampGetCfgs|"), 2);
}

TEST(MixLamp, ReadsLampsOnTheMicroControllerFromTheLampFile)
{
    const struct {
        const char* name;
        const char* varFile; // nullptr for none
        const char* mtdFile;
        int result;
        std::vector<Bytes> entries;
        const char* line = nullptr; // The initialisation's line of a failure.
    } cases[] = {
        {"two lamps, four values each, and a line end",
         "2 1 3 0 0\n1 2 1 0\n",
         nullptr,
         0,
         {hex("01 03 00 00 ff ff 00 00 00 00 00 00 00 00 00 00"),
          hex("01 02 01 00 ff ff 00 00 00 00 00 00 00 00 00 00")}},
        {"the file in /var/tmp wins",
         "1 1 2 0 0 9 8",
         "1 1 1 0 0",
         0,
         {hex("01 02 00 00 09 08 00 00 00 00 00 00 00 00 00 00")}},
        {"from /mnt/mtd/3A", nullptr, "1 1 4 2 0", 0, {hex("01 04 02 00 ff ff 00 00 00 00 00 00 00 00 00 00")}},
        {"no lamps", "0\n", nullptr, 0, {}},
        {"a negative number of lamps", "-2 1 1 1 1", nullptr, -1, {}, "Can't read mix lamp num  "},
        {"a command channel beyond the table", "1 1 1 1 9", nullptr, -1, {}, "Can't create Visca "},
        {"no number", "x", nullptr, -1, {}, "Can't read mix lamp num  "},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = smartIrCamera(lampRecord(1, {1}, 1));
        board.part<PtzController>();
        if (each.varFile)
            board.writeFile("/var/tmp/lampcfg.txt", each.varFile);
        if (each.mtdFile)
            board.writeFile("/mnt/mtd/3A/lampcfg.txt", each.mtdFile);
        board.run([&] {
            MixLampCfgs* cfgs = nullptr;
            ASSERT_EQ(KEL_mixLampGetCfgs(&cfgs), each.result);
            if (each.result != 0)
                return;
            ASSERT_EQ(cfgs->count, each.entries.size());
            for (size_t i = 0; i < each.entries.size(); ++i)
                EXPECT_EQ(bytesAt(&cfgs->lamps[i], 16), each.entries[i]);
        });
        EXPECT_EQ(board.logged("KEL_mixLampInit err"), each.result == 0 ? 0 : 1);
        if (each.line) {
            EXPECT_EQ(loggedByInit(board, each.line), 1);
        }
    }
}

TEST(MixLamp, WithoutALampFileTheLampsComeFromThePeripheralDescription)
{
    const struct {
        const char* name;
        uint16_t videoChannels;
        const char* peripheral; // nullptr for none
        std::vector<Bytes> entries;
    } cases[] = {
        {"one video channel: the type codes 5 and 3 that stand for a missing description",
         1,
         nullptr,
         {hex("01 03 02 00 ff ff 00 00 00 00 00 00 00 00 00 00"),
          hex("01 03 00 00 ff ff 00 00 00 00 00 00 00 00 00 00")}},
        {"two video channels: the lamps of the description's lamp id",
         2,
         "1:151",
         {hex("01 03 00 00 ff ff 00 00 00 00 00 00 00 00 00 00"),
          hex("01 03 00 01 ff ff 00 00 00 00 00 00 00 00 00 00"),
          hex("01 03 02 01 ff ff 00 00 00 00 00 00 00 00 00 00")}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Board board = smartIrCamera(lampRecord(1, {1}, 1));
        board.remove("/dev/kemChnMap");
        board.part<Identity>().setItem(1, each.videoChannels);
        const PtzController& controller = board.part<PtzController>();
        board.run([&] {
            if (each.peripheral) {
                ASSERT_EQ(setBootParameter("peripheral", each.peripheral), 0);
            }
            ASSERT_EQ(lampCount(), each.entries.size());
            for (uint32_t i = 0; i < each.entries.size(); ++i) {
                MixLampHandle* lamp = createLamp(i);
                EXPECT_EQ(attributes(lamp), each.entries[i]);
            }
            // The last lamp is on the micro-controller too, and its command carries its entry.
            const uint32_t last = uint32_t(each.entries.size() - 1);
            uint32_t params[8] = {9};
            EXPECT_EQ(KEL_mixLampSetParam(createLamp(last), params), 0);
            EXPECT_THAT(awaitCommands(controller, 1),
                        ElementsAre(mcuCommand(
                            4, join({words({last}), each.entries.back(), words({9, 0, 0, 0, 0, 0, 0, 0})}))));
        });
    }
}

TEST(MixLamp, ALampOnTheMicroControllerIsSetByCommandFour)
{
    const Board board = smartIrCamera(lampRecord(1, {1}, 1));
    const PtzController& controller = board.part<PtzController>();
    board.writeFile("/var/tmp/lampcfg.txt", "2 1 3 0 0 255 1 2 3\n1 2 1 0 7 0 0 0\n");
    board.boot();
    MixLampHandle* first = createLamp(0);
    MixLampHandle* second = createLamp(1);
    uint32_t params[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(KEL_mixLampSetParam(first, params), 0);
    EXPECT_EQ(KEL_mixLampSetParam(second, params), 0);
    const Bytes eight = words({1, 2, 3, 4, 5, 6, 7, 8});
    // The channel: the entry's byte 4, or the lamp's index for 255; then the entry, then the caller's words.
    EXPECT_THAT(
        awaitCommands(controller, 2),
        ElementsAre(mcuCommand(4, join({words({0}), hex("01 03 00 00 ff 01 02 03 00 00 00 00 00 00 00 00"), eight})),
                    mcuCommand(4, join({words({7}), hex("01 02 01 00 07 00 00 00 00 00 00 00 00 00 00 00"), eight}))));
    EXPECT_THAT(board.node(kSmartIr).calls(kSet), IsEmpty());
    EXPECT_EQ(KEL_mixLampDelete(first), 0);
    EXPECT_EQ(KEL_mixLampDelete(second), 0);
}

TEST(SmartIr, CreateAndReleaseInALoopLeaveNothing)
{
    const Board board = smartIrCamera(lampRecord(2, {5, 3}, 1));
    board.part<PtzController>();
    board.boot();
    const auto cycle = [] {
        SmartIrHandle* ir = createSmartIr();
        ASSERT_NE(ir, nullptr);
        ASSERT_EQ(KEL_smartIrDelete(ir), 0);
        MixLampHandle* lamp = createLamp(1);
        ASSERT_NE(lamp, nullptr);
        ASSERT_EQ(KEL_mixLampDelete(lamp), 0);
    };
    cycle();
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int i = 0; i < 50; ++i)
        cycle();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
}
