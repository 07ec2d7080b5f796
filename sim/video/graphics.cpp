/*
 * Plays three counterparts of a graphics layer, each described by one GrpxBuffer: rows for the
 * daemon's channel, a peer for the shared layer, and a device node. The shared peer backs its
 * buffer with a System V segment, or, inside the library's process, with the state behind
 * `inProcess`, which its constructor sets up before it installs the script. Direct updates and
 * node updates go to journals, from which the accessors copy them out.
 */
#include "sim/video/graphics.h"

#include "sim/sandbox.h"

#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace sim {
namespace {

constexpr size_t kDaemonMessage = 2124;
constexpr size_t kSharedMessage = 332;
constexpr uint32_t kRegionSize = 16;

using Answers = std::vector<BinderPeer::Answer>;

/// What the daemon in a process of its own hands as its buffer's address and its update entry: addresses there,
/// which lead nowhere in the library's process.
constexpr uint32_t kElsewhere = 0xdead0000;

/// The reply of the shared layer's allocation: key, size, pitch, width, height, format, flags, direct address.
Answers allocated(ByteView request, const GrpxBuffer& buffer, uint32_t direct)
{
    // The request's first two words come back, and the eight fields follow in bytes 8 to 39.
    Record reply{kSharedMessage};
    reply.put(0, slice(request, 0, 8))
        .put(8, words({uint32_t(buffer.key), buffer.size(), buffer.pitch, buffer.width, buffer.height, buffer.format,
                       buffer.flags, direct}));
    return {{reply}};
}

/// The direct update's record in the library's process: its count word and the regions behind it.
constinit Journal* directJournal = nullptr;

// The 0x800A reply hands out this function's address. A plain function carries no state, so it
// reaches the journal through `directJournal`. The regions have to lie directly behind the count:
// a count of 3 records 4 + 3 * 16 = 52 bytes.
int directUpdate(void* countWord)
{
    uint32_t count = 0;
    memcpy(&count, countWord, sizeof count);
    if (directJournal)
        directJournal->append(0, bytesAt(countWord, sizeof count + count * kRegionSize));
    return 0;
}

// Replies carry the address of `buffer`, so it must keep its size once the peer is made.
struct InProcessState {
    Bytes buffer;
    Journal updates;
};
// Shared by the whole process: a second in-process peer replaces it, and the accessors of both
// then show the newer state.
InProcessState* inProcess = nullptr;

} // namespace

BinderPeer::Script SharedGraphicsPeer::answers(GrpxBuffer buffer, bool here)
{
    return [buffer, here](ByteView request) -> Answers {
        // A request too short for a command counts as 0 and falls through to the echo.
        const uint32_t command = request.size() >= 4 ? u32At(request, 0) : 0;
        switch (command) {
        case 0x8006: {
            // The reply has one 32-bit word for the address, so this form needs a process whose
            // addresses fit in 32 bits.
            if (here)
                return allocated(request, buffer, uint32_t(reinterpret_cast<uintptr_t>(inProcess->buffer.data())));
            // The segment outlives this answer, as the daemon's does, until the board's IPC namespace goes.
            const int id = shmget(buffer.key, buffer.size(), IPC_CREAT | 0666);
            // Without IPC_EXCL a repeated allocation gets the existing segment of that key; shmget
            // fails if that one is smaller than the size asked for.
            require(id >= 0, "make the layer's segment");
            return allocated(request, buffer, kElsewhere);
        }
        case 0x800A: {
            Record reply{kSharedMessage};
            // The request is copied first, because one longer than 8 bytes would otherwise cover
            // the address in word 2.
            reply.put(0, request);
            reply.u32(8, here ? uint32_t(reinterpret_cast<uintptr_t>(&directUpdate)) : kElsewhere);
            return {{reply}};
        }
        default:
            return {BinderPeer::echo(request)};
        }
    };
}

std::map<uint32_t, BinderPeer::Script> daemonGraphicsRows(GrpxBuffer buffer)
{
    auto reply = [](ByteView request, size_t at, const Bytes& fields) {
        Record answer{kDaemonMessage};
        answer.put(0, slice(request, 0, 8)).put(at, fields);
        return Answers{{answer}};
    };
    // 0x8005 gets its own bytes back with word 0 set to 1; the other two rows build a full daemon
    // message with their fields from byte 8.
    return {
        {0x8005, [](ByteView request) { return Answers{BinderPeer::echo(request, 0, 1, true)}; }},
        {0x8006,
         [=](ByteView request) {
             return reply(request, 8,
                          words({kDaemonGraphicsBuffer, buffer.pitch, buffer.width, buffer.height, buffer.format,
                                 buffer.format}));
         }},
        {0x8008,
         [=](ByteView request) {
             Record params{100};
             // Each word holds 0x100 plus its index, so a value read from a wrong offset shows
             // where it came from: 0x103 stands at byte 8 + 3 * 4 = 20 of the reply.
             for (uint32_t word = 0; word < 25; ++word)
                 params.u32(word * 4, 0x100 + word);
             return reply(request, 8, params);
         }},
    };
}

SharedGraphicsPeer::SharedGraphicsPeer(const Board& board, GrpxBuffer buffer) : peer_{board, kGrpxSharedBinder}
{
    peer_.answer(answers(buffer, false));
}

SharedGraphicsPeer::SharedGraphicsPeer(BinderPeer::InProcess here, GrpxBuffer buffer) : peer_{kGrpxSharedBinder, here}
{
    inProcess = new InProcessState{Bytes(buffer.size()), {}};
    directJournal = &inProcess->updates;
    peer_.answer(answers(buffer, true));
}

std::span<uint8_t> SharedGraphicsPeer::directBuffer() const
{
    // Empty unless a peer was made in this process.
    return inProcess ? std::span<uint8_t>{inProcess->buffer} : std::span<uint8_t>{};
}

std::vector<Bytes> SharedGraphicsPeer::directUpdates() const
{
    std::vector<Bytes> list;
    if (inProcess) {
        for (const Journal::Entry& entry : inProcess->updates.entries())
            list.push_back(entry.data);
    }
    return list;
}

GraphicsNode::GraphicsNode(const Board& board, GrpxBuffer buffer)
    : board_{board}, buffer_{buffer}, node_{board.node(kGraphicsNode)}
{
    // The file has to reach past the buffer's end: the default layer needs 4096 + 640 * 240 =
    // 157696 bytes.
    board.writeFile(kGraphicsNode, Bytes(kBufferAt + buffer.size()));
    node_.answer(0xc0045200, words({kBufferAt, buffer.pitch, buffer.width, buffer.height, buffer.format, buffer.flags,
                                    buffer.size(), 0, 0, 0, 0}));
    // The regions, which the request's record points to, are what the driver reads.
    node_.on(0xc0045201, 8, [updates = updates_](void* argument) {
        // Word 0 is the address of the regions and word 1 their count, so 3 regions are 48 bytes.
        // They are copied during the call, while the caller's memory still holds them.
        const auto* record = static_cast<const uint32_t*>(argument);
        const auto* regions = reinterpret_cast<const uint8_t*>(uintptr_t{record[0]});
        updates.append(0, ByteView{regions, size_t{record[1]} * kRegionSize});
        return 0;
    });
    node_.on(0xc0045202, 4, [](void*) { return 0; });
}

Bytes GraphicsNode::pixels() const
{
    return slice(text(board_.readFile(kGraphicsNode)), kBufferAt, buffer_.size());
}

std::vector<Bytes> GraphicsNode::updates() const
{
    std::vector<Bytes> list;
    for (const Journal::Entry& entry : updates_.entries())
        list.push_back(entry.data);
    return list;
}

} // namespace sim
