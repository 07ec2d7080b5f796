#include "sim/node.h"

#include <algorithm>
#include <ostream>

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
    lock.unlock();

    const void* record = script.byValue ? &argument : argument;
    if (!record && script.recorded > 0)
        return -EFAULT;
    journal_.append(request, {static_cast<const uint8_t*>(record), script.recorded});
    return script.handler ? script.handler(argument) : -ENOTTY;
}

} // namespace sim
