#include "tests/test.h"

#include <kel/peripheral_desc.h>

#include <cstring>

TEST(PeripheralDesc, CountsOnlyTheFieldsThatHoldSomething)
{
    const struct {
        const char* text;
        uint32_t length;
        uint32_t field;
        uint32_t base;
        int value;
    } cases[] = {
        {"1:3:0:0:0:0:0:0:12:25", 128, 8, 16, 0x12},
        {"1:3:0:0:0:0:0:0:12:25", 128, 9, 16, 0x25},
        {"1::5", 128, 1, 16, 5},
        {":1:::5", 128, 1, 16, 5},
        {"1:151", 128, 1, 16, 0x151},
        {"1:2:3", 128, 3, 16, 0},
        {"1: -1a:9", 128, 1, 16, -0x1a},
        {"1:10", 128, 1, 10, 10},
        {"1:1g", 128, 1, 16, 1},
        {"1:255", 4, 1, 16, 2},
        {"", 128, 0, 16, 0},
    };
    for (const auto& [text, length, field, base, value] : cases) {
        const Board board = Board::ipCamera();
        board.run(
            [&] { EXPECT_EQ(KEL_peripheralParserByBase(text, length, field, base), value) << text << " " << field; });
    }
    const Board board = Board::ipCamera();
    board.boot();
    EXPECT_EQ(KEL_peripheralParserByBase(nullptr, 128, 0, 16), 0);
    EXPECT_EQ(KEL_peripheralParserByBase("5", 0, 0, 16), 0);
}

TEST(PeripheralDesc, WithoutTheParameterGivesTheDefaultsAndLeavesTheRest)
{
    const Board board = Board::ipCamera();
    board.boot();

    SmartIrCfg ir;
    memset(&ir, 0xee, sizeof ir);
    ASSERT_EQ(KEL_getPeripheralIrType(&ir), 0);
    EXPECT_EQ(slice(bytesOf(ir), 0, 33),
              join({words({2, 5, 3, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 1}), hex("00")}));

    uint32_t inputs = 7;
    uint32_t outputs = 7;
    uint32_t flag = 7;
    EXPECT_EQ(KEL_getPeripheralAlarm(&inputs, &outputs) | KEL_getPeripheralPtzflag(&flag) |
                  KEL_getPeripheralTamoflag(&flag) | KEL_getPeripheralUsbflag(&flag),
              0);
    EXPECT_EQ(inputs + outputs + flag, 21U);

    PeripheralLampCaps caps;
    memset(&caps, 0xee, sizeof caps);
    MixLampCfgs lamps{};
    EXPECT_EQ(KEL_getPeripheralSellType(&flag), -1);
    EXPECT_EQ(KEL_getCvbsType(&flag), -1);
    EXPECT_EQ(KEL_getPeripheralType(3, &flag), -1);
    EXPECT_EQ(KEL_getPeripheralLampCaps(0, &caps), -1);
    EXPECT_EQ(bytesOf(caps), Bytes(64)) << "cleared first";
    EXPECT_EQ(KEL_getPeripheralLampType(&lamps), -1);
    EXPECT_EQ(flag, 7U);
    EXPECT_EQ(KEL_getPeripheralIrType(nullptr) & KEL_getPeripheralAlarm(&inputs, nullptr) &
                  KEL_getPeripheralPtzflag(nullptr) & KEL_getPeripheralSellType(nullptr),
              -1);
}
