#include "tests/test.h"

#include "sim/bytes.h"
#include "sim/sandbox.h"

#include <kel/sha256.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* digest, size_t length = 32)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

/// What sha256sum says of the bytes.
std::string judged(const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen("/tmp/message", "wb");
    EXPECT_TRUE(file);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
    const ShellResult result = shell("sha256sum /tmp/message");
    EXPECT_EQ(result.status, 0);
    return result.output.substr(0, 64);
}

std::vector<uint8_t> randomBytes(std::mt19937& random, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

} // namespace

TEST(Sha256, AgreesWithSha256sumOnEveryShortLengthAndOnAMebibyteInRandomPieces)
{
    const Board board = Board::ipCamera();
    board.boot();
    std::mt19937 random(24);

    // Every way the padding can fall: one block, two blocks, and several whole blocks before it.
    std::string mine, theirs;
    for (size_t length = 0; length < 200; ++length) {
        const std::vector<uint8_t> message = randomBytes(random, length);
        uint8_t digest[32];
        sha256(message.data(), uint32_t(length), digest);
        mine += hex(digest) + "\n";
        theirs += judged(message) + "\n";
    }
    EXPECT_EQ(mine, theirs);

    const std::vector<uint8_t> big = randomBytes(random, 1 << 20);
    Sha256Ctx ctx;
    sha256_init(&ctx);
    for (size_t at = 0; at < big.size();) {
        const size_t piece = std::min<size_t>(random() % 300, big.size() - at);
        sha256_update(&ctx, big.data() + at, uint32_t(piece));
        at += piece;
    }
    uint8_t digest[32];
    sha256_final(&ctx, digest);
    EXPECT_EQ(hex(digest), judged(big));
}

TEST(Sha256, ReadsOutTheStateWithoutThePendingBytes)
{
    const Board board = Board::ipCamera();
    board.boot();
    EXPECT_EQ(static_cast<const uint32_t*>(exportedData("sha256_h0"))[7], 0x5be0cd19U);
    EXPECT_EQ(static_cast<const uint32_t*>(exportedData("sha256_k"))[63], 0xc67178f2U);

    Sha256Ctx ctx;
    sha256_init(&ctx);
    uint8_t state[32];
    sha256_noPad(&ctx, state);
    EXPECT_EQ(hex(state), "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19");

    // After 100 bytes only the first block is in the state; the other 36 wait, and the context goes on as before.
    std::vector<uint8_t> message(100, 'a');
    sha256_update(&ctx, message.data(), 100);
    EXPECT_EQ(ctx.totalLength, 64U);
    EXPECT_EQ(ctx.pendingLength, 36U);
    Sha256Ctx oneBlock;
    sha256_init(&oneBlock);
    sha256_transf(&oneBlock, message.data(), 1);
    uint8_t expected[32];
    sha256_noPad(&oneBlock, expected);
    sha256_noPad(&ctx, state);
    EXPECT_EQ(hex(state), hex(expected));
    uint8_t digest[32];
    sha256_final(&ctx, digest);
    EXPECT_EQ(hex(digest), judged(message));

    // A count of 0 or below leaves the state alone.
    sha256_transf(&oneBlock, nullptr, 0);
    sha256_transf(&oneBlock, nullptr, -1);
    sha256_noPad(&oneBlock, state);
    EXPECT_EQ(hex(state), hex(expected));
}
