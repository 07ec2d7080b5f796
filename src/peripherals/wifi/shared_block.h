// The collector's block of System V shared memory. Every process of the chip that starts the collector attaches the
// same block, and it outlives them all, so its layout is fixed to the byte.
#pragma once

#include "base/sync.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel::wifi {

inline constexpr uint32_t kSendPipe = 15;
inline constexpr uint32_t kReceivePipe = 19;

/// One USB pipe as the process that made it left it. The address is that process's own, cut to 32 bits where addresses
/// are wider: only its difference to another address of the same mapping is ever used.
struct PipeRecord {
    uint32_t number;
    uint32_t reserved0;
    uint32_t address; ///< Of the pipe's mapped buffer; 0 when the driver offers no mapping.
    uint32_t mapLength;
    uint32_t reserved1[2];
    uint32_t bufferSize;
    uint32_t linkWordA;
    uint32_t reserved2[4];
};
static_assert(sizeof(PipeRecord) == 48 && offsetof(PipeRecord, address) == 8 && offsetof(PipeRecord, mapLength) == 12 &&
              offsetof(PipeRecord, bufferSize) == 24 && offsetof(PipeRecord, linkWordA) == 28);

/// A device that the module heard, its words in host order.
struct MacRecord {
    uint32_t words[7];
    char mac[17];
    uint8_t gap0;
    char secondMac[17];
    uint8_t gap1;
    char text[35];
    uint8_t unread[73];
};
static_assert(sizeof(MacRecord) == 172 && offsetof(MacRecord, mac) == 28 && offsetof(MacRecord, secondMac) == 46 &&
              offsetof(MacRecord, text) == 64 && offsetof(MacRecord, unread) == 99);

/// A virtual identity that the module reported, its words in host order.
struct VirtualRecord {
    uint32_t words[6];
    uint8_t byteA;
    uint8_t byteB;
    char mac[17];
    uint8_t gap0;
    char secondMac[17];
    uint8_t gap1;
    char text1[127];
    uint8_t gap2;
    char text2[63];
    uint8_t gap3;
    char text3[63];
    uint8_t gap4;
    char text4[31];
    uint8_t gap5;
    char text5[31];
    uint8_t gap6;
    char text6[15];
    uint8_t gap7;
    char text7[15];
    uint8_t gap8;
    char text8[15];
    uint8_t gap9;
    char text9[15];
    uint8_t unread[3];
};
static_assert(sizeof(VirtualRecord) == 448 && offsetof(VirtualRecord, mac) == 26 &&
              offsetof(VirtualRecord, secondMac) == 44 && offsetof(VirtualRecord, text1) == 62 &&
              offsetof(VirtualRecord, text2) == 190 && offsetof(VirtualRecord, text3) == 254 &&
              offsetof(VirtualRecord, text4) == 318 && offsetof(VirtualRecord, text5) == 350 &&
              offsetof(VirtualRecord, text6) == 382 && offsetof(VirtualRecord, text7) == 398 &&
              offsetof(VirtualRecord, text8) == 414 && offsetof(VirtualRecord, text9) == 430 &&
              offsetof(VirtualRecord, unread) == 445);

/// What the module upgrade keeps beside the module's answer.
struct UpgradeFields {
    uint32_t status;    ///< 0 no answer, 1 start taken, 3 upgrade done, 4 upgrade failed; set by the receive thread.
    uint32_t sequence;  ///< Of the next data message.
    uint32_t remaining; ///< Image bytes still to send.
};

inline constexpr size_t kMacRecords = 800;
inline constexpr size_t kVirtualRecords = 100;

struct SharedBlock {
    PipeRecord send;
    PipeRecord receive;
    uint32_t linkWordB;
    uint32_t linkWordA;
    uint32_t macRead;
    uint32_t macWrite;
    uint32_t virtualRead;
    uint32_t virtualWrite;
    uint32_t macWaiting;
    uint32_t virtualWaiting;
    UpgradeFields upgrade;
    MacRecord macs[kMacRecords];
    VirtualRecord virtuals[kVirtualRecords];
};
static_assert(offsetof(SharedBlock, receive) == 48 && offsetof(SharedBlock, linkWordB) == 96 &&
              offsetof(SharedBlock, linkWordA) == 100 && offsetof(SharedBlock, macRead) == 104 &&
              offsetof(SharedBlock, macWrite) == 108 && offsetof(SharedBlock, virtualRead) == 112 &&
              offsetof(SharedBlock, virtualWrite) == 116 && offsetof(SharedBlock, macWaiting) == 120 &&
              offsetof(SharedBlock, virtualWaiting) == 124 && offsetof(SharedBlock, upgrade) == 128 &&
              offsetof(SharedBlock, macs) == 140 && offsetof(SharedBlock, virtuals) == 137740 &&
              sizeof(SharedBlock) == 182540);

/// A ring of the shared block. Other processes write the same words, so every index and count read from them is
/// brought back inside the ring before it is used. A full ring drops its oldest record.
template <class Record, size_t N>
class Ring {
public:
    Ring(Record (&slots)[N], uint32_t& read, uint32_t& write, uint32_t& waiting)
        : slots_{slots}, read_{read}, write_{write}, waiting_{waiting}
    {
    }

    /// Adds a record, which `fill` writes into its slot.
    template <class Fill>
    void push(Fill&& fill)
    {
        const uint32_t at = inside(write_);
        fill(slots_[at]);
        write_ = next(at);
        if (waiting_ < N) {
            ++waiting_;
            return;
        }
        waiting_ = N;
        // The oldest record was just overwritten: the next read starts with the one after it.
        read_ = write_;
    }

    /// Hands each waiting record to `take`, oldest first, and empties the ring. The number handed out.
    template <class Take>
    uint32_t drain(Take&& take)
    {
        const uint32_t count = waiting_ > N ? N : waiting_;
        uint32_t at = inside(read_);
        for (uint32_t i = 0; i < count; ++i) {
            take(i, slots_[at]);
            at = next(at);
        }
        read_ = at;
        waiting_ = 0;
        return count;
    }

private:
    static uint32_t inside(uint32_t index) { return index < N ? index : 0; }
    static uint32_t next(uint32_t index) { return index + 1 < N ? index + 1 : 0; }

    Record (&slots_)[N];
    uint32_t& read_;
    uint32_t& write_;
    uint32_t& waiting_;
};

inline Ring<MacRecord, kMacRecords> macRing(SharedBlock& block)
{
    return {block.macs, block.macRead, block.macWrite, block.macWaiting};
}

inline Ring<VirtualRecord, kVirtualRecords> virtualRing(SharedBlock& block)
{
    return {block.virtuals, block.virtualRead, block.virtualWrite, block.virtualWaiting};
}

} // namespace kel::wifi
