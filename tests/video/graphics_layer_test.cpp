// The graphics layers: the bytes that reach the video daemon and the display node, the pixels that reach their
// buffers, and the layers' lifetimes.
#include "tests/video/graphics_test.h"

#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"

namespace {

/// An IP camera whose video daemon draws the graphics layer in physical memory.
struct DaemonCamera {
    Board board = Board::ipCamera();
    BinderPeer daemon{board, kVideoDaemonBinder};

    explicit DaemonCamera(std::map<uint32_t, BinderPeer::Script> rows = daemonGraphicsRows())
    {
        board.part<VideoConfig>().input(0).words.u32(32, kGraphicsFlag);
        daemon.answer(BinderPeer::byId(std::move(rows)));
    }

    /// The requests of one command, as they reached the daemon.
    std::vector<BinderPeer::Request> sent(uint32_t command) const
    {
        std::vector<BinderPeer::Request> list;
        for (const BinderPeer::Request& request : daemon.requests()) {
            if (u32At(request.bytes, 4) == command)
                list.push_back(request);
        }
        return list;
    }
};

/// The daemon's settings as it reported them (each word its own mark), with the words that a request changed.
Bytes settings(std::initializer_list<std::pair<size_t, uint32_t>> changed)
{
    Record msg{kDaemonMsg};
    msg.u32(4, 0x8009);
    for (uint32_t word = 0; word < 25; ++word)
        msg.u32(8 + word * 4, 0x100 + word);
    for (const auto& [word, value] : changed)
        msg.u32(8 + word * 4, value);
    return msg;
}

} // namespace

TEST(GraphicsLayer, DaemonsBufferAbove2GiBTakesThePixelsDrawnIntoTheSurface)
{
    const DaemonCamera camera;
    camera.board.boot();

    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    GraphicsSurface surface{};
    ASSERT_EQ(layer->getSurface(layer, &surface), 0);
    EXPECT_EQ(surface.pitch, 640U);
    EXPECT_EQ(surface.width, 320U);
    EXPECT_EQ(surface.height, 240U);
    EXPECT_EQ(surface.format, 1U);
    EXPECT_EQ(surface.flags, 0U);
    const Bytes pixels = draw(surface, 7);
    EXPECT_EQ(camera.board.part<PhysicalMemory>().read(kDaemonGraphicsBuffer, pixels.size()), pixels);

    for (const uint32_t command : {0x8006U, 0x8008U}) {
        const std::vector<BinderPeer::Request> asked = camera.sent(command);
        ASSERT_EQ(asked.size(), 1U) << command;
        EXPECT_EQ(asked[0].bytes, Record{kDaemonMsg}.u32(4, command));
        EXPECT_EQ(asked[0].flags, 1U);
        EXPECT_EQ(asked[0].timeoutMs, 10000);
    }
    EXPECT_EQ(camera.board.logged("[libkel] AllocBuffer: 320X240|640 fmt 0|0 phyaddr 88000000\n"), 1);
    EXPECT_EQ(camera.board.logged("[libkel] [VgrxpApi]Dynamic prm: In 260X261, dis [264, 265]262X263 transperency "
                                  "257|258|259 blend 267|266|268 sc 256\n"),
              1);
    EXPECT_EQ(registry()[OBJ_FAMILY_GRAPHICS_LAYER], 1U);
}

TEST(GraphicsLayer, DaemonsLayerSendsBlendAndColourKeyAsWholeSettings)
{
    const DaemonCamera camera;
    camera.board.boot();
    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);

    const struct {
        uint32_t colour, key, type;
    } kKeys[] = {
        {0x102030, 0x102031, 1}, {0x102030, 0x102032, 2}, {0x102030, 0x102030, 0},
        {0x102030, 0x182030, 3}, {0x102030, 0x112030, 1},
    };
    size_t count = camera.daemon.requests().size();
    for (const auto& key : kKeys) {
        ASSERT_EQ(layer->setTransparency(layer, key.colour, key.key), 0);
        const BinderPeer::Request last = lastOf(camera.daemon, ++count);
        EXPECT_EQ(last.bytes, settings({{2, key.type}, {3, key.key}})) << std::hex << key.key;
        EXPECT_EQ(last.flags, 0U);
    }
    // Opaque switches the blend off; any other alpha leaves the switch as the daemon had it.
    ASSERT_EQ(layer->setBlend(layer, 128, 7), 0);
    EXPECT_EQ(lastOf(camera.daemon, ++count).bytes, settings({{2, 1}, {3, 0x112030}, {10, 128}, {12, 7}}));
    ASSERT_EQ(layer->setBlend(layer, 255, 9), 0);
    EXPECT_EQ(lastOf(camera.daemon, ++count).bytes, settings({{2, 1}, {3, 0x112030}, {10, 255}, {11, 0}, {12, 9}}));
    EXPECT_EQ(camera.board.logged("[libkel] TrayColor 182030, Traytype 3\n"), 1);
    EXPECT_EQ(camera.board.logged("[libkel] BlendAlpha 255, BlendDelta 9\n"), 1);
}

TEST(GraphicsLayer, DaemonsUpdateIsDoneOnlyWhenAFullReplySaysSo)
{
    const std::vector<uint32_t> first{1, 0};
    auto rows = daemonGraphicsRows();
    // Done, not done, and a short reply, which says nothing more than that the daemon has taken it.
    rows[0x8005] = [count = std::make_shared<int>(0)](ByteView request) -> Answers {
        switch ((*count)++) {
        case 0:
            return {BinderPeer::echo(request, 0, 1, true)};
        case 1:
            return {BinderPeer::echo(request, 0, 2, true)};
        default:
            return {{Bytes(8)}};
        }
    };
    const DaemonCamera camera{rows};
    camera.board.boot();
    GraphicsLayer* layer = create(0);
    ASSERT_NE(layer, nullptr);
    const GrpxRegion region{1, 2, 3, 4};

    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 1), -1);
    EXPECT_TRUE(camera.sent(0x8005).empty());
    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), 0);
    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), -1);
    EXPECT_EQ(camera.board.logged("UpdataRegion Failed!...\n"), 1);
    EXPECT_EQ(layer->updateRegion(layer, &region, 1, 0), 0);
    const std::vector<BinderPeer::Request> updates = camera.sent(0x8005);
    ASSERT_EQ(updates.size(), 3U);
    EXPECT_EQ(updates[0].bytes, Record{kDaemonMsg}.u32(4, 0x8005));
    EXPECT_EQ(updates[0].flags, 1U);
}

TEST(GraphicsLayer, DaemonsLayerSharesOneChannelAndSetsUpAgainOnlyOnceItHasGone)
{
    const DaemonCamera camera;
    camera.board.boot();
    const int descriptors = openDescriptorCount();

    GraphicsLayer* first = create(0);
    ASSERT_NE(first, nullptr);
    GraphicsSurface before{};
    ASSERT_EQ(first->getSurface(first, &before), 0);
    // Channel 1 shares what channel 0 set up: no second buffer, the same mapping.
    GraphicsLayer* second = create(1);
    EXPECT_EQ(second, first);
    EXPECT_EQ(camera.sent(0x8006).size(), 1U);
    EXPECT_EQ(registry()[OBJ_FAMILY_GRAPHICS_LAYER], 3U);
    EXPECT_EQ(create(2), nullptr);
    EXPECT_EQ(camera.board.logged("Fail to videoOut channel id!\n"), 1);
    // A channel that has the layer is handed it without the line of a create.
    EXPECT_EQ(create(0), first);
    EXPECT_EQ(camera.board.logged("[libkel] [VgrxpApi]createGraphicsLayer OK!\n"), 2);

    // The count starts at 1, and the channel goes when it falls below 0, once.
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(first->setBlend(first, 1, 1), 0);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(first->release(first), 0);
    settle();
    const size_t sentBefore = camera.daemon.requests().size();
    EXPECT_EQ(first->setBlend(first, 1, 1), -1);
    settle();
    EXPECT_EQ(camera.daemon.requests().size(), sentBefore);

    // The next create asks for the buffer again, which has not moved: the surface stays where it was.
    GraphicsLayer* again = create(0);
    ASSERT_EQ(again, first);
    EXPECT_EQ(camera.sent(0x8006).size(), 2U);
    GraphicsSurface after{};
    ASSERT_EQ(again->getSurface(again, &after), 0);
    EXPECT_EQ(after.address, before.address);
    EXPECT_EQ(again->setBlend(again, 1, 1), 0);

    // The buffer's mapping stays for the process, as the application may still hold the surface; the rest goes.
    expectNoLeak([again] {
        ASSERT_EQ(again->release(again), 0);
        ASSERT_EQ(again->release(again), 0);
        ASSERT_EQ(create(0), again);
    });
    EXPECT_EQ(again->release(again), 0);
    EXPECT_EQ(again->release(again), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(GraphicsLayer, DaemonsLayerWaitsForTheDaemonToAppear)
{
    const DaemonCamera camera;
    camera.daemon.appearAfter(3000);
    camera.board.boot();
    const uint64_t start = nowMs();
    EXPECT_NE(create(0), nullptr);
    EXPECT_THAT(nowMs() - start, AllOf(Ge(3000U), Le(4010U)));
}

TEST(GraphicsLayer, DaemonsLayerNeedsItsChannelInTheConfiguration)
{
    const Board board = Board::ipCamera();
    board.boot();
    const GraphicsLayerDesc desc{};
    GraphicsLayer* layer = reinterpret_cast<GraphicsLayer*>(1);
    EXPECT_EQ(KEL_createGrpxLayer(&desc, &layer), -1);
    EXPECT_EQ(layer, nullptr);
}

TEST(GraphicsLayer, DaemonThatNeverAppearsFailsTheCreateAfterTenLookUps)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, kGraphicsFlag);
    board.boot();

    const uint64_t start = nowMs();
    EXPECT_EQ(create(0), nullptr);
    EXPECT_THAT(nowMs() - start, AboutMs(10000));
    EXPECT_EQ(board.logged("BND_getHandleByName camInputBnd failed !\n"), 1);
    EXPECT_EQ(board.logged("Fail to Open Binder!\n"), 1);
    EXPECT_EQ(registry()[OBJ_FAMILY_GRAPHICS_LAYER], 0U);
}
