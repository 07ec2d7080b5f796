#include "sim/core/slave_chip.h"

#include "sim/fuzzed.h"

#include <kel/adapter.h>

#include <osa.h>
#include <xcc.h>

#include <algorithm>
#include <string>

namespace sim {
namespace {

/// The channels between the chips, as the library makes its ends: the adapter's, and the one on which the slave
/// sends its notifications to the master.
struct Channel {
    const char* name;
    uint32_t bufferSize;
};
constexpr Channel kAdapterChannel{"KEL", 0x100000};
constexpr Channel kNotifyChannel{"Notify", 1024};

/// The slave's end of a channel, bound once the master's end is there.
struct End {
    XCC_Handle handle = nullptr;
    XccBindAttr bind{};
    std::string masterEnd;
    bool bound = false;

    End(const Channel& channel, uint8_t chip) : masterEnd{std::string{channel.name} + "_MToS" + std::to_string(chip)}
    {
        const std::string own = std::string{channel.name} + "_S" + std::to_string(chip) + "ToM";
        const XccCreateAttr create{.bufferSize = channel.bufferSize, .name = own.c_str()};
        require(XCC_create(&create, &handle) == 0, "make the channel end " + own);
        bind = {.peerChip = 0, .processId = PROCESS_MAIN_APPLICATION, .peerName = masterEnd.c_str()};
    }

    /// The library's slave binds before it receives, and waits for the master. This peer binds when it needs to.
    bool bindNow() { return bound = bound || XCC_bind(handle, &bind, 0) == 0; }
};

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

/// A notification from the input, which the master's receive task handles on its own time.
void notifyFromInput(End& notify)
{
    std::optional<Bytes> message = fuzzed::frame(fuzzed::SlaveReplies, kNotifyChannel.bufferSize);
    if (!message || !notify.bindNow())
        return;
    XccBufDesc buffer{.message = message->data(), .length = static_cast<uint32_t>(message->size())};
    XCC_put(notify.handle, &buffer, OSA_TIMEOUT_FOREVER);
}

constexpr uint8_t kNotifies = 0x90;
constexpr uint8_t kMalformed = 0xa0;

/// What becomes of a request, from the input; a notification goes first where it says so.
uint8_t kindFromInput(End& notify)
{
    const uint8_t kind = fuzzed::byte(fuzzed::SlaveReplies).value_or(0);
    if (kind >= kNotifies && kind < kMalformed)
        notifyFromInput(notify);
    return kind;
}

/// Shapes the reply in the request's buffer from the input, and gives how often it is sent: mostly once, at times
/// twice, or not at all. Some replies come after a notification.
int shapeFromInput(const Reply& reply, End& notify)
{
    constexpr uint8_t kOtherIds = 0xc0;
    constexpr uint8_t kRefused = 0xd0;
    constexpr uint8_t kSilent = 0xe0;
    constexpr uint8_t kTwice = 0xf0;
    const uint8_t kind = kindFromInput(notify);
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

void answer(XCC_Handle channel, XccBufDesc& request, End& notify, const SlaveChip::Shape& shape)
{
    if (!request.needReply || request.length < sizeof(AdapterMsgHeader)) {
        if (fuzzed::consults(fuzzed::SlaveReplies))
            kindFromInput(notify);
        XCC_release(channel, &request);
        return;
    }
    const Reply reply{request};
    markAnswered(reply, ADAPTER_REPLY);
    if (shape)
        shape(reply.header(), reply.payload());
    const int replies = fuzzed::consults(fuzzed::SlaveReplies) ? shapeFromInput(reply, notify) : 1;
    if (replies == 0)
        XCC_release(channel, &request);
    // The channel gives a request's buffer back with its first reply, and refuses a second.
    for (int sent = 0; sent < replies; ++sent)
        XCC_put(channel, &request, OSA_TIMEOUT_FOREVER);
}

} // namespace

SlaveChip::SlaveChip(const Board& board, uint8_t chip, Shape shape)
{
    board.addPeer("slaveChip", [chip, shape = std::move(shape)] {
        const XccInitAttr init{
            .chipIndex = chip, .processId = PROCESS_MAIN_APPLICATION, .chipCount = static_cast<uint8_t>(chip + 1)};
        require(XCC_init(&init) == 0, "start the channels");
        End adapter{kAdapterChannel, chip};
        End notify{kNotifyChannel, chip};
        XccBufDesc request{};
        while (XCC_get(adapter.handle, &request, OSA_TIMEOUT_FOREVER) == 0) {
            adapter.bindNow();
            answer(adapter.handle, request, notify, shape);
        }
    });
}

} // namespace sim
