#include "sim/core/slave_chip.h"

#include "sim/fuzzed.h"

#include <kel/adapter.h>

#include <osa.h>
#include <xcc.h>

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

/// The longest message on the channel, as the library makes its end.
constexpr uint32_t kBufferSize = 0x100000;

struct Reply {
    XccBufDesc& buffer;

    AdapterMsgHeader& header() const { return *static_cast<AdapterMsgHeader*>(buffer.message); }
    std::span<uint8_t> payload() const
    {
        return {static_cast<uint8_t*>(buffer.message) + sizeof(AdapterMsgHeader),
                buffer.length - sizeof(AdapterMsgHeader)};
    }
};

/// What a slave's library does with a request that it handled: it gives back the same bytes, marked as the answer.
void markAnswered(const Reply& reply, uint32_t isReply)
{
    reply.buffer.needReply = 0;
    reply.buffer.isReply = 1;
    reply.header().needReply = 0;
    reply.header().isReply = isReply;
}

/// Overwrites the start of the payload with as many bytes as the input gives.
void payloadFromInput(const Reply& reply)
{
    const std::span<uint8_t> payload = reply.payload();
    const std::optional<Bytes> given = fuzzed::frame(fuzzed::SlaveReplies, payload.size());
    if (given)
        std::ranges::copy(*given, payload.begin());
}

uint32_t wordFromInput()
{
    uint32_t word = 0;
    fuzzed::fill(fuzzed::SlaveReplies, {reinterpret_cast<uint8_t*>(&word), sizeof word});
    return word;
}

/// Shapes the reply in the request's buffer from the input, and gives how often it is sent: mostly once, at times
/// twice, or not at all.
int shapeFromInput(const Reply& reply)
{
    constexpr uint8_t kMalformed = 0xa0;
    constexpr uint8_t kOtherIds = 0xc0;
    constexpr uint8_t kRefused = 0xd0;
    constexpr uint8_t kSilent = 0xe0;
    constexpr uint8_t kTwice = 0xf0;
    const uint8_t kind = fuzzed::byte(fuzzed::SlaveReplies).value_or(0);
    AdapterMsgHeader& header = reply.header();
    if (kind >= kMalformed && kind < kOtherIds) {
        // Any status and any length in the header, and a message that may end early.
        header.isReply = wordFromInput();
        header.length = wordFromInput();
        reply.buffer.length -= wordFromInput() % (reply.payload().size() + 1);
    } else if (kind >= kOtherIds && kind < kRefused) {
        header.nChipId = wordFromInput();
        header.module = wordFromInput();
        header.command = wordFromInput();
    } else if (kind >= kRefused && kind < kSilent) {
        header.isReply = ADAPTER_REFUSAL;
    } else if (kind >= kSilent && kind < kTwice && header.timeout >= 0) {
        // Only a caller with a time-out can be left without an answer: one that waits without limit would hang,
        // which is why the library's slave answers every request.
        return 0;
    }
    payloadFromInput(reply);
    return kind >= kTwice ? 2 : 1;
}

void answer(XCC_Handle channel, XccBufDesc& request)
{
    if (!request.needReply || request.length < sizeof(AdapterMsgHeader)) {
        XCC_release(channel, &request);
        return;
    }
    const Reply reply{request};
    markAnswered(reply, ADAPTER_REPLY);
    const int replies = fuzzed::consults(fuzzed::SlaveReplies) ? shapeFromInput(reply) : 1;
    if (replies == 0)
        XCC_release(channel, &request);
    // The channel gives a request's buffer back with its first reply, and refuses a second.
    for (int sent = 0; sent < replies; ++sent)
        XCC_put(channel, &request, OSA_TIMEOUT_FOREVER);
}

} // namespace

SlaveChip::SlaveChip(const Board& board, uint8_t chip)
{
    board.addPeer("slaveChip", [chip] {
        char own[32];
        char master[32];
        snprintf(own, sizeof own, "KEL_S%dToM", chip);
        snprintf(master, sizeof master, "KEL_MToS%d", chip);
        const XccInitAttr init{.chipIndex = chip,
                               .processId = PROCESS_MAIN_APPLICATION,
                               .chipCount = static_cast<uint8_t>(chip + 1)};
        const XccCreateAttr create{.bufferSize = kBufferSize, .name = own};
        XCC_Handle channel = nullptr;
        require(XCC_init(&init) == 0 && XCC_create(&create, &channel) == 0, std::string{"make the channel end "} + own);
        const XccBindAttr bind{.peerChip = 0, .processId = PROCESS_MAIN_APPLICATION, .peerName = master};
        bool bound = false;
        XccBufDesc request{};
        while (XCC_get(channel, &request, OSA_TIMEOUT_FOREVER) == 0) {
            // The master's end is there once it has sent; the library's slave binds before, and waits for it.
            bound = bound || XCC_bind(channel, &bind, 0) == 0;
            answer(channel, request);
        }
    });
}

} // namespace sim
