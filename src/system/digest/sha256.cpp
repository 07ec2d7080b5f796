// SHA-256. The context's byte count is 32 bits wide and callers keep contexts of that layout, so the length in the
// padding is that count in bits modulo 2^32, as it always was.
#include <kel/sha256.h>

#include <cstddef>
#include <cstring>

static_assert(sizeof(Sha256Ctx) == 168 && offsetof(Sha256Ctx, pendingLength) == 4 && offsetof(Sha256Ctx, block) == 8 &&
              offsetof(Sha256Ctx, state) == 136);

extern "C" {

constinit const uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constinit const uint32_t sha256_h0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}

namespace {

constexpr uint32_t kBlock = 64;
/// Where the length goes in the last block of the padding.
constexpr uint32_t kLengthField = kBlock - 8;

constexpr uint32_t rotr(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

uint32_t loadBigEndian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void storeBigEndian(uint8_t* p, uint32_t word)
{
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
}

void compress(uint32_t* h, const uint8_t* block)
{
    uint32_t w[64];
    for (unsigned t = 0; t < 16; ++t)
        w[t] = loadBigEndian(block + 4 * t);
    for (unsigned t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (unsigned t = 0; t < 64; ++t) {
        const uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = k + sum1 + choose + sha256_k[t] + w[t];
        const uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = sum0 + majority;
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

void writeState(const uint32_t* state, uint8_t* digest)
{
    for (unsigned i = 0; i < 8; ++i)
        storeBigEndian(digest + 4 * i, state[i]);
}

} // namespace

extern "C" {

KEL_API void sha256_transf(Sha256Ctx* ctx, const uint8_t* data, int blocks)
{
    for (int i = 0; i < blocks; ++i)
        compress(ctx->state, data + size_t(i) * kBlock);
}

KEL_API void sha256_init(Sha256Ctx* ctx)
{
    std::memcpy(ctx->state, sha256_h0, sizeof ctx->state);
    ctx->totalLength = 0;
    ctx->pendingLength = 0;
}

KEL_API void sha256_update(Sha256Ctx* ctx, const void* data, uint32_t length)
{
    const auto* input = static_cast<const uint8_t*>(data);
    const uint32_t pending = ctx->pendingLength;
    const uint32_t first = kBlock - pending < length ? kBlock - pending : length;
    // An empty message may come without an address.
    if (first != 0)
        std::memcpy(ctx->block + pending, input, first);
    if (pending + length < kBlock) {
        ctx->pendingLength = pending + length;
        return;
    }
    const uint32_t rest = length - first;
    const uint32_t blocks = rest / kBlock;
    sha256_transf(ctx, ctx->block, 1);
    sha256_transf(ctx, input + first, int(blocks));
    const uint32_t left = rest % kBlock;
    std::memcpy(ctx->block, input + first + blocks * kBlock, left);
    ctx->pendingLength = left;
    ctx->totalLength += (blocks + 1) * kBlock;
}

KEL_API void sha256_final(Sha256Ctx* ctx, uint8_t* digest)
{
    const uint32_t pending = ctx->pendingLength;
    const uint32_t blocks = pending < kLengthField ? 1 : 2;
    const uint32_t end = blocks * kBlock;
    std::memset(ctx->block + pending, 0, end - pending);
    ctx->block[pending] = 0x80;
    const uint32_t bits = (ctx->totalLength + pending) << 3;
    storeBigEndian(ctx->block + end - 4, bits);
    sha256_transf(ctx, ctx->block, int(blocks));
    writeState(ctx->state, digest);
}

KEL_API void sha256(const void* data, uint32_t length, uint8_t* digest)
{
    Sha256Ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, data, length);
    sha256_final(&ctx, digest);
}

KEL_API void sha256_noPad(const Sha256Ctx* ctx, uint8_t* digest)
{
    writeState(ctx->state, digest);
}
}
