/*
 * Plays two serial peers by hooking the line's receive callback and sending each reply from inside
 * it. Setters choose the replies, and they share a mutex with the callback, so a reply can change
 * between requests. The callback holds the peer's address, so the peer must live as long as its
 * line is in use.
 */
#include "sim/serial/link_peers.h"

namespace sim {

LensMcu::LensMcu(const Board& board, const std::string& tty) : line_{fitSerialLine(board, tty)}
{
    line_.onReceive([this](SerialLine& line, ByteView request) {
        // Seven bytes make the shortest whole frame, one without a payload.
        if (request.size() < 7 || request[0] != 0xAA || request[1] != 0x10)
            return;
        const std::lock_guard lock{mutex_};
        if (const auto found = answers_.find(request[4]); found != answers_.end())
            line.send(frame(request[2], request[4], found->second));
    });
}

Bytes LensMcu::frame(uint8_t sequence, uint8_t code, ByteView payload)
{
    Bytes bytes = join({Bytes{0xAA, 0x10, sequence, static_cast<uint8_t>(payload.size() + 2), code},
                        Bytes(payload.begin(), payload.end())});
    // The sum covers everything from AA on, modulo 256: sequence 1, code 0x20 and no payload give
    // AA 10 01 02 20, then DD and 55.
    uint32_t sum = 0;
    for (const uint8_t byte : bytes)
        sum += byte;
    bytes.push_back(static_cast<uint8_t>(sum));
    bytes.push_back(0x55);
    return bytes;
}

LensMcu& LensMcu::answer(uint8_t code, Bytes payload)
{
    const std::lock_guard lock{mutex_};
    answers_[code] = std::move(payload);
    return *this;
}

SecondBoard::SecondBoard(const Board& board, const std::string& tty) : line_{fitSerialLine(board, tty)}
{
    line_.onReceive([this](SerialLine& line, ByteView frame) {
        const std::lock_guard lock{mutex_};
        if (silent_ || frame.size() < 4)
            return;
        const uint8_t op = frame[0];
        const uint8_t object = frame[1];
        if (op == 3) {
            line.send(Bytes{4, object, 0, 0});
        } else if (op == 1 && object == 3) {
            // The count is the actual number of address bytes, so the default reply is 5 3 0 12
            // and twelve zeros.
            line.send(join({Bytes{5, 3, 0, static_cast<uint8_t>(addresses_.size())}, addresses_}));
        }
    });
}

SecondBoard& SecondBoard::addresses(Bytes reply)
{
    const std::lock_guard lock{mutex_};
    addresses_ = std::move(reply);
    return *this;
}

SecondBoard& SecondBoard::silent(bool silent)
{
    const std::lock_guard lock{mutex_};
    silent_ = silent;
    return *this;
}

} // namespace sim
