// The door station's graphics layers: on the display's node, and in the video daemon's shared memory.
#include "tests/video/graphics_test.h"

#include <kel/adapter.h>

#include <sys/shm.h>

namespace {

/// The library's functions are bound at their first call, so their addresses are out of reach.
int kSharedLayer(const GraphicsLayerDesc* desc, GraphicsLayer** layer)
{
    // Passed to create() to ask for the shared layer outright, whatever layer create() would pick
    // for the board by itself.
    return KEL_createGrpxLayerRV_VD(desc, layer);
}

// The counterpart for the node's layer. With it a test gets this layer even on a board whose node
// is gone.
int kNodeLayer(const GraphicsLayerDesc* desc, GraphicsLayer** layer)
{
    return KEL_createGrpxLayerRV_DISP(desc, layer);
}

// The lookup's result is dereferenced without a check, so the name has to be one that Board knows.
Board doorStation()
{
    return *Board::named("door-station");
}

/// A door station whose panel has no graphics node: the daemon's shared layer shows on it.
Board panelWithoutGraphicsNode()
{
    const Board board = doorStation();
    // Both steps make the board: this file is there and the graphics node is gone. The last test
    // removes the node alone and names the layer it wants.
    board.writeFile("/dev/dispBP0", "");
    board.remove(kGraphicsNode);
    return board;
}

// The expected form of regions() in a message: region i is the four words i, i + 1, i + 2, i + 3,
// so 16 bytes. The numbers are absolute, so regionBytes(20, 20) stands for regions 20 to 39 of a
// longer list.
Bytes regionBytes(uint32_t first, uint32_t count)
{
    Bytes bytes;
    for (uint32_t index = first; index < first + count; ++index) {
        const Bytes region = words({index, index + 1, index + 2, index + 3});
        bytes.insert(bytes.end(), region.begin(), region.end());
    }
    return bytes;
}

// Neighbours differ in all four fields, so a region that is dropped, repeated or out of order
// shows up against regionBytes().
std::vector<GrpxRegion> regions(uint32_t count)
{
    std::vector<GrpxRegion> list;
    for (uint32_t index = 0; index < count; ++index)
        list.push_back({index, index + 1, index + 2, index + 3});
    return list;
}

/// A message of the shared layer, with its fields from byte 8.
Bytes shared(uint32_t command, uint32_t channel = 0, ByteView fields = {})
{
    // The record has the full message length however few fields are put in, so a comparison with
    // it covers the unused tail as well.
    Record msg{kSharedMsg};
    msg.u32(0, command).u32(4, channel).put(8, fields);
    return msg;
}

// Keeps the order of arrival. Tests use it to look at one command without the messages that
// create() sends first.
std::vector<Bytes> sentOf(const BinderPeer& peer, uint32_t command)
{
    std::vector<Bytes> list;
    for (const Bytes& bytes : peer.received()) {
        if (u32At(bytes, 0) == command)
            list.push_back(bytes);
    }
    return list;
}

/// The bytes of the segment of that key, as this process sees them.
Bytes segment(int32_t key, size_t size)
{
    // Size 0 and no flags look up an existing segment and never create one. A missing segment
    // gives empty bytes, which cannot equal the pixels drawn.
    const int id = shmget(key, 0, 0);
    if (id < 0)
        return {};
    void* memory = shmat(id, nullptr, SHM_RDONLY);
    const Bytes bytes = bytesAt(memory, size);
    // The bytes are copied out before this, since the mapping is gone afterwards.
    shmdt(memory);
    return bytes;
}

} // namespace

TEST(DisplayLayer, NodesBufferTakesThePixelsAndItsUpdatesTakeTheRegions)
{
    const Board board = doorStation();
    board.boot();

    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    // One region more than the 64 that a single update of the node takes.
    const std::vector<GrpxRegion> many = regions(65);
    // The order matters: until getSurface has succeeded, an update is refused and logged.
    EXPECT_EQ(layer->updateRegion(layer, many.data(), 3, 0), -1);
    EXPECT_EQ(board.logged("[libkel] call getSurface first!\n"), 1);

    GraphicsSurface surface{};
    ASSERT_EQ(layer->getSurface(layer, &surface), 0);
    // Two bytes for each of the 320 pixels of a line.
    EXPECT_EQ(surface.pitch, 640U);
    EXPECT_EQ(surface.width, 320U);
    EXPECT_EQ(surface.height, 240U);
    EXPECT_EQ(surface.format, 0U);
    const Bytes pixels = draw(surface, 3);
    const GraphicsNode& node = board.part<GraphicsNode>();
    // What was drawn through the surface's address is read back from the node's side, so both must
    // be the same memory.
    EXPECT_EQ(node.pixels(), pixels);

    EXPECT_EQ(layer->updateRegion(layer, many.data(), 3, 0), 0);
    EXPECT_EQ(layer->updateRegion(layer, many.data(), 64, 0), 0);
    // The limits on both sides: 64 regions pass, while 65 and 0 are refused whole. The list of
    // updates below shows that neither refused call reached the node, not even with its first 64
    // regions.
    EXPECT_EQ(layer->updateRegion(layer, many.data(), 65, 0), -1);
    EXPECT_EQ(layer->updateRegion(layer, many.data(), 0, 0), -1);
    EXPECT_THAT(node.updates(), ElementsAre(regionBytes(0, 3), regionBytes(0, 64)));
    // A null rectangle is accepted here, and the node gets the last argument as its single word.
    EXPECT_EQ(layer->refresh(layer, nullptr, 5), 0);
    EXPECT_THAT(node.node().calls(0xc0045202), ElementsAre(words({5})));
    EXPECT_EQ(layer->setBlend(layer, 1, 2), 0);
    EXPECT_EQ(layer->setTransparency(layer, 1, 2), 0);
}

TEST(DisplayLayer, NodeThatUpdatesByItselfOrNamesAnUnknownFormatIsRefused)
{
    // A row holds the buffer that the node describes, the results of getSurface and updateRegion,
    // and a line logged once. Flag 1 lets getSurface pass and stops the update. Format 4 fails
    // getSurface, so the update fails as if it had not been called. Format 3 passes both.
    const struct {
        GrpxBuffer buffer;
        int surface;
        int update;
        const char* logged;
    } kNodes[] = {
        {{.flags = 1}, 0, -1, "[libkel] auto update device!\n"},
        {{.format = 4}, -1, -1, "[libkel] call getSurface first!\n"},
        {{.format = 3}, 0, 0, "[libkel] [Grpx] createGraphicsLayer OK!\n"},
    };
    for (const auto& row : kNodes) {
        const Board board = doorStation();
        const GraphicsNode node{board, row.buffer};
        board.run([&] {
            GraphicsLayer* layer = create(0);
            ASSERT_NE(layer, nullptr);
            GraphicsSurface surface{};
            EXPECT_EQ(layer->getSurface(layer, &surface), row.surface);
            // In the row of format 4 getSurface fails and both sides are 0, so this comparison
            // tells most in the row with flags = 1.
            EXPECT_EQ(surface.flags, row.buffer.flags);
            const GrpxRegion region{};
            EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), row.update);
            EXPECT_EQ(board.logged(row.logged), 1) << row.logged;
        });
    }
}

TEST(DisplayLayer, SecondCreateSharesTheLayerAndTheLastReleaseLeavesNothingBehind)
{
    const Board board = doorStation();
    board.boot();
    const GraphicsLayerDesc other{.channel = 1};
    GraphicsLayer* none = nullptr;
    // The node's layer refuses channel 1, whereas the shared layer below takes channels 0 and 1.
    EXPECT_EQ(KEL_createGrpxLayerRV_DISP(&other, &none), -1);
    EXPECT_EQ(board.logged("channel id = 1 error\n"), 1);

    auto cycle = [] {
        GraphicsLayer* layer = create(0);
        ASSERT_NE(layer, nullptr);
        GraphicsSurface surface{};
        ASSERT_EQ(layer->getSurface(layer, &surface), 0);
        const GrpxRegion region{};
        ASSERT_EQ(layer->updateRegion(layer, &region, 1, 0), 0);
        // The create and this addRef make two holders, so the cycle needs two releases to end with
        // nothing held.
        ASSERT_EQ(layer->addRef(layer), 0);
        ASSERT_EQ(layer->release(layer), 0);
        ASSERT_EQ(layer->release(layer), 0);
    };
    expectNoLeak(cycle);
    EXPECT_EQ(registry()[OBJ_FAMILY_DISPLAY], 0U);

    GraphicsLayer* first = create(0);
    ASSERT_NE(first, nullptr);
    // A layer that already exists is handed out again by the same pointer, with a log line.
    EXPECT_EQ(create(0), first);
    EXPECT_EQ(board.logged("obj has been created!\n"), 1);
    // The second create added no holder: one release is the last.
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(registry()[OBJ_FAMILY_DISPLAY], 0U);
}

TEST(DisplayLayer, PanelWithoutGraphicsNodeShowsTheDaemonsSharedLayer)
{
    const Board board = panelWithoutGraphicsNode();
    const SharedGraphicsPeer daemon{board};
    board.boot();

    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    // The set-up has a fixed order: 0x800A first, then 0x8006, which asks for the buffer.
    EXPECT_THAT(daemon.peer().received(), ElementsAre(shared(0x800A), shared(0x8006)));
    const std::vector<BinderPeer::Request> requests = daemon.peer().requests();
    EXPECT_THAT(requests[0].flags, 1U);
    EXPECT_THAT(requests[0].timeoutMs, 10000);
    EXPECT_EQ(board.logged("[libkel] KEL_productGetName:DEMO-DOOR-STATION\n"), 1);
    // The size is logged in hexadecimal: a pitch of 640 times 240 lines is 153600 bytes, 0x25800.
    EXPECT_EQ(board.logged("[libkel] AllocBuffer: 320X240|640 fmt:0 shmKey:47525058 shmSize:25800 0\n"), 1);

    // The daemon's addresses lead nowhere in this process: the layer is the segment of the key.
    GraphicsSurface surface{};
    ASSERT_EQ(layer->getSurface(layer, &surface), 0);
    EXPECT_NE(surface.address, reinterpret_cast<void*>(0xdead0000));
    const Bytes pixels = draw(surface, 5);
    // The segment is attached a second time by its key, so the check does not rely on the address
    // that the layer gave.
    EXPECT_EQ(segment(GrpxBuffer{}.key, pixels.size()), pixels);

    // In messages of 20 regions at most, in order.
    const std::vector<GrpxRegion> many = regions(45);
    ASSERT_EQ(layer->updateRegion(layer, many.data(), 45, 0), 0);
    // No regions is a success that sends nothing, unlike the node's layer, which returns -1. The
    // list below has no fourth message.
    EXPECT_EQ(layer->updateRegion(layer, many.data(), 0, 0), 0);
    // The fields are the number of regions in this message, then the regions: 45 go as 20, 20 and
    // 5.
    EXPECT_THAT(sentOf(daemon.peer(), 0x8005), ElementsAre(shared(0x8005, 0, join({words({20}), regionBytes(0, 20)})),
                                                           shared(0x8005, 0, join({words({20}), regionBytes(20, 20)})),
                                                           shared(0x8005, 0, join({words({5}), regionBytes(40, 5)}))));
    const GrpxRegion rectangle{1, 2, 3, 4};
    EXPECT_EQ(layer->refresh(layer, &rectangle, 9), 0);
    // The value 9 goes before the rectangle, although it is the later argument.
    EXPECT_THAT(sentOf(daemon.peer(), 0x800B), ElementsAre(shared(0x800B, 0, words({9, 1, 2, 3, 4}))));
}

TEST(DisplayLayer, SharedLayerGoesWithTheLastHolderAndSetsUpAgain)
{
    const Board board = panelWithoutGraphicsNode();
    const SharedGraphicsPeer daemon{board};
    board.boot();

    GraphicsLayer* zero = create(0, kSharedLayer);
    GraphicsLayer* one = create(1, kSharedLayer);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(create(0, kSharedLayer), zero);
    EXPECT_EQ(create(2, kSharedLayer), nullptr);
    EXPECT_EQ(registry()[OBJ_FAMILY_DISPLAY], 3U);
    // Two allocations for four creates: the repeated channel 0 and the refused channel 2 ask for
    // no buffer.
    EXPECT_EQ(sentOf(daemon.peer(), 0x8006), (std::vector<Bytes>{shared(0x8006), shared(0x8006, 1)}));

    // The free message carries no channel. Channel 0's layer still sends after channel 1's has gone.
    EXPECT_EQ(one->release(one), 0);
    EXPECT_EQ(sentOf(daemon.peer(), 0x8007), (std::vector<Bytes>{shared(0x8007)}));
    // One release too many still returns 0, but sends no second free message.
    EXPECT_EQ(one->release(one), 0);
    EXPECT_EQ(sentOf(daemon.peer(), 0x8007).size(), 1U);
    const GrpxRegion region{};
    EXPECT_EQ(zero->updateRegion(zero, &region, 1, 0), 0);
    // The pointer is used after its last release. The shared layer's object has to stay readable
    // and answer -1.
    EXPECT_EQ(one->updateRegion(one, &region, 1, 0), -1);

    // Run at the end, when zero has no holder left. Earlier, its create would hand out zero itself
    // and its release would take zero's holder away.
    auto cycle = [] {
        GraphicsLayer* layer = create(0, kSharedLayer);
        ASSERT_NE(layer, nullptr);
        GraphicsSurface surface{};
        ASSERT_EQ(layer->getSurface(layer, &surface), 0);
        ASSERT_EQ(layer->release(layer), 0);
    };
    // A holder that addRef made keeps the layer working after the create's holder has gone, and its release is the
    // last one.
    EXPECT_EQ(zero->addRef(zero), 0);
    EXPECT_EQ(zero->release(zero), 0);
    EXPECT_EQ(zero->updateRegion(zero, &region, 1, 0), 0);
    EXPECT_EQ(zero->release(zero), 0);
    // One from channel 1 and two from channel 0: a release sends the free message even when
    // another holder remains, as the update between the two releases shows.
    EXPECT_EQ(sentOf(daemon.peer(), 0x8007).size(), 3U);
    EXPECT_EQ(zero->updateRegion(zero, &region, 1, 0), -1);
    EXPECT_EQ(zero->release(zero), 0);
    EXPECT_EQ(sentOf(daemon.peer(), 0x8007).size(), 3U);
    expectNoLeak(cycle);
    // The creates above account for a few of these and the cycles for the rest, so the number
    // depends on how often expectNoLeak runs the cycle.
    EXPECT_EQ(sentOf(daemon.peer(), 0x800A).size(), 23U);
}

TEST(DisplayLayer, SharedLayerInTheDaemonsProcessUsesItsAddressAndItsUpdate)
{
    const Board board = panelWithoutGraphicsNode();
    const SharedGraphicsPeer daemon{BinderPeer::InProcess{}};
    board.boot(kVideoDaemon);
    // Started after the boot, since this peer lives in the test's own process and not behind the
    // board.
    ASSERT_TRUE(daemon.peer().start());
    ASSERT_EQ(KEL_adapterGetProcessID(), PROCESS_VIDEO_DAEMON);

    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    GraphicsSurface surface{};
    ASSERT_EQ(layer->getSurface(layer, &surface), 0);
    // In this process the daemon's address is valid, so the layer gives it as it is and needs no
    // segment.
    EXPECT_EQ(surface.address, daemon.directBuffer().data());
    const std::vector<GrpxRegion> many = regions(25);
    ASSERT_EQ(layer->updateRegion(layer, many.data(), 25, 0), 0);
    // The split into 20 regions at most holds here too: 25 go as 20 and 5. The command and channel
    // words are absent, because this is a direct call and not a message.
    EXPECT_THAT(daemon.directUpdates(),
                ElementsAre(join({words({20}), regionBytes(0, 20)}), join({words({5}), regionBytes(20, 5)})));
    EXPECT_TRUE(sentOf(daemon.peer(), 0x8005).empty());
}

TEST(DisplayLayer, SharedLayersFailedRepliesGiveTheirErrorsAndTheNextCallWorks)
{
    const Board board = panelWithoutGraphicsNode();
    const SharedGraphicsPeer daemon{board};
    // The first update: three "try again"; the second: a reply of another command; the rest as usual.
    daemon.peer().answer(
        [usual = SharedGraphicsPeer::answers({}), updates = std::make_shared<int>(0)](ByteView request) -> Answers {
            if (u32At(request, 0) != 0x8005)
                return usual(request);
            switch ((*updates)++) {
            case 0:
                return {{.status = -3}, {.status = -3}, {.status = -3}};
            case 1:
                return {BinderPeer::echo(request, 0, 0x8006, true)};
            default:
                return usual(request);
            }
        });
    board.boot();
    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    const GrpxRegion region{};

    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), -1);
    // Three replies of status -3 use up the one update: a line for each, then a single failure of
    // the send.
    EXPECT_EQ(board.logged("Fail to get buffer, status:-3\n"), 3);
    EXPECT_EQ(board.logged("Grpx_vGrpxSendMsg failed\n"), 1);
    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), -1);
    EXPECT_EQ(board.logged("msgType=8006 .\n"), 1);
    // Neither failure leaves a reply behind that this call could take for its own.
    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), 0);
}

TEST(DisplayLayer, SharedLayerWhoseDaemonFailsTheBufferLeavesNoChannel)
{
    const Board board = panelWithoutGraphicsNode();
    const SharedGraphicsPeer daemon{board};
    daemon.peer().answer(
        [usual = SharedGraphicsPeer::answers({}), allocations = std::make_shared<int>(0)](ByteView request) -> Answers {
            // The command is tested first, so the count moves on with allocations alone and the
            // first of them gets a 16-byte reply.
            if (u32At(request, 0) == 0x8006 && (*allocations)++ == 0)
                return {{Bytes(16)}};
            return usual(request);
        });
    board.boot();

    EXPECT_EQ(create(0), nullptr);
    EXPECT_EQ(board.logged("VGRPX_API_CMD_ALLOC_BUF Send Msg Failed...\n"), 1);
    EXPECT_EQ(registry()[OBJ_FAMILY_DISPLAY], 0U);
    // The channel went with the failure, and the next create opens it again.
    EXPECT_NE(create(0), nullptr);
    // Both creates are counted: the first one had opened its channel before the allocation failed.
    EXPECT_EQ(board.logged("[libkel] BND_create() OK!\n"), 2);
}

TEST(DisplayLayer, LayerWhoseNodeDidNotOpenRefusesItsOperationsAndStillGoes)
{
    const Board board = doorStation();
    board.remove(kGraphicsNode);
    board.boot();

    GraphicsLayer* layer = create(0, kNodeLayer);
    // An unopened node does not fail the create. The failure shows at the layer's first operation,
    // and the layer must still be released.
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(board.logged("Can't open /dev/dispGrpx0\n"), 1);
    GraphicsSurface surface{};
    EXPECT_EQ(layer->getSurface(layer, &surface), -1);
    EXPECT_EQ(board.logged("param is wrong!\n"), 1);
    EXPECT_EQ(layer->release(layer), 0);
    EXPECT_EQ(registry()[OBJ_FAMILY_DISPLAY], 0U);
    EXPECT_NE(create(0, kNodeLayer), nullptr);
}
