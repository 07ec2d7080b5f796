#pragma once

#include "sim/device.h"
#include "sim/shared.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>

namespace sim {

/// A request as it reached a node.
struct Call {
    uint32_t request;
    Bytes argument{};

    bool operator==(const Call&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Call& call);
};

/// The model that serves most nodes: it records requests and gives scripted answers. A request without a script is
/// recorded and fails with ENOTTY. A new script for a request replaces the old, in this process and those started
/// later.
///
/// The size in a request's number is not to be trusted, so each script says how many bytes of the argument to record.
class Node : public Device {
public:
    using Handler = std::function<int(void* argument)>;

    Node& on(uint32_t request, size_t recorded, Handler handler);
    /// Succeeds, and leaves the argument alone.
    Node& accept(uint32_t request, size_t recorded = 0);
    /// Succeeds, with the answer in the caller's record.
    Node& answer(uint32_t request, Bytes answer, size_t recorded = 0);
    /// Answers `countRequest` with the number of entries and `tableRequest` with the entries, as many of them as the
    /// caller last heard there are: its record holds no more.
    Node& table(uint32_t countRequest, uint32_t tableRequest, size_t entrySize, Bytes entries);
    Node& refuse(uint32_t request, int error = EIO);
    /// For a request whose argument is a value and no pointer: records it as one word.
    Node& onValue(uint32_t request, const std::function<int(uint32_t value)>& handler = {});

    /// The requests of all processes, in order.
    std::vector<Call> calls() const;
    /// The arguments of one request.
    std::vector<Bytes> calls(uint32_t request) const;
    /// The same with their times; an entry's tag is its request.
    const Journal& journal() const { return journal_; }
    void forgetCalls() const { journal_.clear(); }

    int ioctl(int fd, uint32_t request, void* argument) override;

private:
    struct Script {
        size_t recorded = 0;
        bool byValue = false;
        Handler handler;
    };

    Node& script(uint32_t request, Script script);
    /// The answer when the input of a fuzz target gives the nodes' records (sim/fuzzed.h).
    int fuzzedAnswer(uint32_t request, void* argument, const Script& script);

    std::mutex mutex_;
    std::map<uint32_t, Script> scripts_;
    /// The table's count request, and the count that its last answer in this process gave, whoever made that answer.
    std::optional<uint32_t> countRequest_;
    std::atomic<uint32_t> toldCount_ = 0;
    Journal journal_;
};

/// The bytes from `argument` on, up to `most`, that the caller's record holds where ASan knows it (a variable or an
/// allocation of the caller's own); `most` elsewhere. A model that writes a record of its own size writes no further.
size_t roomAt(void* argument, size_t most);

} // namespace sim
