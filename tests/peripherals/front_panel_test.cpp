#include "sim/core/analog.h"
#include "sim/video/panels.h"
#include "tests/test.h"

#include <kel/front_panel.h>
#include <kel/reboot.h>

#include <functional>

namespace {

constexpr uint32_t kGetFiveKey = 0xc0044d10;
constexpr uint32_t kGetFiveKeyType = 0xc0044d1d;
constexpr uint32_t kSetLed = 0xc0044d00;
constexpr uint32_t kResetLeds = 0xc0044d1a;
constexpr uint32_t kLcdKey = 0xc0044c05;

Board doorStation()
{
    return *Board::named("door-station");
}

/// Each panel call, the request and words it sends, and the line that logs its failure.
const struct LcdCall {
    std::function<int()> call;
    uint32_t request;
    Bytes record;
    std::string failure;
} kLcdCalls[] = {
    {[] { return KEL_LcdLightBL(1, 7); }, 0xc0044c00, words({1, 7}), "Failed to set port[1] BL[7]\n"},
    {[] { return KEL_LcdDispSwitch(0, 1); }, 0xc0044c01, words({0, 1}), "Failed to set disp:1\n"},
    {[] { return KEL_LcdSendData(1, 'A'); }, 0xc0044c02, words({1, 'A'}), "Failed to send port[1] data[65]\n"},
    {[] { return KEL_LcdSetPos(0, '3', '1'); }, 0xc0044c03, words({0, '3', '1'}), "Failed to set pso:3:1\n"},
    {[] { return KEL_LcdClear(1); }, 0xc0044c04, words({1}), "Failed to clear disp\n"},
};

} // namespace

TEST(LcdText, SendsEachCallsWordsAndLogsEachFailure)
{
    const Board board = doorStation();
    board.node(kLcdNode).on(kLcdKey, 8, [](void* argument) {
        uint32_t* into = nullptr;
        memcpy(&into, static_cast<uint8_t*>(argument) + 4, sizeof into);
        *into = 0x12345678;
        return 0;
    });
    board.boot();
    Node& lcd = board.node(kLcdNode);
    EXPECT_EQ(KEL_LcdIsDevExist(), 0);

    for (const LcdCall& each : kLcdCalls) {
        lcd.forgetCalls();
        EXPECT_EQ(each.call(), 0) << each.request;
        EXPECT_THAT(lcd.calls(), ElementsAre(Call{each.request, each.record}));
        lcd.refuse(each.request);
        EXPECT_EQ(each.call(), -1) << each.request;
        EXPECT_EQ(board.logged(each.failure), 1) << each.failure;
    }

    uint16_t key = 0;
    EXPECT_EQ(KEL_LcdGetKeyVal(2, &key), 0);
    EXPECT_EQ(key, 0x5678);
    EXPECT_EQ(u32At(lcd.calls(kLcdKey).at(0), 0), 2U);
    lcd.refuse(kLcdKey);
    EXPECT_EQ(KEL_LcdGetKeyVal(2, &key), -1);
    EXPECT_EQ(board.logged("Failed to get port[2] key val\n"), 1);
    EXPECT_EQ(key, 0x5678);
    EXPECT_EQ(KEL_LcdGetKeyVal(2, nullptr), -1);
}

TEST(LcdText, WithoutTheNodeEveryCallSucceedsWithoutEffect)
{
    const Board board = doorStation();
    board.remove(kLcdNode);
    board.boot();

    EXPECT_EQ(KEL_lcdInit(), 0);
    EXPECT_EQ(KEL_LcdIsDevExist(), -1);
    for (const LcdCall& each : kLcdCalls)
        EXPECT_EQ(each.call(), 0) << each.request;
    uint16_t key = 7;
    EXPECT_EQ(KEL_LcdGetKeyVal(0, &key), 0);
    EXPECT_EQ(key, 7);
    EXPECT_EQ(KEL_LcdGetKeyVal(0, nullptr), 0);
    EXPECT_EQ(board.logged("kemLcd"), 0);
}

TEST(LcdText, ShutDownMarksThePanelAbsentAndAStartOpensItAgain)
{
    const Board board = doorStation();
    board.boot();
    Node& lcd = board.node(kLcdNode);
    const int descriptors = openDescriptorCount();

    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(KEL_lcdDeinit(), 0);
        EXPECT_EQ(KEL_lcdDeinit(), 0);
        EXPECT_EQ(KEL_LcdIsDevExist(), -1);
        lcd.forgetCalls();
        EXPECT_EQ(KEL_LcdClear(0), 0);
        EXPECT_THAT(lcd.calls(), IsEmpty());

        EXPECT_EQ(KEL_lcdInit(), 0);
        EXPECT_EQ(KEL_LcdIsDevExist(), 0);
        EXPECT_EQ(KEL_LcdClear(0), 0);
        EXPECT_THAT(lcd.calls(), ElementsAre(Call{0xc0044c04, words({0})}));
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(LcdText, ANodeThatDoesNotOpenFailsTheStart)
{
    struct Unopenable : Device {
        int open(int, int) override { return -EACCES; }
    };
    const Board board = doorStation();
    board.attach<Unopenable>(kLcdNode);
    board.boot();
    EXPECT_EQ(KEL_LcdIsDevExist(), -1);
    EXPECT_EQ(board.logged("Can't open kemLcd\n"), 1);
    EXPECT_EQ(board.logged("KEL_lcdInit execute Error and return OSA_EFAIL"), 1);
}

TEST(FiveDirectKey, MapsGpioCodesAndKeepsTheLastStateOverAFailedRead)
{
    const Board board = doorStation();
    board.boot();
    Node& misc = board.node(kMiscNode);
    FiveDirectKey* key = nullptr;
    ASSERT_EQ(KEL_keyCreate(nullptr, &key), 0);
    EXPECT_EQ(board.logged("FiveBtnType is GPIO"), 1);

    // The driver's code and pressed flag, and the state read.
    const struct {
        uint32_t code;
        uint32_t pressed;
        uint32_t state;
    } reads[] = {{38, 1, 0}, {40, 1, 1}, {37, 1, 2}, {13, 1, 4}, {39, 0, 5}, {27, 1, 5}, {39, 2, 5}, {39, 1, 3}};
    uint32_t state = 99;
    for (const auto& each : reads) {
        misc.answer(kGetFiveKey, words({each.code, each.pressed}));
        EXPECT_EQ(KEL_getFiveDiectKeyState(key, &state), 0);
        EXPECT_EQ(state, each.state) << each.code << " " << each.pressed;
    }
    misc.refuse(kGetFiveKey);
    state = 99;
    EXPECT_EQ(KEL_getFiveDiectKeyState(key, &state), 0);
    EXPECT_EQ(state, 3U);

    EXPECT_EQ(KEL_getFiveDiectKeyState(key, nullptr), -1);
    EXPECT_EQ(KEL_getFiveDiectKeyState(nullptr, &state), -1);
    EXPECT_EQ(board.logged("para: hKey or pKeyData is null!"), 2);
    EXPECT_EQ(KEL_keyCreate(nullptr, nullptr), -1);
    EXPECT_EQ(board.logged("Para: pHkey is NULL"), 1);
    EXPECT_EQ(KEL_keyDelete(key), 0);
    EXPECT_EQ(KEL_keyDelete(nullptr), 0);

    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(KEL_keyCreate(nullptr, &key), 0);
        EXPECT_EQ(KEL_keyDelete(key), 0);
    }
    EXPECT_EQ(heapInUse(), heap);
}

TEST(FiveDirectKey, ReadsTheAdcLadderWhenTheDriverDoesNotSayGpio)
{
    for (const bool refused : {true, false}) {
        const Board board = doorStation();
        board.part<Adc>().describe({Record{64}.u32(20, 1)}).keys[0] = 2;
        if (refused)
            board.node(kMiscNode).refuse(kGetFiveKeyType);
        else
            board.node(kMiscNode).answer(kGetFiveKeyType, words({0}));
        board.run([&] {
            const int descriptors = openDescriptorCount();
            FiveDirectKey* key = nullptr;
            ASSERT_EQ(KEL_keyCreate(nullptr, &key), 0);
            EXPECT_EQ(board.logged("FiveBtnType is ADC"), 1);
            uint32_t state = 99;
            EXPECT_EQ(KEL_getFiveDiectKeyState(key, &state), 0);
            EXPECT_EQ(state, 2U);
            EXPECT_THAT(board.node(kMiscNode).calls(kGetFiveKey), IsEmpty());
            board.node(kAdcNode).refuse(board.node(kAdcNode).calls().back().request);
            EXPECT_EQ(KEL_getFiveDiectKeyState(key, &state), -1);
            EXPECT_EQ(KEL_keyDelete(key), 0);
            EXPECT_EQ(openDescriptorCount(), descriptors);

            // Each delete gives back the handle and its ADC channel. On the 32-bit board the heap's figure rises over
            // the first few rounds of the ADC's set-up and then holds, so the count starts after them.
            const auto cycle = [&key] {
                ASSERT_EQ(KEL_keyCreate(nullptr, &key), 0);
                EXPECT_EQ(KEL_keyDelete(key), 0);
            };
            for (int round = 0; round < 10; ++round)
                cycle();
            const size_t heap = heapInUse();
            for (int round = 0; round < 20; ++round)
                cycle();
            EXPECT_EQ(openDescriptorCount(), descriptors);
            EXPECT_EQ(heapInUse(), heap);
        });
    }

    // Without an ADC there is no key.
    const Board board = doorStation();
    board.node(kMiscNode).refuse(kGetFiveKeyType);
    board.run([&] {
        FiveDirectKey* key = nullptr;
        EXPECT_EQ(KEL_keyCreate(nullptr, &key), -1);
        EXPECT_EQ(board.logged("KEL_adcCreate faile\n"), 1);
    });
}

TEST(Leds, PassTheCallersRecordsUnchanged)
{
    const Board board = doorStation();
    const Bytes config = noise(32);
    fitLedsAndKeys(board, config);
    board.boot();
    Node& misc = board.node(kMiscNode);

    const Bytes record = noise(36, 2);
    EXPECT_EQ(KEL_ledSet(record.data()), 0);
    EXPECT_EQ(KEL_ledSetEx(record.data()), 0);
    EXPECT_EQ(KEL_ledResetEx(), 0);
    Bytes filled(32);
    EXPECT_EQ(KEL_ledGetCfg(filled.data()), 0);
    EXPECT_EQ(filled, config);
    EXPECT_THAT(misc.calls(kSetLed), ElementsAre(slice(record, 0, 32)));
    EXPECT_THAT(misc.calls(0xc0044d14), ElementsAre(record));
    EXPECT_THAT(misc.calls(kResetLeds), ElementsAre(Bytes{}));

    EXPECT_EQ(KEL_ledSetEx(nullptr), -1);
    EXPECT_EQ(board.logged("Parameter pOutput is NULL!"), 1);
    for (const uint32_t request : {kSetLed, 0xc0044d14U, 0xc0044d13U, kResetLeds})
        misc.refuse(request);
    EXPECT_EQ(KEL_ledSet(record.data()), -1);
    EXPECT_EQ(KEL_ledSetEx(record.data()), -1);
    EXPECT_EQ(board.logged("Fail to set led\n"), 2);
    EXPECT_EQ(KEL_ledGetCfg(filled.data()), -1);
    EXPECT_EQ(board.logged("KEM_MISC_IOCGET_LEDEX_CFG is fail!"), 1);
    EXPECT_EQ(KEL_ledResetEx(), -1);
    EXPECT_EQ(board.logged("KEM_MISC_IOCSET_LED_RESET is Fail!"), 1);
}

TEST(Leds, ARebootSwitchesTheLedsOffAndResetsThemThenDarkensEachPanel)
{
    const Board board = doorStation();
    // The order across nodes, as each request reaches its node.
    Shared<std::array<char, 16>> order;
    const auto note = [order](char step) {
        char* end = std::find(order->begin(), order->end(), '\0');
        if (end != order->end())
            *end = step;
    };
    board.node(kMiscNode)
        .on(kSetLed, 32, [note](void*) { return note('L'), 0; })
        .on(kResetLeds, 0, [note](void*) { return note('R'), 0; })
        .on(0xc0044d05, 0, [note](void*) -> int {
            note('X');
            endProcess(Ending::Rebooted);
        });
    for (uint32_t panel = 0; panel < DisplayPanels::kPanels; ++panel) {
        board.node(DisplayPanels::path(panel))
            .on(0xc0045101, 4, [note, panel](void*) { return note(char('b' + 2 * panel)), 0; })
            .on(0xc0045100, 4, [note, panel](void*) { return note(char('c' + 2 * panel)), 0; });
    }

    EXPECT_EQ(board.run([] { KEL_rebootLocal(); }), Ending::Rebooted);

    EXPECT_EQ(std::string(order->data()), "LRbcdeX");
    EXPECT_THAT(board.node(kMiscNode).calls(kSetLed), ElementsAre(Record{32}.u32(0, 0xFFFFFFFF)));
    for (uint32_t panel = 0; panel < DisplayPanels::kPanels; ++panel) {
        EXPECT_THAT(board.node(DisplayPanels::path(panel)).calls(0xc0045101), ElementsAre(words({0})));
        EXPECT_THAT(board.node(DisplayPanels::path(panel)).calls(0xc0045100), ElementsAre(words({0})));
    }
}
