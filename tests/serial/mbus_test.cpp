/*
 * Tests the MBUS channels over the one device node they share. The driver's description is read by
 * getMbusChannelCount, which has to succeed before createMbus gives out an object. Objects are
 * counted by reference, and the shared descriptor is open only while at least one object exists.
 */
#include "sim/serial/mcu_chip.h"
#include "tests/test.h"

#include <kel/mbus.h>

namespace {

MbusObject_t* makeChannel(uint32_t channel)
{
    const MbusDesc desc{.channel = channel};
    MbusObject_t* object = nullptr;
    EXPECT_EQ(createMbus(&desc, &object), 0) << channel;
    return object;
}

} // namespace

TEST(Mbus, TheDriversDescriptionIsCheckedOnce)
{
    const Board board = Board::ipCamera();
    const struct {
        uint32_t count;
        std::vector<uint8_t> types;
        const char* refusal; // Null: accepted.
    } cases[] = {
        {5, {1, 1, 1, 1}, "xconfig resource error(overflow), max=4"},
        {3, {1, 2, 3, 1}, "unsupported MBUS type, index=2"},
        {2, {2, 1, 7, 7}, nullptr},
    };
    for (const auto& [count, types, refusal] : cases) {
        fitMbus(board, count, types);
        board.run([&] {
            uint32_t found = 0;
            const MbusDesc desc{.channel = 0};
            MbusObject_t* object = nullptr;
            // No count has been asked for yet, so even the valid description gives no object here.
            EXPECT_EQ(createMbus(&desc, &object), -1);
            EXPECT_EQ(getMbusChannelCount(&found), refusal ? -1 : 0) << count;
            if (refusal) {
                EXPECT_EQ(board.logged(refusal), 1) << refusal;
                return;
            }
            EXPECT_EQ(found, count);
            auto* table = static_cast<MbussDevTable*>(exportedData("MbussDev"));
            EXPECT_EQ(table->ready, 1U);
            EXPECT_EQ(bytesOf(table->channelTypes), hex("02 01 07 07"));
        });
    }
    board.remove(kMbusNode);
    board.run([] {
        uint32_t found = 0;
        EXPECT_EQ(getMbusChannelCount(&found), -1);
        EXPECT_EQ(getMbusChannelCount(nullptr), -1);
    });
}

TEST(Mbus, ChannelsShareTheNodeUntilTheLastIsReleased)
{
    const Board board = Board::ipCamera();
    Mbus& bus = fitMbus(board, 2, {1, 2});
    board.boot();
    uint32_t count = 0;
    ASSERT_EQ(getMbusChannelCount(&count), 0);
    // Taken before the first object exists, so the one extra descriptor seen below is the node's,
    // shared by three channels.
    const int descriptors = openDescriptorCount();

    MbusObject_t* first = makeChannel(0);
    MbusObject_t* second = makeChannel(1);
    // A channel equal to the count is taken too; one above it is not.
    MbusObject_t* last = makeChannel(2);
    const MbusDesc above{.channel = 3};
    MbusObject_t* refused = nullptr;
    EXPECT_EQ(createMbus(&above, &refused), -1);
    EXPECT_EQ(openDescriptorCount(), descriptors + 1);

    uint32_t caps = 9;
    EXPECT_EQ(first->getCaps(first, &caps), 0);
    EXPECT_EQ(caps, 0U);
    EXPECT_EQ(second->getCaps(second, &caps), 0);
    EXPECT_EQ(caps, 1U);
    // The 9 is a marker: the channel equal to the count has no type of its own, so getCaps
    // succeeds but leaves the value as it was.
    caps = 9;
    EXPECT_EQ(last->getCaps(last, &caps), 0);
    EXPECT_EQ(caps, 9U);

    // A new object's count is 0: its release frees it, and leaves the node to the others.
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(board.logged("mbus released, object freed, channel=0"), 1);
    EXPECT_EQ(second->write(second, "frame", 5), 5);
    bus.send(text("answer"));
    char got[16]{};
    EXPECT_EQ(second->read(second, got, sizeof got), 6);
    EXPECT_STREQ(got, "answer");
    EXPECT_EQ(bus.wire().entries().at(0).data, text("frame"));

    // The creator holds no reference: two references take two releases.
    EXPECT_EQ(second->addRef(second), 0);
    EXPECT_EQ(second->addRef(second), 0);
    EXPECT_EQ(second->release(second), 0);
    EXPECT_EQ(second->write(second, "x", 1), 1);
    EXPECT_EQ(board.logged("object freed, channel=1"), 0);
    EXPECT_EQ(second->release(second), 0);
    // This is the last object, so its release also closes the node and resets the table's
    // descriptor to -1.
    EXPECT_EQ(last->release(last), 0);
    EXPECT_EQ(board.logged("object freed, channel=1"), 1);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(static_cast<MbussDevTable*>(exportedData("MbussDev"))->fd, -1);

    // The next object opens the node again.
    MbusObject_t* again = makeChannel(1);
    EXPECT_EQ(again->write(again, "y", 1), 1);
    EXPECT_EQ(again->release(again), 0);
}
