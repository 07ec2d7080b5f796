#include "sim/storage/flash_counters.h"

#include "sim/device.h"

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kProtocol = 25;
constexpr size_t kMessageSize = 1516;
constexpr size_t kPartitions = 8;
constexpr size_t kMaxPairs = 184;

/// In the board's shared memory, so that the library's process sees what the test set.
struct Entry {
    char name[16];
    uint32_t count;
    uint32_t pairs[kMaxPairs][2];
};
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
        ++table_.requests;
        if (from.size() < 40 || memcmp(from.data() + 16, "request-", 8) != 0)
            return -EINVAL;
        const std::string name = textAt(Bytes{from.begin() + 24, from.begin() + 40}, 0);
        Record answer{kMessageSize};
        answer.u32(0, kMessageSize);
        for (const Entry& entry : table_.entries) {
            if (entry.count == 0 || name != entry.name)
                continue;
            answer.u32(16, entry.count);
            for (uint32_t pair = 0; pair < entry.count && 40 + 8 * pair + 8 <= kMessageSize; ++pair)
                answer.u32(40 + 8 * pair, entry.pairs[pair][0]).u32(44 + 8 * pair, entry.pairs[pair][1]);
        }
        if (::send(answers_, answer.data(), answer.size(), 0) < 0)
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
        memset(&entry, 0, sizeof entry);
        partition.copy(entry.name, sizeof entry.name - 1);
        entry.count = std::min(counters.size(), kMaxPairs);
        for (uint32_t pair = 0; pair < entry.count; ++pair)
            std::tie(entry.pairs[pair][0], entry.pairs[pair][1]) = counters[pair];
        return *this;
    }
    fatal("too many partitions with counters");
}

int FlashCounters::requests() const
{
    return reinterpret_cast<const Table*>(table_.data())->requests;
}

} // namespace sim
