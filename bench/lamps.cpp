#include "bench/figure.h"
#include "sim/node.h"

#include <kel/lamps.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace sim;

namespace {

constexpr char kSmartIr[] = "/dev/kemSmartIR";
constexpr uint32_t kGetCfg = 0xc0045201;
constexpr uint32_t kSet = 0xc0045200;

/// One brightness set on an IR channel through the smart-IR driver, and the brightness kept for the lens. The
/// reference makes the same request on a descriptor of its own, with the record filled beforehand.
void measureSet(bench::State& state)
{
    const Board board = Board::ipCamera();
    board.node(kSmartIr).answer(kGetCfg, Record{44}.u32(0, 2).u32(4, 5).u32(8, 3)).accept(kSet);
    board.boot();
    SmartIrHandle* ir = nullptr;
    require(KEL_smartIrCreate(nullptr, &ir) == 0, "create the smart-IR handle");
    const int fd = open(kSmartIr, O_RDWR);
    require(fd >= 0, "open the smart-IR node");

    SmartIrParams params{.param0 = 0, .brightness = 300, .channel = 1, .reserved = {}};
    SmartIrSetRecord record{.param0 = 0, .brightness = 300, .channel = 1, .type = 0, .param2 = 0, .reserved = {}};
    const auto set = [&] {
        if (KEL_smartIrSetParamsEx(ir, &params) != 0)
            fatal("the set failed");
    };
    bench::requireNoAllocation(set);

    bench::compare(state, 20000, set, [&] {
        if (ioctl(fd, kSet, &record) != 0)
            fatal("the direct request failed");
    });
    close(fd);
    KEL_smartIrDelete(ir);
}

const bench::Figure setFigure{"smart-ir-set", 1.2, measureSet};

} // namespace
