#include "sim/node.h"

#include "sim/fuzzed.h"

#include <algorithm>
#include <asm/ioctl.h>
#include <ostream>

// ASan knows which bytes behind a pointer are the caller's; without it the size in the request's number stands.
extern "C" [[gnu::weak]] void* __asan_region_is_poisoned(void* begin, size_t size);

namespace sim {

std::ostream& operator<<(std::ostream& out, const Call& call)
{
    out << std::hex << "0x" << call.request << " [";
    for (const uint8_t byte : call.argument)
        out << ' ' << byte / 16 << byte % 16;
    return out << std::dec << " ]";
}

Node& Node::script(uint32_t request, Script script)
{
    const std::lock_guard lock{mutex_};
    scripts_[request] = std::move(script);
    return *this;
}

Node& Node::on(uint32_t request, size_t recorded, Handler handler)
{
    return script(request, {recorded, false, std::move(handler)});
}

Node& Node::accept(uint32_t request, size_t recorded)
{
    return on(request, recorded, [](void*) { return 0; });
}

Node& Node::answer(uint32_t request, Bytes answer, size_t recorded)
{
    return on(request, recorded, [answer = std::move(answer)](void* argument) {
        std::ranges::copy(answer, static_cast<uint8_t*>(argument));
        return 0;
    });
}

Node& Node::table(uint32_t countRequest, uint32_t tableRequest, size_t entrySize, Bytes entries)
{
    const auto count = static_cast<uint32_t>(entries.size() / entrySize);
    toldCount_ = count;
    {
        const std::lock_guard lock{mutex_};
        countRequest_ = countRequest;
    }
    answer(countRequest, words({count}));
    return on(tableRequest, 0, [this, entrySize, entries = std::move(entries)](void* argument) {
        const size_t size = std::min<size_t>(entries.size(), size_t{toldCount_} * entrySize);
        std::copy_n(entries.begin(), size, static_cast<uint8_t*>(argument));
        return 0;
    });
}

Node& Node::refuse(uint32_t request, int error)
{
    return on(request, 0, [error](void*) { return -error; });
}

Node& Node::onValue(uint32_t request, const std::function<int(uint32_t)>& handler)
{
    return script(request, {sizeof(uint32_t), true, [handler](void* argument) {
                                return handler ? handler(reinterpret_cast<uintptr_t>(argument)) : 0;
                            }});
}

std::vector<Call> Node::calls() const
{
    std::vector<Call> all;
    for (const Journal::Entry& entry : journal_.entries())
        all.push_back({entry.tag, entry.data});
    return all;
}

std::vector<Bytes> Node::calls(uint32_t request) const
{
    std::vector<Bytes> arguments;
    for (const Call& call : calls()) {
        if (call.request == request)
            arguments.push_back(call.argument);
    }
    return arguments;
}

int Node::ioctl(int /*fd*/, uint32_t request, void* argument)
{
    // A handler may block, so it runs outside the lock.
    std::unique_lock lock{mutex_};
    const Script script = scripts_[request];
    const bool counts = countRequest_ == request;
    lock.unlock();

    const void* record = script.byValue ? &argument : argument;
    if (!record && script.recorded > 0)
        return -EFAULT;
    journal_.append(request, {static_cast<const uint8_t*>(record), script.recorded});
    const int result = fuzzed::consults(fuzzed::NodeRecords) ? fuzzedAnswer(request, argument, script)
                       : script.handler                      ? script.handler(argument)
                                                             : -ENOTTY;
    if (counts && result == 0 && argument)
        toldCount_ = *static_cast<const uint32_t*>(argument);
    return result;
}

int Node::fuzzedAnswer(uint32_t request, void* argument, const Script& script)
{
    const std::optional<int> result = fuzzed::result(fuzzed::NodeRecords);
    if (result && *result < 0)
        return *result;
    // The model does its part, such as taking a write, and then the input says what the driver gave back.
    const int modelled = script.handler ? script.handler(argument) : -ENOTTY;
    if (!result)
        return modelled;
    // The driver writes back the record of a request that reads. Many requests' numbers give 4 bytes for a larger
    // record, so where ASan knows the caller's record (a variable or an allocation of its own) the whole of it is
    // written, up to a size that no record reaches.
    constexpr size_t kMostRecord = 512;
    const bool known = __asan_region_is_poisoned != nullptr;
    size_t size = std::max<size_t>({_IOC_SIZE(request), script.recorded, known ? kMostRecord : 0});
    if (script.byValue || !argument || (_IOC_DIR(request) != _IOC_NONE && !(_IOC_DIR(request) & _IOC_READ)))
        size = 0;
    size = size > 0 ? roomAt(argument, size) : 0;
    fuzzed::fill(fuzzed::NodeRecords, {static_cast<uint8_t*>(argument), size});
    return *result;
}

size_t roomAt(void* argument, size_t most)
{
    if (!argument || !__asan_region_is_poisoned)
        return most;
    auto* end = static_cast<uint8_t*>(__asan_region_is_poisoned(argument, most));
    return end ? static_cast<size_t>(end - static_cast<uint8_t*>(argument)) : most;
}

} // namespace sim
