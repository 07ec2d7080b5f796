#include "tests/test.h"

#include <kel/fpga.h>

namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr uint8_t kTrafficCamera = 1;

/// By command: its request, whether it gets, and what a refusal gives.
constexpr struct {
    uint32_t request;
    bool gets;
    int whenRefused;
} kCommands[] = {
    {0xc0049906, false, -1}, {0xc0049907, false, -1}, {0xc0049905, false, -1}, {0xc0049908, false, -1},
    {0xc0049909, false, -1}, {0xc004990a, false, -1}, {0xc004990b, false, 0},  {0xc004990c, false, 0},
    {0xc0049914, true, 0},   {0xc0049919, false, 0},  {0xc004991a, false, 0},  {0xc004991b, false, 0},
    {0xc004991c, false, -1}, {0xc0049920, true, 0},   {0xc004991e, false, -1}, {0xc0049921, false, -1},
    {0xc0049922, true, -1},  {0xc0049923, false, -1}, {0xc0049924, false, 0},  {0xc0049925, false, 0},
    {0xc0049926, false, 0},  {0xc004991f, false, 0},  {0xc0049927, true, 0},   {0xc0049928, false, 0},
    {0xc004992a, false, 0},  {0xc004992b, true, 0},   {0xc004992c, true, -1},  {0xc004992d, true, -1},
    {0xc004992e, true, -1},  {0xc004992f, true, -1},  {0xc0049930, true, -1},  {0xc0049931, true, -1},
    {0xc0049932, false, -1}, {0xc0049933, true, -1},  {0xc0049934, false, -1}, {0xc0049935, false, -1},
    {0xc0049936, false, -1}, {0xc0049937, false, -1}, {0xc004993c, true, -1},  {0xc0049938, false, -1},
    {0xc0049939, false, -1}, {0xc004993a, false, -1}, {0xc004993b, false, -1}, {0xc004993d, true, -1},
    {0xc004993e, false, -1}, {0xc004993f, false, -1}, {0xc0049940, true, -1},  {0xc0049941, true, -1},
};

int run(FpgaHandle fpga, uint32_t cmd, bool gets, void* record)
{
    return gets ? KEL_fpgaGetConfig(fpga, cmd, record) : KEL_fpgaSetConfig(fpga, cmd, record);
}

} // namespace

TEST(Fpga, GivesEachCommandItsRequestAndItsResultOnRefusal)
{
    const Board board = Board::ipCamera();
    Node& node = board.node(kFpgaNode);
    board.boot();
    FpgaHandle fpga = nullptr;
    ASSERT_EQ(KEL_fpgaCreate(nullptr, &fpga), 0);

    for (uint32_t cmd = 0; cmd < std::size(kCommands); ++cmd) {
        const auto& [request, gets, whenRefused] = kCommands[cmd];
        uint32_t record[2] = {7, 9};
        node.forgetCalls();
        EXPECT_EQ(run(fpga, cmd, !gets, record), -1) << cmd << " in the other direction";
        EXPECT_THAT(node.calls(), IsEmpty());

        node.on(request, 8, [](void* argument) {
            static_cast<uint32_t*>(argument)[1] = 5;
            return 0;
        });
        EXPECT_EQ(run(fpga, cmd, gets, record), 0) << cmd;
        EXPECT_THAT(node.calls(), ElementsAre(Call{request, words({7, 9})})) << cmd;
        EXPECT_EQ(record[1], 5U) << cmd << ": the caller's own record reaches the driver";

        node.refuse(request);
        EXPECT_EQ(run(fpga, cmd, gets, record), whenRefused) << cmd;
    }
    uint32_t value = 0;
    EXPECT_EQ(KEL_fpgaSetConfig(fpga, FPGA_CMD_COUNT, &value), -1);
    EXPECT_EQ(KEL_fpgaGetConfig(fpga, FPGA_CMD_COUNT, &value), -1);
    EXPECT_EQ(KEL_fpgaSetConfig(fpga, 0, nullptr), -1);
    EXPECT_EQ(KEL_fpgaSetConfig(nullptr, 0, &value), -1);
    EXPECT_EQ(board.logged("Unknow  KEL_FpgaCmd!"), 48 + 2);
}

TEST(Fpga, LimitsTheSyncDelayInTheCallersRecord)
{
    const Board board = Board::ipCamera();
    Node& node = board.node(kFpgaNode).accept(0xc0049907, 4);
    board.boot();
    FpgaHandle fpga = nullptr;
    ASSERT_EQ(KEL_fpgaCreate(nullptr, &fpga), 0);

    for (uint32_t delay : {5000U, 0x80000000U, 4000U, 3999U}) {
        uint32_t value = delay;
        EXPECT_EQ(KEL_fpgaSetConfig(fpga, CMD_SYNC_DELAY, &value), 0);
        EXPECT_EQ(value, std::min(delay, 4000U));
        EXPECT_EQ(node.calls(0xc0049907).back(), words({value}));
    }
}

TEST(Fpga, CountsItsReferencesAndKeepsItsLock)
{
    const Board board = Board::ipCamera();
    board.node(kFpgaNode);
    board.boot();
    const int descriptors = openDescriptorCount();

    FpgaHandle first = nullptr;
    FpgaHandle second = nullptr;
    EXPECT_EQ(KEL_fpgaCreate(nullptr, nullptr), -1);
    ASSERT_EQ(KEL_fpgaCreate(nullptr, &first), 0);
    ASSERT_EQ(KEL_fpgaCreate(nullptr, &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(KEL_fpgaDelete(first), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(KEL_fpgaDeinit(), -1) << "a handle is held";
    EXPECT_EQ(KEL_fpgaDelete(second), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(KEL_fpgaDelete(second), -1);
    EXPECT_EQ(KEL_fpgaDeinit(), 0);

    ASSERT_EQ(KEL_fpgaCreate(nullptr, &first), 0) << "a create after the de-init still has its lock";
    EXPECT_EQ(KEL_fpgaDelete(first), 0);

    board.remove(kFpgaNode);
    EXPECT_EQ(KEL_fpgaCreate(nullptr, &first), -1);
    EXPECT_EQ(board.logged("Fpga Driver not Exist, Quit"), 1);
}

TEST(Fpga, AccessesRegistersAsTheProductWants)
{
    for (const uint8_t category : {uint8_t{2}, kTrafficCamera}) {
        const Board board = Board::ipCamera();
        board.part<Identity>().setItem(19, category);
        Node& node = board.node(kFpgaNode);
        const auto answer = [](size_t word, uint32_t value) {
            return [word, value](void* argument) {
                static_cast<uint32_t*>(argument)[word] = value;
                return 0;
            };
        };
        node.on(0xc004990e, 8, answer(1, 0x55)).on(0xc0049903, 12, answer(2, 0x66)).accept(0xc004990f, 8);
        board.run([&] {
            FpgaHandle fpga = nullptr;
            ASSERT_EQ(KEL_fpgaCreate(nullptr, &fpga), 0);
            uint32_t value = 0x1234;
            const bool traffic = category == kTrafficCamera;
            EXPECT_EQ(KEL_fpgaSetRegValue(fpga, 0x40, &value), traffic ? -1 : 0);
            EXPECT_EQ(KEL_fpgaGetRegValue(fpga, 0x44, &value), 0);
            EXPECT_EQ(value, traffic ? 0x66U : 0x55U);
            if (traffic) {
                EXPECT_THAT(node.calls(), ElementsAre(Call{0xc0049903, words({3, 0x44, 0})}));
            } else {
                EXPECT_THAT(node.calls(),
                            ElementsAre(Call{0xc004990f, words({0x40, 0x1234})}, Call{0xc004990e, words({0x44, 0})}));
            }
            node.refuse(0xc004990e).refuse(0xc0049903);
            value = 1;
            EXPECT_EQ(KEL_fpgaGetRegValue(fpga, 0x44, &value), -1);
            EXPECT_EQ(value, 1U);
        });
    }
}
