#include "sim/core/analog.h"
#include "sim/serial/ptz_controller.h"
#include "tests/test.h"

#include <kel/adc.h>
#include <kel/boot_env.h>
#include <kel/notify.h>

#include <array>
#include <atomic>

namespace {

constexpr uint8_t kSpeedDome = 3;

Record adcChannel(uint32_t type, uint32_t channel = 0)
{
    return std::move(Record{64}.u32(4, channel).u32(20, type));
}

/// A request of the ADC's for a channel: {0, channel, 24 bytes zero}.
Bytes askingFor(uint32_t channel)
{
    return Record{32}.u32(4, channel);
}

} // namespace

TEST(Adc, SharesAHandlePerChannelAndTearsDownWithTheLast)
{
    const Board board = Board::ipCamera();
    Adc& adc = board.part<Adc>().describe({adcChannel(1), adcChannel(2)});
    adc.states = {11, 21};
    adc.values = {12, 22};
    adc.keys = {13, 23};
    board.boot();
    const int descriptors = openDescriptorCount();

    const uint32_t one = 1;
    AdcHandle* first = nullptr;
    AdcHandle* again = nullptr;
    AdcHandle* second = nullptr;
    ASSERT_EQ(KEL_adcCreate(&one, &first), 0);
    ASSERT_EQ(KEL_adcCreate(&one, &again), 0);
    ASSERT_EQ(KEL_adcCreate(nullptr, &second), 0);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->refCount, 2U);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);

    uint32_t state = 0;
    uint32_t type = 0;
    uint32_t key = 0;
    uint32_t value[2] = {0, 0};
    ASSERT_THAT((std::array{KEL_adcGetState(first, &state), KEL_adcGetType(first, &type),
                            KEL_adcGetBtnState(first, &key), KEL_adcGetChValue(first, value)}),
                Each(0));
    EXPECT_EQ(state, 21U);
    EXPECT_EQ(type, 2U);
    EXPECT_EQ(key, 23U);
    EXPECT_EQ(value[0], 22U);
    Node& node = board.node(kAdcNode);
    EXPECT_THAT(node.calls(0xc0045200), ElementsAre(askingFor(1)));
    EXPECT_THAT(node.calls(0xc0045204), ElementsAre(askingFor(1)));

    const uint32_t two = 2;
    EXPECT_EQ(KEL_adcCreate(&two, &again), -1);
    EXPECT_EQ(board.logged("chid 2 >= 2"), 1);

    EXPECT_EQ(KEL_adcDelete(first), 0);
    EXPECT_EQ(KEL_adcDelete(first), 0);
    EXPECT_EQ(KEL_adcDelete(first), -1) << "a count already 0";
    EXPECT_EQ(openDescriptorCount(), descriptors + 1) << "channel 0 still holds the module";
    EXPECT_EQ(KEL_adcDelete(second), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(KEL_adcDelete(second), -1);
    EXPECT_EQ(board.logged("adc has not been inited!"), 1);

    ASSERT_EQ(KEL_adcCreate(&one, &first), 0) << "the module sets itself up again";
    EXPECT_EQ(first->refCount, 1U);
    EXPECT_EQ(KEL_adcDelete(first), 0);
}

TEST(Adc, CorrectsOnlyCalibratedStatesAndScalesThemOnADome)
{
    const struct {
        uint8_t category;
        uint32_t type;
        uint32_t raw;
        uint32_t state;
    } cases[] = {
        {2, 4, 0xffffffff, 0xffffffff},   {2, 4, 1234, 1234},
        {2, 1, 0xffffffff, 0xffffffff},   {kSpeedDome, 4, 0xffffffff, 1023},
        {kSpeedDome, 4, 0x80000000, 511}, {kSpeedDome, 1, 0xffffffff, 0xffffffff},
    };
    for (const auto& [category, type, raw, expected] : cases) {
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, category);
        board.part<Adc>().describe({adcChannel(type)}).states[0] = raw;
        board.run([expected] {
            AdcHandle* handle = nullptr;
            uint32_t state = 0;
            ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
            EXPECT_EQ(KEL_adcGetState(handle, &state), 0);
            EXPECT_EQ(state, expected);
        });
    }
}

TEST(Adc, GivesLightSensorsTheirTypesAndReadsTheirWords)
{
    const Board board = Board::ipCamera();
    Ldr& ldr = board.part<Ldr>().describe({{0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {4, 0}});
    ldr.states = {10, 11, 12, 13, 14, 15};
    ldr.values = {20, 21, 22, 23, 24, 25};
    board.boot();

    uint32_t count = 0;
    ASSERT_EQ(KEL_adcGetChnlInfo(&count), 0);
    EXPECT_EQ(count, 6U);
    const uint32_t types[] = {2, 2, 4, 3, 5, 0};
    for (uint32_t id = 0; id < count; ++id) {
        AdcHandle* handle = nullptr;
        uint32_t type = 99;
        uint32_t state = 0;
        uint32_t value[2] = {0, 1};
        ASSERT_EQ(KEL_adcCreate(&id, &handle), 0);
        EXPECT_EQ(KEL_adcGetType(handle, &type), 0);
        EXPECT_EQ(KEL_adcGetState(handle, &state), 0);
        EXPECT_EQ(KEL_adcGetChValue(handle, value), 0);
        EXPECT_EQ(type, types[id]) << id;
        EXPECT_EQ(state, 10 + id);
        EXPECT_EQ(value[0], types[id] == ADC_TYPE_ANY_CHANNEL ? 21 : 20 + id) << "type 5 reads the caller's channel";
        EXPECT_EQ(KEL_adcGetBtnState(handle, &state), -1) << "keys are on the ADC";
    }
    EXPECT_EQ(board.node(kLdrNode).calls(0xc0044c01)[4], Record{128}.u32(0, 1));
    EXPECT_EQ(board.node(kLdrNode).calls(0xc0044c00)[5], Record{128}.u32(0, 5));
}

TEST(Adc, FailsToSetUpAndTriesAgain)
{
    const Board board = Board::ipCamera();
    board.boot();
    const int descriptors = openDescriptorCount();
    AdcHandle* handle = nullptr;
    uint32_t count = 0;

    EXPECT_EQ(KEL_adcCreate(nullptr, &handle), -1);
    EXPECT_EQ(KEL_adcGetChnlInfo(&count), -1);
    EXPECT_EQ(board.logged("no ldr dev!"), 2);

    Adc& adc = board.part<Adc>();
    adc.describe({adcChannel(1)}, ADC_MAX_CHANNELS + 1);
    EXPECT_EQ(KEL_adcCreate(nullptr, &handle), -1) << "a count beyond the table";
    adc.describe({adcChannel(ADC_TYPE_MCU)});
    EXPECT_EQ(KEL_adcCreate(nullptr, &handle), -1) << "a micro-controller's channel on no dome";
    EXPECT_EQ(board.logged("it is not a SD channel 0"), 1);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    adc.describe({adcChannel(1)}, 3);
    board.node(kAdcNode).refuse(0xc0045205);
    ASSERT_EQ(KEL_adcGetChnlInfo(&count), 0);
    EXPECT_EQ(count, 1U) << "a refused count is one channel";
    EXPECT_EQ(board.logged("get chn num err!"), 1);
}

TEST(Adc, ReportsTheFirstRecordsCount)
{
    const Board board = Board::ipCamera();
    board.part<Adc>().describe({adcChannel(1).u32(52, 5), adcChannel(1)});
    board.boot();

    uint32_t count = 0;
    ASSERT_EQ(KEL_adcGetChnlInfo(&count), 0);
    EXPECT_EQ(count, 5U);
    const uint32_t id = 2;
    AdcHandle* handle = nullptr;
    EXPECT_EQ(KEL_adcCreate(&id, &handle), -1) << "handles are for the records only";
}

TEST(Adc, ReadsNotifiedValuesFromTheirSlots)
{
    const Board board = Board::ipCamera();
    board.part<Adc>().describe({adcChannel(ADC_TYPE_MCU).u32(0, 3).u8(8, 1),
                                adcChannel(ADC_TYPE_MCU).u32(0, 10).u8(8, 1),
                                adcChannel(ADC_TYPE_MCU, 0x100).u32(0, 4).u8(8, 1)});
    board.boot();

    AdcHandle* handle = nullptr;
    uint32_t state = 0;
    ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
    ASSERT_EQ(KEL_adcSetValue(3, 42), 0);
    ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
    EXPECT_EQ(state, 42U);
    ASSERT_EQ(KEL_adcSetValue(3, 43), 0);
    ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
    EXPECT_EQ(state, 43U);
    EXPECT_EQ(static_cast<AdcModObj*>(exportedData("gAdcModObj"))->subscribed[0], 1);

    // Record 1 names a value slot beyond the ten, record 2 a channel that no key can hold.
    for (const uint32_t bad : {1U, 2U}) {
        ASSERT_EQ(KEL_adcCreate(&bad, &handle), 0);
        EXPECT_EQ(KEL_adcGetState(handle, &state), -1) << bad;
        EXPECT_EQ(state, 43U);
    }
    EXPECT_EQ(board.logged("channel 256 is illegal!"), 1);
    EXPECT_EQ(KEL_adcSetValue(10, 1), -1);
}

TEST(Adc, RefusesNullArguments)
{
    const Board board = Board::ipCamera();
    board.part<Adc>().describe({adcChannel(1)});
    board.boot();

    AdcHandle* handle = nullptr;
    uint32_t word = 7;
    ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
    EXPECT_EQ(KEL_adcCreate(nullptr, nullptr), -1);
    EXPECT_EQ(KEL_adcGetState(nullptr, &word) & KEL_adcGetState(handle, nullptr) & KEL_adcGetType(nullptr, &word) &
                  KEL_adcGetType(handle, nullptr) & KEL_adcGetChValue(nullptr, &word) &
                  KEL_adcGetChValue(handle, nullptr) & KEL_adcGetBtnState(handle, nullptr) & KEL_adcDelete(nullptr) &
                  KEL_adcGetChnlInfo(nullptr),
              -1);
    EXPECT_EQ(word, 7U);
}

TEST(Adc, AsksTheDomesMicroControllerForItsState)
{
    const Board board = Board::ipCamera();
    setChannelMap(board, {{0, 0, 40, 0, kSpeedDome}});
    board.part<Adc>().describe({adcChannel(ADC_TYPE_MCU), adcChannel(1, 7)});
    // The second word names the record whose channel the answer is published for. The second answer names one far
    // beyond the two: 64 times it is 2^32 plus 64, so that an unchecked lookup would wrap round to record 1 and
    // publish again under the same key.
    constexpr uint32_t kWrapsToRecordOne = (1U << 26) + 1;
    int asked = 0;
    board.part<PtzController>().on(1, [asked](ViscaCommHandle*, Record& command) mutable {
        command.put(PtzController::kAnswerAt, words({asked == 0 ? 0x321U : 5U, asked == 0 ? 1U : kWrapsToRecordOne}));
        ++asked;
        return true;
    });
    board.boot();

    // A receiver of this chip hears the answer under the key of record 1's channel, 7, in value slot 5.
    ASSERT_EQ(KEL_notifyData(NOTIFY_KEY_ADC + 7, NotifyAuthor{.Author = NOTIFY_AUTHOR_ADC, .AuthorChannel = 5}), 0);
    ASSERT_EQ(KEL_AdaptNotifyThrStart(0), 0);
    auto* module = static_cast<AdcModObj*>(exportedData("gAdcModObj"));
    // The notify thread stores the slot atomically; a plain read of it would race with that store.
    const auto slot5 = [module] { return std::atomic_ref{module->values[5]}.load(std::memory_order_relaxed); };

    AdcHandle* handle = nullptr;
    uint32_t state = 0;
    ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
    ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
    EXPECT_EQ(state, 0x321U);
    EXPECT_TRUE(waitUntil([&] { return slot5() == 0x321; }));
    const std::vector<Bytes> commands = board.part<PtzController>().commands();
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(slice(commands[0], 0, 12), words({1, 1, 5000}));
    ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
    EXPECT_EQ(state, 5U);
    sleepMs(100);
    EXPECT_EQ(slot5(), 0x321U) << "an answer that names no record is not published";
    EXPECT_EQ(KEL_adcDelete(handle), 0);
}

TEST(Adc, AsksTheDomeForALightSensorOfItsMicroControllerAndLetsTheChannelGo)
{
    const Board board = Board::ipCamera();
    board.part<Ldr>().describe({{3, 0}, {0, 1}});
    // The micro-controller answers once, and then falls silent.
    int asked = 0;
    board.part<PtzController>().on(1, [asked](ViscaCommHandle*, Record& command) mutable {
        command.put(PtzController::kAnswerAt, words({0x2a}));
        return asked++ == 0;
    });
    board.boot();
    const auto* module = static_cast<const AdcModObj*>(exportedData("gAdcModObj"));

    AdcHandle* handle = nullptr;
    uint32_t type = 0;
    uint32_t state = 0;
    ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
    ASSERT_NE(module->mcuChannels[0], nullptr);
    EXPECT_EQ(module->mcuChannels[1], nullptr) << "only the micro-controller's entry has a command channel";
    ASSERT_EQ(KEL_adcGetType(handle, &type), 0);
    ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
    EXPECT_EQ(type, ADC_TYPE_MCU);
    EXPECT_EQ(state, 0x2aU);

    const Stopwatch watch;
    EXPECT_EQ(KEL_adcGetState(handle, &state), -1);
    EXPECT_THAT(watch.elapsedMs(), AboutMs(5000));
    EXPECT_EQ(board.logged("CMD_GET_ADC_PARAMS error = -1"), 1);
    EXPECT_EQ(state, 0x2aU);

    EXPECT_EQ(KEL_adcDelete(handle), 0);
    EXPECT_EQ(module->mcuChannels[0], nullptr);
}

TEST(Adc, TakesItsCalibrationFromTheExtendedHardwareId)
{
    const struct {
        const char* bytes; // 2 to 5 of "hwidEx"
        float aDex;
        float bDex;
        uint32_t raw;
        uint32_t state;
    } cases[] = {
        {"00:00:05:00", 1.0F, 0.0F, 1234, 1234},
        {"00:5f:80:0a", 0.95F, -0.1F, 0x80000000, 1909958913},
        {"ff:32:00:00", -1.5F, 0.0F, 1000, 0},
        {"01:00:01:00", 1.0F, 1.0F, 0x10000000, 1569940696},
        {"01:00:01:00", 1.0F, 1.0F, 0xf0000000, 0xffffffff},
    };
    for (const auto& [bytes, aDex, bDex, raw, expected] : cases) {
        SCOPED_TRACE(bytes);
        const Board board = Board::ipCamera();
        board.part<Adc>().describe({adcChannel(ADC_TYPE_CALIBRATED)}).states[0] = raw;
        board.run([bytes] {
            ASSERT_EQ(
                setBootParameter("hwidEx", (std::string{"00:00:"} + bytes + ":00:00:00:00:00:00:00:00:00:00").c_str()),
                0);
        });
        board.run([aDex, bDex, expected] {
            AdcHandle* handle = nullptr;
            uint32_t state = 0;
            ASSERT_EQ(KEL_adcCreate(nullptr, &handle), 0);
            const auto* module = static_cast<const AdcModObj*>(exportedData("gAdcModObj"));
            EXPECT_EQ(module->aDex, static_cast<double>(aDex));
            EXPECT_EQ(module->bDex, static_cast<double>(bDex));
            ASSERT_EQ(KEL_adcGetState(handle, &state), 0);
            EXPECT_NEAR(state, expected, 1.0);
        });
    }
}
