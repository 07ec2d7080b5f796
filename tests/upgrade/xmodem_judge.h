// A public XMODEM receiver as the judge of 132-byte packets.
#pragma once

#include "sim/clock.h"
#include "tests/test.h"

#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xmodem_judge {

constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
/// The receiver asks again every ten seconds; a loaded machine may take a few of those to start it.
constexpr int kAnswerMs = 30'000;

/// The receiver's next answer, or 0 when none comes in time.
inline uint8_t answer(int from)
{
    pollfd ready{.fd = from, .events = POLLIN, .revents = 0};
    uint8_t byte = 0;
    if (TEMP_FAILURE_RETRY(poll(&ready, 1, kAnswerMs)) != 1 || TEMP_FAILURE_RETRY(read(from, &byte, 1)) != 1)
        return 0;
    return byte;
}

inline bool sendAll(int to, const Bytes& bytes)
{
    return TEMP_FAILURE_RETRY(write(to, bytes.data(), bytes.size())) == static_cast<ssize_t>(bytes.size());
}

} // namespace xmodem_judge

/// What an XMODEM receiver keeps of these packets, as a public receiver judges them. The packets go to it as a sender
/// would send them: the first when it asks, each next one when it has taken the last, so the judge does not depend
/// on how fast the machine starts it.
inline Bytes receivedByRx(const std::vector<Bytes>& packets)
{
    using namespace xmodem_judge;
    // The receiver knows only the machine's clock.
    const sim::MachinePace pace;
    int toRx[2] = {};
    int fromRx[2] = {};
    EXPECT_EQ(pipe2(toRx, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromRx, O_CLOEXEC), 0);
    unlink("/tmp/image.bin");
    const pid_t rx = fork();
    if (rx == 0) {
        dup2(toRx[0], STDIN_FILENO);
        dup2(fromRx[1], STDOUT_FILENO);
        if (chdir("/tmp") == 0)
            execlp("rx", "rx", "-X", "-q", "image.bin", nullptr);
        _exit(127);
    }
    close(toRx[0]);
    close(fromRx[1]);

    bool taken = answer(fromRx[0]) == kNak;
    EXPECT_TRUE(taken) << "the receiver never asked for the first packet";
    for (size_t index = 0; taken && index < packets.size(); ++index) {
        taken = sendAll(toRx[1], packets[index]) && answer(fromRx[0]) == kAck;
        EXPECT_TRUE(taken) << "the receiver refused packet " << index;
    }
    // The receiver may ask for the end twice before it trusts it.
    bool ended = false;
    for (int tries = 0; taken && !ended && tries < 3; ++tries)
        ended = sendAll(toRx[1], {kEot}) && answer(fromRx[0]) == kAck;
    EXPECT_TRUE(!taken || ended) << "the receiver did not take the end";
    close(toRx[1]);
    close(fromRx[0]);

    int status = 0;
    EXPECT_EQ(TEMP_FAILURE_RETRY(waitpid(rx, &status, 0)), rx);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    std::ifstream out{"/tmp/image.bin", std::ios::binary};
    return {std::istreambuf_iterator<char>{out}, {}};
}
