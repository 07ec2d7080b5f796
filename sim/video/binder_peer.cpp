/*
 * Serves the far end of a binder channel: a loop takes each request, journals it, lets the
 * listener see it, then sends what the fuzzer's input, the script or a plain echo gives. With a
 * Board the loop runs in the peer that the board starts; otherwise start() runs it on a thread.
 * Both hold the same State as the BinderPeer object, which is how requests() finds the journal.
 * The loop reads script and listener without a lock, so they have to be set before it runs.
 */
#include "sim/video/binder_peer.h"

#include "sim/clock.h"
#include "sim/fuzzed.h"

#include <bnd.h>

#include <cstring>
#include <thread>

namespace sim {
namespace {

// A journal entry is plain bytes, so this head of fixed size goes in front of each request.
// serve() writes it and requests() strips it, so both depend on the same layout.
struct RequestHead {
    uint32_t flags;
    int32_t timeoutMs;
};

/// A channel's buffer is some KiB; a longer reply only repeats what a shorter one shows.
constexpr size_t kMostFuzzedReply = 4096;

/// The replies from a fuzzer's input: bytes, a bare status, none, or two.
std::vector<BinderPeer::Answer> fuzzedAnswers()
{
    const std::optional<uint8_t> kind = fuzzed::byte(fuzzed::BinderReplies);
    if (!kind)
        return {};
    // The limits are tested from the highest down, so their order matters: 0xf8 and up gives two
    // replies, 0xf0 to 0xf7 none, 0xe0 to 0xef a status, anything lower one reply.
    constexpr uint8_t kStatus = 0xe0;
    constexpr uint8_t kSilent = 0xf0;
    constexpr uint8_t kTwice = 0xf8;
    if (*kind >= kTwice)
        return {{fuzzed::frame(fuzzed::BinderReplies, kMostFuzzedReply).value_or(Bytes{})},
                {fuzzed::frame(fuzzed::BinderReplies, kMostFuzzedReply).value_or(Bytes{})}};
    if (*kind >= kSilent)
        return {};
    // 0xe3 becomes status -3, and 0xe0 itself gives status 0 with no bytes.
    if (*kind >= kStatus)
        return {{.status = -(*kind - kStatus)}};
    return {{fuzzed::frame(fuzzed::BinderReplies, kMostFuzzedReply).value_or(Bytes{})}};
}

} // namespace

BinderPeer::BinderPeer(const Board& board, const char* channel) : state_{std::make_shared<State>()}
{
    board.addPeer(channel, [state = state_, name = std::string{channel}] {
        if (state->appearAfterMs)
            sleepMs(state->appearAfterMs);
        BND_Handle own = nullptr;
        if (BND_init(0) != 0 || BND_create(name.c_str(), nullptr, &own) != 0)
            return;
        serve(*state, own);
    });
}

BinderPeer::BinderPeer(const char* channel, InProcess /*here*/) : state_{std::make_shared<State>()}, name_{channel} {}

bool BinderPeer::start() const
{
    BND_Handle own = nullptr;
    if (BND_init(0) != 0 || BND_create(name_.c_str(), nullptr, &own) != 0)
        return false;
    // The thread holds its own reference to the state, because serve() never returns and may
    // outlast this object.
    std::thread{[state = state_, own] { serve(*state, own); }}.detach();
    return true;
}

void BinderPeer::serve(State& state, BND_Handle own)
{
    while (true) {
        BndXfer request{};
        if (BND_get(own, &request, -1) != 0)
            continue;
        const ByteView bytes{static_cast<const uint8_t*>(request.buffer), request.length};
        Bytes entry(sizeof(RequestHead));
        const RequestHead head{request.flags, request.senderTimeout};
        memcpy(entry.data(), &head, sizeof head);
        entry.insert(entry.end(), bytes.begin(), bytes.end());
        // The entry is made before any reply goes out, so a sender that has its answer can count
        // on the request being in the journal.
        state.requests.append(0, entry);
        if (state.listener)
            state.listener(bytes);
        // A request that wants no reply stops here, so the script never sees it; only the journal
        // and the listener do.
        if (!(request.flags & BND_FLAG_REPLY))
            continue;
        const std::vector<Answer> answers = fuzzed::consults(fuzzed::BinderReplies) ? fuzzedAnswers()
                                            : state.script
                                                ? state.script(bytes)
                                                : std::vector<Answer>{Answer{Bytes(bytes.begin(), bytes.end())}};
        for (const Answer& answer : answers) {
            // Pauses add up: delays of 100 and 50 send the second answer about 150 ms after the
            // request was handled.
            if (answer.delayMs)
                sleepMs(answer.delayMs);
            BND_reply(own, &request, answer.bytes.data(), answer.bytes.size(), answer.status);
        }
    }
}

std::vector<BinderPeer::Request> BinderPeer::requests() const
{
    std::vector<Request> list;
    for (const Journal::Entry& entry : state_->requests.entries()) {
        RequestHead head{};
        memcpy(&head, entry.data.data(), sizeof head);
        list.push_back({static_cast<uint8_t>(head.flags), head.timeoutMs, entry.timeMs,
                        Bytes(entry.data.begin() + sizeof head, entry.data.end())});
    }
    return list;
}

std::vector<Bytes> BinderPeer::received() const
{
    std::vector<Bytes> list;
    for (const Request& request : requests())
        list.push_back(request.bytes);
    return list;
}

BinderPeer::Answer BinderPeer::echo(ByteView request, size_t offset, uint32_t word, bool change)
{
    Answer answer{Bytes(request.begin(), request.end())};
    // The word has to fit whole: in an 84-byte request offset 80 is changed, while 81 leaves the
    // echo as it was.
    if (change && offset + 4 <= answer.bytes.size())
        memcpy(answer.bytes.data() + offset, &word, 4);
    return answer;
}

BinderPeer::Answer BinderPeer::echo(ByteView request, std::initializer_list<std::pair<size_t, uint32_t>> words)
{
    Answer answer{Bytes(request.begin(), request.end())};
    for (const auto& [offset, word] : words) {
        if (offset + 4 <= answer.bytes.size())
            memcpy(answer.bytes.data() + offset, &word, 4);
    }
    return answer;
}

BinderPeer::Script BinderPeer::byId(std::map<uint32_t, Script> rows)
{
    constexpr size_t kIdAt = 4;
    return [rows = std::move(rows)](ByteView request) {
        // Word 1 ends at byte 8, so a shorter request has no id and is echoed like one without a
        // row.
        const auto row = request.size() >= kIdAt + 4 ? rows.find(u32At(request, kIdAt)) : rows.end();
        if (row == rows.end())
            return std::vector<Answer>{Answer{Bytes(request.begin(), request.end())}};
        return row->second(request);
    };
}

} // namespace sim
