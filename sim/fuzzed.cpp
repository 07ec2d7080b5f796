#include "sim/fuzzed.h"

#include "sim/shared.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace sim::fuzzed {
namespace {

/// libFuzzer's inputs are a few KiB; the rest of a longer one is left out.
constexpr size_t kMostInput = 64 * 1024;

/// The input and how far the models have read it, for all processes alike.
struct Stream {
    std::atomic<uint32_t> answers;
    std::atomic<bool> open;
    std::atomic<size_t> size;
    std::atomic<size_t> next;
    uint8_t bytes[kMostInput];
};

constinit Stream* stream = nullptr;

Stream& shared()
{
    if (!stream)
        stream = new (allocateShared(sizeof(Stream))) Stream{};
    return *stream;
}

/// Takes `count` bytes, or as many as are left; their place in the input, and how many.
std::span<const uint8_t> take(size_t count)
{
    Stream& input = shared();
    const size_t size = input.size;
    size_t at = input.next.load();
    size_t taken = 0;
    do {
        if (at >= size)
            return {};
        taken = std::min(count, size - at);
    } while (!input.next.compare_exchange_weak(at, at + taken));
    return {input.bytes + at, taken};
}

} // namespace

void consult(uint32_t answers)
{
    shared().answers |= answers;
}

void begin(ByteView input)
{
    Stream& kept = shared();
    kept.open = false;
    const size_t size = std::min(input.size(), kMostInput);
    std::copy_n(input.begin(), size, kept.bytes);
    kept.size = size;
    kept.next = 0;
    kept.open = true;
}

void end()
{
    shared().open = false;
}

bool consults(Answer answer)
{
    if (!stream)
        return false;
    const Stream& input = *stream;
    return input.open && (input.answers & answer) != 0 && input.next < input.size;
}

bool fill(Answer answer, std::span<uint8_t> record)
{
    if (!consults(answer))
        return false;
    const std::span<const uint8_t> bytes = take(record.size());
    std::ranges::copy(bytes, record.begin());
    return !bytes.empty();
}

std::optional<uint8_t> byte(Answer answer)
{
    uint8_t value = 0;
    if (!fill(answer, {&value, 1}))
        return std::nullopt;
    return value;
}

std::optional<Bytes> frame(Answer answer, size_t most)
{
    uint8_t length[2] = {};
    if (!fill(answer, length))
        return std::nullopt;
    const size_t wanted = (length[0] | size_t{length[1]} << 8) % (most + 1);
    const std::span<const uint8_t> bytes = take(wanted);
    return Bytes(bytes.begin(), bytes.end());
}

std::optional<int> result(Answer answer)
{
    // The failures that drivers give, and the small counts that some requests return.
    constexpr int kErrors[] = {EIO,       EAGAIN, EINTR,  EINVAL, ENOTTY, EBUSY,
                               ETIMEDOUT, ENODEV, EFAULT, ENOMEM, EPERM,  ENOSPC};
    constexpr uint8_t kCounts = 0xe0;
    constexpr uint8_t kFailures = 0xf0;
    const std::optional<uint8_t> value = byte(answer);
    if (!value)
        return std::nullopt;
    if (*value < kCounts)
        return 0;
    if (*value < kFailures)
        return *value - kCounts;
    return -kErrors[(*value - kFailures) % std::size(kErrors)];
}

} // namespace sim::fuzzed
