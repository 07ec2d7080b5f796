// The judge of the CRCs that the Wi-Fi collector writes and checks.
#pragma once

#include "sim/bytes.h"
#include "sim/sandbox.h"

#include <cstdio>
#include <string>

/// The CRC of the bytes as python3's zlib gives it.
inline uint32_t pythonCrc(sim::ByteView bytes)
{
    std::string digits;
    for (const uint8_t byte : bytes) {
        char pair[3];
        snprintf(pair, sizeof pair, "%02x", byte);
        digits += pair;
    }
    const sim::ShellResult result =
        sim::shell("python3 -c 'import zlib; print(zlib.crc32(bytes.fromhex(\"" + digits + "\")))'");
    return static_cast<uint32_t>(std::stoul(result.output));
}
