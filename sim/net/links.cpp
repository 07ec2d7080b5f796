/*
 * Turns link set-up, queries and bridge ioctls into `ip` command lines, and answers ethtool's link
 * state from sysfs. Each entry point first checks that it runs in the sandbox, since the commands
 * change whatever network namespace they run in. The test-side helpers end in fatal() when a
 * command fails, whereas socketRequestOfEmulator() reports failure to its caller as a negative
 * errno.
 */
#include "sim/net/links.h"

#include "sim/sandbox.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim {

void addNetLink(const std::string& name, const std::string& peer)
{
    // The links must be made in the sandbox's own network namespace, never in the machine's.
    if (!inSandbox())
        fatal("network links are made only inside the sandbox");
    for (const char* reserved : {"eth", "br", "ppp", "lte", "wlan", "usb", "bond"}) {
        // The match is anywhere in the name, not just at its start: "vbr0" is refused because it
        // contains "br".
        if (peer.find(reserved) != std::string::npos)
            fatal("the peer " + peer + " would be listed as an interface of the board");
    }
    // The peer is brought up only if the pair was made, so a failure of either step gives a
    // nonzero status. `name` itself is left down.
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

namespace {

/// A name that goes into a command line as it stands.
bool plainName(const std::string& name)
{
    // With IFNAMSIZ at 16, a name has at most 15 characters, which leaves room for the terminator.
    // Spaces, quotes and semicolons would change the meaning of the shell command, so they are
    // refused. The cast is needed because isalnum() is undefined for negative values.
    return !name.empty() && name.size() < IFNAMSIZ && std::all_of(name.begin(), name.end(), [](char character) {
        return isalnum(static_cast<unsigned char>(character)) || character == '_' || character == '.' ||
               character == ':' || character == '-';
    });
}

/// ETHTOOL_GLINK of a veth: its carrier.
int linkState(ifreq& ask)
{
    uint32_t command = 0;
    memcpy(&command, ask.ifr_data, sizeof command);
    const std::string name{ask.ifr_name, strnlen(ask.ifr_name, IFNAMSIZ)};
    if (command != ETHTOOL_GLINK || !plainName(name))
        return -ENOTTY;
    const std::string folder = "/sys/class/net/" + name;
    if (access(folder.c_str(), F_OK) != 0)
        return -ENODEV;
    // The carrier cannot be read while the interface is down.
    FILE* carrier = fopen((folder + "/carrier").c_str(), "re");
    // Stays 0 when the carrier file cannot be opened or read, so an interface that is down reports
    // no link instead of an error.
    int linked = 0;
    if (carrier) {
        linked = fgetc(carrier) == '1' ? 1 : 0;
        fclose(carrier);
    }
    const ethtool_value value{ETHTOOL_GLINK, static_cast<uint32_t>(linked)};
    memcpy(ask.ifr_data, &value, sizeof value);
    return 0;
}

} // namespace

int socketRequestOfEmulator(uint32_t request, void* argument)
{
    if (!inSandbox())
        fatal("network requests are served only inside the sandbox");
    if (request == SIOCETHTOOL)
        return linkState(*static_cast<ifreq*>(argument));
    // The four bridge requests have consecutive numbers, from adding a bridge to removing a
    // member, so a range check covers them.
    if (request < SIOCBRADDBR || request > SIOCBRDELIF)
        return -ENOTTY;
    std::string command;
    // The argument has two shapes: making or deleting a bridge passes the bare bridge name, while
    // the member requests pass an ifreq with the bridge's name and the member's interface index.
    if (request == SIOCBRADDBR || request == SIOCBRDELBR) {
        const std::string bridge{static_cast<const char*>(argument),
                                 strnlen(static_cast<const char*>(argument), IFNAMSIZ)};
        if (!plainName(bridge))
            return -EINVAL;
        command = request == SIOCBRADDBR ? "ip link add name " + bridge + " type bridge" : "ip link del " + bridge;
    } else {
        const auto& ask = *static_cast<const ifreq*>(argument);
        const std::string bridge{ask.ifr_name, strnlen(ask.ifr_name, IFNAMSIZ)};
        char member[IFNAMSIZ] = "";
        if (!plainName(bridge) || !if_indextoname(static_cast<unsigned>(ask.ifr_ifindex), member))
            return -EINVAL;
        // For bridge br0 and the index of eth0, adding runs "ip link set eth0 master br0" and
        // removing runs "ip link set eth0 nomaster".
        command = "ip link set " + std::string{member} + (request == SIOCBRADDIF ? " master " + bridge : " nomaster");
    }
    return shell(command).status == 0 ? 0 : -EINVAL;
}

} // namespace sim
