// A public XMODEM receiver as the judge of 132-byte packets.
#pragma once

#include "tests/test.h"

#include <fstream>

/// What an XMODEM receiver keeps of these packets, as a public receiver judges them. It reads the line in real time,
/// and takes an EOT only after a pause, so the packets go to it one after the other. It may drop what waits on its
/// line when it starts, so the first packet waits long enough for a slow start on a loaded machine.
inline Bytes receivedByRx(const std::vector<Bytes>& packets)
{
    std::string feed = "sleep 1.5";
    for (size_t index = 0; index < packets.size(); ++index) {
        const std::string file = "/tmp/packet" + std::to_string(index);
        std::ofstream{file, std::ios::binary}.write(reinterpret_cast<const char*>(packets[index].data()),
                                                    static_cast<std::streamsize>(packets[index].size()));
        feed += "; cat " + file + "; sleep 0.2";
    }
    feed += "; for end in 1 2 3; do sleep 1; printf '\\004'; done; sleep 1";
    const ShellResult result = shell("cd /tmp && (" + feed + ") | timeout 30 rx -X -q image.bin > /dev/null");
    EXPECT_EQ(result.status, 0) << result.output;
    std::ifstream out{"/tmp/image.bin", std::ios::binary};
    return {std::istreambuf_iterator<char>{out}, {}};
}
