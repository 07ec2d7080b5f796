/*
 * Answers netlink requests for a partition's counter pairs out of a table in the board's shared
 * memory. The constructor registers one Service, whose open() makes a further Service for each
 * socket, all working on that same table. set() fills a slot of the table; a request written to a
 * socket is looked up there by name, and the answer goes out on that socket's descriptor before
 * the write returns. requests() reads the count that those writes keep.
 */
#include "sim/storage/flash_counters.h"

#include "sim/device.h"
#include "sim/fuzzed.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kProtocol = 25;
constexpr size_t kMessageSize = 1516;
constexpr size_t kPartitions = 8;
// The most that fit one answer: 40 + 184 * 8 = 1512 of 1516 bytes, while a 185th pair would end at
// 1520.
constexpr size_t kMaxPairs = 184;

/// The library's request: a netlink header, then a tag and the partition's name.
namespace request {
constexpr size_t kTag = 16;
constexpr char kTagText[] = "request-";
constexpr size_t kName = 24;
constexpr size_t kNameSize = 16;
constexpr size_t kSize = kName + kNameSize;
} // namespace request

/// The answer: the netlink header's length, the count of pairs, then the pairs.
namespace answer {
constexpr size_t kLength = 0;
constexpr size_t kCount = 16;
constexpr size_t kPairs = 40;
constexpr size_t kPairSize = 8;
} // namespace answer

/// In the board's shared memory, so that the library's process sees what the test set.
struct Entry {
    char name[16];
    // 0 marks a free slot, which lookups skip and set() may take.
    uint32_t count;
    uint32_t pairs[kMaxPairs][2];
};
// Holds plain arrays and no pointers, as an address from one process means nothing in another.
struct Table {
    uint32_t requests;
    Entry entries[kPartitions];
};

} // namespace

class FlashCounters::Service : public SocketService, public Device {
public:
    explicit Service(Table& table) : table_{table} {}

    using Device::open;
    Device* open(int answers) override
    {
        auto* socket = new Service{table_};
        socket->answers_ = answers;
        return socket;
    }

    ssize_t write(int /*fd*/, ByteView from) override
    {
        // Counted before the checks, so a request refused with EINVAL counts too.
        ++table_.requests;
        // The tag is compared without its terminating zero, since the name follows directly: 16 +
        // 8 = 24.
        if (from.size() < request::kSize ||
            memcmp(from.data() + request::kTag, request::kTagText, sizeof request::kTagText - 1) != 0)
            return -EINVAL;
        const std::string name = textAt(Bytes{from.begin() + request::kName, from.begin() + request::kSize}, 0);
        Record reply{kMessageSize};
        // The length is that of the whole message, however few pairs it carries.
        reply.u32(answer::kLength, kMessageSize);
        for (const Entry& entry : table_.entries) {
            if (entry.count == 0 || name != entry.name)
                continue;
            reply.u32(answer::kCount, entry.count);
            for (uint32_t pair = 0; pair < entry.count; ++pair) {
                const size_t at = answer::kPairs + answer::kPairSize * pair;
                if (at + answer::kPairSize > kMessageSize)
                    break;
                reply.u32(at, entry.pairs[pair][0]).u32(at + sizeof(uint32_t), entry.pairs[pair][1]);
            }
        }
        fuzzed::fill(fuzzed::NetlinkAnswers, reply);
        if (::send(answers_, reply.data(), reply.size(), 0) < 0)
            return -errno;
        return from.size();
    }

private:
    Table& table_;
    int answers_ = -1;
};

FlashCounters::FlashCounters(const Board& board) : table_{board.storage("flash-counters", sizeof(Table))}
{
    registerSocketService(AF_NETLINK, kProtocol, new Service{*reinterpret_cast<Table*>(table_.data())});
}

FlashCounters& FlashCounters::set(std::string_view partition,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& counters)
{
    Table& table = *reinterpret_cast<Table*>(table_.data());
    for (Entry& entry : table.entries) {
        if (entry.count != 0 && partition != entry.name)
            continue;
        // Clearing first drops the pairs of a longer earlier list and ends the name with a zero,
        // which copy() does not add.
        memset(&entry, 0, sizeof entry);
        partition.copy(entry.name, sizeof entry.name - 1);
        // Pairs past the 184th are dropped: a list of 200 is stored as its first 184.
        entry.count = std::min(counters.size(), kMaxPairs);
        for (uint32_t pair = 0; pair < entry.count; ++pair)
            std::tie(entry.pairs[pair][0], entry.pairs[pair][1]) = counters[pair];
        return *this;
    }
    // Reached when all eight slots hold pairs of other partitions.
    fatal("too many partitions with counters");
}

int FlashCounters::requests() const
{
    return reinterpret_cast<const Table*>(table_.data())->requests;
}

} // namespace sim
