// The process that flashes a peripheral micro-controller for the library, at the other end of a System V message
// queue.
#pragma once

#include "sim/bytes.h"

#include <string>
#include <vector>

namespace sim {

/// The flashing process's side of the queue made from a key file and a project id. It keeps every message that the
/// library sends; its answers are queued ahead, in the order that the library is to find them, so that it can answer
/// late, refuse (0x15) or fall silent (no answer).
class UpgradeQueue {
public:
    static constexpr long kToPeer = 3;
    static constexpr long kFromPeer = 4;

    UpgradeQueue(std::string keyFile, int projectId);

    /// The queue's id, or -1 while nobody has made it.
    int id() const;
    /// One message of one byte for each.
    void answer(std::initializer_list<uint8_t> bytes) const;
    /// What the library has sent since the last call.
    std::vector<Bytes> received() const;
    /// Takes back the answers that the library has not read.
    void forgetAnswers() const;

private:
    std::string keyFile_;
    int projectId_;
};

} // namespace sim
