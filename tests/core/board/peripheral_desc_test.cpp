/*
 * Checks how the colon-separated "peripheral" boot parameter is parsed and how its fields become
 * lamp, alarm, PTZ and USB settings. The parser is first given text directly; the later tests boot
 * a camera, store a description with setBootParameter and call the getters, which see a new
 * description without another boot. Output variables often start with 0xee or 7, so that what the
 * library leaves alone can be told from what it writes.
 */
#include "tests/test.h"

#include <kel/boot_env.h>
#include <kel/peripheral_desc.h>

#include <array>
#include <cstring>

// Fields count from 0 and empty ones take no number: field 1 of "1::5" is 5, and so is field 1 of
// ":1:::5". A field past the end reads as 0. A number may have a leading blank and a minus sign,
// and it ends at the first character that is no digit of the base, so "1g" gives 1.
TEST(PeripheralDesc, CountsOnlyTheFieldsThatHoldSomething)
{
    const struct {
        const char* text;
        // The length includes a place for the terminator: with 4, three characters of "1:255" are
        // used, "1:2", and field 1 reads 2.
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
    // The default is two lamps, 5 and 3. led[2] and the three words after it stay untouched, valid
    // at byte 28 is 1 and ledAbility at byte 32 is 0.
    EXPECT_EQ(slice(bytesOf(ir), 0, 33),
              join({words({2, 5, 3, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee, 1}), hex("00")}));

    uint32_t inputs = 7;
    uint32_t outputs = 7;
    uint32_t flag = 7;
    EXPECT_THAT((std::array{KEL_getPeripheralAlarm(&inputs, &outputs), KEL_getPeripheralPtzflag(&flag),
                            KEL_getPeripheralTamoflag(&flag), KEL_getPeripheralUsbflag(&flag)}),
                Each(0));
    EXPECT_EQ(inputs + outputs + flag, 21U);

    LightingControlCaps caps;
    memset(&caps, 0xee, sizeof caps);
    MixLampCfgs lamps{};
    EXPECT_EQ(KEL_getPeripheralSellType(&flag), -1);
    EXPECT_EQ(KEL_getCvbsType(&flag), -1);
    EXPECT_EQ(KEL_getPeripheralType(3, &flag), -1);
    EXPECT_EQ(KEL_getPeripheralLampCaps(0, &caps), -1);
    EXPECT_EQ(bytesOf(caps), Bytes(64)) << "cleared first";
    EXPECT_EQ(KEL_getPeripheralLampType(&lamps), -1);
    EXPECT_EQ(flag, 7U);
    // ANDed together, the results are -1 only if every call returned -1.
    EXPECT_EQ(KEL_getPeripheralIrType(nullptr) & KEL_getPeripheralAlarm(&inputs, nullptr) &
                  KEL_getPeripheralPtzflag(nullptr) & KEL_getPeripheralSellType(nullptr),
              -1);
}

TEST(PeripheralDesc, ReadsEachItemFromItsField)
{
    const Board board = Board::ipCamera();
    board.boot();
    // Counting from 0, field 8 holds 12, field 9 holds 25, and fields 13 and 16 hold 10. The alarm
    // getter splits 0x25 into 2 inputs and 5 outputs; the sell type and the PTZ flag both come
    // from field 8.
    ASSERT_EQ(setBootParameter("peripheral", "1:3:0:0:0:0:0:0:12:25:0:0:0:10:0:0:10"), 0);

    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t sell = 0;
    uint32_t ptz = 0;
    // Starts at 9 because the expected result is 0 and has to be seen as written.
    uint32_t cvbs = 9;
    uint32_t usb = 0;
    uint32_t customer = 0;
    uint32_t field = 0;
    ASSERT_THAT((std::array{KEL_getPeripheralAlarm(&inputs, &outputs), KEL_getPeripheralSellType(&sell),
                            KEL_getPeripheralPtzflag(&ptz), KEL_getCvbsType(&cvbs), KEL_getPeripheralUsbflag(&usb),
                            KEL_getPeripheralTamoflag(&customer), KEL_getPeripheralType(1, &field)}),
                Each(0));
    EXPECT_EQ(inputs, 2U);
    EXPECT_EQ(outputs, 5U);
    EXPECT_EQ(sell, 0x12U);
    EXPECT_EQ(ptz, 0x12U);
    EXPECT_EQ(cvbs, 0U);
    EXPECT_EQ(usb, 10U) << "decimal";
    EXPECT_EQ(customer, 16U) << "hexadecimal";
    EXPECT_EQ(field, 3U);

    ASSERT_EQ(setBootParameter("peripheral", "0:3:0:0:0:0:0:0:12:25"), 0);
    sell = inputs = outputs = 7;
    EXPECT_EQ(KEL_getPeripheralSellType(&sell), 0);
    EXPECT_EQ(KEL_getPeripheralAlarm(&inputs, &outputs), 0);
    EXPECT_EQ(sell + inputs + outputs, 21U) << "without presence the outputs stay";
    EXPECT_EQ(KEL_getPeripheralPtzflag(&ptz), 0);
    EXPECT_EQ(ptz, 0x12U) << "the PTZ flag needs no presence";
    ASSERT_EQ(setBootParameter("peripheral", "0:3"), 0);
    EXPECT_EQ(KEL_getPeripheralPtzflag(&ptz), 0);
    EXPECT_EQ(ptz, 0U) << "a missing field reads as 0";
}

// Several types share a layout: 151 has the lamps of 1 and 2, 40600 those of 6, and 41000 those of
// 4. An unknown type such as 1234 still sets valid to 1 but gives a ledCount of 0, so the count
// decides which led entries mean anything.
TEST(PeripheralDesc, LaysOutTheIrLampsByType)
{
    const struct {
        const char* text;
        Bytes layout; // ledCount, led[0..2], and then 0xee where the record keeps what it had
        uint8_t ability;
    } cases[] = {
        {"1:1", words({3, 5, 3, 4}), 0},
        {"1:2", words({3, 5, 3, 4}), 0},
        {"1:3", words({1, 6, 0xeeeeeeee, 0xeeeeeeee}), 0},
        {"1:4", words({3, 7, 8, 9}), 0},
        {"1:5", words({1, 6, 0xeeeeeeee, 0xeeeeeeee}), 0},
        {"1:6", words({3, 5, 3, 2}), 1},
        {"1:7", words({0, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee}), 0},
        {"1:151", words({3, 5, 3, 4}), 0},
        {"1:40600", words({3, 5, 3, 2}), 1},
        {"1:41000", words({3, 7, 8, 9}), 0},
        {"1:1234", words({0, 0xeeeeeeee, 0xeeeeeeee, 0xeeeeeeee}), 0},
    };
    const Board board = Board::ipCamera();
    board.boot();
    for (const auto& [text, layout, ability] : cases) {
        ASSERT_EQ(setBootParameter("peripheral", text), 0);
        SmartIrCfg ir;
        memset(&ir, 0xee, sizeof ir);
        ASSERT_EQ(KEL_getPeripheralIrType(&ir), 0);
        EXPECT_EQ(slice(bytesOf(ir), 0, 16), layout) << text;
        EXPECT_EQ(ir.valid, 1U) << text;
        EXPECT_EQ(ir.ledAbility, ability) << text;
    }
    ASSERT_EQ(setBootParameter("peripheral", "0:6"), 0);
    SmartIrCfg ir;
    memset(&ir, 0xee, sizeof ir);
    ASSERT_EQ(KEL_getPeripheralIrType(&ir), 0);
    Bytes untouched(44, 0xee);
    // Byte 32 is ledAbility. Without presence even valid, at byte 28, keeps its old value,
    // although the call returns 0.
    untouched[32] = 0;
    EXPECT_EQ(bytesOf(ir), untouched) << "only the ability is cleared";
}

TEST(PeripheralDesc, DescribesTheLampsOfTwoLampIds)
{
    const Board board = Board::ipCamera();
    board.boot();
    LightingControlCaps caps;
    MixLampCfgs lamps;
    memset(&lamps, 0xee, sizeof lamps);

    ASSERT_EQ(setBootParameter("peripheral", "1:151"), 0);
    ASSERT_EQ(KEL_getPeripheralLampCaps(0, &caps), 0);
    EXPECT_EQ(bytesOf(caps), Record{64}.put(0, hex("01 00 01 00 03 00 19 00")));
    ASSERT_EQ(KEL_getPeripheralLampCaps(1, &caps), 0);
    EXPECT_EQ(bytesOf(caps), Record{64}.put(0, hex("01 00 01 01 01 00 1b 00")));
    EXPECT_EQ(KEL_getPeripheralLampCaps(2, &caps), -1);
    ASSERT_EQ(KEL_getPeripheralLampType(&lamps), 0);
    // The library writes the first 4 bytes of a 16-byte entry, so the other 12 keep their 0xee
    // through both calls. The count and three entries make 4 + 3 * 16 = 52 bytes.
    const Bytes rest(12, 0xee);
    EXPECT_EQ(bytesOf(lamps).size(), 4U + 6 * 16);
    EXPECT_EQ(slice(bytesOf(lamps), 0, 52),
              join({words({3}), hex("01 03 00 00"), rest, hex("01 03 00 01"), rest, hex("01 03 02 01"), rest}));

    ASSERT_EQ(setBootParameter("peripheral", "1:181"), 0);
    EXPECT_EQ(KEL_getPeripheralLampCaps(0, &caps), -1);
    // The id is parsed as hexadecimal and logged in decimal: 0x181 is 385. The lamp type getter
    // knows this id although the caps getter does not.
    EXPECT_EQ(board.logged("Can't match id 385 !"), 1);
    ASSERT_EQ(KEL_getPeripheralLampType(&lamps), 0);
    EXPECT_EQ(slice(bytesOf(lamps), 0, 52),
              join({words({3}), hex("01 03 02 00"), rest, hex("01 03 01 00"), rest, hex("01 03 00 00"), rest}));

    ASSERT_EQ(setBootParameter("peripheral", "0:151"), 0);
    EXPECT_EQ(KEL_getPeripheralLampType(&lamps), -1);
    EXPECT_EQ(KEL_getPeripheralLampCaps(0, &caps), -1);
    EXPECT_EQ(board.logged("KEL_peripheralParser bit0 err !"), 2);
    // Type 3 has a layout in KEL_getPeripheralIrType but none here.
    ASSERT_EQ(setBootParameter("peripheral", "1:3"), 0);
    EXPECT_EQ(KEL_getPeripheralLampType(&lamps), -1);
}
