/*
 * Checks that the misc, power and CPU controls reach their device nodes with the right request and
 * payload, and that failures come back as negative results. The tests let the nodes of a simulated
 * camera refuse, answer or accept requests and compare the calls recorded there. The shared misc
 * object is followed through its reference count; its bell and Module2GReset both work through the
 * power node.
 */
#include "tests/test.h"

#include <kel/misc.h>
#include <kel/power.h>

#include <map>

TEST(Misc, PassesEachControlToItsRequest)
{
    const Board board = Board::ipCamera();
    board.boot();
    Node& misc = board.node(kMiscNode);

    const struct {
        uint32_t request;
        // Captureless lambdas convert to one plain pointer type, so KEL_Get485Status with its
        // extra port argument fits the same table.
        int (*read)(uint32_t*);
    } readers[] = {{0xc0044d03, [](uint32_t* word) { return KEL_resetGetState(word); }},
                   {0xc0044d54, [](uint32_t* word) { return KEL_resetGetStateSvac(word); }},
                   {0xc0044d39, [](uint32_t* word) { return KEL_GetPowerAdapterStatus(word); }},
                   {0xc0044d55, [](uint32_t* word) { return KEL_GetUsbAdapterStatus(word); }},
                   {0xc0044d29, [](uint32_t* status) { return KEL_Get485Status(3, status); }}};
    for (const auto& [request, read] : readers) {
        uint32_t word = 99;
        // The refusal comes first, while word is still 99, to show that a failed read leaves it
        // alone. The later answer is the request number itself, so a reader that uses another
        // request is noticed.
        misc.refuse(request);
        EXPECT_TRUE(read(&word) == -1 && word == 99) << request;
        misc.answer(request, words({request}), 4);
        EXPECT_TRUE(read(&word) == 0 && word == request) << request;
        EXPECT_EQ(read(nullptr), -1);
    }
    EXPECT_EQ(misc.calls(0xc0044d29).back(), words({3}));

    // The reads above are forgotten so that the list below holds the two writes alone.
    misc.accept(0xc0044d04, 8).accept(0xc0044d20, 8).forgetCalls();
    TransceiverCtl control{.port = 2, .value = 1};
    EXPECT_EQ(KEL_485SetCtl(&control), 0);
    EXPECT_EQ(KEL_ChangeCtl(&control), 0);
    EXPECT_THAT(misc.calls(), ElementsAre(Call{0xc0044d04, words({2, 1})}, Call{0xc0044d20, words({2, 1})}));
}

TEST(Misc, GatewaysFilterNothing)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).on(0x1234, 0, [](void*) { return 5; }).refuse(0x4321, EBUSY);
    board.run([] { EXPECT_EQ(KEL_cpuIoctl(1, nullptr), -1); });
    board.node("/dev/kemCpu").accept(1);
    board.boot();

    EXPECT_EQ(KEL_miscIoctl(0x1234, nullptr), 5);
    // The left side of && runs first, so errno is read right after the call that set it.
    EXPECT_TRUE(KEL_miscIoctl(0x4321, nullptr) == -1 && errno == EBUSY);
    EXPECT_EQ(KEL_cpuIoctl(1, nullptr), 0);
    EXPECT_EQ(KEL_cpuIoctl(2, nullptr), -1);
}

TEST(MiscObject, IsSharedAndRingsTheBell)
{
    const Board board = Board::ipCamera();
    board.boot();
    // Taken before the object exists; its last Release must bring the count back to this number.
    const int descriptors = openDescriptorCount();

    const uint32_t on = 1;
    MiscObject_t* first = nullptr;
    MiscObject_t* second = nullptr;
    EXPECT_EQ(createMiscModule(nullptr, &first), -3);
    ASSERT_EQ(createMiscModule(&on, &first), 0);
    ASSERT_EQ(createMiscModule(&on, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->priv, first);
    EXPECT_EQ(first->AddRef(first), 0);
    EXPECT_EQ(first->Release(first), 0);
    EXPECT_EQ(first->Release(first), 0);
    // After the slots: a lock's word, the count, the power control's handle.
    uint32_t* object = reinterpret_cast<uint32_t*>(first);
    // Two creates and one AddRef make 3, and two Releases leave 1.
    EXPECT_EQ(object[7], 1U);
    EXPECT_NE(object[8], 0U);
    // The count is signed: one that reads negative takes no reference and gives none back.
    object[7] = 0x80000000;
    EXPECT_EQ(first->AddRef(first), -1);
    EXPECT_EQ(first->Release(first), -1);
    EXPECT_EQ(board.logged("ref is valid!"), 2);
    object[7] = 1;

    EXPECT_EQ(second->SetValue(second, 31, &on), 0);
    EXPECT_EQ(second->SetValue(second, 30, &on), -1);
    EXPECT_EQ(second->SetValue(second, 31, nullptr), -3);
    // Item 31 goes out as 0xc0045021, the request of power type 259 and not of power type 31. The
    // refused item and the null value do not reach the driver.
    EXPECT_THAT(board.node(kPowerNode).calls(), ElementsAre(Call{0xc0045021, words({1, 0})}));
    // One byte more than the 512 that GetCaps clears, to catch a write past the end.
    Bytes caps(513, 0xff);
    EXPECT_EQ(second->GetCaps(second, reinterpret_cast<MiscCaps*>(caps.data())), 0);
    EXPECT_EQ(caps, Record{513}.u8(512, 0xff));
    EXPECT_EQ(second->Release(second), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // Without the power node the object can still be created; the failure shows when a value is
    // set.
    board.remove(kPowerNode);
    ASSERT_EQ(createMiscModule(&on, &first), 0);
    EXPECT_EQ(first->SetValue(first, 31, &on), -1);
    EXPECT_EQ(Module2GReset(), -1);
    EXPECT_EQ(first->Release(first), 0);
}

TEST(Power, SendsEachLinesRequestAndNoneForAnUnknownType)
{
    const Board board = Board::ipCamera();
    board.boot();
    Node& power = board.node(kPowerNode);
    PowerOnHandle other = nullptr;
    PowerOnHandle handle = nullptr;
    ASSERT_EQ(KEL_powerOnCreate(nullptr, &other), 0);
    ASSERT_EQ(KEL_powerOnCreate(nullptr, &handle), 0);
    ASSERT_EQ(KEL_powerOnDelete(other), 0);

    // Maps a power type to the low byte of its request: type 8 goes out as 0xc0045005.
    const std::map<uint32_t, uint32_t> numbers = {
        {2, 0x02},  {3, 0x03},  {4, 0x04},   {8, 0x05},   {9, 0x06},  {10, 0x07}, {11, 0x08}, {12, 0x09},
        {13, 0x1c}, {17, 0x0e}, {18, 0x14},  {19, 0x0a},  {21, 0x0b}, {22, 0x0c}, {23, 0x0d}, {24, 0x0f},
        {25, 0x10}, {26, 0x11}, {27, 0x12},  {29, 0x13},  {31, 0x15}, {32, 0x16}, {33, 0x17}, {34, 0x18},
        {38, 0x1d}, {39, 0x1e}, {257, 0x1f}, {259, 0x21}, {260, 0x23}};
    std::vector<Call> expected;
    for (uint32_t type = 0; type <= 261; ++type) {
        const PowerOnParams params{type, 7};
        // A type outside the map also returns 0, so success does not prove that a request was
        // sent.
        EXPECT_EQ(KEL_powerOnCtrl(handle, type, &params), 0);
        if (numbers.contains(type))
            expected.push_back({0xc0045000 | numbers.at(type), words({type, 7})});
    }
    EXPECT_EQ(power.calls(), expected);

    const PowerOnParams off{};
    power.refuse(0xc0045002);
    EXPECT_EQ(KEL_powerOnCtrl(handle, 2, &off), -1);
    EXPECT_EQ(KEL_powerOnCtrl(nullptr, 3, &off), -1);
    EXPECT_EQ(KEL_powerOnDelete(handle), 0);
}

TEST(Power, ResetsTheRadioInTime)
{
    const Board board = Board::ipCamera();
    board.boot();
    const Stopwatch watch;

    ASSERT_EQ(Module2GReset(), 0);

    const Node& power = board.node(kPowerNode);
    EXPECT_THAT(power.calls(), ElementsAre(Call{0xc0045009, words({0, 0})}, Call{0xc0045009, words({1, 0})},
                                           Call{0xc004501c, words({0, 0})}, Call{0xc004501c, words({1, 0})}));
    const auto steps = power.journal().entries();
    EXPECT_THAT(steps.at(1).timeMs - steps.at(0).timeMs, AboutMs(2000));
    EXPECT_THAT(steps.at(2).timeMs - steps.at(1).timeMs, AboutMs(200));
    // The two pauses checked above make 2200 ms, so about as much again passes after the third
    // request.
    EXPECT_THAT(watch.elapsedMs(), AboutMs(4400));
}
