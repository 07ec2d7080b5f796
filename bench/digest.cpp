#include "bench/figure.h"

#include <kel/sha256.h>

#include <sha2.h>

using namespace sim;

namespace {

/// A digest of an upgrade image: 1 MiB through the library's one-shot digest, against the reference's block function
/// alone over the same 16384 blocks, with no padding or copying at all.
void measureSha256(bench::State& state)
{
    Board::ipCamera().boot();
    const Bytes data = noise(1 << 20);
    uint8_t digest[32];
    uint32_t words[8] = {};
    const bench::Work ours = [&] {
        sha256(data.data(), uint32_t(data.size()), digest);
        benchmark::DoNotOptimize(digest);
    };
    bench::requireNoAllocation(ours);
    bench::compare(state, 4, ours, [&] {
        for (size_t at = 0; at < data.size(); at += SHA256_BLOCK_LENGTH)
            SHA256Transform(words, data.data() + at);
        benchmark::DoNotOptimize(words);
    });
}

const bench::Figure sha256Figure{"sha256", 1.1, measureSha256};

} // namespace
