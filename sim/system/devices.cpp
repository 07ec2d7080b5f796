/*
 * Answers requests on the crypt node and the misc node. Each handler gets the caller's argument
 * pointer, copies data through it and returns 0. The chip's answers are fixed when it is fitted,
 * and the reset key follows a time window fixed at registration. The alarm inputs lie in board
 * storage that the handler and the Alarms object share.
 */
#include "sim/system/devices.h"

#include "sim/core/identity.h"

#include <atomic>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kGetHwid = 0xc0045003;
constexpr uint32_t kGetLanguage = 0xc0045004;
constexpr uint32_t kGetUserAttribute = 0xc0045006;
constexpr uint32_t kGetResetKey = 0xc0044d54;
constexpr uint32_t kGetAlarms = 0xc0044d01;
constexpr uint32_t kReleased = 1;
constexpr uint32_t kPressed = 0;

/// Fills the caller's buffer of a {address, length} record.
Node::Handler fillBuffer(const std::string& content)
{
    return [content](void* argument) {
        // The address field has 32 bits, so the caller's buffer must lie in the low 4 GiB. Content
        // of 5 bytes fills 5 bytes of a 16-byte buffer, without a terminator; a 3-byte buffer gets
        // the first 3.
        uint32_t record[2];
        std::memcpy(record, argument, sizeof record);
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(record[0])), content.data(),
                    std::min<size_t>(record[1], content.size()));
        return 0;
    };
}

} // namespace

void fitCryptChip(const Board& board, const CryptChip& chip)
{
    board.node(kCryptNode)
        .on(kGetHwid, 8, fillBuffer(chip.hwid))
        .on(kGetLanguage, 8, fillBuffer(chip.language))
        .answer(kGetUserAttribute, words({chip.userAttribute}), 4);
}

void holdResetKey(const Board& board, uint64_t afterMs, uint64_t forMs)
{
    const uint64_t fromMs = nowMs() + afterMs;
    board.node(kMiscNode).on(kGetResetKey, 0, [fromMs, forMs](void* argument) {
        const uint64_t now = nowMs();
        // The window is half open: registered at 1000 with afterMs 500 and forMs 200, the key
        // reads pressed from 1500 to 1699 and released from 1700.
        const uint32_t state = now >= fromMs && now < fromMs + forMs ? kPressed : kReleased;
        std::memcpy(argument, &state, sizeof state);
        return 0;
    });
}

struct Alarms::State {
    std::atomic<uint32_t> inputs;
    std::atomic<int> reads;
    std::atomic<bool> changing;
    std::atomic<uint32_t> changedInputs;
    std::atomic<uint64_t> changeAtMs;
};

Alarms::Alarms(const Board& board) : state_{reinterpret_cast<State*>(board.storage("alarms", sizeof(State)).data())}
{
    State* state = state_;
    board.node(kMiscNode).on(kGetAlarms, 0, [state](void* argument) {
        ++state->reads;
        // A due change takes effect in the first read that finds it due; no timer runs for it.
        if (state->changing && nowMs() >= state->changeAtMs) {
            state->inputs = state->changedInputs.load();
            state->changing = false;
        }
        const uint32_t inputs = state->inputs;
        std::memcpy(argument, &inputs, sizeof inputs);
        return 0;
    });
}

void Alarms::setInputs(uint32_t bits) const
{
    // A change still pending stays pending, and replaces these bits when it falls due.
    state_->inputs = bits;
}

void Alarms::changeInputs(uint32_t bits, uint64_t afterMs) const
{
    // Disarmed first and armed last, so that a read which starts between these stores does not
    // pair the new bits with the old time.
    state_->changing = false;
    state_->changedInputs = bits;
    state_->changeAtMs = nowMs() + afterMs;
    state_->changing = true;
}

int Alarms::reads() const
{
    return state_->reads;
}

} // namespace sim
