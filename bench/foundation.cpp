#include "bench/figure.h"

#include <kel/adapter.h>
#include <kel/crc.h>

#include <xcc.h>

#include <zlib.h>

using namespace sim;

namespace {

void measureCrc32(bench::State& state)
{
    Board::ipCamera().boot();
    const Bytes data = noise(1 << 20);
    uint32_t crc = 0;
    bench::compare(
        state, 4, [&] { KEL_calCrc32(&crc, data.data(), data.size()); },
        [&] { crc = crc32(crc, data.data(), data.size()); });
}

XCC_Handle openChannel(const char* own, const char* peer)
{
    const XccCreateAttr create{.bufferSize = 0x100000, .name = own};
    const XccBindAttr bind{.peerName = peer};
    XCC_Handle channel = nullptr;
    require(XCC_create(&create, &channel) == 0 && XCC_bind(channel, &bind, -1) == 0, "open a channel");
    return channel;
}

/// The adapter owns the receiving end of its channel, so the bare exchange has a twin of it, between the same
/// processes.
void measureAdapter(bench::State& state)
{
    static constexpr uint32_t kModule = 20;
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] {
        KEL_adapterSlaveAttachProc([](AdapterMsgHeader*) { return 0; }, kModule);
        XCC_Handle channel = openChannel("slave", "master");
        for (XccBufDesc buffer{}; XCC_get(channel, &buffer, -1) == 0; XCC_put(channel, &buffer, -1))
            buffer.isReply = 1;
    });
    board.boot();
    XCC_Handle channel = openChannel("master", "slave");

    struct {
        AdapterMsgHeader header;
        uint8_t payload[32];
    } message{};
    bench::compare(
        state, 200,
        [&] {
            message.header = {.nChipId = 1, .timeout = -1, .needReply = 1, .module = kModule, .length = 32};
            if (KEL_adapterMasterProc(&message.header) != 0)
                fatal("the request failed");
        },
        [&] {
            XccBufDesc buffer{.message = &message, .length = sizeof message, .needReply = 1};
            if (XCC_put(channel, &buffer, -1) != 0)
                fatal("the put failed");
        });
}

const bench::Figure crc32Figure{"crc32", 1.05, measureCrc32};
const bench::Figure adapterFigure{"adapter", 2.5, measureAdapter};

} // namespace
