#include "bench/figure.h"

#include "sim/motion/lens_boards.h"

#include <kel/lens.h>

#include <bnd.h>
#include <osa.h>

#include <cstring>

using namespace sim;

namespace {

/// Reading a dome's zoom from its lens process, which runs in a process of its own and answers at once. The reference
/// writes the same debug line and puts the same 264-byte message on a channel of its own to that process, then reads
/// the reply.
void measureGetZoom(bench::State& state)
{
    const Board board = lensDome();
    board.boot();
    const LensDesc desc{.channel = 0};
    LensObject* lens = nullptr;
    require(createLens(&desc, &lens) == 0 && lens->getZoomValue, "create the lens");
    BND_Handle own = nullptr;
    require(BND_open(kLensBinder, &own) == 0, "open the lens process's channel");

    constexpr uint32_t kGetZoom = 108;
    uint32_t zoom = 0;
    const bench::Work getZoom = [&] {
        if (lens->getZoomValue(lens, &zoom) != 0)
            fatal("the zoom was not read");
    };
    getZoom(); // The first request opens the library's channel to the lens process.
    bench::requireNoAllocation(getZoom);
    bench::compare(state, 1000, getZoom, [&] {
        uint8_t message[264] = {};
        std::memcpy(message + 4, &kGetZoom, sizeof kGetZoom);
        bench::logLine(bench::kDebug, "DEBUG2 PAL_len %s chn %d, send to Len msgType:%d\n", "getZoomValue", 0,
                       int(kGetZoom));
        BndXfer xfer{.flags = BND_FLAG_REPLY, .size = sizeof message, .length = sizeof message, .buffer = message};
        if (BND_put(own, &xfer, 10000) != 0 || BND_get(own, &xfer, 10000) != 0)
            fatal("the exchange failed");
        std::memcpy(&zoom, message + 8, sizeof zoom);
    });
}

const bench::Figure getZoomFigure{"lens-get-zoom", 1.15, measureGetZoom};

} // namespace
