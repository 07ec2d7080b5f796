#include "bench/figure.h"

#include "sim/video/graphics.h"

#include <kel/graphics_layer.h>

#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace sim;

namespace {

constexpr int kRegions = 16;
constexpr uint32_t kUpdateRegions = 0xc0045201;

/// An application that draws a menu updates its regions at each change, through the door station's graphics node.
/// The reference copies the regions into a buffer of its own and makes the same request on the same node, as the
/// driver needs its regions in memory that the caller does not touch meanwhile.
void measureGrpxUpdate(bench::State& state)
{
    const Board board = *Board::named("door-station");
    board.boot();
    const GraphicsLayerDesc desc{};
    GraphicsLayer* layer = nullptr;
    GraphicsSurface surface{};
    require(createGraphicsLayer(&desc, &layer) == 0 && layer->getSurface(layer, &surface) == 0,
            "create the door station's graphics layer");
    GrpxRegion regions[kRegions];
    for (uint32_t index = 0; index < kRegions; ++index)
        regions[index] = {index * 16, index * 8, index * 16 + 15, index * 8 + 7};

    const bench::Work update = [&] {
        if (layer->updateRegion(layer, regions, kRegions, 0) != 0)
            fatal("the regions were not updated");
    };

    const int node = open(kGraphicsNode, O_RDWR | O_CLOEXEC);
    require(node >= 0, "open the graphics node");
    GrpxRegion copied[kRegions];
    struct {
        const GrpxRegion* regions;
        uint32_t count;
    } request{copied, kRegions};
    const bench::Work bare = [&] {
        memcpy(copied, regions, sizeof regions);
        benchmark::DoNotOptimize(copied);
        if (ioctl(node, kUpdateRegions, &request) != 0)
            fatal("the node refused the update");
    };
    // The first request on a descriptor lets the board find the node behind it.
    bare();
    update();
    bench::requireNoAllocation(bare);
    bench::requireNoAllocation(update);
    bench::compare(state, 1000, update, bare);
    close(node);
}

const bench::Figure grpxUpdateFigure{"grpx-update", 1.1, measureGrpxUpdate};

} // namespace
