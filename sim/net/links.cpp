#include "sim/net/links.h"

#include "sim/sandbox.h"

namespace sim {

void addNetLink(const std::string& name, const std::string& peer)
{
    // The links must be made in the sandbox's own network namespace, never in the machine's.
    if (!inSandbox())
        fatal("network links are made only inside the sandbox");
    for (const char* reserved : {"eth", "br", "ppp", "lte", "wlan", "usb", "bond"}) {
        if (peer.find(reserved) != std::string::npos)
            fatal("the peer " + peer + " would be listed as an interface of the board");
    }
    const ShellResult made =
        shell("ip link add " + name + " type veth peer name " + peer + " && ip link set " + peer + " up");
    if (made.status != 0)
        fatal("cannot make the link " + name + ": " + made.output);
}

std::string ipShows(const std::string& arguments)
{
    if (!inSandbox())
        fatal("ip runs only inside the sandbox");
    const ShellResult shown = shell("ip " + arguments);
    if (shown.status != 0)
        fatal("ip " + arguments + ": " + shown.output);
    return shown.output;
}

} // namespace sim
