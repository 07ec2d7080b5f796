/*
 * Plays the peer on a System V message queue: answers go in as type 4 and the library's messages
 * are taken out as type 3, so both directions share one queue without reading each other's
 * messages.
 */
#include "sim/serial/upgrade_queue.h"

#include <sys/ipc.h>
#include <sys/msg.h>

namespace sim {
namespace {

struct OneByte {
    long type;
    uint8_t text[1];
};

} // namespace

UpgradeQueue::UpgradeQueue(std::string keyFile, int projectId) : keyFile_{std::move(keyFile)}, projectId_{projectId} {}

int UpgradeQueue::id() const
{
    // Without IPC_CREAT the queue is looked up on each call and never made here.
    return msgget(ftok(keyFile_.c_str(), projectId_), 0);
}

void UpgradeQueue::answer(std::initializer_list<uint8_t> bytes) const
{
    for (uint8_t byte : bytes) {
        OneByte message{kFromPeer, {byte}};
        msgsnd(id(), &message, 1, IPC_NOWAIT);
    }
}

std::vector<Bytes> UpgradeQueue::received() const
{
    std::vector<Bytes> messages;
    struct {
        long type;
        uint8_t text[512];
    } message{};
    const int queue = id();
    // A message of no bytes gives 0 and is kept; -1, as on an empty queue, ends the loop.
    for (ssize_t size; (size = msgrcv(queue, &message, sizeof message.text, kToPeer, IPC_NOWAIT)) >= 0;)
        messages.emplace_back(message.text, message.text + size);
    return messages;
}

void UpgradeQueue::forgetAnswers() const
{
    OneByte left{};
    const int queue = id();
    while (msgrcv(queue, &left, 1, kFromPeer, IPC_NOWAIT) == 1) {
    }
}

} // namespace sim
