// The ring of command slots. Any process may have written the indexes, so they are reduced to the ring at every use.
#include "serial/ptz/block.h"

#include <optional>

using namespace kel;
using namespace kel::ptz;

namespace {

constexpr int kLockTimeoutMs = 10'000;
constexpr char kLockTimeout[] = "wait cmd sem timeout";
constexpr int kNoAnswer = -2;

/// The slot that has taken the command.
std::optional<uint32_t> post(PtzCmdShm& block, const PtzCmdRecord& record, Caller caller = {})
{
    const Hold hold{block.lock, kLockTimeoutMs, kLockTimeout, caller};
    if (!hold)
        return std::nullopt;
    if (block.count >= kSlotCount) {
        logError(caller, "cmdQue is full,lost a cmd[%d]\n", record.command);
        return std::nullopt;
    }
    const uint32_t first = block.writeIndex % kSlotCount;
    for (uint32_t step = 0; step < kSlotCount; ++step) {
        const uint32_t slot = (first + step) % kSlotCount;
        if (block.slotState[slot] != SlotState::Free)
            continue;
        block.slots[slot] = record;
        block.slotState[slot] = SlotState::Posted;
        block.writeIndex = (slot + 1) % kSlotCount;
        ++block.count;
        return slot;
    }
    return std::nullopt;
}

/// Waits for the slot's answer, and frees the slot with or without one.
int collect(PtzCmdShm& block, uint32_t slot, PtzCmdRecord& record, Caller caller = {})
{
    const bool woken = waitFor(block.answerSem[slot], record.timeoutMs);
    const Hold hold{block.lock, kLockTimeoutMs, kLockTimeout, caller};
    if (!hold)
        return -1;

    const SlotState state = block.slotState[slot];
    block.slotState[slot] = SlotState::Free;
    if (state == SlotState::Answered) {
        // The post of an answer that came just too late must not wake the slot's next sender.
        if (!woken)
            sem_trywait(&block.answerSem[slot]);
        record.answer = block.slots[slot].answer;
        return record.answer.result == 0 ? 0 : -1;
    }
    logError(caller, "wait ack err,cmd:%d ,pCurStatus=%d\n", record.command, static_cast<int>(state));
    if (state == SlotState::Posted && block.count != 0)
        --block.count;
    return kNoAnswer;
}

} // namespace

int KEL_commViscaSendLocal(ViscaCommHandle* hComm, PtzCmdRecord* pCmdDetail)
{
    if (!hasBlock(hComm) || !isGiven(pCmdDetail, "pCmdDetail"))
        return -1;
    logUntagged(Level::Debug, "send visc,cmd=%d,ack=%d,timeout=%d\n", pCmdDetail->command, pCmdDetail->answerWanted,
                pCmdDetail->timeoutMs);
    const auto slot = post(*hComm->block, *pCmdDetail);
    if (!slot)
        return -1;
    return pCmdDetail->answerWanted != 0 ? collect(*hComm->block, *slot, *pCmdDetail) : 0;
}

int KEL_commViscaGet(ViscaCommHandle* hComm, PtzCmdRecord* pCmdDetail)
{
    if (!hasBlock(hComm) || !isGiven(pCmdDetail, "pCmdDetail"))
        return -1;
    PtzCmdShm& block = *hComm->block;
    const Hold hold{block.lock};
    if (!hold || block.count == 0)
        return -1;

    const uint32_t slot = block.readIndex % kSlotCount;
    block.readIndex = (slot + 1) % kSlotCount;
    if (block.slotState[slot] != SlotState::Posted) {
        KEL_WARN("*pCurStatus=%d,cmdType=%d,rd=%d,wd=%d,count=%d\n", static_cast<int>(block.slotState[slot]),
                 block.slots[slot].command, slot, block.writeIndex, block.count);
        return -1;
    }
    *pCmdDetail = block.slots[slot];
    block.slotState[slot] = pCmdDetail->answerWanted != 0 ? SlotState::Taken : SlotState::Free;
    --block.count;
    return 0;
}

int KEL_commViscaAck(ViscaCommHandle* hComm, const PtzCmdRecord* pCmdDetail)
{
    if (!hasBlock(hComm) || !isGiven(pCmdDetail, "pCmdDetail"))
        return -1;
    PtzCmdShm& block = *hComm->block;
    const Hold hold{block.lock, kLockTimeoutMs, kLockTimeout};
    if (!hold)
        return -1;

    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (block.slotState[slot] == SlotState::Taken && block.slots[slot].command == pCmdDetail->command) {
            block.slots[slot].answer = pCmdDetail->answer;
            block.slotState[slot] = SlotState::Answered;
            sem_post(&block.answerSem[slot]);
        }
    }
    return 0;
}
