// Bytes to and from a controller that is being upgraded over a serial port.
#pragma once

#include <kel/comm_port.h>

#include <osa.h>

#include <cstdint>
#include <span>

namespace kel::upgrade {

/// One byte from the port, or -1 when none came in the port's wait.
inline int readByte(CommPort& port)
{
    uint8_t byte = 0;
    return port.read(&port, &byte, 1) == 1 ? byte : -1;
}

inline int writeBytes(CommPort& port, std::span<const uint8_t> bytes)
{
    return port.write(&port, bytes.data(), static_cast<int>(bytes.size()));
}

enum class Answer { Token, Silence, OtherBytes };

struct AwaitPolicy {
    int reads;                  ///< The most bytes to read.
    uint32_t paceMs = 0;        ///< Reads start this far apart; 0 reads back to back.
    bool endsOnSilence = false; ///< A read without a byte ends the wait.
};

/// Reads until the token comes; `onOther` sees each other byte.
template <class OnOther>
Answer awaitToken(CommPort& port, uint8_t token, AwaitPolicy policy, OnOther onOther)
{
    bool silent = true;
    for (int read = 0; read < policy.reads; ++read) {
        const uint32_t start = OSA_getCurTimeInMsec();
        const int byte = readByte(port);
        if (byte == token)
            return Answer::Token;
        if (byte < 0 && policy.endsOnSilence)
            return Answer::Silence;
        if (byte >= 0) {
            silent = false;
            onOther(static_cast<uint8_t>(byte));
        }
        const uint32_t spent = OSA_getCurTimeInMsec() - start;
        if (spent < policy.paceMs)
            OSA_msleep(policy.paceMs - spent);
    }
    return silent ? Answer::Silence : Answer::OtherBytes;
}

inline Answer awaitToken(CommPort& port, uint8_t token, AwaitPolicy policy)
{
    return awaitToken(port, token, policy, [](uint8_t) {});
}

} // namespace kel::upgrade
