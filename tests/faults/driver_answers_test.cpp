// Answers of drivers that the fuzzed board found the library trusting: each case is one such answer, kept small.
#include "sim/core/identity.h"
#include "sim/motion/lens_boards.h"
#include "sim/storage/eeprom.h"
#include "sim/storage/flash.h"
#include "sim/video/input_devices.h"
#include "tests/test.h"

#include <kel/adc.h>
#include <kel/eeprom.h>
#include <kel/flash.h>
#include <kel/input_device.h>
#include <kel/pan_tilt.h>
#include <kel/video_config.h>

namespace {

TEST(DriverAnswers, APartitionCountThatNoNodeCanNameFallsBackToTheOldTable)
{
    const Board board = Board::ipCamera();
    // With a null array the driver gives the count alone; this one would cost an allocation of 80 MiB and an open()
    // for each of 1.4 million nodes.
    board.node(kPartitionNode).answer(0xc0045806, words({0xf35bf35b, 0}));
    board.boot();
    PartionObj64* table = nullptr;
    ASSERT_EQ(KEL_getPartionInfo64(&table), 0);
    EXPECT_EQ(table->partionNum, board.part<Flash>().layout().size());
    EXPECT_EQ(board.logged("Get partion64 info failed, try partion32 again"), 1);
}

TEST(DriverAnswers, ADriverThatWritesOverTheRecordsPointersLeavesTheLibrarysBlocks)
{
    const Board board = Board::ipCamera();
    // The driver fills the blocks that the records point to; this one writes back over the records themselves.
    constexpr uint8_t kStray = 0x0a;
    board.node(kHwidNode)
        .answer(0xc0044801, Bytes(sizeof(VinCfg), kStray))
        .answer(0xc0044802, Bytes(sizeof(VoutCfg), kStray));
    // Start-up reads the records.
    board.boot();
    VinCfg* read = nullptr;
    ASSERT_EQ(KEL_videoGetConfigByChn(0, &read), 0);
    const VinCfg& input = *read;
    constexpr uintptr_t kStrayWord = 0x0a0a0a0a;
    EXPECT_EQ(input.functions[0], kStrayWord) << "the driver's values stay";
    for (const void* block :
         {static_cast<const void*>(input.caps), static_cast<const void*>(input.palFormats),
          static_cast<const void*>(input.lighting), static_cast<const void*>(input.lighting->extension32)})
        EXPECT_NE(reinterpret_cast<uintptr_t>(block), kStrayWord);
    VoutCfg* readOutput = nullptr;
    ASSERT_EQ(KEL_getVoutConfigByChn(0, &readOutput), 0);
    const VoutCfg& output = *readOutput;
    EXPECT_NE(reinterpret_cast<uintptr_t>(output.modes), kStrayWord);
    EXPECT_NE(reinterpret_cast<uintptr_t>(output.caps), kStrayWord);
}

TEST(DriverAnswers, AConverterThatLaterReportsMoreChannelsGetsNoHandleForThem)
{
    const Board board = Board::ipCamera();
    constexpr uint32_t kGetCount = 0xc0045205;
    constexpr uint32_t kGetChannels = 0xc0045203;
    Node& adc = board.node("/dev/kemAdc");
    adc.answer(kGetCount, words({1})).answer(kGetChannels, Bytes(sizeof(AdcChnCfg)));
    board.boot();
    ASSERT_EQ(KEL_adcInit(), 0);
    // Set up with one channel's handle; the records are read again with four.
    adc.answer(kGetCount, words({4})).answer(kGetChannels, Bytes(4 * sizeof(AdcChnCfg)));
    uint32_t count = 0;
    void* records = nullptr;
    ASSERT_EQ(KEL_adcGetCfgs(&count, &records), 0);
    EXPECT_EQ(count, 4U);
    const uint32_t last = 3;
    AdcHandle* handle = nullptr;
    EXPECT_EQ(KEL_adcCreate(&last, &handle), -1);
    const uint32_t first = 0;
    ASSERT_EQ(KEL_adcCreate(&first, &handle), 0);
    KEL_adcDelete(handle);
}

TEST(DriverAnswers, AnEepromPageLargerThanTheChipErasesWithTheChipsOwnBytes)
{
    const Board board = Board::ipCamera();
    // A page of 3.75 GiB would be the buffer of zeros; the chip has 8 KiB.
    constexpr uint32_t kHugePage = 0xf0000000;
    const Eeprom chip{board, 0, {.pageSize = kHugePage, .capacity = 8192, .blank = 0x5a}};
    board.boot();
    EepromChipAttr attr{};
    EEFS_LibInit(&attr);
    ASSERT_EQ(attr.pageSize, kHugePage);
    EXPECT_EQ(EEFS_LibEarseChip(), 0);
    EXPECT_EQ(chip.image(), Bytes(chip.capacity(), 0));
}

TEST(DriverAnswers, APanTiltCalibrationWhoseProductsLeaveSixtyFourBitsStillGivesTheDriverAMove)
{
    const Board board = Board::speedDome();
    fitMotorPtz(board);
    // Angles over the whole 32-bit range, and a driver axis as wide: the products pass 2 to the 69th.
    board.writeFile("/var/tmp/3A/pt_cfg.bin", Record{128}.put(0, words({0x7fffffff, 0x80000000, 0x7fffffff, 0x80000000,
                                                                        0x7fffffff, 0x7fffffff, 0x7fffffff, 1})));
    board.node(kMotorPtzNode)
        .answer(0x80045000, Record{128}.put(0, words({0x80000000, 0x7fffffff, 0x80000000, 0x7fffffff})))
        .accept(0x40045003, 128);
    board.boot();
    const PanTiltDesc desc{.channel = 0, .reserved = {}};
    KEL_PanTiltObj* head = nullptr;
    ASSERT_EQ(createPanTilt(&desc, &head), 0);
    const PtMoveAbsParam move{.PositionP = 0xffff,
                              .PositionT = -0x8000,
                              .SpeedP = 0xffffffff,
                              .SpeedT = 0xffffffff,
                              .directionP = 0,
                              .reserved = {}};
    EXPECT_EQ(head->moveAbs(head, &move), 0);
    EXPECT_EQ(board.node(kMotorPtzNode).calls(0x40045003).size(), 1U);
}

TEST(DriverAnswers, AnInputDeviceNameThatFillsTheDriversRoomIsReadNoFurther)
{
    const Board board = *Board::named("door-station");
    // The driver was given 255 bytes and wrote them without a terminator; the byte after them is none of its.
    board.node(InputDeviceList::path("event1")).on(0x80ff4506, 0, [](void* argument) {
        char* name = static_cast<char*>(argument);
        memset(name, 'a', 255);
        name[255] = 'T';
        return 255;
    });
    board.boot();
    const MouseDeviceDesc desc{.device = 1};
    MouseDevice* mouse = nullptr;
    ASSERT_EQ(createMouseDevice(&desc, &mouse), 0);
    uint8_t report[MOUSE_REPORT_SIZE] = {};
    ASSERT_EQ(mouse->getData(mouse, report), 0);
    const auto* table = static_cast<const InputDeviceEntry*>(exportedData("InputDevices"));
    EXPECT_EQ(std::string(table[1].name), "event1");
    EXPECT_EQ(table[1].type, INPUT_DEVICE_MOUSE);
}

} // namespace
