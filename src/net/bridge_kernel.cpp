// The kernel's side of a bridge: its device, its members, and its sysfs entries.
#include "net/bridge_kernel.h"

#include "base/descriptor.h"
#include "base/text.h"

#include <linux/sockios.h>
#include <sys/stat.h>

#include <dirent.h>

#include <cstring>

using namespace kel;
using namespace kel::net;

bool kel::net::bridgeExists(int index)
{
    struct stat folder {};
    const FixedText<48> members{"/sys/class/net/br%d/brif/", index};
    const FixedText<48> carrier{"/sys/class/net/br%d/carrier", index};
    return stat(members.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
           static_cast<bool>(Descriptor::open(carrier.c_str(), O_RDONLY));
}

bool kel::net::writeSysfs(const char* bridge, const char* entry, const char* value)
{
    const FixedText<64> path{"/sys/class/net/%s/bridge/%s", bridge, entry};
    const Descriptor file = Descriptor::open(path.c_str(), O_WRONLY);
    return file && file.writeAll(bytesOfText(value));
}

bool kel::net::setUp(const char* name, bool up)
{
    const NetSocket socket;
    ifreq request = interfaceRequest(name);
    if (!socket || socket.request(SIOCGIFFLAGS, request) < 0)
        return false;
    request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
    return socket.request(SIOCSIFFLAGS, request) == 0;
}

bool kel::net::bridgeRequest(unsigned long code, const char* bridge)
{
    const NetSocket socket;
    char name[IFNAMSIZ]{};
    copyText(name, bridge);
    return socket && socket.request(code, name) == 0;
}

bool kel::net::memberRequest(unsigned long code, const char* bridge, const char* member)
{
    const NetSocket socket;
    ifreq request = interfaceRequest(bridge);
    request.ifr_ifindex = static_cast<int>(if_nametoindex(member));
    return socket && request.ifr_ifindex != 0 && socket.request(code, request) == 0;
}

int kel::net::liveMembers(const char* name, MemberList list, Caller caller)
{
    const int index = name[2] - '0';
    if (!bridgeExists(index))
        return -1;
    const FixedText<48> path{"/sys/class/net/br%d/brif/", index};
    Folder folder{path.c_str()};
    if (!folder)
        return fail(caller, "Open %s failed\n", path.c_str());
    int count = 0;
    while (const dirent* entry = folder.next()) {
        if (count == kMostMembers)
            break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            copyText(list[count++], entry->d_name);
    }
    return count;
}

void kel::net::recoverMembers(std::span<const char* const> members, Caller caller)
{
    for (const char* member : members) {
        if (NetAttrRecover(member) != 0)
            logError(caller, "recover the %s fialed\n", member);
    }
    for (const char* member : members) {
        char prio[16] = "";
        if (GetEthAttr(member, ETH_ATTR_PRIO, prio, sizeof prio) == 0 && strcmp(prio, "0") == 0 &&
            NetAttrRecover(member) != 0)
            logError(caller, "recover the %s fialed\n", member);
    }
}

bool kel::net::makeBridge(const char* name, std::span<const char* const> members, Caller caller)
{
    size_t cleared = 0;
    const auto undo = [&](const char* step) {
        logError(caller, "%s", step);
        logError(caller, "create %s fail, delete it\n", name);
        Bridge_deleteBridge(name);
        recoverMembers(members.first(cleared));
        return false;
    };
    if (!bridgeRequest(SIOCBRADDBR, name))
        return undo("run_sys(addbr) failed\n");
    bool added = true;
    for (const char* member : members)
        added = memberRequest(SIOCBRADDIF, name, member) && added;
    for (const char* member : members) {
        added = SetEthAttr(member, ETH_ATTR_HOSTIP, "0.0.0.0") == 0 && added;
        ++cleared;
    }
    if (!added)
        return undo("Bridge_addInterface failed\n");
    if (!setUp(name, true))
        return undo("run_sys(up) failed\n");
    return true;
}
