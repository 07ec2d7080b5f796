/*
 * Emulates the motor driver around one shared Head: the node's handlers and the setters below both
 * work on it, so a position set through either shows in the next state answer. Requests carry
 * 24-byte records, and answers are the state or range words padded with zeros. A plain read()
 * gives the state words without the padding.
 */
#include "sim/motion/simple_motor.h"

#include "sim/clock.h"
#include "sim/fuzzed.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kGoto = 17;

class MotorNode : public Node {
public:
    explicit MotorNode(const MiscMotor::Head* head) : head_{head} {}

    ssize_t read(int /*fd*/, std::span<uint8_t> into) override
    {
        // Fuzzed input fills the caller's whole buffer; the real state gives at most 12 bytes, so
        // a 24-byte read returns 12.
        if (fuzzed::fill(fuzzed::NodeRecords, into))
            return static_cast<ssize_t>(into.size());
        const auto words = head_->state();
        const size_t size = std::min(into.size(), sizeof words);
        std::memcpy(into.data(), words.data(), size);
        return static_cast<ssize_t>(size);
    }

private:
    const MiscMotor::Head* head_;
};

/// The driver's read-back: the state's words and then zeros, 24 bytes.
int answerWith(void* argument, std::array<uint32_t, 3> words)
{
    std::memset(argument, 0, kMotorRecordSize);
    std::memcpy(argument, words.data(), sizeof words);
    return 0;
}

} // namespace

std::array<uint32_t, 3> MiscMotor::Head::state() const
{
    return {nowMs() < selfTestEndMs ? kMotorSelfTest : 0, x.load(), y.load()};
}

// `head` must stay declared before `node`, because its address is passed on while `node` is being
// initialised.
MiscMotor::MiscMotor(const Board& board) : node{board.attach<MotorNode>(kMiscMotorNode, &*head)}
{
    Head* const driver = &*head;
    node.on(kMotorControl, kMotorRecordSize, [driver](void* argument) {
        uint32_t words[6];
        std::memcpy(words, argument, sizeof words);
        // Other commands succeed too but leave the position as it was.
        if (words[0] == kGoto) {
            driver->x = words[1];
            driver->y = words[2];
        }
        return 0;
    });
    node.on(kMotorGetState, 0, [driver](void* argument) { return answerWith(argument, driver->state()); });
    node.on(kMotorGetRange, 0, [driver](void* argument) { return answerWith(argument, {0, driver->rangeEnd, 0}); });
}

void MiscMotor::selfTest(uint64_t milliseconds) const
{
    const uint64_t now = nowMs();
    // Saturates instead of wrapping: at now = 5000, adding kForever would give 4999, a self test
    // that is already over.
    head->selfTestEndMs = milliseconds > kForever - now ? kForever : now + milliseconds;
}

void MiscMotor::standAt(uint32_t x, uint32_t y) const
{
    head->x = x;
    head->y = y;
}

void MiscMotor::setRangeEnd(uint32_t x) const
{
    head->rangeEnd = x;
}

std::vector<Bytes> MiscMotor::controls() const
{
    return node.calls(kMotorControl);
}

ssize_t KeptLine::write(int /*fd*/, ByteView from)
{
    writes_.append(0, from);
    return static_cast<ssize_t>(from.size());
}

Board simpleMotorHead()
{
    const Board board = Board::ipCamera();
    board.makeFolder("/mnt/mtd/Config");
    board.part<MiscMotor>();
    return board;
}

} // namespace sim
