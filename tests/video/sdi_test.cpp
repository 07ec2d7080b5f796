// The SDI transmitter and the serializer of a remote sensor, against their nodes.
#include "sim/video/sdi_nodes.h"
#include "tests/test.h"

#include <kel/sdi.h>

#include <functional>

namespace {

// The argument of the serializer's requests: one 32-bit number in a four-byte record.
Bytes word(uint32_t value)
{
    return Record{4}.u32(0, value);
}

} // namespace

TEST(Sdi, ConfiguresAndSwitchesTheTransmitterWithTheDriversRecords)
{
    const Board board = Board::ipCamera();
    Node& node = fitSdi(board);
    board.boot();
    const SdiDesc desc{};
    SdiObj* sdi = nullptr;
    ASSERT_EQ(KEL_sdiCreate(&desc, &sdi), 0);

    EXPECT_EQ(KEL_sdiConf(sdi), 0);
    EXPECT_EQ(KEL_sdiEnable(sdi, 1), 0);
    EXPECT_EQ(KEL_sdiEnable(sdi, 0), 0);

    // The configure request carries no data. Enable passes a 28-byte record in which only byte 8
    // differs: 1 switches on, and 0 leaves the whole record zero.
    EXPECT_THAT(node.calls(), ElementsAre(Call{kSdiConfigure, {}}, Call{kSdiEnable, Record{28}.u8(8, 1)},
                                          Call{kSdiEnable, Record{28}}));
    // Refused only now, after the calls were compared, so that the failing request does not appear
    // in the list above.
    node.refuse(kSdiEnable);
    EXPECT_EQ(KEL_sdiEnable(sdi, 1), -1);
    EXPECT_EQ(board.logged("(KEL_sdiEnable|"), 1);
    EXPECT_EQ(board.logged("Fail to ioctl sdi!"), 1);
    // A failed enable leaves the object valid, and it still has to be deleted.
    EXPECT_EQ(KEL_sdiDelete(sdi), 0);
}

TEST(Sdi, RefusesNullArgumentsAndABoardWithoutTheNode)
{
    const Board board = Board::ipCamera();
    board.boot();
    const SdiDesc desc{};
    SdiObj* sdi = nullptr;

    EXPECT_EQ(KEL_sdiCreate(nullptr, &sdi), -1);
    EXPECT_EQ(KEL_sdiCreate(&desc, nullptr), -1);
    EXPECT_EQ(board.logged("The paramenter pSdi or pSdiDesc is NULL!"), 2);
    // Both arguments are valid here, so the failure comes from the missing node: this board was
    // booted without fitSdi().
    EXPECT_EQ(KEL_sdiCreate(&desc, &sdi), -1);
    EXPECT_EQ(board.logged("WARN  (KEL_sdiCreate|"), 1);
    EXPECT_EQ(board.logged("sdi Dev not exists,status = -1"), 1);
    EXPECT_EQ(KEL_sdiConf(nullptr), -1);
    EXPECT_EQ(KEL_sdiEnable(nullptr, 1), -1);
    EXPECT_EQ(KEL_sdiDelete(nullptr), -1);
    // One each from configure, enable and delete.
    EXPECT_EQ(board.logged("The paramenter pSdi is NULL!"), 3);
}

TEST(Sdi, CreateAndDeleteInALoopLeaveNoDescriptorOrHeap)
{
    const Board board = Board::ipCamera();
    fitSdi(board);
    board.boot();
    const SdiDesc desc{};
    // Counted after the boot, so that what the board itself opens and allocates is not charged to
    // the loop.
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();

    for (int round = 0; round < 200; ++round) {
        SdiObj* sdi = nullptr;
        ASSERT_EQ(KEL_sdiCreate(&desc, &sdi), 0);
        ASSERT_EQ(KEL_sdiEnable(sdi, 1), 0);
        ASSERT_EQ(KEL_sdiDelete(sdi), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    // The margin allows for small one-time allocations. Over 200 rounds even a leak of 6 bytes per
    // round makes 1200 and exceeds it.
    EXPECT_LT(heapInUse(), heap + 1024);
}

TEST(Serializer, PassesEachSensorArgumentToItsRequest)
{
    const struct {
        const char* name;
        std::function<int()> call;
        uint32_t request;
        // The texts for power and switch differ only by the space before the exclamation mark,
        // which keeps their counts apart.
        const char* failure;
    } cases[] = {
        {"power", [] { return KEL_sensorPowerdown(1); }, kSensorPower, "Fail to ioctl poc !"},
        {"reset", [] { return KEL_sensorReset(7); }, kSensorReset, "Fail to ioctl reset sensor!"},
        {"mode", [] { return KEL_sensorSwitchmode(0x30); }, kSensorSetPll, "Fail to ioctl set PLL!"},
        {"switch", [] { return KEL_sensorReadSwitch(2); }, kSensorReadSwitch, "Fail to ioctl poc!"},
    };
    const Board board = Board::ipCamera();
    Node& node = fitSerializer(board, 5);
    board.boot();

    // Nothing created the serializer before: the first sensor call opens the node itself.
    for (const auto& test : cases)
        EXPECT_EQ(test.call(), 0) << test.name;
    uint32_t status = 0;
    EXPECT_EQ(KEL_sensorPocStatus(&status), 0);
    // The 5 given to fitSerializer() comes back through the pointer; the request itself carries no
    // data.
    EXPECT_EQ(status, 5U);
    EXPECT_THAT(node.calls(),
                ElementsAre(Call{kSensorPower, word(1)}, Call{kSensorReset, word(7)}, Call{kSensorSetPll, word(0x30)},
                            Call{kSensorReadSwitch, word(2)}, Call{kSensorPocStatus, {}}));

    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each request is refused just before its own call, so its failure text is expected
        // exactly once.
        node.refuse(test.request);
        EXPECT_EQ(test.call(), -1);
        EXPECT_EQ(board.logged(test.failure), 1);
    }
    node.refuse(kSensorPocStatus);
    EXPECT_EQ(KEL_sensorPocStatus(&status), -1);
    EXPECT_EQ(board.logged("Fail to ioctl get poc status!"), 1);
}

TEST(Serializer, OpensItsNodeAgainAfterADelete)
{
    const Board board = Board::ipCamera();
    Node& node = fitSerializer(board, 0);
    board.boot();
    const int descriptors = openDescriptorCount();

    EXPECT_EQ(KEL_serdesCreate(), 0);
    // A second create keeps the descriptor already open, and creates are not counted: the single
    // delete below closes it.
    EXPECT_EQ(KEL_serdesCreate(), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(KEL_serdesDelete(), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // After the delete, a sensor call opens the node again without a new create.
    EXPECT_EQ(KEL_sensorPowerdown(0), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);
    EXPECT_EQ(node.calls(kSensorPower), std::vector<Bytes>{word(0)});
    EXPECT_EQ(KEL_sensorPocStatus(nullptr), -1);
    // The null pointer is refused before the node is asked.
    EXPECT_EQ(node.calls(kSensorPocStatus), std::vector<Bytes>{});
}

TEST(Serializer, EverySensorCallFailsOnABoardWithoutTheNode)
{
    const Board board = Board::ipCamera();
    board.boot();

    EXPECT_EQ(KEL_sensorReset(1), -1);
    EXPECT_EQ(KEL_sensorReset(1), -1);
    EXPECT_EQ(KEL_serdesCreate(), -1);
    // A failed open is not remembered: both resets and the create each try again, which makes
    // three. The last text comes twice, as often as the resets.
    EXPECT_EQ(board.logged("Can't open /dev/kemTHCV242,ffffffff"), 3);
    EXPECT_EQ(board.logged("(KEL_sensorReset|"), 2);
    EXPECT_EQ(board.logged("Fail to Create serdes Fd!"), 2);
}
