// The IR-cut filters: what their driver is asked at start-up and at each switch, the filter on the lens
// micro-controller, the product settings read at start-up, and the motorised IR-cut over the FPGA or the filter.
#include "sim/core/identity.h"
#include "sim/serial/link_peers.h"
#include "tests/serial/serial_test.h"

#include <kel/boot_env.h>
#include <kel/ircut.h>
#include <kel/lens_link.h>

namespace {

constexpr char kIrcutNode[] = "/dev/kemIRCut";
constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr uint32_t kDeviceCount = 0xc0045204;
constexpr uint32_t kSelect = 0xc0045205;
constexpr uint32_t kType = 0xc0045203;
constexpr uint32_t kReverse = 0xc0045202;
constexpr uint32_t kState = 0xc0045200;
constexpr uint32_t kStatus = 0xc0045201;
constexpr uint32_t kFpgaMotorMode = 0xc004991a;
constexpr uint32_t kFpgaMotorWord = 0xc004991b;
constexpr uint32_t kFpgaMotorStatus = 0xc0049927;

/// Rounds of making and releasing, more than the allocator keeps freed blocks of one size for reuse (calloc() does not
/// take them), so that a leak of one block a round shows beyond what the allocator keeps.
constexpr int kRounds = 20;
// The slack is for a whole run of rounds, not for each: over 20 rounds, growth of more than about
// 204 bytes a round exceeds it.
constexpr size_t kKeptByTheAllocator = 4096;

/// A filter driver with filters of these types; each answers its own type once selected.
Node& fitFilters(const Board& board, std::vector<uint32_t> types)
{
    Node& node = board.node(kIrcutNode);
    // Shared by the two handlers below, which outlive this function: a selection made through one
    // request decides what the other answers.
    auto selected = std::make_shared<uint32_t>(0);
    node.answer(kDeviceCount, words({uint32_t(types.size())}));
    node.onValue(kSelect, [selected](uint32_t index) {
        *selected = index;
        return 0;
    });
    // The list is captured by value, and at() throws for a selection beyond it instead of
    // answering with a stray type.
    node.on(kType, 4, [selected, types](void* argument) {
        *static_cast<uint32_t*>(argument) = types.at(*selected);
        return 0;
    });
    node.accept(kReverse, 4);
    node.onValue(kState);
    return node;
}

// Null stands for a failed create. A handle that is returned carries a reference, which
// KEL_ircutDelete() gives back.
IcrDev* filterOf(uint32_t index)
{
    const IcrDesc desc{index};
    IcrDev* handle = nullptr;
    return KEL_ircutCreate(&desc, &handle) == 0 ? handle : nullptr;
}

// The parameters are read at start-up, so the tests call this before they boot the board or run
// the code under test. The assertion sits in a lambda that returns nothing, as ASSERT_EQ requires.
void setBootParameters(const Board& board, const std::vector<std::pair<std::string, std::string>>& parameters)
{
    board.run([&] {
        for (const auto& [name, value] : parameters)
            ASSERT_EQ(setBootParameter(name.c_str(), value.c_str()), 0);
    });
}

} // namespace

TEST(IrCut, StartsEachFilterInDaylightWithTheBoardsSenseAndSwitchesIt)
{
    const Board board = Board::ipCamera();
    Node& node = fitFilters(board, {1, 2});
    setBootParameters(board, {{"icrtype", "1"}});
    board.boot();

    // Only filter 1 is asked for, yet the calls below show the start-up going through both
    // filters: select, type, sense, then state 0. The type request is recorded with 0, the word as
    // it came in, before the driver wrote its answer.
    IcrDev* second = filterOf(1);
    ASSERT_NE(second, nullptr);
    EXPECT_THAT(node.calls(),
                ElementsAre(Call{kDeviceCount}, Call{kSelect, words({0})}, Call{kType, words({0})},
                            Call{kReverse, words({1})}, Call{kState, words({0})}, Call{kSelect, words({1})},
                            Call{kType, words({0})}, Call{kReverse, words({1})}, Call{kState, words({0})}));
    EXPECT_EQ(second->reverse, 1U);
    uint32_t type = 0;
    ASSERT_EQ(KEL_ircutGetType(second, &type), 0);
    EXPECT_EQ(type, 2U);
    const IcrCfgs* cfgs = nullptr;
    ASSERT_EQ(KEL_ircutGetCfgs(&cfgs, sizeof(IcrCfgs)), 0);
    EXPECT_EQ(cfgs->devNum, 2U);
    // The caller's size is checked: 127 is turned down where sizeof(IcrCfgs) passes.
    EXPECT_EQ(KEL_ircutGetCfgs(&cfgs, 127), -1);
    EXPECT_EQ(filterOf(2), nullptr);
    EXPECT_EQ(board.logged("channel is invaild 2"), 1);

    // A state is sent to the selected filter; only the filter's positions become its state.
    node.forgetCalls();
    uint32_t state = 9;
    // Starting from state 0, 1 is sent and remembered; 4 is sent but leaves 1 in place; 3 replaces
    // it; 5 is sent but leaves 3. The 6 fails before it reaches the driver, which is why the calls
    // below hold four pairs of select and state, not five.
    const struct {
        uint32_t set;
        int result;
        uint32_t remembered;
    } steps[] = {{1, 0, 1}, {4, 0, 1}, {3, 0, 3}, {5, 0, 3}, {6, -1, 3}};
    for (const auto& [set, result, remembered] : steps) {
        EXPECT_EQ(KEL_ircutSetState(second, set), result) << set;
        ASSERT_EQ(KEL_ircutGetState(second, &state), 0);
        EXPECT_EQ(state, remembered) << "after " << set;
    }
    EXPECT_THAT(node.calls(),
                ElementsAre(Call{kSelect, words({1})}, Call{kState, words({1})}, Call{kSelect, words({1})},
                            Call{kState, words({4})}, Call{kSelect, words({1})}, Call{kState, words({3})},
                            Call{kSelect, words({1})}, Call{kState, words({5})}));

    // A refusal leaves the state as it was.
    node.refuse(kState);
    // The state is stored only after the driver has accepted it, so the 3 from the table is still
    // there.
    EXPECT_NE(KEL_ircutSetState(second, 0), 0);
    ASSERT_EQ(KEL_ircutGetState(second, &state), 0);
    EXPECT_EQ(state, 3U);
    EXPECT_EQ(board.logged("Can't Set icr state"), 1);

    // The driver answers in the request's whole word, of which the status is the first byte.
    node.answer(kStatus, hex("a5112233"), 4);
    // The three bytes behind the status catch an overrun: were the caller's byte handed straight
    // to the driver, its four-byte answer would put 11, 22 and 33 there.
    struct {
        uint8_t status = 0;
        uint8_t after[3] = {};
    } room;
    EXPECT_EQ(KEL_ircutGetStatus(second, &room.status), 0);
    EXPECT_EQ(room.status, 0xa5);
    EXPECT_THAT(room.after, Each(0)) << "nothing is written beyond the caller's byte";
    uint8_t status = 0;

    // The operations allocate nothing.
    node.onValue(kState);
    // Measured after the refusal has been lifted and each of the three operations has run once, so
    // that nothing allocated on a first use counts. The remainder by 6 walks through states 0 to
    // 5, the ones that are accepted.
    const size_t heap = heapInUse();
    for (uint32_t round = 0; round < 100; ++round) {
        ASSERT_EQ(KEL_ircutSetState(second, round % 6), 0);
        ASSERT_EQ(KEL_ircutGetState(second, &state), 0);
        ASSERT_EQ(KEL_ircutGetStatus(second, &status), 0);
    }
    EXPECT_EQ(heapInUse(), heap);
}

TEST(IrCut, TheLastDeleteStopsTheModuleAndTheNextCreateStartsItAgain)
{
    const Board board = Board::ipCamera();
    Node& node = fitFilters(board, {1});
    board.boot();
    // Both baselines are taken after the boot and before the first create, so a round has to
    // return to the state in which the module is stopped.
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < kRounds; ++round) {
        IcrDev* first = filterOf(0);
        IcrDev* again = filterOf(0);
        // A second create for the same filter gives the same handle with a higher count, so two
        // deletes are needed before the module stops.
        ASSERT_TRUE(first != nullptr && first == again);
        EXPECT_EQ(first->refCount, 2U);
        EXPECT_EQ(KEL_ircutDelete(first), 0);
        EXPECT_EQ(KEL_ircutDelete(first), 0);
        // The count is already at zero here. This delete and the read below each log that the
        // module is not initialised, which makes the 2 * kRounds lines expected after the loop.
        EXPECT_EQ(KEL_ircutDelete(first), -1) << "the module has stopped";
        uint32_t state = 0;
        EXPECT_EQ(KEL_ircutGetState(first, &state), -1);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // An upper bound and not equality, since the allocator may keep some freed blocks.
    EXPECT_LE(heapInUse(), heap + kKeptByTheAllocator);
    // One device count a round shows that each first create starts the module anew, that the
    // second create does not, and that the boot alone asks nothing.
    EXPECT_EQ(node.calls(kDeviceCount).size(), size_t(kRounds));
    EXPECT_EQ(board.logged("icr has not been inited!"), 2 * kRounds);
    // These come after the log has been counted, so whatever they log does not disturb that
    // number.
    EXPECT_EQ(KEL_ircutDelete(nullptr), -1);
    EXPECT_EQ(KEL_ircutSetState(nullptr, 0), -1);
}

TEST(IrCut, TheSenseIsReversedOnlyByAShortValueBeginningWithOne)
{
    // Length and first character both matter: "123" reverses with three characters, "1234" has one
    // too many, "21" holds a one but does not begin with it. A null value leaves the parameter
    // unset, which gives the normal sense.
    const struct {
        const char* value;
        uint32_t reverse;
    } cases[] = {{"1", 1}, {"10", 1}, {"123", 1}, {"1234", 0}, {"0", 0}, {"21", 0}, {nullptr, 0}};
    for (const auto& [value, reverse] : cases) {
        // The sense is read once, at start-up, so each value needs a board of its own.
        const Board board = Board::ipCamera();
        Node& node = fitFilters(board, {1});
        if (value != nullptr)
            setBootParameters(board, {{"icrtype", value}});
        board.run([&] {
            ASSERT_NE(filterOf(0), nullptr);
            // Exactly one request is expected: the sense is sent at start-up even when it is 0.
            EXPECT_THAT(node.calls(kReverse), ElementsAre(words({reverse}))) << (value ? value : "none");
        });
    }
}

TEST(IrCut, AnOutOfRangeExposureTypeIsDroppedAtStartUpAndReportedAsItIs)
{
    const Board board = Board::ipCamera();
    fitFilters(board, {1});
    // Byte 1 is 3c, which comes back as type 60 for channel 0; byte 9, eight further on, is 07 and
    // comes back as type 7 for channel 1.
    setBootParameters(board, {{"hwidEx", "00:3c:00:00:00:00:00:00:00:07:00:00:00:00:00:00"}});
    board.boot();
    IcrDev* filter = filterOf(0);
    ASSERT_NE(filter, nullptr);
    // The start-up keeps 0 in the handle instead of 60, whereas the query below reads the setting
    // itself and returns it unchanged, with a warning.
    EXPECT_EQ(filter->aewType, 0U);
    uint32_t type = 1;
    // A null channel is accepted here and gives the value of channel 0. KEL_icrAewTypeEx() refuses
    // null, as the last check shows.
    ASSERT_EQ(KEL_icrAewType(nullptr, &type), 0);
    EXPECT_EQ(type, 60U);
    // One warning comes from the start-up and one from the query above. The count is taken before
    // channel 0 is asked again below.
    EXPECT_EQ(board.logged("Invalid type 60"), 2);
    EXPECT_EQ(board.logged("WARN  (KEL_ircutInit|"), 1) << "the start-up drops it";
    EXPECT_EQ(board.logged("WARN  (KEL_icrAewType|"), 1);
    const uint32_t second = 1;
    const uint32_t first = 0;
    ASSERT_EQ(KEL_icrAewTypeEx(&second, &type), 0);
    EXPECT_EQ(type, 7U);
    ASSERT_EQ(KEL_icrAewTypeEx(&first, &type), 0);
    EXPECT_EQ(type, 60U);
    EXPECT_EQ(KEL_icrAewTypeEx(nullptr, &type), -1);
}

TEST(IrCut, AFilterOnTheLensControllerIsSwitchedWithItsCommandAndRemembersItsState)
{
    const Board board = Board::ipCamera();
    // Function 22 puts the lens micro-controller on port 3, hence /dev/ttyS3 for the peer. Map and
    // peer are both in place before the boot.
    setSerialMap(board, {{.port = 0}, {.port = 3, .function = 22}});
    LensMcu mcu{board, "/dev/ttyS3"};
    Node& node = fitFilters(board, {3});
    board.boot();
    IcrDev* filter = filterOf(0);
    ASSERT_NE(filter, nullptr);
    // The start-up's own traffic is dropped on both sides, so that entry 0 on the wire is the
    // switch itself.
    node.forgetCalls();
    mcu.line().wire().clear();

    ASSERT_EQ(KEL_ircutSetState(filter, 1), 0);
    EXPECT_EQ(mcu.line().wire().entries().at(0).data, LensMcu::frame(1, 19, hex("01")));
    // Type 3 bypasses the filter driver altogether: not even a selection is sent, and the state
    // read back is the remembered one.
    EXPECT_THAT(node.calls(), IsEmpty());
    uint32_t state = 0;
    ASSERT_EQ(KEL_ircutGetState(filter, &state), 0);
    EXPECT_EQ(state, 1U);
}

TEST(IrCut, SomeTrafficCamerasSwitchEveryFilterTogether)
{
    for (const char* product : {"DEMO-FILTERS-TOGETHER-A", "X-DEMO-FILTERS-TOGETHER-C-2"}) {
        const Board board = Board::ipCamera();
        board.part<Identity>().setName(product);
        Node& node = fitFilters(board, {1, 1, 1});
        board.run([&] {
            // The switch is asked of filter 2 alone, but on these products the driver sees filters
            // 0, 1 and 2 selected and set in turn.
            IcrDev* filter = filterOf(2);
            ASSERT_NE(filter, nullptr);
            node.forgetCalls();
            ASSERT_EQ(KEL_ircutSetState(filter, 1), 0);
            EXPECT_THAT(node.calls(),
                        ElementsAre(Call{kSelect, words({0})}, Call{kState, words({1})}, Call{kSelect, words({1})},
                                    Call{kState, words({1})}, Call{kSelect, words({2})}, Call{kState, words({1})}))
                << product;
        });
    }
}

TEST(MotorIrCut, MovesTheFpgaMotorWithItsModeBitAndRefusesWhatTheWordCannotHold)
{
    const Board board = Board::ipCamera();
    Node& fpga = board.node(kFpgaNode);
    fpga.accept(kFpgaMotorMode, 4).accept(kFpgaMotorWord, 4);
    // The first word has to be 9 for the answer to be taken; the three after it are what the
    // caller receives.
    fpga.answer(kFpgaMotorStatus, words({9, 11, 12, 13}), 16);
    board.boot();
    MotorICR* object = nullptr;
    // The first argument only has to be non-null here; the object comes back through the second.
    ASSERT_EQ(createMotorICR(&object, &object), 0);
    ASSERT_NE(object, nullptr);
    MotorICRCaps caps{};
    ASSERT_EQ(object->getCaps(object, &caps), 0);
    EXPECT_TRUE(caps.maxFirst == 255 && caps.maxSteps == 4095);

    // The low 12 bits hold the steps, the next 8 the first field, and the mode picks one bit:
    // 0x800000 shifted right by the mode. So {1, 2, 100} gives 0x400000 + 0x2000 + 0x64 =
    // 0x402064. Mode 3 has no bit, 256 does not fit 8 bits and 4096 does not fit 12; negative
    // values are refused as well.
    const struct {
        MotorICRStep step;
        int result;
        uint32_t word; // 0: no move
    } cases[] = {
        {{1, 2, 100}, 0, 0x402064}, {{0, 255, 4095}, 0, 0x8fffff}, {{2, 0, 1}, 0, 0x200001}, {{3, 1, 1}, -1, 0},
        {{1, 256, 1}, -1, 0},       {{1, 1, 4096}, -1, 0},         {{1, -1, 1}, -1, 0},      {{0, 0, -100}, -1, 0},
    };
    for (const auto& [step, result, word] : cases) {
        // Each case is judged on its own calls alone.
        fpga.forgetCalls();
        EXPECT_EQ(object->setStep(object, step), result) << step.mode << "," << step.first << "," << step.steps;
        const std::vector<Bytes> moves = fpga.calls(kFpgaMotorWord);
        if (word != 0) {
            EXPECT_THAT(fpga.calls(kFpgaMotorMode), ElementsAre(words({0x100})));
            EXPECT_THAT(moves, ElementsAre(words({word})));
        } else {
            EXPECT_THAT(moves, IsEmpty()) << step.mode << "," << step.first << "," << step.steps;
        }
    }
    const size_t heap = heapInUse();
    for (int32_t steps = 0; steps < 100; ++steps)
        ASSERT_EQ(object->setStep(object, {1, 2, steps}), 0);
    EXPECT_EQ(heapInUse(), heap) << "a move allocates nothing";
    ASSERT_NE(object->getStus, nullptr);
    // Room for three words only: the leading word of the driver's answer is checked and not passed
    // on.
    uint32_t status[3] = {};
    ASSERT_EQ(object->getStus(object, status), 0);
    EXPECT_THAT(status, ElementsAre(11, 12, 13));
    // The same answer with 8 in front is refused, although the request itself succeeds.
    fpga.answer(kFpgaMotorStatus, words({8, 11, 12, 13}), 16);
    EXPECT_EQ(object->getStus(object, status), -1);
    EXPECT_EQ(board.logged("motorSta.paramType failed"), 1);
}

TEST(MotorIrCut, OnTheFilterDriverMovesItsOneStepToDayOrNight)
{
    const Board board = Board::ipCamera();
    Node& node = fitFilters(board, {1});
    board.boot();
    MotorICR* object = nullptr;
    ASSERT_EQ(createMotorICR(&object, &object), 0);
    // Without the FPGA node the object works over the filter driver and offers no status, so a
    // caller has to test this pointer before using it.
    EXPECT_EQ(object->getStus, nullptr);
    node.forgetCalls();
    // Mode 2 sends state 1 and mode 1 sends state 0; mode 0 is refused. The two refused steps
    // never reach the driver, so only two states are recorded below.
    EXPECT_EQ(object->setStep(object, {2, 1, 1}), 0);
    EXPECT_EQ(object->setStep(object, {1, 0, 0}), 0);
    EXPECT_EQ(object->setStep(object, {0, 1, 1}), -1);
    EXPECT_EQ(object->setStep(object, {1, 2, 100}), -1) << "beyond the filter's limits";
    EXPECT_THAT(node.calls(kState), ElementsAre(words({1}), words({0})));
    node.refuse(kState);
    EXPECT_EQ(object->setStep(object, {2, 0, 0}), -1);
    EXPECT_EQ(board.logged("KEL_ircutSetState night failed"), 1);
    // Three steps have returned -1 by now, but only one ERROR line bears this function's name.
    EXPECT_EQ(board.logged("ERROR  (KEL_motorICRsetStep|"), 1) << "the step's failure is the caller's";
}

TEST(MotorIrCut, IsOnePerProcessCountedFromZeroAndLeavesNothingBehind)
{
    const Board board = Board::ipCamera();
    fitFilters(board, {1});
    board.boot();
    EXPECT_EQ(createMotorICR(nullptr, nullptr), -1);
    int marker = 0;
    // The place for the object is required even when the first argument is good.
    EXPECT_EQ(createMotorICR(&marker, nullptr), -1);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < kRounds; ++round) {
        MotorICR* object = nullptr;
        ASSERT_EQ(createMotorICR(&marker, &object), 0);
        // Creating does not count as a reference: the count starts at zero, and this failed
        // release leaves the object usable.
        EXPECT_EQ(object->release(object), -1) << "a fresh object holds no reference";
        MotorICR* second = nullptr;
        ASSERT_EQ(createMotorICR(&marker, &second), 0);
        EXPECT_EQ(second, object);
        // The single reference of the round; giving it back below ends the object, so the next
        // round builds a new one.
        ASSERT_EQ(object->addRef(object), 0);
        EXPECT_EQ(object->setStep(object, {1, 0, 0}), 0) << "the second create kept the filter's handle";
        EXPECT_EQ(object->release(object), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_LE(heapInUse(), heap + kKeptByTheAllocator);
}
