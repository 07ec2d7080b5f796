// The interfaces that routes may name: the kernel's list of them, whether one is a switch, bringing one up or down,
// and the interface requests of the route calls.
#include "net/route_interfaces.h"
#include "base/sync.h"
#include "base/text.h"
#include "net/net.h"

#include <kel/net_route.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>

#include <cerrno>

using namespace kel;
using namespace kel::net;

pthread_mutex_t upDownLock = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr size_t kLineSize = 256;
constexpr int32_t kListedDevices = 32;
constexpr size_t kJoinedSize = 256;
constexpr size_t kJoinedEnough = 253;

/// The lock is exported for the application's own probes of an interface, so it stays a plain pthread mutex.
struct UpDownLock {
    void lock() { pthread_mutex_lock(&upDownLock); }
    void unlock() { pthread_mutex_unlock(&upDownLock); }
};

/// The switch interface, once a probe has found one.
constinit char switchName[kInterfaceNameSize]{};

int oneRequest(int family, unsigned long request, void* argument, Caller caller = {})
{
    if (!argument)
        return 0;
    const NetSocket socket{family};
    if (!socket) {
        logError(caller, "open commonSocketfd error.[%s]\n", strerror(errno));
        return 0;
    }
    if (socket.request(request, argument) != 0) {
        logError(caller, "cmd %d error.[%s]\n", static_cast<int>(request), strerror(errno));
        return 0;
    }
    return 1;
}

int changeFlags(const char* name, bool up, Caller caller = {})
{
    if (!name)
        return 0;
    ifreq request = interfaceRequest(name);
    const char* way = up ? "up" : "down";
    if (!NetIOCtrl(SIOCGIFFLAGS, &request)) {
        logError(caller, "%s %s failed,getflags error.\n", way, name);
        return 0;
    }
    if (up)
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    else
        request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    if (!NetIOCtrl(SIOCSIFFLAGS, &request)) {
        logError(caller, "%s %s failed,setflags error.\n", way, name);
        return 0;
    }
    return 1;
}

} // namespace

int getNetIfName(const char* line, char* name, int32_t size)
{
    if (!line || !name || size < 1)
        return 0;
    while (*line == ' ' || *line == '\t')
        ++line;
    const size_t length = strcspn(line, ": ");
    if (line[length] != ':')
        return 0;
    if (length >= static_cast<size_t>(size)) {
        KEL_ERROR("eth name too long. %s\n", line);
        return 0;
    }
    const std::string_view found{line, length};
    if (found.find('\t') != std::string_view::npos)
        return 0;
    copyText({name, static_cast<size_t>(size)}, found);
    for (const char* kind : {"eth", "wlan", "bond", "br", "ppp", "lte", "apra", "usb"}) {
        if (contains(found, kind))
            return 1;
    }
    return 0;
}

const char* FindWordInLine(const char* line, const char* word, char separator)
{
    if (!line || !word || !*word)
        return nullptr;
    const size_t length = strlen(word);
    for (const char* at = strstr(line, word); at; at = strstr(at + 1, word)) {
        const bool starts = at == line || at[-1] == separator;
        const char after = at[length];
        if (starts && (after == separator || after == '\n' || after == '\0'))
            return at;
    }
    KEL_INFO("can not find %s in %s\n", word, line);
    return nullptr;
}

int NetIOCtrl(unsigned long request, void* argument)
{
    return oneRequest(AF_INET, request, argument);
}

int NetIOCtrlv6(unsigned long request, void* argument)
{
    return oneRequest(AF_INET6, request, argument);
}

int InterfaceUp(const char* name)
{
    return changeFlags(name, true);
}

int InterfaceDown(const char* name)
{
    return changeFlags(name, false);
}

int IsSwitch(const char* name)
{
    if (!name)
        return 0;
    for (const char* never : {"ppp", "lte", "bond", "wlan"}) {
        if (contains(name, never))
            return 0;
    }
    if (switchName[0])
        return strncmp(name, switchName, kInterfaceNameSize) == 0 ? 1 : 0;

    ethtool_drvinfo driver{};
    driver.cmd = ETHTOOL_GDRVINFO;
    ifreq request = interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char*>(&driver);
    {
        UpDownLock probe;
        const Lock held{probe};
        if (!InterfaceUp(name))
            KEL_WARN("InterfaceUp %s failed.\n", name);
        if (!NetIOCtrl(SIOCETHTOOL, &request))
            return 0;
    }
    if (!contains(textIn(driver.driver), "Switch"))
        return 0;
    copyText(switchName, name);
    return 1;
}

int GetAllInterfaceInfo(char (*table)[16], int32_t* count)
{
    if (!table || !count || *count <= 0) {
        KEL_ERROR("params error!\n");
        return 0;
    }
    TextFile file{"/proc/net/dev"};
    if (!file) {
        KEL_ERROR("Open file %s failed!\n\n", "/proc/net/dev");
        return 0;
    }
    int32_t filled = 0;
    char line[kLineSize]{};
    while (filled < *count && file.readWhole(line)) {
        if (!strchr(line, ':') || !getNetIfName(line, table[filled], kInterfaceNameSize))
            continue;
        if (strcmp(table[filled++], "eth0") == 0 && IsSwitch("eth0")) {
            if (filled == *count) {
                KEL_ERROR("netdevice's count is more than gived buf\n");
                return 0;
            }
            copyText(table[filled++], kSwitchAlias);
        }
    }
    *count = filled;
    return 1;
}

int CheckEthExist(const char** names, int32_t number)
{
    char table[kListedDevices][kInterfaceNameSize]{};
    int32_t count = kListedDevices;
    if (number > 0 && !names)
        return 0;
    if (!GetAllInterfaceInfo(table, &count))
        return 0;
    char joined[kJoinedSize]{};
    size_t used = 0;
    for (int32_t i = 0; i < count && used <= kJoinedEnough; ++i) {
        const int added = snprintf(joined + used, sizeof joined - used, "%s,", table[i]);
        used = std::min(used + static_cast<size_t>(std::max(added, 0)), sizeof joined - 1);
    }
    for (int32_t i = 0; i < number; ++i) {
        if (!names[i])
            return 0;
        const char* colon = strchr(names[i], ':');
        const size_t length = colon ? static_cast<size_t>(colon - names[i]) : strnlen(names[i], kInterfaceNameSize - 1);
        if (length > kInterfaceNameSize - 1) {
            KEL_ERROR("eth %s name error, strlen larger than %lu!\n", names[i],
                      static_cast<unsigned long>(kInterfaceNameSize));
            return 0;
        }
        char name[kInterfaceNameSize];
        copyText(name, std::string_view{names[i], length});
        if (!FindWordInLine(joined, name, ',')) {
            KEL_ERROR("can not find %s in %s.\n", name, joined);
            return 0;
        }
    }
    return 1;
}

int Net6_GetInterfaceIndex(const char* name)
{
    ifreq request = interfaceRequest(name);
    if (!name || !NetIOCtrlv6(SIOCGIFINDEX, &request)) {
        KEL_ERROR("get %s index failed.\n", name ? name : "(null)");
        return -1;
    }
    return request.ifr_ifindex;
}
